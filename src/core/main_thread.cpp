#include "core/main_thread.hpp"

#include <utility>

namespace rara::core {

void MainThread::wait_until(const std::function<bool()>& done) {
  if (is_main_thread()) {
    pump_until(done);
    return;
  }
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QueueMainThread::QueueMainThread() : main_id_(std::this_thread::get_id()) {}

QueueMainThread::~QueueMainThread() {
  std::deque<Work> dropped;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: dropping an invoke() wakes its waiter.
}

void QueueMainThread::post(Work work) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    queue_.push_back(std::move(work));
  }
  cv_.notify_all();
}

bool QueueMainThread::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_id_;
}

bool QueueMainThread::run_one(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  Work work = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  try {
    work();
  } catch (...) {
    // Work must not throw; an escaping exception must not end the loop.
  }
  work = nullptr;
  lock.lock();
  return true;
}

void QueueMainThread::pump_until(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  for (;;) {
    lock.unlock();
    bool finished = done();
    lock.lock();
    if (finished) return;
    if (run_one(lock)) continue;
    cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !queue_.empty(); });
  }
}

std::size_t QueueMainThread::drain() {
  std::unique_lock lock(mutex_);
  std::size_t n = 0;
  while (run_one(lock)) ++n;
  return n;
}

void QueueMainThread::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The loop's thread is the main thread while it runs; afterwards the
  // previous one is again (thread ids of ended threads are reused).
  std::thread::id previous = std::exchange(main_id_, std::this_thread::get_id());
  for (;;) {
    if (run_one(lock)) continue;
    if (quit_) break;
    if (!cv_.wait(lock, stop, [&] { return !queue_.empty() || quit_; })) break;
  }
  main_id_ = previous;
}

void QueueMainThread::quit() {
  std::deque<Work> dropped;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
}

std::size_t QueueMainThread::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace rara::core
