#pragma once
// The UI main thread. post() never waits; invoke() runs a function there
// and waits for its result. A wait on the main thread itself keeps running
// posted work (pump_until), so nothing can deadlock against it.
//
// The GTK shell implements this over its main loop; QueueMainThread is an
// in-process queue for tests.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

#include "core/result.hpp"
#include "core/task.hpp"

namespace rara::core {

class MainThread {
 public:
  using Work = std::function<void()>;

  virtual ~MainThread() = default;

  // Queues work for the main thread, in order; never waits. Work posted
  // after shutdown is dropped (destroyed without running).
  virtual void post(Work work) = 0;
  virtual bool is_main_thread() const = 0;
  // Main thread only: runs posted work until done() is true. done() is
  // checked after each piece of work and at least every few milliseconds.
  virtual void pump_until(const std::function<bool()>& done) = 0;

  // Runs fn on the main thread and answers its result; on the main thread
  // itself fn runs at once. An exception of fn is rethrown here. When the
  // main loop drops the work without running it, std::future_error
  // (broken_promise) is thrown.
  template <class F>
  auto invoke(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (is_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    auto body = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    post([promise = std::move(promise), body] {
      try {
        if constexpr (std::is_void_v<R>) {
          (*body)();
          promise->set_value();
        } else {
          promise->set_value((*body)());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future.get();
  }

  // Waits for done(): on the main thread by pumping, elsewhere by polling
  // gently. Prefer the waited-on object's own wait off the main thread.
  void wait_until(const std::function<bool()>& done);
};

// Work queue run by whichever thread calls run()/drain(); the thread that
// constructed it (or last called run()) counts as the main thread.
class QueueMainThread : public MainThread {
 public:
  QueueMainThread();
  ~QueueMainThread() override;

  void post(Work work) override;
  bool is_main_thread() const override;
  void pump_until(const std::function<bool()>& done) override;

  // Runs queued work on the calling thread until the queue is empty
  // (including work posted meanwhile); answers how many ran.
  std::size_t drain();
  // Makes the calling thread the main thread and runs work until quit()
  // or the stop is requested.
  void run(std::stop_token stop = {});
  // Ends run() and drops work posted from now on.
  void quit();
  std::size_t pending() const;

 private:
  bool run_one(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<Work> queue_;
  std::thread::id main_id_;
  bool quit_ = false;
};

// Joins a task; on the main thread posted work keeps running meanwhile
// (a window hook that waits for a teardown which itself invokes onto the
// main thread must not deadlock).
template <class T>
Outcome<T> join_on(MainThread& main, Task<T>& task) {
  main.wait_until([&] { return task.is_finished(); });
  return task.join();
}

}  // namespace rara::core
