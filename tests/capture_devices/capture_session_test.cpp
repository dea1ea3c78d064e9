// Starting and stopping a capture session against the scripted device layer,
// with scripted pipelines where the pipeline's own behaviour is the point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "capture/capture_session.hpp"
#include "core/log.hpp"
#include "support/fake_audio_backend.hpp"

namespace rara::capture {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeAudioBackend;
using ::testing::HasSubstr;

// Log target the session writes under. Filtering by it keeps lines from devices and other modules
// out of the exact-match checks.
constexpr std::string_view kSession = "zuna_rara_lib::capture::session";

// A pipeline that records what reaches it and when it ended; it can be held
// back from ending to stand for one that does not drain. Its record is shared
// with the task, which may outlive the test's handle when detached.
class ScriptedPipeline {
 public:
  // The factory captures the shared record, not this object, so a detached task can still lock and
  // write it after the ScriptedPipeline is gone.
  PipelineFactory factory() {
    return [s = s_](std::shared_ptr<SharedLiveWindow>, core::Sender<SpeechWindow> tx) {
      // The body ignores its stop token and ends only after recv gives nothing more, that is, once
      // the channel is closed and emptied. A session that kept a sender alive would leave it
      // waiting.
      return Result<PipelineBody>(
          [s, tx](core::Receiver<SourceChunk> rx, std::stop_token) -> Result<Unit> {
            while (auto chunk = rx.recv()) {
              // Locked only after recv has returned, so received() is not blocked while the task
              // waits for audio.
              std::lock_guard lock(s->mutex);
              s->chunks.push_back(std::move(*chunk));
            }
            std::unique_lock lock(s->mutex);
            // The wait gives up the mutex while it sleeps, which is what lets release() take it
            // and clear the flag.
            s->cv.wait(lock, [&] { return !s->hold; });
            // Set before the throw below, so wait_ended() also succeeds for a pipeline that fails.
            // It means the body reached its end, not that it returned ok.
            s->ended = true;
            s->cv.notify_all();
            if (s->throw_at_end) throw std::runtime_error("boom");
            return ok();
          });
    };
  }
  // Written without the mutex, like throw_at_end(), so both must be called before the session
  // starts the task that reads the flags.
  void hold() { s_->hold = true; }
  void throw_at_end() { s_->throw_at_end = true; }
  void release() {
    std::lock_guard lock(s_->mutex);
    s_->hold = false;
    s_->cv.notify_all();
  }
  // Returns false on timeout. With 0ms it does not wait and just tells whether the body has ended
  // by now.
  bool wait_ended(std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(s_->mutex);
    return s_->cv.wait_for(lock, timeout, [&] { return s_->ended; });
  }
  // Returns a copy made under the lock. The list is complete only after wait_ended() has returned
  // true, since chunks may still be arriving before that.
  std::vector<SourceChunk> received() {
    std::lock_guard lock(s_->mutex);
    return s_->chunks;
  }

 private:
  struct Record {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<SourceChunk> chunks;
    bool ended = false;
    bool hold = false;
    bool throw_at_end = false;
  };
  std::shared_ptr<Record> s_ = std::make_shared<Record>();
};

// The default output device "Speakers".
void add_default_speaker(FakeAudioBackend& backend) {
  backend.add({.name = "Speakers", .kind = DeviceKind::Output});
  backend.set_default(DeviceKind::Output, "Speakers");
}

// Fails in place of handing out a body, so no pipeline task can exist when the session reports the
// error.
Result<PipelineBody> failing_factory(std::shared_ptr<SharedLiveWindow>,
                                     core::Sender<SpeechWindow>) {
  return fail("failed to create VAD session: no model");
}

TEST(CaptureSessionStart, NoMicrophoneAndNoSystemAudioFails) {
  FakeAudioBackend backend;
  add_default_speaker(backend);
  ScriptedPipeline pipeline;
  log::CaptureSink sink(log::Level::Debug);

  // The backend does have a speaker, but the default configuration does not ask for system audio,
  // so the missing microphone leaves no source at all.
  auto session = CaptureSession::start(backend, CaptureConfig{}, pipeline.factory());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "no audio stream could be created");
  EXPECT_THAT(sink.messages(log::Level::Warn, kSession),
              ElementsAre("no default microphone: no default input device found"));
  // The pipeline saw its input close and ended before the start returned.
  EXPECT_TRUE(pipeline.wait_ended(0ms));
  EXPECT_TRUE(backend.streams().empty());
}

