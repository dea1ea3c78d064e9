/*
 * Keeps a queue of recent windows within two budgets by evicting from the oldest end.
 */
#include "capture/live_window.hpp"

namespace rara::capture {

LiveWindow::LiveWindow(std::size_t max_entries, std::size_t max_bytes)
    : max_entries_(max_entries), max_bytes_(max_bytes) {}

std::optional<LiveWindowEntry> LiveWindow::push(LiveWindowEntry entry) {
  const std::size_t entry_bytes = entry.samples.size() * sizeof(float);
  // Refused before any eviction: otherwise an oversized entry would empty the queue and still
  // break the byte budget.
  if (max_entries_ == 0 || entry_bytes > max_bytes_) return entry;
  std::optional<LiveWindowEntry> evicted;
  // bytes_ <= max_bytes_ always holds, so the subtraction cannot wrap.
  while (!entries_.empty() &&
         (entries_.size() >= max_entries_ || entry_bytes > max_bytes_ - bytes_)) {
    bytes_ -= entries_.front().samples.size() * sizeof(float);
    // Several evictions may be needed for one large entry; each overwrites the one before.
    evicted = std::move(entries_.front());
    entries_.pop_front();
  }
  bytes_ += entry_bytes;
  entries_.push_back(std::move(entry));
  return evicted;
}

void LiveWindow::clear() {
  entries_.clear();
  bytes_ = 0;
}

}  // namespace rara::capture
