#pragma once
// Tasks: a body running on its own thread (spawn) or on a pool (pool.hpp),
// with a stop source and an outcome: Finished(value), Cancelled or
// Failed(message). No exception leaves a body: anything thrown becomes
// Failed. The join handle (Task) and the abort handle are separate.
//
// Cancellation: a stop requested before the body starts means it never
// runs; a body that returns after its stop was requested (it was cut short)
// or throws TaskCancelled ends Cancelled. Every wait in the kit takes the
// body's stop_token, so a stop ends the waits promptly.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/clock.hpp"
#include "core/format.hpp"
#include "core/result.hpp"
#include "core/unicode.hpp"

namespace rara::core {

// Thrown by a body (or by throw_if_stopped) to end as Cancelled.
struct TaskCancelled {};

inline void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw TaskCancelled{};
}

struct Cancelled {};
struct Failed {
  std::string message;
};

// How a task ended.
template <class T>
class Outcome {
 public:
  Outcome(std::uint64_t task_id, std::variant<T, Cancelled, Failed> state)
      : task_id_(task_id), state_(std::move(state)) {}

  bool is_finished() const { return state_.index() == 0; }
  bool is_cancelled() const { return state_.index() == 1; }
  bool is_failed() const { return state_.index() == 2; }
  // Cancelled or failed.
  bool is_error() const { return !is_finished(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  // The failure's message ("" unless failed).
  std::string message() const { return is_failed() ? std::get<2>(state_).message : std::string(); }

  // The runtime's text for a task that did not finish:
  // "task 7 was cancelled" or "task 7 panicked with message \"boom\"" (the
  // message in its debug form, quotes and controls escaped).
  std::string error_text() const {
    if (is_cancelled()) return rara::format("task {} was cancelled", task_id_);
    if (is_failed())
      return rara::format("task {} panicked with message {}", task_id_,
                          unicode::escape_debug(message()));
    return {};
  }

  // Finished value, or error_text().
  Result<T> into_result() && {
    if (is_finished()) return std::get<0>(std::move(state_));
    return fail(error_text());
  }

  std::uint64_t task_id() const { return task_id_; }

 private:
  std::uint64_t task_id_;
  std::variant<T, Cancelled, Failed> state_;
};

namespace task_detail {

std::uint64_t next_task_id();
// Message of the exception being handled ("unknown panic" for non-std ones).
std::string current_exception_message();

// Shared between the body, its join handle and its abort handles.
struct Core {
  std::uint64_t id = next_task_id();
  std::string name;
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable_any cv;
  bool done = false;  // guarded by mutex
  std::atomic<bool> finished{false};
};

template <class T>
struct State : Core {
  std::optional<Outcome<T>> outcome;

  void finish(std::variant<T, Cancelled, Failed> result) {
    {
      std::lock_guard lock(mutex);
      outcome.emplace(id, std::move(result));
      done = true;
    }
    finished = true;
    cv.notify_all();
  }
};

template <class F>
using raw_result_t =
    std::conditional_t<std::is_invocable_v<F&, std::stop_token>,
                       std::invoke_result<F&, std::stop_token>, std::invoke_result<F&>>::type;

template <class F>
using result_t = std::conditional_t<std::is_void_v<raw_result_t<F>>, Unit, raw_result_t<F>>;

template <class F>
decltype(auto) call(F& fn, std::stop_token stop) {
  if constexpr (std::is_invocable_v<F&, std::stop_token>)
    return fn(std::move(stop));
  else
    return fn();
}

// Runs a body and records its outcome; nothing escapes.
template <class T, class F>
void run(State<T>& state, F& fn) {
  std::stop_token stop = state.stop.get_token();
  if (stop.stop_requested()) {
    state.finish(Cancelled{});
    return;
  }
  try {
    if constexpr (std::is_void_v<raw_result_t<F>>) {
      call(fn, stop);
      if (stop.stop_requested())
        state.finish(Cancelled{});
      else
        state.finish(T{});
    } else {
      T value = call(fn, stop);
      if (stop.stop_requested())
        state.finish(Cancelled{});
      else
        state.finish(std::move(value));
    }
  } catch (const TaskCancelled&) {
    state.finish(Cancelled{});
  } catch (...) {
    state.finish(Failed{current_exception_message()});
  }
}

void name_current_thread(const std::string& name);

}  // namespace task_detail

// Requests the stop of a task without owning its result.
class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(std::shared_ptr<task_detail::Core> core) : core_(std::move(core)) {}

  void abort() const {
    if (core_) core_->stop.request_stop();
  }
  bool is_finished() const { return !core_ || core_->finished.load(); }
  std::uint64_t id() const { return core_ ? core_->id : 0; }

 private:
  std::shared_ptr<task_detail::Core> core_;
};

// The join handle. Dropping it detaches: the task runs on to its end.
template <class T>
class Task {
 public:
  using value_type = T;