TEST(CaptureSessionStart, DetectorFailureTouchesNoDeviceAndLogsTheCause) {
  auto backend = FakeAudioBackend::with_mic_and_speaker();
  log::CaptureSink sink(log::Level::Debug);
  // Both devices are present and usable, so the factory is the one thing that can make this start
  // fail.
  auto session =
      CaptureSession::start(*backend, CaptureConfig{.system_audio = true}, failing_factory);
  ASSERT_FALSE(session);
  // The caller gets the short text, while the factory's own reason appears only in the error log
  // below.
  EXPECT_EQ(session.error(), "failed to initialize the capture pipeline");
  EXPECT_THAT(sink.messages(log::Level::Error, kSession),
              ElementsAre("failed to initialize the capture pipeline: failed to create VAD "
                          "session: no model"));
  // Zero listings and zero streams show that the pipeline is built before any device is looked up;
  // with the order turned round, a failed start would have streams to undo.
  EXPECT_EQ(backend->listing_calls(), 0u);
  EXPECT_TRUE(backend->streams().empty());
}

TEST(CaptureSessionStart, OnlySystemAudioOpens) {
  FakeAudioBackend backend;
  add_default_speaker(backend);
  ScriptedPipeline pipeline;
  log::CaptureSink sink(log::Level::Info);

  // One working source is enough: the missing microphone does not fail the start, it only leaves
  // mic_active() false.
  auto session =
      CaptureSession::start(backend, CaptureConfig{.system_audio = true}, pipeline.factory());
  ASSERT_TRUE(session) << session.error();
  EXPECT_FALSE(session->mic_active());
  EXPECT_TRUE(session->system_active());
  EXPECT_TRUE(sink.contains(log::Level::Info, "system-audio stream started"));

  ASSERT_TRUE(backend.deliver_f32("Speakers", std::vector<float>(960, 0.25f)));
  // Stopping closes the pipeline's input, and the body drains what is queued before it ends.
  // Reading the chunks only after wait_ended() thus avoids a race with the delivery above.
  std::move(*session).stop();
  ASSERT_TRUE(pipeline.wait_ended());
  auto chunks = pipeline.received();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].source, CaptureSource::System);
  // The 960 delivered values arrive as 480 samples in a single chunk, half as many, as when two
  // interleaved channels are folded into one.
  EXPECT_EQ(chunks[0].samples.size(), 480u);
}

TEST(CaptureSessionStart, MicrophoneFailuresAreLoggedAndPassedOver) {
  struct Case {
    const char* name;
    FakeAudioBackend::Device mic;
    std::optional<std::string> wanted;
    const char* warning;
  };
  // The cases fail at different points: when the stream is started, on a sample rate of 0, and on
  // a sample format capture does not take. The last one asks for the microphone by name, so the
  // named path is covered as well as the default one.
  const Case cases[] = {
      {"unstartable",
       {.name = "Mic", .kind = DeviceKind::Input, .play_fails = true},
       std::nullopt,
       "failed to start microphone stream: fake: the stream cannot start"},
      {"rate 0",
       {.name = "Mic",
        .kind = DeviceKind::Input,
        .default_config = StreamConfig{2, 0, std::nullopt, SampleFormat::F32}},
       std::nullopt,
       "failed to start microphone stream: unsupported sample rate: 0"},
      {"unsupported format",
       {.name = "Mic",
        .kind = DeviceKind::Input,
        .default_config = StreamConfig{2, 48000, std::nullopt, SampleFormat::U16}},
       "Mic",
       "failed to start microphone stream: unsupported sample format: U16"},
  };
  for (const auto& c : cases) {
    FakeAudioBackend backend;
    backend.add(c.mic);
    backend.set_default(DeviceKind::Input, "Mic");
    add_default_speaker(backend);
    ScriptedPipeline pipeline;
    log::CaptureSink sink(log::Level::Debug);
    auto session = CaptureSession::start(
        backend, CaptureConfig{.microphone = c.wanted, .system_audio = true}, pipeline.factory());
    ASSERT_TRUE(session) << c.name;
    EXPECT_FALSE(session->mic_active()) << c.name;
    EXPECT_TRUE(session->system_active()) << c.name;
    EXPECT_THAT(sink.messages(log::Level::Warn, kSession), ElementsAre(c.warning)) << c.name;
    EXPECT_TRUE(sink.contains(log::Level::Debug, "failed microphone device: 'Mic'")) << c.name;
    // The one open stream is the speaker's. A microphone stream that was created but could not
    // start must not stay open beside it.
    EXPECT_EQ(backend.open_streams(), 1u) << c.name;
  }
}

