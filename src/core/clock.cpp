/*
 * Puts timed waits behind one interface, so the same code can run on real time or on time moved by
 * hand. Both sleep functions end in the virtual wait_until(), where SystemClock relies on the
 * condition variable and ManualClock polls. ManualClock derives wall and monotonic time from one
 * shared offset, so advance() moves both together.
 */
#include "core/clock.hpp"

#include <thread>

namespace rara::core {

bool Clock::sleep_until(SteadyTime deadline, std::stop_token stop) {
  // Private to this call, so no one else can notify it; only the deadline or a stop ends the
  // sleep.
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  wait_until(lock, cv, deadline, stop, [] { return false; });
  // A stop that comes in once the deadline has passed still counts as a completed sleep.
  return !stop.stop_requested() || monotonic() >= deadline;
}

bool Clock::sleep_for(SteadyDuration duration, std::stop_token stop) {
  return sleep_until(monotonic() + duration, std::move(stop));
}

std::int64_t SystemClock::wall_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SteadyTime SystemClock::monotonic() const { return std::chrono::steady_clock::now(); }

bool SystemClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                             SteadyTime deadline, std::stop_token stop,
                             const std::function<bool()>& ready) {
  // No deadline at all: converting the largest time point can overflow.
  if (deadline == SteadyTime::max()) return cv.wait(lock, stop, ready);
  return cv.wait_until(lock, stop, deadline, ready);
}

Clock& system_clock() {
  static SystemClock* clock = new SystemClock();
  return *clock;
}

ManualClock::ManualClock(std::int64_t wall_ms)
    : wall_base_ms_(wall_ms), base_(SteadyTime{} + std::chrono::hours(24)) {}

std::int64_t ManualClock::wall_ms() const {
  // Whole milliseconds only: an offset of 1,999,999 ns adds 1.
  return wall_base_ms_.load() + offset_ns_.load() / 1'000'000;
}

SteadyTime ManualClock::monotonic() const {
  return base_ + std::chrono::nanoseconds(offset_ns_.load());
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                             SteadyTime deadline, std::stop_token stop,
                             const std::function<bool()>& ready) {
  // The clock cannot notify every waiter's condition variable safely, so
  // waiters look at it again every couple of real milliseconds.
  ++waiters_;
  // The caller already counts as a waiter here, even if this first look ends the wait at once.
  bool result = ready();
  while (!result && !stop.stop_requested() && monotonic() < deadline) {
    // The lock is released while waiting, so another thread can change the state; a notification
    // ends the pause early.
    cv.wait_for(lock, stop, std::chrono::milliseconds(2), ready);
    result = ready();
  }
  --waiters_;
  return result;
}

void ManualClock::advance(SteadyDuration by) {
  offset_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
}

void ManualClock::set_wall_ms(std::int64_t wall_ms) {
  // wall_ms() adds the offset back: with 5000 ms advanced, setting 9000 stores 4000 and reads
  // 9000. Monotonic time is unaffected.
  wall_base_ms_ = wall_ms - offset_ns_.load() / 1'000'000;
}

std::size_t ManualClock::waiters() const { return waiters_.load(); }

bool ManualClock::wait_for_waiters(std::size_t n, std::chrono::milliseconds timeout) const {
  // Measured in real time, because the manual clock may stand still meanwhile.
  auto until = std::chrono::steady_clock::now() + timeout;
  while (waiters_.load() < n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace rara::core
