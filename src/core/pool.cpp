#include "core/pool.hpp"

#include <system_error>
#include <thread>

#include "core/thread_name.hpp"

namespace rara::core {

Pool::Pool(std::string thread_name, std::chrono::milliseconds keep_alive)
    : thread_name_(std::move(thread_name)), keep_alive_(keep_alive) {}

Pool::~Pool() {
  std::unique_lock lock(mutex_);
  shutting_down_ = true;
  cv_.notify_all();
  all_gone_.wait(lock, [&] { return threads_ == 0; });
}

void Pool::post(Job job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(job));
  // Each idle thread can take one queued job; start a thread for the rest.
  if (idle_ >= queue_.size()) {
    cv_.notify_one();
    return;
  }
  ++threads_;
  try {
    std::thread([this] { worker(); }).detach();
  } catch (const std::system_error&) {
    // The system refused another thread. A busy thread of the pool takes
    // the job when it is free; with none at all, the caller runs it, so a
    // job is never stranded and no exception reaches a C callback.
    --threads_;
    if (threads_ > 0) return;
    Job stranded = std::move(queue_.back());
    queue_.pop_back();
    lock.unlock();
    stranded();
  }
}

void Pool::worker() {
  set_thread_name(thread_name_);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // release what the job holds outside the lock
      lock.lock();
      continue;
    }
    if (shutting_down_) break;
    ++idle_;
    bool woke = cv_.wait_for(lock, keep_alive_, [&] { return !queue_.empty() || shutting_down_; });
    --idle_;
    if (!woke) break;
  }
  --threads_;
  if (threads_ == 0) all_gone_.notify_all();
}

std::size_t Pool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

Pool& command_pool() {
  static Pool* pool = new Pool("rara-command");
  return *pool;
}

Pool& blocking_pool() {
  static Pool* pool = new Pool("rara-blocking");
  return *pool;
}

}  // namespace rara::core
