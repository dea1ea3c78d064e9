#pragma once
// One connection to a PulseAudio server on its own threaded main loop: the
// loop's thread is where every callback of the connection runs. Queries and
// capture streams each open their own, so a stream's capture thread is its
// connection's loop thread.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace rara::platform::pulse {

inline constexpr std::chrono::milliseconds kServerTimeout{5000};

class Connection {
 public:
  // Called on the loop thread, at most once, when an established connection
  // fails or the server goes away.
  using LostCallback = std::function<void(const std::string&)>;

  // Connects (never autospawning a server) and waits until the context is
  // ready. `server` none means the client library's default (PULSE_SERVER,
  // then the user's session server).
  static Result<std::unique_ptr<Connection>> open(const std::optional<std::string>& server,
                                                  const char* thread_name,
                                                  LostCallback on_lost = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Holds the loop lock; callbacks cannot run while it is held.
  class Lock {
   public:
    explicit Lock(const Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // With the lock held: waits until `done()` holds, the context fails or the
  // timeout passes. Returns whether `done()` held.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout = kServerTimeout);
  // With the lock held: waits for an operation to finish and unrefs it.
  // Error when the operation is null, failed, or did not finish in time.
  Result<Unit> finish(pa_operation* op, std::string_view what);

  // The text of the context's last error.
  std::string last_error() const;

 private:
  Connection() = default;
  static void on_state(pa_context* c, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
  bool closing_ = false;
  bool lost_reported_ = false;
  LostCallback on_lost_;
};

}  // namespace rara::platform::pulse
