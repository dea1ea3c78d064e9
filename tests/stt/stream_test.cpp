/*
 * Runs the recognition threads end to end, mostly against a scripted engine and once against a
 * real one on a generated model. A test sends speech windows into a channel, the intake thread
 * moves them into a shared backlog, and the worker decodes them and sends the text to an output
 * channel. Closing the input lets the worker finish the queue and end, which closes the output, so
 * draining the output also waits for the worker's results. Blocking the engine holds one window in
 * flight, which lets a test change the input, backlog or output at a known moment.
 */
#include "stt/stream.hpp"

#include <gtest/gtest.h>

#include "support/eventually.hpp"

#include <functional>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/log.hpp"
#include "stt/engine.hpp"
#include "support/fake_engine.hpp"
#include "support/ggml_model_writer.hpp"

namespace {

using rara::testing::eventually;

using namespace rara::stt;
using namespace std::chrono_literals;
using rara::capture::SpeechWindow;
using rara::testing::FakeEngine;

constexpr std::string_view kTarget = "zuna_rara_lib::stt::stream";

SpeechWindow window(std::uint64_t start_ms, std::size_t samples, bool remote = false) {
  // At 16 samples per millisecond the end follows from the length: 8000 samples from 3000 ms end
  // at 3500 ms.
  return SpeechWindow{std::vector<float>(samples, 0.0f), start_ms, start_ms + samples / 16, remote};
}

// A session's recognition road: pipeline sender -> intake -> backlog ->
// worker -> output receiver.
struct Road {
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  // Shared with both threads, which are detached and may outlive the test's own handle; the tests
  // also read progress and state through it.
  std::shared_ptr<SttBacklog> backlog = std::make_shared<SttBacklog>();
  // Resetting this sender closes the input, the signal for the intake to end once it has passed on
  // what was sent.
  rara::core::Sender<SpeechWindow> pipeline;
  // Optional so that a test can destroy the receiver while the worker is still decoding.
  std::optional<rara::core::Receiver<TranscribedSegment>> output;

  explicit Road(const stream::ThreadSpawner& spawn = stream::detached_thread_spawner(),
                std::shared_ptr<Transcriber> real_engine = nullptr) {
    auto [wtx, wrx] = rara::core::channel<SpeechWindow>();
    auto [otx, orx] = rara::core::channel<TranscribedSegment>();
    pipeline = std::move(wtx);
    output.emplace(std::move(orx));
    // The receiving end of the input and the sending end of the output are moved out, so this
    // struct holds no copy that would keep the output open after the worker ends.
    stream::spawn_recognition_threads(
        stream::SttIntake{std::move(wrx), backlog},
        stream::SttWorker{backlog, real_engine ? real_engine : engine, std::move(otx)}, spawn);
  }

