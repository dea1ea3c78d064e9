/*
 * Keeps the tray icon in step with the session state and turns its menu choices into window and
 * session actions. A session-state event is parsed, then decides under the runtime's mutex which
 * session is depicted and how; the drawing is posted to the main thread. An objection is announced
 * as requested, carried out on a pool task, and its outcome sent as a second event.
 * install_indicator comes first, since it registers the TrayRuntime that the later handlers look
 * up.
 */
#include "app/tray.hpp"

#include <set>

#include "app/app.hpp"
#include "app/tray_icon.hpp"
#include "core/log.hpp"
#include "core/pool.hpp"

namespace rara::app::tray {
namespace {

using Shown = TrayRuntime::Shown;

// Puts one appearance onto the tray icon; runs on the main thread.
void apply_indicator(App& app, TrayDepiction depiction, TrayLanguage language) {
  TrayBackend& backend = app.tray();
  if (!backend.exists(kIndicatorId)) {
    log::warn(kLogTarget, "tray: indicator missing \u2014 cannot reflect session state");
    return;
  }
  // Icon, tooltip and menu are set independently: a failure in one is logged and the next is still
  // tried, so a bad icon does not leave an outdated menu behind.
  if (auto r = backend.set_icon(kIndicatorId, render_icon(depiction)); !r) {
    log::warn(kLogTarget, "tray: failed to set icon: {}", r.error());
  }
  if (auto r = backend.set_tooltip(kIndicatorId, tooltip(language, depiction)); !r) {
    log::warn(kLogTarget, "tray: failed to set tooltip: {}", r.error());
  }
  if (auto r = backend.set_menu(kIndicatorId, build_menu(depiction, language)); !r) {
    log::warn(kLogTarget, "tray: failed to set menu: {}", r.error());
  }
}

// Records the pair and queues the redraw; the caller holds runtime.mutex,
// so redraws are queued in the order of the decisions that caused them.
void refresh_locked(App& app, TrayRuntime& runtime, TrayDepiction depiction,
                    TrayLanguage language) {
  // This is the last appearance queued, which the screen may lag behind. set_tray_language takes
  // its depiction from here.
  runtime.shown = Shown{language, depiction};
  // Depiction and language are captured by value, so each queued task draws its own decision even
  // if shown has changed by then.
  app.main_thread().post(
      [&app, depiction, language] { apply_indicator(app, depiction, language); });
}

std::string_view phase_text(TrayObjectionPhase phase) {
  switch (phase) {
    case TrayObjectionPhase::Requested:
      return "requested";
    case TrayObjectionPhase::Honored:
      return "honored";
    case TrayObjectionPhase::Refused:
      return "refused";
  }
  return "requested";
}

}  // namespace

Result<Unit> install_indicator(App& app, EnvLookup getenv_fn) {
  TrayLanguage language = language_from_environment(getenv_fn);
  // Registered before the icon exists, because the menu handler passed to create() looks the
  // runtime up.
  app.manage(std::make_unique<TrayRuntime>(language));
  if (auto created = app.tray().create(kIndicatorId, render_icon(TrayDepiction::Idle),
                                       tooltip(language, TrayDepiction::Idle),
                                       build_menu(TrayDepiction::Idle, language),
                                       [&app](std::string_view item) { on_menu_event(app, item); });
      !created) {
    return created;
  }
  app.listen("rara://session-state",
             [&app](std::string_view payload) { on_session_state(app, payload); });
  log::info(kLogTarget, "tray recording indicator installed, language {}", language_name(language));
  return ok();
}

// Takes the lock itself; on_session_state and set_tray_language already hold it and call
// refresh_locked instead. It leaves runtime.language and depicted_session unchanged, so the next
// session event redraws in runtime.language.
void refresh_indicator(App& app, TrayDepiction depiction, TrayLanguage language) {
  TrayRuntime& runtime = app.tray_runtime();
  std::lock_guard lock(runtime.mutex);
  refresh_locked(app, runtime, depiction, language);
}

std::optional<SessionStateEvent> parse_session_state(std::string_view payload) {
  // Duplicate members must be refused; the parser itself keeps the last one.
  std::set<std::string> seen;
  bool duplicate = false;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 is the outermost object, so a key repeated inside a nested value is accepted:
    // {"state":"running","state":"failed"} is refused, but two equal keys within an ignored
    // member's object are not counted.
    if (event == Json::parse_event_t::key && depth == 1 &&
        !seen.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    // Returning false would make the parser drop the element; the refusal goes through the flag
    // instead.
    return true;
  };
  // With exceptions off, malformed text or anything trailing the value yields a discarded value,
  // tested on the next line.
  Json value = Json::parse(payload.begin(), payload.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  const Json* id = nullptr;
  const Json* state = nullptr;
  if (value.is_object()) {
    auto i = value.find("sessionId");
    auto s = value.find("state");
    if (i == value.end() || s == value.end()) return std::nullopt;
    id = &*i;
    state = &*s;
  } else if (value.is_array() && value.size() == 2) {
    // The array form is positional: the session id first, then the state.
    id = &value[0];
    state = &value[1];
  } else {
    return std::nullopt;
  }
  if (!id->is_string() || !state->is_string()) return std::nullopt;
  return SessionStateEvent{id->get<std::string>(), state->get<std::string>()};
}

void on_session_state(App& app, std::string_view payload) {
  auto event = parse_session_state(payload);
  if (!event) {
    log::warn(kLogTarget, "tray: unparseable session-state payload ignored");
    return;
  }
  TrayRuntime& runtime = app.tray_runtime();
  // Decide, replace and queue the redraw under one lock: a decision always
  // sees the outcome of the previous one.
  std::lock_guard lock(runtime.mutex);
  const auto& depicted = runtime.depicted_session;
  // With nothing depicted, an event from whichever session counts as ours. While A is depicted,
  // "stopped" from B is ignored, so a late event cannot clear the recording sign of A.
  bool ours = !depicted || *depicted == event->session_id;
  std::optional<std::string> next;
  TrayDepiction depiction;
  const std::string& state = event->state;
  // This case does not test ours: a session that starts running takes over the tray even if
  // another is still depicted as finishing.
  if (state == "running") {
    next = event->session_id;
    depiction = TrayDepiction::Recording;
  } else if (state == "finishing" && ours) {
    next = event->session_id;
    depiction = TrayDepiction::Finishing;
  } else if ((state == "stopped" || state == "stalled" || state == "failed") && ours) {
    next = std::nullopt;
    depiction = TrayDepiction::Idle;
  } else {
    // Unknown states and events of other sessions leave both the depicted session and the icon as
    // they were.
    return;
  }
  runtime.depicted_session = std::move(next);
  refresh_locked(app, runtime, depiction, runtime.language);
}

void show_main_window(App& app) {
  WebViewHost& host = app.host();
  if (host.has_window(kMainWindowLabel)) {
    (void)host.show_window(kMainWindowLabel);
    (void)host.unminimize_window(kMainWindowLabel);
    (void)host.focus_window(kMainWindowLabel);
    return;
  }
  // The window was destroyed, so it can be rebuilt only if its configuration is known to the host.
  if (!host.has_window_config(kMainWindowLabel)) {
    log::warn(kLogTarget, "tray: no `main` window config to recreate from");
    return;
  }
  if (auto created = host.create_window_from_config(kMainWindowLabel); !created) {
    log::warn(kLogTarget, "tray: failed to recreate main window: {}", created.error());
    return;
  }
  (void)host.focus_window(kMainWindowLabel);
}

Json to_json(const TrayObjectEvent& event) {
  Json j = Json::object();
  j["sessionId"] = event.session_id;
  j["phase"] = phase_text(event.phase);
  j["transcript"] = json::or_null(event.transcript);
  j["reason"] = json::or_null(event.reason);
  return j;
}

Result<Unit> emit_tray_object(App& app, const TrayObjectEvent& event) {
  return app.try_emit(kTrayObjectEvent, to_json(event));
}

void on_menu_event(App& app, std::string_view item_id) {
  if (item_id == kShowItemId) {
    show_main_window(app);
    return;
  }
  // Other ids, such as that of the status line, do nothing.
  if (item_id != kObjectItemId) return;
  // The id is copied now and travels with the task, so the objection stays tied to this session
  // even if the tray depicts another one by the time the task runs.
  std::optional<std::string> depicted = app.tray_runtime().depicted();
  if (!depicted) {
    log::warn(kLogTarget, "tray: objection requested with no session depicted \u2014 ignored");
    return;
  }
  // A failure to announce the request is logged and does not hold back the objection itself.
  if (auto sent = emit_tray_object(app, {*depicted, TrayObjectionPhase::Requested, {}, {}});
      !sent) {
    log::warn(kLogTarget, "tray: failed to emit objection request: {}", sent.error());
  }
  // Ending a session and purging its copy can block, so it runs on the command pool and the main
  // thread stays free to redraw.
  app.post_task(core::command_pool(), [&app, id = *depicted] {
    try {
      complete_objection(app, id);
    } catch (const std::exception& e) {
      log::error(kLogTarget, "tray: objection task failed: {}", e.what());
    }
  });
  show_main_window(app);
  log::info(kLogTarget, "tray: objection requested for session {}", *depicted);
}

void complete_objection(App& app, const std::string& session_id) {
  RaraState& state = app.rara_state_or_panic();
  // This error stands if the slot turns out to be empty, and is then sent as the reason of a
  // Refused event.
  Result<ObjectionOutcome> outcome = fail("no session is running");
  bool running;
  {
    auto guard = state.session.mutex.lock();
    // Only a snapshot: the lock is released before object_session is called. If the session ends
    // in between, the answer of object_session is what gets reported.
    running = state.session.active != nullptr;
  }
  // The objection is for the session the user saw when choosing the entry;
  // a different session that took the slot since is not touched (the
  // session subsystem answers that id as unknown).
  if (running) outcome = app.sessions().object_session(session_id);
  TrayObjectEvent event{session_id, TrayObjectionPhase::Refused, {}, {}};
  if (outcome) {
    log::info(kLogTarget, "tray: objection honored \u2014 stored copy: {}", outcome->verdict_name);
    // Honored means that the call succeeded. Whether the stored copy is gone is told by
    // transcript, which can also be "bytesRemain" or "notDestroyed".
    event.phase = TrayObjectionPhase::Honored;
    event.transcript = outcome->transcript;
    event.reason = outcome->reason;
  } else {
    log::warn(kLogTarget, "tray: objection could not be completed: {}", outcome.error());
    event.reason = outcome.error();
  }
  if (auto sent = emit_tray_object(app, event); !sent) {
    log::warn(kLogTarget, "tray: failed to emit the objection outcome: {}", sent.error());
  }
}

Result<Json> set_tray_language(App& app, const Json& args) {
  auto tag = json::require<std::string>(args, "rara_set_tray_language", "lang");
  if (!tag) return fail(tag.error());
  auto language = language_from_tag(*tag);
  if (!language) return fail(rara::format("unsupported tray language `{}`", *tag));
  TrayRuntime& runtime = app.tray_runtime();
  {
    std::lock_guard lock(runtime.mutex);
    // Asking for the current language succeeds without a redraw or a log line.
    if (runtime.language == *language) return Json(nullptr);
    runtime.language = *language;
    // Redraws the last queued depiction in the new language: switching from English to German
    // while Recording queues Recording with German texts. Doing it under the lock keeps a session
    // event from slipping in between.
    refresh_locked(app, runtime, runtime.shown.depiction, *language);
  }
  log::info(kLogTarget, "tray: language set to {} by the window", language_name(*language));
  return Json(nullptr);
}

}  // namespace rara::app::tray
