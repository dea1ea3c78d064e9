/*
 * Starts, holds and ends the audio side of a meeting. Start spawns the pipeline as a task and then
 * opens the microphone and system-audio streams, which feed it chunks through one channel while it
 * sends speech windows out through another. The task ends when its input closes, so both ways of
 * shutting down close the streams before they let go of the task: stop then waits for it and
 * clears the live window, release does neither. A session whose state has been moved out answers
 * false, null or nothing.
 */
#include "capture/capture_session.hpp"

#include <atomic>
#include <mutex>

#include "capture/pipeline.hpp"
#include "capture/stream.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/task.hpp"

namespace rara::capture {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::capture::session";

using PipelineTask = core::Task<Result<Unit>>;

SharedFlag make_flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

// Counted on the monotonic clock, so a change of the wall clock neither shortens nor stretches a
// wait.
core::SteadyTime deadline_after(std::chrono::milliseconds wait) {
  return core::system_clock().monotonic() + wait;
}

}  // namespace

PipelineFactory default_pipeline() {
  return [](std::shared_ptr<SharedLiveWindow> live_window,
            core::Sender<SpeechWindow> segment_tx) -> Result<PipelineBody> {
    auto built = CapturePipeline::create(std::move(live_window), std::move(segment_tx));
    if (!built) return fail(built.error());
    // Held by pointer so the body stays copyable; run() takes the pipeline
    // over, and its speech-window sender ends with it.
    auto held = std::make_shared<CapturePipeline>(std::move(*built));
    return PipelineBody([held](core::Receiver<SourceChunk> chunks, std::stop_token stop) {
      // This empties the shared holder, so a body can run only once: a second call, even through a
      // copy, would find a moved-from pipeline.
      pipeline::run(std::move(*held), std::move(chunks), std::move(stop));
      return ok();
    });
  };
}

struct CaptureSession::State {
  std::optional<CaptureStream> mic;
  std::optional<CaptureStream> system;
  std::shared_ptr<SharedLiveWindow> live_window;
  SharedFlag live;
  SharedFlag failed;
  std::optional<PipelineTask> pipeline;
  std::optional<core::Receiver<SpeechWindow>> segment_rx;
  // Both flags are set once, at the end of a successful start. A stream that fails later leaves
  // them as they are and shows in `failed` instead.
  bool mic_active = false;
  bool system_active = false;
  CaptureTimings timings;
};

Result<CaptureSession> CaptureSession::start(AudioBackend& backend, CaptureConfig config,
                                             const PipelineFactory& pipeline,
                                             CaptureTimings timings) {
  auto state = std::make_unique<State>();
  state->timings = timings;
  state->live = make_flag(true);
  state->failed = make_flag(false);
  state->live_window = std::make_shared<SharedLiveWindow>(config.live_window_max_windows,
                                                          config.live_window_max_bytes);
  auto [chunk_tx, chunk_rx] = core::channel<SourceChunk>();
  auto [segment_tx, segment_rx] = core::channel<SpeechWindow>();

  // The detector is built before any device is touched, so a failure here
  // leaves nothing behind.
  auto body = pipeline(state->live_window, std::move(segment_tx));
  if (!body) {
    // The answer keeps its fixed text; the detector's own error is only here.
    log::error(kTarget, "failed to initialize the capture pipeline: {}", body.error());
    return fail("failed to initialize the capture pipeline");
  }
  // The task runs before any stream opens, so chunks have a reader from the first one on.
  state->pipeline.emplace(
      core::spawn("zuna-capture",
                  [run = std::move(*body), rx = std::move(chunk_rx)](std::stop_token stop) mutable {
                    return run(std::move(rx), std::move(stop));
                  }));

  // The default is looked up only when no microphone is configured. A configured one that does not
  // open is not replaced by the default; the session goes on with system audio, if that opens.
  std::optional<std::string> mic_name = config.microphone;
  if (!mic_name) {
    auto name = backend::default_input_device_name(backend);
    if (name) {
      mic_name = std::move(*name);
    } else {
      log::warn(kTarget, "no default microphone: {}", name.error());
    }
  }
  if (mic_name) {
    auto opened = stream::open_device(backend, *mic_name, DeviceKind::Input, CaptureSource::SelfMic,
                                      state->live, state->failed, chunk_tx);
    if (opened) {
      log::info(kTarget, "microphone stream started");
      log::debug(kTarget, "microphone device: '{}'", *mic_name);
      state->mic.emplace(std::move(*opened));
    } else {
      log::warn(kTarget, "failed to start microphone stream: {}", opened.error());
      log::debug(kTarget, "failed microphone device: '{}'", *mic_name);
    }
  }

  if (config.system_audio) {
    auto opened = backend::open_system_audio(backend, config, state->live, state->failed, chunk_tx);
    if (opened) {
      log::info(kTarget, "system-audio stream started");
      state->system.emplace(std::move(*opened));
    } else {
      log::warn(kTarget, "failed to start system-audio stream: {}", opened.error());
    }
  }

  // From here only the open streams hold senders: the pipeline's input ends
  // when the last stream goes.
  chunk_tx.reset();

  if (!state->mic && !state->system) {
    state->live->store(false, std::memory_order_relaxed);
    // Its input is already closed, so it flushes nothing and ends at once;
    // one that does not is left to end by itself.
    (void)state->pipeline->join_until(deadline_after(timings.start_wait));
    return fail("no audio stream could be created");
  }

  state->mic_active = state->mic.has_value();
  state->system_active = state->system.has_value();
  state->segment_rx.emplace(std::move(segment_rx));
  return CaptureSession(std::move(state));
}

