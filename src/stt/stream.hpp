#pragma once
// The two recognition threads of a session around one SttBacklog: the
// intake moves speech windows from the capture pipeline's channel into the
// backlog as they arrive; the worker transcribes them one at a time, in
// order, and sends the cleaned segments to the transcript forwarder.
// Log target zuna_rara_lib::stt::stream.

#include <functional>
#include <memory>
#include <string>

#include "capture/speech_window.hpp"
#include "core/channel.hpp"
#include "core/result.hpp"
#include "stt/backlog.hpp"
#include "stt/segment_mapping.hpp"
#include "stt/transcriber.hpp"

namespace rara::stt::stream {

inline constexpr const char* kIntakeThreadName = "zuna-meet-stt-intake";
inline constexpr const char* kWorkerThreadName = "zuna-meet-stt";

// What the intake thread owns.
struct SttIntake {
  core::Receiver<capture::SpeechWindow> windows;
  std::shared_ptr<SttBacklog> backlog;
};

// What the worker thread owns; `output` is the only sender of the channel
// the forwarder reads, so it closes when the worker ends.
struct SttWorker {
  std::shared_ptr<SttBacklog> backlog;
  std::shared_ptr<Transcriber> engine;
  core::Sender<TranscribedSegment> output;
};

// Thread bodies. Each blocks its thread until it ends by itself.
void intake_loop(SttIntake intake);
void worker_loop(SttWorker worker);

// Starts `body` on a new detached thread with that name; an error text (the
// operating system's) when the thread cannot be created, in which case
// `body` has been destroyed.
using ThreadSpawner =
    std::function<Result<Unit>(const std::string& name, std::function<void()> body)>;
ThreadSpawner detached_thread_spawner();

// Starts both threads of a session. A failed intake is logged ("stt: could
// not spawn intake thread: {}") and closes the backlog's input, so the worker
// drains and ends; a failed worker is logged ("stt: could not spawn worker
// thread: {}") and abandons the backlog, closing the output channel. Neither
// failure is fatal to the session.
void spawn_recognition_threads(SttIntake intake, SttWorker worker,
                               const ThreadSpawner& spawn = detached_thread_spawner());

}  // namespace rara::stt::stream