  // Everything the worker sends until it ends (its sender closes the channel).
  // The deadline is only a safety net: the real engine's decode of a padded
  // window alone takes more than ten seconds on a busy two-core machine.
  std::vector<TranscribedSegment> drain_output() {
    std::vector<TranscribedSegment> out;
    while (true) {
      // The limit applies to each wait for a segment, not to the whole drain.
      auto r = output->recv_for(120s);
      if (!r) {
        // A timeout is reported as a failure here but still returns what has arrived, so the
        // caller's comparison shows how far the worker got.
        EXPECT_EQ(r.error(), rara::core::RecvError::Closed) << "the worker did not end";
        return out;
      }
      out.push_back(std::move(*r));
    }
  }
};

// Waits until the log holds a line (threads log after they act).
bool wait_for_line(const rara::log::CaptureSink& sink, std::string_view line) {
  return eventually([&] { return sink.contains(line); });
}

TEST(RecognitionThreads, DrainEveryQueuedWindowAfterTheInputCloses) {
  rara::log::CaptureSink sink(rara::log::Level::Debug);
  Road road;
  road.engine->block();
  road.pipeline.send(window(1000, 16000, false));
  road.pipeline.send(window(3000, 8000, true));
  road.pipeline.send(window(5000, 32000, false));
  // The worker is now held inside the first decode, so the other two windows are still undecoded
  // when the input closes.
  ASSERT_TRUE(road.engine->wait_for_calls(1));
  road.pipeline.reset();  // capture stopped with windows still queued
  road.engine->release();

  const auto out = road.drain_output();
  const std::vector<TranscribedSegment> expected = {
      {"window 1", 1000, 2000, false},
      {"window 2", 3000, 3500, true},
      {"window 3", 5000, 7000, false},
  };
  EXPECT_EQ(out, expected);
  const auto p = road.backlog->progress();
  EXPECT_EQ(p.windows_done, 3u);
  EXPECT_EQ(p.pending_windows, 0u);
  EXPECT_TRUE(p.input_closed);
  // The intake logs after it closed the backlog, so its line may come after
  // the worker has already drained and ended.
  EXPECT_TRUE(wait_for_line(sink, "stt: input channel closed; intake exiting"));
  EXPECT_TRUE(wait_for_line(sink, "stt: backlog drained; worker exiting"));
  // The worker passes the samples unpadded and never overrides the language.
  const auto calls = road.engine->call_log();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].samples, 16000u);
  EXPECT_EQ(calls[0].language, std::nullopt);
}

TEST(RecognitionThreads, BackendErrorsCostOnlyTheirWindow) {
  rara::log::CaptureSink sink(rara::log::Level::Debug);
  Road road;
  // The replies are handed out in call order, one for each window sent below. Decoder times 0 to
  // 100 are 0 to 1000 ms, the whole of the first window.
  road.engine->push_reply(std::vector<WhisperSegment>{{"fine words here", 0, 100}});
  road.engine->push_reply(std::unexpected(SttError::backend(WhisperBackendError::from_code(8))));
  road.engine->push_reply(std::unexpected(SttError::state_lost()));
  road.engine->push_reply(std::unexpected(SttError::state_lost()));
  road.engine->push_reply(std::vector<WhisperSegment>{{"ah ah ah", 0, 100}});  // cleaned away
  road.pipeline.send(window(0, 16000));
  road.pipeline.send(window(1000, 16000));
  road.pipeline.send(window(2000, 16000));   // touches the previous lost range: merged
  road.pipeline.send(window(10000, 16000));  // apart: a second range
  road.pipeline.send(window(20000, 16000));
  road.pipeline.reset();

  EXPECT_EQ(road.drain_output(),
            (std::vector<TranscribedSegment>{{"fine words here", 0, 1000, false}}));
  // A failed window still counts as done: five done, three of them failed. The window whose text
  // was cleaned away is neither failed nor lost, it just yields no segment.
  const auto p = road.backlog->progress();
  EXPECT_EQ(p.windows_done, 5u);
  EXPECT_EQ(p.windows_failed, 3u);
  EXPECT_EQ(p.lost, (std::vector<MsRange>{{1000, 3000}, {10000, 11000}}));
  const auto warns = sink.messages(rara::log::Level::Warn, kTarget);
  ASSERT_EQ(warns.size(), 3u);
  EXPECT_EQ(warns[0],
            "stt: window 1000-2000 ms lost to a backend error: whisper backend error: Failed to "
            "run the decoder.");
  EXPECT_EQ(warns[1],
            "stt: window 2000-3000 ms lost to a backend error: whisper decoding state was "
            "destroyed by the backend");
}

