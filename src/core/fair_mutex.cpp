/*
 * Passes a lock from holder to holder in ticket order. A caller takes it at once only when nobody
 * holds it and nobody queues; otherwise it queues a ticket and sleeps until release() writes that
 * ticket into granted_. held_ stays true through such a handover, so a newcomer cannot slip in
 * between.
 */
#include "core/fair_mutex.hpp"

#include <algorithm>

namespace rara::core {

FairMutex::Guard FairMutex::lock() {
  std::unique_lock lock(mutex_);
  if (!held_ && queue_.empty()) {
    held_ = true;
    return Guard(this);
  }
  std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  cv_.wait(lock, [&] { return granted_ == ticket; });
  granted_ = UINT64_MAX;
  return Guard(this);
}

std::optional<FairMutex::Guard> FairMutex::lock(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!held_ && queue_.empty()) {
    if (stop.stop_requested()) return std::nullopt;
    held_ = true;
    return Guard(this);
  }
  std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  // The wait answers with the predicate, so a ticket granted just as the stop arrives still takes
  // the lock; otherwise the ticket is still in queue_.
  if (cv_.wait(lock, stop, [&] { return granted_ == ticket; })) {
    granted_ = UINT64_MAX;
    return Guard(this);
  }
  // Stopped while still queued: leave the line.
  queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
  return std::nullopt;
}

std::optional<FairMutex::Guard> FairMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_ || !queue_.empty()) return std::nullopt;
  held_ = true;
  return Guard(this);
}

std::size_t FairMutex::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void FairMutex::release() {
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      held_ = false;
      return;
    }
    // Hand the lock straight to the oldest waiter: it stays held.
    granted_ = queue_.front();
    queue_.pop_front();
  }
  // All waiters share one condition variable, so each must wake to compare its own ticket.
  cv_.notify_all();
}

}  // namespace rara::core
