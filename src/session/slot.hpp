#pragma once
// The session slot: the one live or finishing meeting session, or nothing.
// The meeting session subsystem defines ActiveSession and is the only code
// that puts a session in or tears one down; the shell only creates the slot.

#include <memory>

#include "core/fair_mutex.hpp"
#include "core/task_scope.hpp"

namespace rara::session {

struct ActiveSession;

struct SessionSlot {
  SessionSlot() = default;
  SessionSlot(const SessionSlot&) = delete;
  SessionSlot& operator=(const SessionSlot&) = delete;
  // Ends the tasks of a session left in the slot and waits for every task
  // that reads the slot, so none outlives it.
  ~SessionSlot();

  // One permit, served first come first served; a start holds it across
  // its waits. Every read or change of `active` happens under it.
  core::FairMutex mutex;
  // Empty (null) when no session is live or finishing. A shared pointer so
  // the slot can be declared before ActiveSession is complete.
  std::shared_ptr<ActiveSession> active;
  // Held by each session's capture-failure watcher for its whole run, also
  // while it tears down a session it took out of the slot.
  core::TaskScope tasks;
  // Held by each stop from its admission until it has stored its last rows
  // and closed its meeting, also after it took its session out of the
  // slot: whatever ends the program waits for it.
  core::TaskScope stops;
};

}  // namespace rara::session
