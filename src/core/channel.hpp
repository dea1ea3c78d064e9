#pragma once
// Unbounded many-sender, one-receiver channel.
//   auto [tx, rx] = rara::core::channel<int>();
// Senders are copyable; the channel closes once the last sender is gone,
// and the receiver then drains what is left before seeing Closed. send()
// fails (false) once the receiver is gone or closed the channel.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace rara::core {

enum class RecvError {
  Closed,   // every sender is gone and nothing is left
  Timeout,  // the deadline passed first
  Stopped,  // the stop was requested first
  Empty,    // try_recv only: nothing there right now
};

const char* to_string(RecvError e);

namespace channel_detail {

template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> s) : shared_(std::move(s)) {}
  Sender(const Sender& other) : shared_(other.shared_) {
    if (shared_) {
      std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
  }
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    if (!shared_) return false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->queue.push_back(std::move(value));
    }
    shared_->cv.notify_all();
    return true;
  }

  // True when the receiver is gone.
  bool is_closed() const {
    if (!shared_) return true;
    std::lock_guard lock(shared_->mutex);
    return !shared_->receiver_alive;
  }

  bool valid() const { return shared_ != nullptr; }

  // Drops this sender now (as if destroyed).
  void reset() {
    if (!shared_) return;
    bool last;
    {
      std::lock_guard lock(shared_->mutex);
      last = --shared_->senders == 0;
    }
    if (last) shared_->cv.notify_all();
    shared_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> s) : shared_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for the next value; nullopt when closed and drained, or stopped.
  std::optional<T> recv(std::stop_token stop = {}) {
    auto r = recv_until(SteadyTime::max(), std::move(stop));
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  // Waits until the deadline of `clock` at most.
  Result<T, RecvError> recv_until(SteadyTime deadline, std::stop_token stop = {},
                                  Clock& clock = system_clock()) {
    std::unique_lock lock(shared_->mutex);
    auto ready = [&] { return !shared_->queue.empty() || shared_->senders == 0; };
    if (!ready()) {
      if (deadline == SteadyTime::max()) {
        shared_->cv.wait(lock, stop, ready);
      } else {
        clock.wait_until(lock, shared_->cv, deadline, stop, ready);
      }
    }
    return take_locked(stop.stop_requested() ? RecvError::Stopped : RecvError::Timeout);
  }

  Result<T, RecvError> recv_for(SteadyDuration timeout, std::stop_token stop = {},
                                Clock& clock = system_clock()) {
    return recv_until(clock.monotonic() + timeout, std::move(stop), clock);
  }

  // Never waits: a value, Empty or Closed.
  Result<T, RecvError> try_recv() {
    std::lock_guard lock(shared_->mutex);
    return take_locked(RecvError::Empty);
  }

  // Refuses further sends; values already sent can still be received.
  void close() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_alive = false;
  }

  // True when every sender is gone (values may still be queued).
  bool senders_gone() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->senders == 0;
  }

  std::size_t size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size();
  }

  bool valid() const { return shared_ != nullptr; }

 private:
  Result<T, RecvError> take_locked(RecvError otherwise) {
    if (!shared_->queue.empty()) {
      T value = std::move(shared_->queue.front());
      shared_->queue.pop_front();
      return value;
    }
    if (shared_->senders == 0) return fail(RecvError::Closed);
    return fail(otherwise);
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

inline const char* to_string(RecvError e) {
  switch (e) {
    case RecvError::Closed:
      return "channel closed";
    case RecvError::Timeout:
      return "timed out";
    case RecvError::Stopped:
      return "stopped";
    case RecvError::Empty:
      return "channel empty";
  }
  return "";
}

}  // namespace rara::core
