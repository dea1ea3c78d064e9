/*
 * Takes a command request from a page to its answer. The sender is checked first, then the name is
 * looked up, and the body runs either on the calling thread or as a task on the command pool.
 * Bodies return a value or an error text, exceptions are turned into such texts, and one helper
 * passes the outcome to the responder.
 */
#include "app/commands.hpp"

#include <exception>
#include <utility>

#include "app/app.hpp"
#include "app/command_routes.hpp"
#include "app/tray.hpp"
#include "checkin/install_id.hpp"
#include "core/format.hpp"
#include "core/log.hpp"
#include "core/pool.hpp"

namespace rara::app {
namespace {

void answer(Responder& responder, Result<Json> result) {
  if (result) {
    responder.resolve(std::move(*result));
  } else {
    responder.reject(Json(std::move(result.error())));
  }
}

// A body that throws still answers: the exception becomes its error text.
Result<Json> run_guarded(std::string_view command, CommandRunner runner, App& app,
                         const Json& args) {
  try {
    return runner(app, args);
  } catch (const std::exception& e) {
    return fail(rara::format("command {} failed: {}", command, e.what()));
  } catch (...) {
    return fail(rara::format("command {} failed", command));
  }
}

// The label alone is not enough: a subframe, or a foreign page loaded in the main window, would
// carry it too.
bool from_our_main_page(const CommandSender& sender) {
  return sender.window_label == kMainWindowLabel && sender.main_frame && sender.own_origin;
}

Result<Json> set_tray_language_command(App& app, const Json& args) {
  return tray::set_tray_language(app, args);
}

}  // namespace

std::string command_not_found(std::string_view name) {
  return rara::format("Command {} not found", name);
}

// The pointer is borrowed: App keeps ownership and releases the state only after its posted tasks
// have ended.
Result<RaraState*> require_state(App& app, std::string_view command) {
  if (RaraState* state = app.rara_state()) return state;
  return fail(rara::format(
      "state not managed for field `state` on command `{}`. You must call `.manage()` before "
      "using this command",
      command));
}

CommandRunner find_command(std::string_view name) {
  if (name == "rara_install_id")
    return [](App& app, const Json&) { return install_id_command(app); };
  if (name == "rara_set_tray_language") return set_tray_language_command;
  return routed_command(name);
}

Result<Json> install_id_command(App& app) {
  auto dir = app.resolve_app_dir();
  // The page gets a fixed text here and below; the underlying error is dropped.
  if (!dir) return fail("no app config dir");
  auto id = checkin::load_or_create_install_id(*dir);
  if (!id) return fail("could not read the install id");
  return Json(std::move(*id));
}

// True means accepted, not successful: a body that fails later still rejects through the
// responder.
bool dispatch_command(App& app, CommandRequest request) {
  Responder& responder = *request.responder;
  // Checked before the lookup, so a refused sender cannot learn from the answer whether a command
  // name exists.
  if (!from_our_main_page(request.sender)) {
    log::warn(kCommandsLogTarget, "command {} refused: not sent by the main page of window `{}`",
              request.command, request.sender.window_label);
    responder.reject(
        Json(rara::format("command {} refused: not sent by the main page", request.command)));
    return false;
  }
  CommandRunner runner = find_command(request.command);
  if (runner == nullptr) {
    responder.reject(Json(command_not_found(request.command)));
    return false;
  }
  // These names must match the two that find_command handles itself. Their answer is given before
  // this function returns.
  if (request.command == "rara_install_id" || request.command == "rara_set_tray_language") {
    answer(responder, run_guarded(request.command, runner, app, request.args));
    return true;
  }
  // The task owns the request, and with it the arguments, since the caller's copy is gone by the
  // time it runs. post_task destroys the job before releasing its lease, so the request goes while
  // the application still exists.
  app.post_task(core::command_pool(), [&app, runner, request = std::move(request)]() mutable {
    answer(*request.responder, run_guarded(request.command, runner, app, request.args));
  });
  return true;
}

}  // namespace rara::app