TEST(RecognitionThreads, AbandonDropsTheQueueButTheInFlightWindowStillArrives) {
  rara::log::CaptureSink sink(rara::log::Level::Debug);
  Road road;
  road.engine->block();
  road.pipeline.send(window(4000, 32000));
  // Without this wait the abandonment could come before the first window is in flight, and then
  // nothing would be decoded.
  ASSERT_TRUE(road.engine->wait_for_calls(1));
  road.pipeline.send(window(7000, 32000));
  road.pipeline.send(window(9500, 4800));
  // Wait until the intake has queued both.
  ASSERT_TRUE(eventually([&] { return road.backlog->progress().pending_windows == 3; }));
  // The returned range runs from the start of the window in flight to the end of the last queued
  // one: 9500 ms plus 4800 / 16 = 300 ms gives 9800.
  EXPECT_EQ(road.backlog->abandon(), (MsRange{4000, 9800}));
  road.engine->release();

  EXPECT_EQ(road.drain_output(),
            (std::vector<TranscribedSegment>{{"window 1", 4000, 6000, false}}));
  EXPECT_EQ(road.engine->calls(), 1u);
  EXPECT_EQ(road.backlog->progress().windows_done, 1u);
  // The intake sees the abandonment with the next window and ends.
  road.pipeline.send(window(12000, 1600));
  EXPECT_TRUE(wait_for_line(sink, "stt: backlog abandoned; intake exiting"));
  EXPECT_TRUE(sink.contains("stt: backlog drained; worker exiting"));
}

TEST(RecognitionThreads, AWorkerWhoseForwarderIsGoneAbandonsTheBacklog) {
  rara::log::CaptureSink sink(rara::log::Level::Debug);
  Road road;
  road.engine->block();
  road.pipeline.send(window(0, 16000));
  road.pipeline.send(window(1000, 16000));
  ASSERT_TRUE(road.engine->wait_for_calls(1));
  // The receiver must be gone before the decode is released, so that the worker's first send
  // already finds nobody listening.
  road.output.reset();  // the forwarder ended
  road.engine->release();

  EXPECT_TRUE(wait_for_line(sink, "stt: output stream dropped; worker exiting"));
  ASSERT_TRUE(eventually([&] { return road.backlog->progress().pending_windows == 0; }));
  EXPECT_TRUE(road.backlog->inspect([](const BacklogState& s) { return s.abandoned; }));
  // The second window was dropped with the backlog and not decoded.
  EXPECT_EQ(road.engine->calls(), 1u);
  EXPECT_FALSE(sink.contains("stt: backlog drained; worker exiting"));
}

TEST(RecognitionThreads, SpeedFollowsTheDecodes) {
  Road road;
  road.engine->set_speed(4.0);  // each call takes a quarter of its audio
  road.pipeline.send(window(0, 16000));
  road.pipeline.reset();
  road.drain_output();
  const auto p = road.backlog->progress();
  // This also guards the dereference of the optional speed on the next lines.
  ASSERT_EQ(p.eta_ms, 0u);  // a speed exists
  const double speed = road.backlog->inspect([](const BacklogState& s) { return *s.speed; });
  EXPECT_GT(speed, 1.0);
  // One second of audio takes at least 250 ms, so 4.0 is the ceiling. Scheduling delays can only
  // lower the measured speed, hence the loose lower bound.
  EXPECT_LE(speed, 4.0 + 1e-9);
}

// Kernel names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  // Linux lists one directory per thread here. A thread that ends during the walk may leave its
  // file unreadable and then adds an empty name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

TEST(RecognitionThreads, ThreadsCarryTheirKernelNamesCutTo15Bytes) {
  Road road;
  std::string name;
  // The reply runs on the worker thread, so it sees that thread's name. The test reads the string
  // after the drain, when the worker has finished with it.
  road.engine->set_reply([&](std::size_t, std::span<const float>) -> TranscribeResult {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    return std::vector<WhisperSegment>{};
  });
  // The intake names itself once running; it then waits for windows.
  EXPECT_TRUE(eventually([&] {
    const auto names = thread_names();
    // The intake's full name, zuna-meet-stt-intake, has 20 bytes, of which the kernel keeps 15.
    // The worker's name has 13 and stays whole.
    return std::find(names.begin(), names.end(), "zuna-meet-stt-i") != names.end();
  }));
  road.pipeline.send(window(0, 1600));
  road.pipeline.reset();
  road.drain_output();
  EXPECT_EQ(name, "zuna-meet-stt");
}

