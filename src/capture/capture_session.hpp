#pragma once
// The running audio side of one meeting: the microphone and system-audio
// streams, the flags their callbacks share, the live window, the pipeline
// task and (until recognition takes it) the speech-window receiver.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "capture/backend.hpp"
#include "capture/capture_stream.hpp"
#include "capture/live_window.hpp"
#include "capture/source.hpp"
#include "capture/source_state.hpp"
#include "capture/speech_window.hpp"
#include "core/channel.hpp"
#include "core/result.hpp"

namespace rara::capture {

struct CaptureConfig {
  std::optional<std::string> microphone;     // none: the default input device
  std::optional<std::string> system_device;  // none: the default output device
  std::size_t live_window_max_windows = 32;
  std::size_t live_window_max_bytes = 8388608;
  bool system_audio = false;
};

// The body of the pipeline task: runs until every sender of the chunk
// channel is gone, then flushes and ends (dropping its speech-window sender).
using PipelineBody =
    std::function<Result<Unit>(core::Receiver<SourceChunk> chunks, std::stop_token stop)>;
// Builds the pipeline state before any device is touched; an error fails the
// start with "failed to initialize the capture pipeline".
using PipelineFactory = std::function<Result<PipelineBody>(
    std::shared_ptr<SharedLiveWindow> live_window, core::Sender<SpeechWindow> segment_tx)>;

// The product's pipeline: the embedded voice-activity model, alignment and
// mixing in 600 ms windows.
PipelineFactory default_pipeline();

// How long the start waits for a pipeline with no input to end, and the
// stop for the pipeline to drain.
struct CaptureTimings {
  std::chrono::milliseconds start_wait{5000};
  std::chrono::milliseconds stop_drain{10000};
};

class CaptureSession {
 public:
  // Opens whichever streams it can. Errors: "failed to initialize the
  // capture pipeline" (nothing was opened), "no audio stream could be
  // created". A stream that fails to open is logged, not an error.
  static Result<CaptureSession> start(AudioBackend& backend, CaptureConfig config,
                                      const PipelineFactory& pipeline = default_pipeline(),
                                      CaptureTimings timings = {});

  CaptureSession(CaptureSession&&) noexcept;
  CaptureSession& operator=(CaptureSession&&) noexcept;
  // Dropping a running session releases it: streams closed without log
  // lines, the pipeline left to flush and end by itself.
  ~CaptureSession();

  // The speech-window receiver the first time; nothing afterwards.
  std::optional<core::Receiver<SpeechWindow>> take_segment_rx();

  // Stops the streams, waits for the pipeline to drain (bounded), empties
  // the live window. Never fails.
  void stop() &&;
  // The same as dropping the session.
  void release() &&;

  bool failed() const;
  // The flag a stream's error callback raises; the capture-failure watcher
  // may keep it beyond the session.
  SharedFlag failed_flag() const;
  bool mic_active() const;
  bool system_active() const;
  std::shared_ptr<SharedLiveWindow> live_window() const;

  struct State;

 private:
  explicit CaptureSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rara::capture
