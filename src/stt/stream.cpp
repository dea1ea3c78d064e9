#include "stt/stream.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/log.hpp"
#include "core/thread_name.hpp"

namespace rara::stt::stream {

namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::stt::stream";

// Wall-clock milliseconds between two readings; 0 when the clock went back.
double elapsed_ms(std::chrono::system_clock::time_point from,
                  std::chrono::system_clock::time_point to) {
  if (to < from) return 0.0;
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

void intake_loop(SttIntake intake) {
  while (auto window = intake.windows.recv()) {
    if (!intake.backlog->push(std::move(*window))) {
      rara::log::debug(kTarget, "stt: backlog abandoned; intake exiting");
      return;
    }
  }
  intake.backlog->close_input();
  rara::log::debug(kTarget, "stt: input channel closed; intake exiting");
}

void worker_loop(SttWorker worker) {
  SttBacklog& backlog = *worker.backlog;
  while (true) {
    std::optional<capture::SpeechWindow> window = backlog.next_window();
    if (!window) {
      rara::log::debug(kTarget, "stt: backlog drained; worker exiting");
      return;
    }
    const std::uint64_t start_ms = window->start_ms;
    const std::uint64_t end_ms = window->end_ms;

    const auto began = std::chrono::system_clock::now();
    TranscribeResult result = worker.engine->transcribe(window->samples);
    const std::uint64_t window_end = window_end_ms(start_ms, window->samples.size());

    if (!result) {
      rara::log::warn(kTarget, "stt: window {}-{} ms lost to a backend error: {}", start_ms, end_ms,
                      result.error().display());
      window.reset();
      backlog.fail_window(start_ms, end_ms);
      continue;
    }

    std::vector<TranscribedSegment> segments =
        map_segments(*result, start_ms, window_end, window->remote);
    window.reset();  // the samples go as soon as the text is out
    backlog.finish_window(start_ms, end_ms, elapsed_ms(began, std::chrono::system_clock::now()));

    for (auto& segment : segments) {
      if (!worker.output.send(std::move(segment))) {
        rara::log::debug(kTarget, "stt: output stream dropped; worker exiting");
        backlog.abandon();
        return;
      }
    }
  }
}

ThreadSpawner detached_thread_spawner() {
  return [](const std::string& name, std::function<void()> body) -> Result<Unit> {
    try {
      std::thread([name, body = std::move(body)]() mutable {
        core::set_thread_name(name);
        // An exception must not take the whole application down with this
        // detached thread: the thread ends, dropping what it owns (a worker's
        // output sender closes the transcript stream), and the rest runs on.
        try {
          body();
        } catch (const std::exception& e) {
          rara::log::error(kTarget, "stt: thread {} failed: {}", name, e.what());
        } catch (...) {
          rara::log::error(kTarget, "stt: thread {} failed", name);
        }
      }).detach();
      return ok();
    } catch (const std::system_error& e) {
      return fail(std::string(e.what()));
    }
  };
}

void spawn_recognition_threads(SttIntake intake, SttWorker worker, const ThreadSpawner& spawn) {
  std::shared_ptr<SttBacklog> backlog = intake.backlog;
  // The bodies own their state through shared holders, so a thread that is
  // never created drops its state with the failed body.
  auto intake_state = std::make_shared<SttIntake>(std::move(intake));
  auto started = spawn(kIntakeThreadName, [state = std::move(intake_state)]() mutable {
    intake_loop(std::move(*state));
  });
  if (!started) {
    rara::log::error(kTarget, "stt: could not spawn intake thread: {}", started.error());
    backlog->close_input();
  }

  auto worker_state = std::make_shared<SttWorker>(std::move(worker));
  started = spawn(kWorkerThreadName, [state = std::move(worker_state), backlog]() mutable {
    try {
      worker_loop(std::move(*state));
    } catch (...) {
      // Nobody decodes any more: let the intake end instead of queueing the
      // rest of the meeting for ever.
      backlog->abandon();
      throw;
    }
  });
  if (!started) {
    rara::log::error(kTarget, "stt: could not spawn worker thread: {}", started.error());
    backlog->abandon();
  }
}

}  // namespace rara::stt::stream
