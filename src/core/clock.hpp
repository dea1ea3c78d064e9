#pragma once
// Wall and monotonic time, injectable: production code takes a Clock&,
// tests pass a ManualClock and advance it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

namespace rara::core {

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyDuration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since the Unix epoch.
  virtual std::int64_t wall_ms() const = 0;
  virtual SteadyTime monotonic() const = 0;

  // Waits on `cv` (with `lock` held on entry and exit) until `ready()` is
  // true, the stop is requested or this clock reaches `deadline`. Answers
  // ready() as last seen. Whoever makes ready() true must notify `cv`.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                          SteadyTime deadline, std::stop_token stop,
                          const std::function<bool()>& ready) = 0;

  // Sleeps until the deadline; true when it was reached, false when the
  // stop was requested first.
  bool sleep_until(SteadyTime deadline, std::stop_token stop = {});
  bool sleep_for(SteadyDuration duration, std::stop_token stop = {});
};

// The real clocks.
class SystemClock : public Clock {
 public:
  std::int64_t wall_ms() const override;
  SteadyTime monotonic() const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                  SteadyTime deadline, std::stop_token stop,
                  const std::function<bool()>& ready) override;
};

// Process-wide SystemClock (never destroyed).
Clock& system_clock();

// A clock that moves only when advanced. Waiters notice an advance within a
// few milliseconds of real time; wait_for_waiters lets a test know that a
// thread has reached its wait before advancing.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t wall_ms = 1'700'000'000'000);

  std::int64_t wall_ms() const override;
  SteadyTime monotonic() const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                  SteadyTime deadline, std::stop_token stop,
                  const std::function<bool()>& ready) override;

  // Moves both clocks forward.
  void advance(SteadyDuration by);
  void set_wall_ms(std::int64_t wall_ms);

  // Threads currently waiting for a deadline of this clock.
  std::size_t waiters() const;
  // Blocks until at least n threads wait on this clock (real-time safety
  // timeout; false when it ran out).
  bool wait_for_waiters(std::size_t n,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::atomic<std::int64_t> offset_ns_{0};
  std::atomic<std::int64_t> wall_base_ms_;
  std::atomic<std::size_t> waiters_{0};
  SteadyTime base_;
};

}  // namespace rara::core
