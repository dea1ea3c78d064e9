// The whole road of a meeting on real parts: a private PulseAudio server,
// speech from espeak-ng played into its speaker, the embedded voice-activity
// model, a generated Whisper model and a database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "capture/speech.hpp"
#include "platform/pulse/pulse_backend.hpp"
#include "session/commands.hpp"
#include "session/stop.hpp"
#include "stt/engine.hpp"
#include "support/ggml_model_writer.hpp"
#include "support/pulse_server.hpp"

namespace rara::session {
namespace {

using namespace std::chrono_literals;
using rara::testing::PulseServer;

// The text is checked for presence, not for wording, since the model is generated rather than
// trained on speech. What must agree is the path: the event, the answer of the stop and the stored
// row.
TEST(SessionRoad, SpeechOnTheSpeakerBecomesStoredTranscript) {
  auto server = PulseServer::start();
  ASSERT_TRUE(server) << server.error();
  // The process id in the name keeps test processes that run at the same time out of each other's
  // database and model file.
  const auto dir =
      std::filesystem::temp_directory_path() / ("zuna-road-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto model = dir / "ggml-tiny.bin";
  ASSERT_TRUE(
      rara::testing::write_ggml_whisper_model(model, rara::testing::WhisperDims::mini(), 7));
  auto opened = store::TranscriptStore::open_unencrypted(dir / "transcripts.db");
  ASSERT_TRUE(opened) << opened.error().display();
  auto shared_store = store::SharedStore::make(std::move(*opened));

  platform::pulse::PulseBackend backend((*server)->server());
  core::RecordingEventSink events;
  SessionSlot slot;
  // Slot, events and backend are declared before the environment, so they outlive this handle to
  // it. The fields after the thread count are left to their defaults, so no scripted pipeline or
  // manual clock comes in here.
  auto env = std::make_shared<SessionEnv>(
      SessionEnv{slot, shared_store, events, backend,
                 [&](const std::string&) -> Result<std::filesystem::path> { return model; },
                 [](const std::filesystem::path& weights,
                    const stt::EngineConfig& config) -> Result<std::shared_ptr<stt::Transcriber>> {
                   auto engine = stt::SttEngine::load(weights.string(), config);
                   if (!engine) return fail(engine.error().display());
                   return std::shared_ptr<stt::Transcriber>(*engine);
                 },
                 [] { return std::size_t{2}; }});

  // A start refuses an acknowledgement that is stale, so both consent times are taken from the
  // clock just before the call.
  const auto now = core::system_clock().wall_ms();
  Json args = {{"args",
                {{"microphone", nullptr},
                 {"systemAudio", true},
                 {"modelId", "tiny"},
                 {"language", nullptr},
                 {"consent",
                  {{"announceVersion", "local-v1"},
                   {"announceShownAtMs", now},
                   {"acknowledgedAtMs", now}}}}}};
  auto started = commands::start_session(env, args);
  ASSERT_TRUE(started) << started.error();
  const std::string id = started->at("sessionId");
  EXPECT_EQ(started->at("systemActive"), true);
  ASSERT_TRUE(events.wait_for(kSessionStateEvent, 1));
  EXPECT_EQ(events.events_named(kSessionStateEvent)[0].payload.at("state"), "running");

  auto speech =
      capture::testing::speak("Good morning everyone, let us look at the quarterly numbers.");
  ASSERT_GT(speech.rate, 0u) << "espeak-ng made no audio";
  std::vector<std::int16_t> played;
  // Clamping comes before scaling because a sample beyond full scale would not fit 16 bits: 1.5
  // becomes 1.0 and then 32767, and -1.5 becomes -32767.
  for (float x : speech.samples)
    played.push_back(static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
  // Twice the rate is two seconds of a single channel, for example 32000 zeros at 16000 Hz.
  played.resize(played.size() + speech.rate * 2, 0);  // silence closes the segment
  ASSERT_TRUE((*server)->play(PulseServer::kSpeakerSink, played, speech.rate));

  // Real recognition runs here, so the limit is generous.
  ASSERT_TRUE(events.wait_for(kTranscriptSegmentEvent, 1, 120s)) << "no transcript segment arrived";
  const Json first = events.events_named(kTranscriptSegmentEvent)[0].payload;
  EXPECT_EQ(first.at("sessionId"), id);
  // Sound played into the speaker is picked up on the system side, which is the remote channel.
  EXPECT_EQ(first.at("channel"), "remote");
  EXPECT_FALSE(first.at("text").get<std::string>().empty());

  auto stopped = stop_session(env, id);
  ASSERT_TRUE(stopped) << stopped.error();
  ASSERT_FALSE(stopped->segments.empty());
  // The guard from lock() is a temporary that lasts to the end of this statement, so the store is
  // unlocked again before the rows are compared.
  auto rows = shared_store->lock()->load_transcript(id);
  ASSERT_TRUE(rows);
  EXPECT_GE(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].text, stopped->segments[0].text);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rara::session
