#pragma once
// The session's command bodies as the dispatcher calls them: the JSON
// payload of the request in, the JSON answer or the error text out.

#include "core/json.hpp"
#include "session/active_session.hpp"

namespace rara::session::commands {

Result<Json> start_session(const SharedEnv& env, const Json& payload);   // rara_start_session
Result<Json> stop_session(const SharedEnv& env, const Json& payload);    // rara_stop_session
Result<Json> object_session(const SharedEnv& env, const Json& payload);  // rara_object_session

}  // namespace rara::session::commands
