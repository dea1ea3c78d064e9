/*
 * Runs a PulseAudio context on its own loop thread and turns the library's callback style into
 * blocking calls. `open` starts the thread and sleeps in `wait` until the context is ready; later
 * callers take `Lock`, start an operation and hand it to `finish`, which sleeps in the same
 * `wait`. A sleeper only rechecks its condition when the loop is signalled, so a callback that
 * completes something has to signal.
 */
#include "platform/pulse/connection.hpp"

#include "core/format.hpp"

namespace rara::platform::pulse {
namespace {

void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

bool context_dead(pa_context* c) {
  const pa_context_state_t s = pa_context_get_state(c);
  return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::optional<std::string>& server,
                                                     const char* thread_name,
                                                     LostCallback on_lost) {
  std::unique_ptr<Connection> conn(new Connection());
  conn->on_lost_ = std::move(on_lost);
  conn->loop_ = pa_threaded_mainloop_new();
  if (conn->loop_ == nullptr) return fail("PulseAudio: cannot create a main loop");
  pa_threaded_mainloop_set_name(conn->loop_, thread_name);
  conn->context_ = pa_context_new(pa_threaded_mainloop_get_api(conn->loop_), "zuna Meetings");
  if (conn->context_ == nullptr) return fail("PulseAudio: cannot create a context");
  pa_context_set_state_callback(conn->context_, &Connection::on_state, conn.get());

  if (pa_threaded_mainloop_start(conn->loop_) < 0) {
    return fail("PulseAudio: cannot start the main loop thread");
  }
  // Declared after `conn`, so an early return releases the lock before the destructor joins the
  // loop thread.
  Lock lock(*conn);
  if (pa_context_connect(conn->context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0) {
    return fail(
        rara::format("PulseAudio: cannot connect to the sound server: {}", conn->last_error()));
  }
  const bool ready =
      conn->wait([&] { return pa_context_get_state(conn->context_) == PA_CONTEXT_READY; });
  if (!ready) {
    if (context_dead(conn->context_)) {
      return fail(
          rara::format("PulseAudio: cannot connect to the sound server: {}", conn->last_error()));
    }
    return fail("PulseAudio: the sound server did not answer in time");
  }
  // From here on a dead context goes to `on_lost_`; until now failures are returned by `open`
  // itself.
  conn->ready_ = true;
  return conn;
}

Connection::~Connection() {
  if (loop_ == nullptr) return;
  if (context_ != nullptr) {
    {
      Lock lock(*this);
      closing_ = true;
      // Cleared before disconnecting, because the disconnect itself moves the context to
      // TERMINATED.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  // Stopping joins the loop thread, which needs the lock to finish, so the block above has to
  // release it first.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void Connection::on_state(pa_context* c, void* self_ptr) {
  auto* self = static_cast<Connection*>(self_ptr);
  if (self->ready_ && !self->closing_ && !self->lost_reported_ && context_dead(c)) {
    self->lost_reported_ = true;
    if (self->on_lost_) {
      self->on_lost_(
          rara::format("PulseAudio connection lost: {}", pa_strerror(pa_context_errno(c))));
    }
  }
  // Signalled on every state change, as `open` waits for READY and other waiters must notice a
  // dead context.
  signal_loop(self->loop_);
}

bool Connection::wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  struct Timer {
    pa_threaded_mainloop* loop;
    bool expired = false;
  } timer{loop_};
  const auto usec = static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC;
  pa_time_event* event = pa_context_rttime_new(
      context_, pa_rtclock_now() + usec,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* t) {
        auto* timer = static_cast<Timer*>(t);
        timer->expired = true;
        signal_loop(timer->loop);
      },
      &timer);
  // Checked before sleeping: a condition that already holds may bring no further signal.
  bool result = done();
  while (!result && !timer.expired && !context_dead(context_)) {
    // Gives up the lock while asleep, so callbacks can run, and holds it again on return. Wakeups
    // are shared, hence the recheck.
    pa_threaded_mainloop_wait(loop_);
    result = done();
  }
  if (event != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(event);
  return result;
}

Result<Unit> Connection::finish(pa_operation* op, std::string_view what) {
  if (op == nullptr) return fail(rara::format("PulseAudio: {} failed: {}", what, last_error()));
  const bool done = wait([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  // The callback's data may live on the caller's stack; cancelling keeps a late reply from writing
  // there.
  if (!done) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!done) {
    if (context_dead(context_)) {
      return fail(rara::format("PulseAudio: {} failed: {}", what, last_error()));
    }
    return fail(rara::format("PulseAudio: {} timed out", what));
  }
  return ok();
}

std::string Connection::last_error() const { return pa_strerror(pa_context_errno(context_)); }

}  // namespace rara::platform::pulse