TEST(CaptureSessionStart, NamedMicrophoneMissingOpensTheDefaultAndKeepsTheAskedName) {
  auto backend = FakeAudioBackend::with_mic_and_speaker("Laptop Mic", "Speakers");
  ScriptedPipeline pipeline;
  log::CaptureSink sink(log::Level::Debug);
  auto session = CaptureSession::start(*backend, CaptureConfig{.microphone = "Studio Mic"},
                                       pipeline.factory());
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->mic_active());
  EXPECT_FALSE(session->system_active());
  // The stream is opened on the default device, yet the debug line below carries the requested
  // name 'Studio Mic'. That line therefore tells what was asked for, not which device is in use.
  EXPECT_EQ(backend->streams().at(0).device, "Laptop Mic");
  EXPECT_THAT(sink.messages(log::Level::Info, kSession), ElementsAre("microphone stream started"));
  EXPECT_THAT(sink.messages(log::Level::Debug, kSession),
              ElementsAre("microphone device: 'Studio Mic'"));
  // System audio was not requested, so its absence is no failure and must leave no line at any
  // level the sink records.
  for (const auto& message : sink.messages())
    EXPECT_THAT(message, ::testing::Not(HasSubstr("system-audio")));
}

TEST(CaptureSession, AStreamFailingMidSessionRaisesFailed) {
  auto backend = FakeAudioBackend::with_mic_and_speaker("Mic", "Speakers");
  ScriptedPipeline pipeline;
  auto session =
      CaptureSession::start(*backend, CaptureConfig{.system_audio = true}, pipeline.factory());
  ASSERT_TRUE(session);
  // Taken before stop() because stop() consumes the session. A holder of this flag can watch for
  // failure without holding the session itself.
  auto watched = session->failed_flag();
  EXPECT_FALSE(session->failed());
  ASSERT_TRUE(backend->deliver_f32("Mic", std::vector<float>(96, 0.1f)));
  // Only the speaker stream fails while the microphone has just delivered normally, so one broken
  // stream is enough to mark the whole session as failed.
  ASSERT_TRUE(
      backend->raise_error("Speakers", "PulseAudio connection lost: Connection terminated"));
  EXPECT_TRUE(session->failed());
  EXPECT_TRUE(watched->load());
  // A failed session is not torn down by the failure itself. It still takes stop() to close the
  // streams, the healthy microphone included, and to end the pipeline.
  std::move(*session).stop();
  EXPECT_EQ(backend->open_streams(), 0u);
  EXPECT_TRUE(pipeline.wait_ended());
}

TEST(CaptureSession, TakeSegmentRxOnlyOnce) {
  auto backend = FakeAudioBackend::with_mic_and_speaker();
  ScriptedPipeline pipeline;
  auto session = CaptureSession::start(*backend, CaptureConfig{}, pipeline.factory());
  ASSERT_TRUE(session);
  // The receiver is moved out to one owner. A second call gives an empty optional, not an error
  // and not a second reader of the same channel.
  auto first = session->take_segment_rx();
  EXPECT_TRUE(first.has_value());
  EXPECT_FALSE(session->take_segment_rx().has_value());
}

TEST(CaptureSessionStop, WarnsAndDetachesAPipelineThatDoesNotDrain) {
  auto backend = FakeAudioBackend::with_mic_and_speaker();
  ScriptedPipeline pipeline;
  // Must come before the start, so the task finds the flag set when its input closes. The short
  // stop_drain then bounds how long stop() waits for it.
  pipeline.hold();
  auto session = CaptureSession::start(*backend, CaptureConfig{}, pipeline.factory(),
                                       CaptureTimings{.stop_drain = 100ms});
  ASSERT_TRUE(session);
  // Installed after the start, which keeps the start's own lines out of the exact lists checked
  // below.
  log::CaptureSink sink(log::Level::Info);
  std::move(*session).stop();
  EXPECT_THAT(sink.messages(log::Level::Warn, kSession),
              ElementsAre("pipeline did not drain within 10 s; detaching"));
  auto lines = sink.messages(log::Level::Info, kSession);
  // The closing line is expected even on the detach path: the live window is cleared whether or
  // not the pipeline drained.
  EXPECT_THAT(lines, ElementsAre("stopping capture session",
                                 "capture session stopped; live window cleared"));
  // Still held, so stop() has returned without joining the task.
  EXPECT_FALSE(pipeline.wait_ended(0ms));
  pipeline.release();  // the detached task still ends by itself
  EXPECT_TRUE(pipeline.wait_ended());
}

