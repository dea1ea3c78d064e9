#pragma once
// Objection: ends the session at once, discards its live transcript and
// backlog and purges its stored copy.

#include "session/active_session.hpp"

namespace rara::session {

// The body of rara_object_session and of the tray's objection.
Result<ObjectionResult> object_session(const SharedEnv& env, const std::string& session_id);

// Purges the session's stored copy and maps the outcome to a verdict; never
// fails. The caller gives back the session's purge admission once it has
// also ended the session's writes (which takes the store lock).
ObjectionResult purge_objected_session(ActiveSession& session);

// Aborts the forwarder, waits for it when this path holds its handle,
// abandons the backlog and empties the live transcript. Answers the number
// of live segments dropped.
std::size_t discard_session_work(ActiveSession& session);

// Stops the capture-failure watcher; `wait` also waits for its end (never
// from the watcher itself, and never while holding the slot lock, which
// the watcher may be waiting for).
void stop_watcher(ActiveSession& session, bool wait);

}  // namespace rara::session