CaptureSession::CaptureSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
CaptureSession::CaptureSession(CaptureSession&&) noexcept = default;

CaptureSession& CaptureSession::operator=(CaptureSession&& other) noexcept {
  if (this != &other) {
    // The replaced session is released, not stopped, so an assignment never waits for the old
    // pipeline to drain.
    if (state_) std::move(*this).release();
    state_ = std::move(other.state_);
  }
  return *this;
}

CaptureSession::~CaptureSession() {
  if (state_) std::move(*this).release();
}

std::optional<core::Receiver<SpeechWindow>> CaptureSession::take_segment_rx() {
  if (!state_ || !state_->segment_rx) return std::nullopt;
  std::optional<core::Receiver<SpeechWindow>> rx = std::move(state_->segment_rx);
  // Moving from an optional leaves it engaged, so without the reset a second call would hand out a
  // moved-from receiver.
  state_->segment_rx.reset();
  return rx;
}

void CaptureSession::stop() && {
  // Taking the state out first makes the session empty at once: a repeated stop, or the destructor
  // afterwards, finds null and does nothing.
  std::unique_ptr<State> s = std::move(state_);
  if (!s) return;
  log::info(kTarget, "stopping capture session");
  s->live->store(false, std::memory_order_relaxed);
  // Both streams must be gone before the wait below. They hold the last chunk senders, and while
  // one remains the pipeline sees no end of input and the wait would run to its deadline.
  if (s->mic) {
    std::move(*s->mic).stop();
    s->mic.reset();
  }
  if (s->system) {
    std::move(*s->system).stop();
    s->system.reset();
  }
  if (s->pipeline) {
    PipelineTask task = std::move(*s->pipeline);
    s->pipeline.reset();
    auto outcome = task.join_until(deadline_after(s->timings.stop_drain));
    // Three outcomes are told apart: no outcome means the deadline passed (10000 ms by default)
    // and the task is left to finish alone; is_error means the task itself failed; an outcome
    // whose value holds an error means the pipeline body returned one.
    if (!outcome) {
      log::warn(kTarget, "pipeline did not drain within 10 s; detaching");
      task.detach();
    } else if (outcome->is_error()) {
      log::warn(kTarget, "pipeline task ended with error: {}", outcome->error_text());
    } else if (!outcome->value()) {
      log::warn(kTarget, "pipeline task ended with error: {}", outcome->value().error());
    }
  }
  {
    // Cleared after the wait, so a drained pipeline can add nothing more. The lock is still
    // needed, because a detached pipeline may be running and others may hold the window.
    std::lock_guard lock(s->live_window->mutex);
    s->live_window->window.clear();
  }
  log::info(kTarget, "capture session stopped; live window cleared");
}

void CaptureSession::release() && {
  std::unique_ptr<State> s = std::move(state_);
  if (!s) return;
  s->live->store(false, std::memory_order_relaxed);
  if (s->mic) std::move(*s->mic).release();
  if (s->system) std::move(*s->system).release();
  s->mic.reset();
  s->system.reset();
  // The handle goes without a wait: the pipeline flushes and ends once its
  // input closes. The live window stays as it is until the pipeline lets go.
  if (s->pipeline) s->pipeline->detach();
  // Already empty when take_segment_rx has handed the receiver out; that holder keeps it and can
  // read what the pipeline still flushes.
  s->segment_rx.reset();
}

// Answers false once the state is gone, even after a failure; a flag kept from failed_flag still
// holds the last value.
bool CaptureSession::failed() const {
  return state_ && state_->failed->load(std::memory_order_relaxed);
}
SharedFlag CaptureSession::failed_flag() const { return state_ ? state_->failed : nullptr; }
bool CaptureSession::mic_active() const { return state_ && state_->mic_active; }
bool CaptureSession::system_active() const { return state_ && state_->system_active; }
std::shared_ptr<SharedLiveWindow> CaptureSession::live_window() const {
  return state_ ? state_->live_window : nullptr;
}

}  // namespace rara::capture
