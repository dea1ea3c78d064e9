#pragma once
// The recognition backlog shared by a session's intake and worker threads:
// an unbounded queue of speech windows plus the bookkeeping the stop command
// reads while it drains (speed, lost ranges, counters). One mutex and one
// condition variable; the lock is held only for bookkeeping, never during a
// decode or a send.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "capture/speech_window.hpp"

namespace rara::stt {

// A stretch of meeting time: (start_ms, end_ms).
using MsRange = std::pair<std::uint64_t, std::uint64_t>;

struct BacklogState {
  std::optional<MsRange> in_flight;
  // Smoothed ms of audio per ms of wall time (above 1.0: faster than real time).
  std::optional<double> speed;
  std::deque<capture::SpeechWindow> queue;
  std::vector<MsRange> lost;  // lost to backend errors, merged
  std::uint64_t windows_done = 0;
  std::uint64_t windows_failed = 0;
  bool input_closed = false;
  bool abandoned = false;
};

struct BacklogProgress {
  std::optional<std::uint64_t> eta_ms;
  std::vector<MsRange> lost;
  std::uint64_t pending_windows = 0;
  std::uint64_t pending_audio_ms = 0;
  std::uint64_t windows_done = 0;
  std::uint64_t windows_failed = 0;
  bool converging = false;
  bool input_closed = false;
  bool operator==(const BacklogProgress&) const = default;
};

// --- the arithmetic, as pure functions ---------------------------------

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);
// end − start, 0 when end < start.
std::uint64_t range_ms(std::uint64_t start_ms, std::uint64_t end_ms);
// Weight of a new speed sample: 1 − 0.8^min(audio_ms / 7000, 4).
double smoothing_weight(std::uint64_t audio_ms);
// The speed after a successful window; unchanged when the window has no
// length or the elapsed time is 0 or infinite.
std::optional<double> updated_speed(std::optional<double> speed, std::uint64_t start_ms,
                                    std::uint64_t end_ms, double elapsed_ms);
// Appends a lost range, merging it into the last one when it starts at or
// before that one's end.
void merge_lost(std::vector<MsRange>& lost, MsRange range);
// pending / speed rounded half away from zero, saturating; absent without a
// positive speed.
std::optional<std::uint64_t> eta_for(std::uint64_t pending_audio_ms, std::optional<double> speed);
// The snapshot of a state.
BacklogProgress progress_of(const BacklogState& state);

// --- the shared backlog -------------------------------------------------

class SttBacklog {
 public:
  SttBacklog() = default;
  SttBacklog(const SttBacklog&) = delete;
  SttBacklog& operator=(const SttBacklog&) = delete;

  // Drops everything not yet transcribed and tells both threads to end.
  // Answers the span from the window in flight through the last queued one
  // (absent when there was none). Later calls answer absent.
  std::optional<MsRange> abandon();
  // A consistent snapshot; takes the lock briefly.
  BacklogProgress progress() const;

  // Intake side: queues a window and wakes the worker. False (window
  // dropped) once the backlog is abandoned.
  bool push(capture::SpeechWindow window);
  // Marks the input closed and wakes every waiter (the intake's channel
  // closed, or the intake thread could not be started).
  void close_input();

  // Worker side: waits for the next window, marking it in flight. Absent
  // once abandoned, or once the input is closed and the queue empty.
  std::optional<capture::SpeechWindow> next_window();
  // Bookkeeping after a window decoded successfully in `elapsed_ms`.
  void finish_window(std::uint64_t start_ms, std::uint64_t end_ms, double elapsed_ms);
  // Bookkeeping after a window was lost to a backend error.
  void fail_window(std::uint64_t start_ms, std::uint64_t end_ms);

  // Runs `fn(const BacklogState&)` under the lock (tests, diagnostics).
  template <class Fn>
  auto inspect(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    return fn(static_cast<const BacklogState&>(state_));
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  BacklogState state_;
};

}  // namespace rara::stt
