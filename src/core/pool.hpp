#pragma once
// Growable thread pools. A job never waits for a free thread: when every
// thread is busy a new one starts (a bounded pool can deadlock when its
// threads wait on jobs queued behind them). Idle threads end after a
// keep-alive period.
//
// command_pool(): command bodies. blocking_pool(): file, database, model
// and device work. Both live for the whole process.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/task.hpp"

namespace rara::core {

class Pool {
 public:
  using Job = std::move_only_function<void()>;

  explicit Pool(std::string thread_name,
                std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Runs the queued jobs, then waits for every thread to end.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Fire and forget. The job must not throw (submit wraps bodies for you).
  void post(Job job);

  // Runs fn (taking a std::stop_token or nothing) as a task on the pool.
  template <class F>
  auto submit(F&& fn) -> Task<task_detail::result_t<std::decay_t<F>>> {
    using Fn = std::decay_t<F>;
    using T = task_detail::result_t<Fn>;
    auto state = std::make_shared<task_detail::State<T>>();
    state->name = thread_name_;
    post([state, body = Fn(std::forward<F>(fn))]() mutable { task_detail::run(*state, body); });
    return Task<T>(std::move(state));
  }

  std::size_t threads() const;

 private:
  void worker();

  std::string thread_name_;
  std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable all_gone_;
  std::deque<Job> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool shutting_down_ = false;
};

Pool& command_pool();
Pool& blocking_pool();

// A job on the blocking pool, awaited through its Task.
template <class F>
auto spawn_blocking(F&& fn) {
  return blocking_pool().submit(std::forward<F>(fn));
}

}  // namespace rara::core
