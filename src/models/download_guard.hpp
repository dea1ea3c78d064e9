#pragma once
// The set of keys (model ids, encoder directory names) being downloaded,
// and the guard that owns one key for the length of a download.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace rara::models {

class DownloadSet {
 public:
  // False when the key is already there.
  bool insert(const std::string& key);
  void erase(const std::string& key);
  bool contains(const std::string& key) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;  // held for one insert or removal, never across a wait
  std::unordered_set<std::string> keys_;
};

class ActiveDownloadGuard {
 public:
  // The guard, or nothing when another download holds the key.
  static std::optional<ActiveDownloadGuard> acquire(DownloadSet& set, std::string key);

  ActiveDownloadGuard(ActiveDownloadGuard&& other) noexcept;
  ActiveDownloadGuard& operator=(ActiveDownloadGuard&&) = delete;
  ActiveDownloadGuard(const ActiveDownloadGuard&) = delete;
  ActiveDownloadGuard& operator=(const ActiveDownloadGuard&) = delete;
  ~ActiveDownloadGuard();

  const std::string& key() const { return key_; }

 private:
  ActiveDownloadGuard(DownloadSet& set, std::string key) : set_(&set), key_(std::move(key)) {}
  DownloadSet* set_;
  std::string key_;
};

}  // namespace rara::models
