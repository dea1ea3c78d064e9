#pragma once
// Starting a meeting session: consent, admission, model check, engine load,
// capture, stored meeting, recognition threads, forwarder and watcher, and
// publication in the session slot.

#include "session/active_session.hpp"
#include "session/vocabulary.hpp"

namespace rara::session {

// The body of rara_start_session. Either the session runs and its result is
// answered, or one error text is answered and nothing is left behind.
Result<StartSessionResult> start_session(const SharedEnv& env, StartSessionArgs args);

}  // namespace rara::session
