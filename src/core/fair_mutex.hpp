#pragma once
// A first-come-first-served lock that may be held across waits. Waiters
// are served in the order in which they asked; a waiter whose stop is
// requested leaves the queue without taking the lock. The guard releases
// the lock on every path. The mutex must outlive its guards.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace rara::core {

class FairMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }

    bool owns_lock() const { return mutex_ != nullptr; }
    explicit operator bool() const { return owns_lock(); }
    // Releases early; a second call does nothing.
    void unlock() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->release();
    }

   private:
    friend class FairMutex;
    explicit Guard(FairMutex* m) : mutex_(m) {}
    FairMutex* mutex_ = nullptr;
  };

  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  Guard lock();
  // nullopt when the stop was requested before the lock was granted.
  std::optional<Guard> lock(std::stop_token stop);
  // nullopt when held or when others are waiting.
  std::optional<Guard> try_lock();

  // Number of threads waiting (not counting the holder).
  std::size_t waiting() const;

 private:
  void release();

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  bool held_ = false;
  std::uint64_t next_ticket_ = 0;
  std::deque<std::uint64_t> queue_;     // waiting tickets, oldest first
  std::uint64_t granted_ = UINT64_MAX;  // ticket the lock was handed to
};

// A value behind a FairMutex: lock() gives a guard that reaches the value.
template <class T>
class FairLock {
 public:
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void unlock() {
      guard_.unlock();
      value_ = nullptr;
    }
    bool owns_lock() const { return guard_.owns_lock(); }

   private:
    friend class FairLock;
    Guard(FairMutex::Guard g, T* v) : guard_(std::move(g)), value_(v) {}
    FairMutex::Guard guard_;
    T* value_;
  };

  FairLock() = default;
  explicit FairLock(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(mutex_.lock(), &value_); }
  std::optional<Guard> lock(std::stop_token stop) {
    auto g = mutex_.lock(std::move(stop));
    if (!g) return std::nullopt;
    return Guard(std::move(*g), &value_);
  }
  std::optional<Guard> try_lock() {
    auto g = mutex_.try_lock();
    if (!g) return std::nullopt;
    return Guard(std::move(*g), &value_);
  }

 private:
  FairMutex mutex_;
  T value_{};
};

}  // namespace rara::core