TEST(CaptureSessionStop, ReportsAPipelineThatFailed) {
  auto backend = FakeAudioBackend::with_mic_and_speaker();
  ScriptedPipeline pipeline;
  // The throw comes after the input has closed, so the session runs normally and the failure first
  // shows when stop() collects the task's result.
  pipeline.throw_at_end();
  auto session = CaptureSession::start(*backend, CaptureConfig{}, pipeline.factory());
  ASSERT_TRUE(session);
  log::CaptureSink sink(log::Level::Warn);
  std::move(*session).stop();
  auto warnings = sink.messages(log::Level::Warn, kSession);
  ASSERT_EQ(warnings.size(), 1u);
  // The exception is turned into one warning that carries its text. It does not leave stop(),
  // which the test calls with no handler around it.
  EXPECT_THAT(warnings[0], HasSubstr("pipeline task ended with error: "));
  EXPECT_THAT(warnings[0], HasSubstr("boom"));
}

TEST(CaptureSessionStop, WithTheRealPipelineDrainsClearsAndClosesTheSegmentChannel) {
  auto backend = FakeAudioBackend::with_mic_and_speaker("Mic", "Speakers");
  // No factory is passed, so this session builds the real pipeline with its detector.
  auto session = CaptureSession::start(*backend, CaptureConfig{.system_audio = true});
  ASSERT_TRUE(session) << session.error();
  // Taken before stop() consumes the session. The receiver outlives it and can tell at the end
  // whether the sending side is gone.
  auto segments = session->take_segment_rx();
  ASSERT_TRUE(segments);
  // Two seconds of quiet from both sides: windows are made and kept.
  for (int i = 0; i < 20; ++i) {
    // Twenty rounds make the two seconds, so 9600 values stand for 100 ms: 96000 values a second,
    // as 48 kHz stereo gives.
    ASSERT_TRUE(backend->deliver_f32("Mic", std::vector<float>(9600, 0.0f)));
    ASSERT_TRUE(backend->deliver_f32("Speakers", std::vector<float>(9600, 0.0f)));
  }
  // This shared handle keeps the window alive past the session, so its clearing can be checked
  // after stop().
  auto live_window = session->live_window();

  log::CaptureSink sink(log::Level::Debug);
  std::move(*session).stop();
  auto own = sink.messages(log::Level::Info, kSession);
  EXPECT_THAT(
      own, ElementsAre("stopping capture session", "capture session stopped; live window cleared"));
  auto all = sink.messages();
  ASSERT_FALSE(all.empty());
  // First and last are checked over all log targets, so the stream shutdown lines must fall
  // between them: the session announces the stop before touching a device and reports the end
  // after everything else.
  EXPECT_EQ(all.front(), "stopping capture session");
  EXPECT_EQ(all.back(), "capture session stopped; live window cleared");
  EXPECT_TRUE(sink.contains(log::Level::Debug, "stopping audio stream for 'Mic'"));
  EXPECT_TRUE(sink.contains(log::Level::Debug, "stopping audio stream for 'Speakers'"));
  EXPECT_TRUE(sink.messages(log::Level::Warn).empty());
  {
    // The window is shared with the pipeline and guarded by this mutex, so readers take it even
    // here, where the pipeline has finished.
    std::lock_guard lock(live_window->mutex);
    EXPECT_TRUE(live_window->window.entries().empty());
    EXPECT_EQ(live_window->window.bytes(), 0u);
  }
  // The pipeline has ended: silence gave no speech, and the channel is closed.
  EXPECT_EQ(segments->try_recv().error(), core::RecvError::Closed);
  EXPECT_EQ(backend->open_streams(), 0u);
}

TEST(CaptureSession, DroppingWithoutStopReleasesQuietly) {
  auto backend = FakeAudioBackend::with_mic_and_speaker("Mic", "Speakers");
  ScriptedPipeline pipeline;
  log::CaptureSink sink(log::Level::Trace);
  {
    auto session =
        CaptureSession::start(*backend, CaptureConfig{.system_audio = true}, pipeline.factory());
    ASSERT_TRUE(session);
    // Drops the lines of the start, so what remains after the scope comes from the destructor
    // alone.
    sink.clear();
  }
  // The sink records from Trace up, so an empty list means the destructor logs nothing at all,
  // unlike stop() with its two info lines.
  EXPECT_TRUE(sink.lines().empty());
  EXPECT_EQ(backend->open_streams(), 0u);
  // The backend keeps its record of streams after they close. One pause each shows the destructor
  // stops both devices and does so only once.
  for (const auto& s : backend->streams()) EXPECT_EQ(s.pause_calls, 1);
  // Destruction closes the pipeline's input as stop() does; otherwise the body would sit in recv
  // and this wait would time out.
  EXPECT_TRUE(pipeline.wait_ended());
}

}  // namespace
}  // namespace rara::capture
