#pragma once
// Counts the tasks that still use an object, so that its owner can wait for
// every one of them to end before the object goes away. A task takes a
// lease before it starts and gives it back after its last use of the object.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace rara::core {

class TaskScope {
 public:
  // Move-only; given back on destruction or by release().
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept : scope_(std::exchange(other.scope_, nullptr)) {}
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        release();
        scope_ = std::exchange(other.scope_, nullptr);
      }
      return *this;
    }
    ~Lease() { release(); }
    // A second call does nothing.
    void release() {
      if (scope_ != nullptr) std::exchange(scope_, nullptr)->leave();
    }

   private:
    friend class TaskScope;
    explicit Lease(TaskScope* scope) : scope_(scope) {}
    TaskScope* scope_ = nullptr;
  };

  TaskScope() = default;
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
  // A scope never goes while a lease is out.
  ~TaskScope() { wait(); }

  Lease enter();
  // No lease is out.
  bool idle() const;
  // Blocks until no lease is out.
  void wait() const;
  // The same, giving up at the deadline; answers whether no lease is out.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;

 private:
  void leave();

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_cv_;
  std::size_t leases_ = 0;
};

}  // namespace rara::core