  Task() = default;
  Task(std::shared_ptr<task_detail::State<T>> state, std::thread thread = {})
      : state_(std::move(state)), thread_(std::move(thread)) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (thread_.joinable()) thread_.detach();
      state_ = std::move(other.state_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~Task() {
    if (thread_.joinable()) thread_.detach();
  }

  bool valid() const { return state_ != nullptr; }
  std::uint64_t id() const { return state_ ? state_->id : 0; }
  const std::string& name() const { return state_->name; }
  bool is_finished() const { return state_ && state_->finished.load(); }

  void request_stop() const {
    if (state_) state_->stop.request_stop();
  }
  void abort() const { request_stop(); }
  AbortHandle abort_handle() const { return AbortHandle(state_); }
  std::stop_source stop_source() const { return state_->stop; }

  // Waits for the end and hands over the outcome (once).
  Outcome<T> join() {
    {
      std::unique_lock lock(state_->mutex);
      state_->cv.wait(lock, [&] { return state_->done; });
    }
    return take();
  }

  // Waits for the end unless `stop` is requested first (then nullopt, and
  // the task runs on; join again later).
  std::optional<Outcome<T>> join(std::stop_token stop) {
    {
      std::unique_lock lock(state_->mutex);
      if (!state_->cv.wait(lock, stop, [&] { return state_->done; })) return std::nullopt;
    }
    return take();
  }

  // Waits until `deadline` of `clock` at most.
  std::optional<Outcome<T>> join_until(SteadyTime deadline, std::stop_token stop = {},
                                       Clock& clock = system_clock()) {
    {
      std::unique_lock lock(state_->mutex);
      if (!clock.wait_until(lock, state_->cv, deadline, stop, [&] { return state_->done; }))
        return std::nullopt;
    }
    return take();
  }

  // Lets the task run on without a handle.
  void detach() {
    if (thread_.joinable()) thread_.detach();
    state_.reset();
  }

 private:
  Outcome<T> take() {
    if (thread_.joinable()) thread_.join();
    Outcome<T> out = std::move(*state_->outcome);
    state_.reset();
    return out;
  }

  std::shared_ptr<task_detail::State<T>> state_;
  std::thread thread_;
};

// Runs fn on a new thread named `name` (cut to 15 bytes for the kernel).
// fn takes a std::stop_token or nothing; a void fn gives Task<Unit>.
template <class F>
auto spawn(std::string name, F&& fn) -> Task<task_detail::result_t<std::decay_t<F>>> {
  using Fn = std::decay_t<F>;
  using T = task_detail::result_t<Fn>;
  auto state = std::make_shared<task_detail::State<T>>();
  state->name = std::move(name);
  std::thread thread([state, body = Fn(std::forward<F>(fn))]() mutable {
    task_detail::name_current_thread(state->name);
    task_detail::run(*state, body);
  });
  return Task<T>(std::move(state), std::move(thread));
}

}  // namespace rara::core
