/*
 * Turns a JSON request into a typed call of the session function of the same name, and its result
 * back into JSON. The first error ends the call and its text is passed on unchanged, so a payload
 * that cannot be read never reaches the session.
 */
#include "session/commands.hpp"

#include "session/objection.hpp"
#include "session/start.hpp"
#include "session/stop.hpp"

namespace rara::session::commands {

Result<Json> start_session(const SharedEnv& env, const Json& payload) {
  static constexpr std::string_view kCommand = "rara_start_session";
  auto args =
      json::require_with<StartSessionArgs>(payload, kCommand, "args", read_start_session_args);
  if (!args) return fail(args.error());
  // The qualifier names the session function, not the wrapper of the same name around this call.
  auto result = session::start_session(env, std::move(*args));
  if (!result) return fail(result.error());
  return to_json(*result);
}

Result<Json> stop_session(const SharedEnv& env, const Json& payload) {
  auto id = json::require<std::string>(payload, "rara_stop_session", "sessionId");
  if (!id) return fail(id.error());
  auto result = session::stop_session(env, *id);
  if (!result) return fail(result.error());
  return to_json(*result);
}

Result<Json> object_session(const SharedEnv& env, const Json& payload) {
  auto id = json::require<std::string>(payload, "rara_object_session", "sessionId");
  if (!id) return fail(id.error());
  auto result = session::object_session(env, *id);
  if (!result) return fail(result.error());
  return to_json(*result);
}

}  // namespace rara::session::commands
