#pragma once
// Ending a session nobody can end any more: its capture failed, its page
// reloaded, or its window was destroyed.

#include <stop_token>
#include <string>

#include "session/active_session.hpp"

namespace rara::session {

enum class TeardownMode : std::uint8_t { Discard = 0, Retain = 1 };
std::string_view teardown_mode_name(TeardownMode mode);

// The watcher task beside every session: every 500 ms it looks for a
// capture failure of its own live session and then ends it as "failed".
void watch_capture_failure(const SharedEnv& env, std::string session_id, std::stop_token stop);

// Tears down a session already taken out of the slot; never fails, sends
// no event (its callers do). The watcher passes by_watcher so that it does
// not wait for itself.
void end_orphaned_session(const SessionEnv& env, ActiveSession& session, TeardownMode mode,
                          bool by_watcher = false);

// Page reload (window_closed false: the stored copy is purged) or main
// window destroyed (true: the stored copy is kept, closed as incomplete).
// Needs nothing of the main loop: its events are posted.
void end_session_on_window_close(const SharedEnv& env, bool window_closed);

}  // namespace rara::session