TEST(RecognitionThreads, RealEngineOnAGeneratedModel) {
  // The process id keeps test processes running side by side from sharing a file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("zuna-stt-road-" + std::to_string(getpid()) + ".bin");
  ASSERT_TRUE(rara::testing::write_ggml_whisper_model(path, rara::testing::WhisperDims::mini(), 3));
  auto engine = SttEngine::load(path.string(), {std::nullopt, 2});
  // Removed before the result is checked, so a failed load leaves no file behind; the decodes
  // below work without it.
  std::filesystem::remove(path);
  ASSERT_TRUE(engine) << engine.error().display();

  Road road(stream::detached_thread_spawner(), *engine);
  road.pipeline.send(window(2000, 24000, true));  // 1.5 s
  road.pipeline.send(window(9000, 8000, false));  // 0.5 s, padded by the engine
  road.pipeline.reset();
  // The second end, 9500 ms, follows from the window's own 8000 samples and not from the padded
  // length.
  const std::vector<TranscribedSegment> expected = {
      {"Hello from the generated model.", 2000, 3500, true},
      {"Hello from the generated model.", 9000, 9500, false},
  };
  EXPECT_EQ(road.drain_output(), expected);
  EXPECT_EQ(road.backlog->progress().windows_done, 2u);
}

TEST(RecognitionThreads, AnExceptionEndsOnlyTheWorkerThread) {
  rara::log::CaptureSink sink(rara::log::Level::Debug);
  Road road;
  road.engine->set_reply(
      [](std::size_t, std::span<const float>) -> TranscribeResult { throw std::bad_alloc(); });
  // The input stays open here, so the output can close only because the worker ended.
  road.pipeline.send(window(0, 1600));
  EXPECT_TRUE(road.drain_output().empty());  // the output channel closed
  EXPECT_TRUE(wait_for_line(sink, "stt: thread zuna-meet-stt failed: std::bad_alloc"));
  // With nobody decoding, the backlog is abandoned so the intake stops queueing.
  EXPECT_TRUE(road.backlog->inspect([](const BacklogState& s) { return s.abandoned; }));
}

TEST(RecognitionThreads, ThreadsThatCannotStartLeaveTheBacklogEnded) {
  struct Case {
    std::string failing;
    std::string log;
    // A missing intake leaves the input marked closed, so the worker finds an empty queue and
    // ends. A missing worker leaves the backlog abandoned instead, so the intake stops queueing.
    bool input_closed;
    bool abandoned;
  };
  const Case cases[] = {
      {"zuna-meet-stt-intake",
       "stt: could not spawn intake thread: Resource temporarily unavailable", true, false},
      {"zuna-meet-stt", "stt: could not spawn worker thread: Resource temporarily unavailable",
       false, true},
  };
  for (const auto& c : cases) {
    // The sink must exist before the road is built, because the spawn error is logged during
    // construction; that is also why the check below needs no waiting.
    rara::log::CaptureSink sink(rara::log::Level::Debug);
    const auto real = stream::detached_thread_spawner();
    Road road([&](const std::string& name, std::function<void()> body) -> rara::Result<rara::Unit> {
      // Refuses one thread by its full, uncut name and passes the other on to the real spawner, so
      // each case runs with exactly one thread missing.
      if (name == c.failing) return rara::fail("Resource temporarily unavailable");
      return real(name, std::move(body));
    });
    EXPECT_EQ(sink.messages(rara::log::Level::Error, kTarget), std::vector<std::string>{c.log});
    // Either way the output channel closes without a segment.
    EXPECT_TRUE(road.drain_output().empty()) << c.failing;
    EXPECT_TRUE(road.backlog->inspect([&](const BacklogState& s) {
      return s.input_closed == c.input_closed && s.abandoned == c.abandoned;
    })) << c.failing;
    // With no intake the pipeline's sends find no receiver.
    if (c.input_closed) {
      EXPECT_FALSE(road.pipeline.send(window(0, 1600)));
    }
  }
}

}  // namespace
