/*
 * Sets up sessions that run the real commands on fake audio, a fake engine and a scripted
 * pipeline, with a store in a temporary folder. Speech windows pushed by a test wait in a channel
 * until a running pipeline body passes them on as if they had been cut from the captured audio.
 * The environment ties these parts together and is what the session commands receive. Results are
 * read back from the store or from the recorded events. On destruction the session is ended before
 * the folder is removed.
 */
#include "session/harness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "session/commands.hpp"
#include "session/orphans.hpp"

namespace rara::session::testing {

ScriptedPipeline::ScriptedPipeline() {
  auto [tx, rx] = core::channel<capture::SpeechWindow>();
  script_tx_ = std::move(tx);
  script_rx_ = std::make_shared<core::Receiver<capture::SpeechWindow>>(std::move(rx));
}

// Every body made here shares one script receiver, so a window goes to whichever body takes it
// first, and windows pushed before a session starts are kept for it.
capture::PipelineFactory ScriptedPipeline::factory() {
  auto script = script_rx_;
  return [script](std::shared_ptr<capture::SharedLiveWindow>,
                  core::Sender<capture::SpeechWindow> segment_tx) -> Result<capture::PipelineBody> {
    return capture::PipelineBody([script, segment_tx](core::Receiver<capture::SourceChunk> chunks,
                                                      std::stop_token stop) -> Result<Unit> {
      auto hand_on = [&] {
        while (auto w = script->try_recv()) segment_tx.send(std::move(*w));
      };
      while (true) {
        hand_on();
        // Audio chunks are taken and dropped. The 5 ms limit lets the script be looked at even
        // when no audio arrives; any error other than a timeout ends the loop.
        auto chunk = chunks.recv_for(std::chrono::milliseconds(5), stop);
        if (!chunk && chunk.error() != core::RecvError::Timeout) break;
      }
      // Picks up windows pushed after the last look at the script, which would otherwise be lost
      // when the body ends.
      hand_on();
      return ok();
    });
  };
}

// The window holds 16 samples per millisecond, so 1000 to 1500 ms gives 8000. The end must not
// precede the start, because the unsigned difference would wrap to a huge size.
void ScriptedPipeline::push(std::uint64_t start_ms, std::uint64_t end_ms, bool remote) {
  capture::SpeechWindow w;
  w.samples.assign((end_ms - start_ms) * 16, 0.01f);
  w.start_ms = start_ms;
  w.end_ms = end_ms;
  w.remote = remote;
  script_tx_.send(std::move(w));
}

// The process id and the object's address keep the folders of harnesses alive at the same time
// apart. Without a store the slot carries an error text and `store` stays unset, so meetings() and
// rows() must not be called.
Harness::Harness(bool with_store)
    : dir(std::filesystem::temp_directory_path() /
          ("zuna-session-" + std::to_string(::getpid()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)))),
      audio(rara::testing::FakeAudioBackend::with_mic_and_speaker()),
      engine(std::make_shared<rara::testing::FakeEngine>()) {
  std::filesystem::create_directories(dir);
  store::StoreSlot slot_value = std::string("database file could not be opened");
  if (with_store) {
    auto opened = store::TranscriptStore::open_unencrypted(dir / "transcripts.db");
    if (!opened) ADD_FAILURE() << opened.error().display();
    store = store::SharedStore::make(std::move(*opened));
    slot_value = store;
  }
  auto engine_ref = engine;
  env_ = std::make_shared<SessionEnv>(SessionEnv{
      slot, slot_value, events, *audio,
      [](const std::string& id) -> Result<std::filesystem::path> {
        if (id == "tiny") return std::filesystem::path("/models/ggml-tiny.bin");
        if (id == "base")
          return fail("model `base` is not downloaded — download it before starting a session");
        return fail("unknown model `" + id + "` — not in the ggml catalog");
      },
      [engine_ref](const std::filesystem::path&,
                   const stt::EngineConfig&) -> Result<std::shared_ptr<stt::Transcriber>> {
        // Each load hands out the same fake, so a test can steer the engine a session uses through
        // `engine`.
        return std::shared_ptr<stt::Transcriber>(engine_ref);
      },
      [] { return std::size_t{4}; }, pipeline.factory(), stt::stream::detached_thread_spawner(),
      core::system_clock(), SessionTimings{}});
  timings().watcher_period = std::chrono::milliseconds(20);
}

Harness::~Harness() {
  // End whatever a failed test left running before the fakes go away.
  engine->release();
  end_session_on_window_close(env_, false);
  std::error_code ec;
  // The error code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(dir, ec);
}

// Consent times follow the system clock because the environment checks against it; fixed ones
// would soon be refused as stale.
Json Harness::start_args(std::string model, bool system_audio) const {
  const auto now = core::system_clock().wall_ms();
  return Json{{"args",
               {{"microphone", nullptr},
                {"systemAudio", system_audio},
                {"modelId", model},
                {"language", " de "},
                {"consent",
                 {{"announceVersion", "local-v1"},
                  {"announceShownAtMs", now - 1000},
                  {"acknowledgedAtMs", now}}}}}};
}

// On failure the test is marked failed but goes on, with an empty id.
std::string Harness::start(bool system_audio) {
  auto r = commands::start_session(env_, start_args("tiny", system_audio));
  if (!r) {
    ADD_FAILURE() << r.error();
    return {};
  }
  return r->at("sessionId").get<std::string>();
}

std::vector<store::MeetingListRow> Harness::meetings() {
  auto g = store->lock();
  auto r = g->list_meetings();
  if (!r) ADD_FAILURE() << r.error().display();
  return r ? *r : std::vector<store::MeetingListRow>{};
}

// Unlike meetings(), a failed load gives an empty list without marking the test failed.
std::vector<store::StoredSegment> Harness::rows(const std::string& meeting_id) {
  auto g = store->lock();
  auto r = g->load_transcript(meeting_id);
  return r ? *r : std::vector<store::StoredSegment>{};
}

std::vector<std::string> Harness::states(const std::string& session_id) const {
  std::vector<std::string> out;
  for (const auto& e : events.events_named(kSessionStateEvent))
    if (e.payload.at("sessionId") == session_id)
      out.push_back(e.payload.at("state").get<std::string>());
  return out;
}

// Drops every kFinishing entry and keeps the others in order, for tests where that passing state
// does not matter.
std::vector<std::string> Harness::settled_states(const std::string& session_id) const {
  auto out = states(session_id);
  std::erase(out, std::string(kFinishing));
  return out;
}

}  // namespace rara::session::testing
