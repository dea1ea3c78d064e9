#pragma once
// What the shell needs of the meeting session: ending the session in the
// slot when its page or window went away, and the objection the tray raises.
// The program wires the session subsystem behind it.

#include <chrono>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace rara::app {

// The outcome of an objection as the tray reports it.
struct ObjectionOutcome {
  std::string transcript;    // "destroyed", "bytesRemain" or "notDestroyed"
  std::string verdict_name;  // "Destroyed", "BytesRemain" or "NotDestroyed"
  std::optional<std::string> reason;
};

class SessionControl {
 public:
  virtual ~SessionControl() = default;
  // Ends whatever session is in the slot: its stored copy is kept (closed
  // as incomplete) when the main window was destroyed, purged when the page
  // reloaded. Blocks until done; never waits for the main thread.
  virtual void end_session_on_window_close(bool window_closed) = 0;
  // Waits until no stop is under way (draining, storing its last rows,
  // closing its meeting), giving up at the deadline; answers whether none
  // is. Never waits for the main thread.
  virtual bool wait_for_stops(std::chrono::steady_clock::time_point deadline) = 0;
  // Objects to the session with this id: ends it, discards its transcript
  // and purges its stored copy. The error is the sentence for the page.
  virtual Result<ObjectionOutcome> object_session(const std::string& session_id) = 0;
};

}  // namespace rara::app
