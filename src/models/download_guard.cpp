/*
 * Keeps two downloads of one key from running at once. The guard inserts its key into the
 * mutex-protected set and erases it on destruction, so the set must outlive its guards.
 */
#include "models/download_guard.hpp"

namespace rara::models {

bool DownloadSet::insert(const std::string& key) {
  std::lock_guard lock(mutex_);
  return keys_.insert(key).second;
}

void DownloadSet::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.erase(key);
}

bool DownloadSet::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return keys_.contains(key);
}

std::size_t DownloadSet::size() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

std::optional<ActiveDownloadGuard> ActiveDownloadGuard::acquire(DownloadSet& set, std::string key) {
  // Insertion tests and claims under one lock; calling contains first would let two callers
  // through.
  if (!set.insert(key)) return std::nullopt;
  return ActiveDownloadGuard(set, std::move(key));
}

ActiveDownloadGuard::ActiveDownloadGuard(ActiveDownloadGuard&& other) noexcept
    : set_(other.set_), key_(std::move(other.key_)) {
  // The moved-from guard must not erase the key its successor now holds.
  other.set_ = nullptr;
}

ActiveDownloadGuard::~ActiveDownloadGuard() {
  if (set_) set_->erase(key_);
}

}  // namespace rara::models
