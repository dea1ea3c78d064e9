#include "core/task_scope.hpp"

namespace rara::core {

TaskScope::Lease TaskScope::enter() {
  std::lock_guard lock(mutex_);
  ++leases_;
  return Lease(this);
}

bool TaskScope::idle() const {
  std::lock_guard lock(mutex_);
  return leases_ == 0;
}

void TaskScope::wait() const {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [&] { return leases_ == 0; });
}

bool TaskScope::wait_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_until(lock, deadline, [&] { return leases_ == 0; });
}

void TaskScope::leave() {
  // Notified under the lock: the waiter may destroy the scope as soon as it
  // sees the count reach zero.
  std::lock_guard lock(mutex_);
  if (--leases_ == 0) idle_cv_.notify_all();
}

}  // namespace rara::core
