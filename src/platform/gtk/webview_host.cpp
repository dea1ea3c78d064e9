/*
 * Hosts the program's page in GTK windows with WebKit views and runs the main loop. The host
 * registers the page's own scheme, answers its requests from the bundled assets, and gives each
 * window a PageBridge that carries script messages in and events out. GTK and WebKit signals reach
 * free functions that get the Window record as user data and report to the shell hooks. run stores
 * the hooks first, then creates the windows, starts their page loads, calls setup and enters the
 * loop. The window list is shared under a mutex, and the loop ends when the last window in it is
 * destroyed.
 */
#include "platform/gtk/webview_host.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>

#include "app/run.hpp"
#include "config/asset_server.hpp"
#include "core/format.hpp"
#include "core/locale.hpp"
#include "core/log.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "platform/gtk/quit_signals.hpp"
#include "platform/gtk/webview_policy.hpp"

namespace rara::platform::gtk {

namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::webview";

#ifdef NDEBUG
// Decides whether developer tools are on when the settings leave that open, and which context menu
// actions pass the filter.
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

// Joins origin and configured path with one slash, so a setting of "index.html" ends up as
// "/index.html" below the origin and an empty setting as the bare "/".
std::string page_url(const config::MainWindowSettings& settings) {
  return std::string(config::kPageOrigin) + "/" + settings.url;
}

}  // namespace

// One window with its view and bridge. Signal handlers and the bridge's script callback hold raw
// pointers to it, so the record moves between lists by unique_ptr and is not freed when the GTK
// window goes.
struct GtkWebViewHost::Window {
  GtkWebViewHost* host = nullptr;
  std::string label;
  std::string url;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<PageBridge> bridge;
  // Last size and place reported by GTK; on_configure compares against them to tell a resize from
  // a move.
  int width = 0, height = 0, x = 0, y = 0;
  // Set once the GTK window is being destroyed. From then on `window` and `view` must not be used,
  // and find passes the record over.
  bool destroyed = false;
};

namespace {

using Window = GtkWebViewHost::Window;

// Goes through the host's hooks at call time, so it follows whatever run stored; without a handler
// the event is dropped.
void notify(Window* w, app::WindowEventKind kind) {
  if (w->host->hooks().on_window_event) w->host->hooks().on_window_event(w->label, kind);
}

// --- serving our scheme ---------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* host = static_cast<GtkWebViewHost*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A request without an address, or with one outside our origin, ends with a not-found error
  // before the asset lookup is reached.
  if (uri == nullptr || !is_own_origin(uri)) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A missing or empty path is served as "/", the same as a request for the root.
  const config::AssetResponse answer =
      config::serve(*host->context().assets, path != nullptr && *path != '\0' ? path : "/");

  // The bytes are copied out of `answer`, because WebKit may still read the stream after this
  // function has returned and `answer` is gone.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type().c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds its own references by now; these calls drop ours.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- web view signals -----------------------------------------------------

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       gpointer user_data) {
  auto* w = static_cast<Window*>(user_data);
  // A message can still be delivered while the window is being torn down; the view must not be
  // asked for its address then.
  if (w->destroyed) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    log::warn(kLogTarget, "webview: page message that is not text ignored");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(w->view);
  // The view's current address goes along with the text, so the bridge knows which page was
  // showing when the message came. The text is freed right after the call.
  w->bridge->on_message(text != nullptr ? text : "", uri != nullptr ? uri : "");
  g_free(text);
}

// Answers each decision WebKit asks for. TRUE means the decision was settled here by use or
// ignore; FALSE leaves it to WebKit's default handling, as for the main document's response.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // An action without an address is blocked like one that navigation_allowed turns down.
      if (uri != nullptr && navigation_allowed(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        log::warn(kLogTarget, "webview: navigation to {} blocked", uri != nullptr ? uri : "");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Our page has no frames. A frame inside it, even of our own origin,
      // would run its own script beside the page and could reach the core;
      // the navigation request cannot tell frames apart, its response can.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      log::warn(kLogTarget, "webview: frame inside the page refused ({})",
                uri != nullptr ? uri : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // the program opens no second window
}

// Filters the menu WebKit proposes, and suppresses it entirely when no real action is left.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // Works on a copy of the list because removing an item changes the menu's own list during the
  // walk. The copy owns just its nodes, so g_list_free leaves the items alone.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool any_left = false;
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (!context_menu_action_allowed(action, kDebugBuild)) {
      // Separators report NO_ACTION and so do not count as something left. If reload is removed
      // from a menu of reload and a separator, `any_left` stays false and no empty menu pops up.
      webkit_context_menu_remove(menu, item);
    } else if (action != WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) {
      any_left = true;
    }
  }
  g_list_free(items);
  return any_left ? FALSE : TRUE;  // TRUE: show no menu at all
}

// Keeps the bridge in step with the document shown. Both the start and the commit of a load reset
// the bridge and call on_page_load, so one successful load reports twice and the hook has to cope
// with that.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
  auto* w = static_cast<Window*>(user_data);
  if (w->destroyed) return;
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // A document that hangs while loading must not keep the window
      // from closing: the interception is the old document's.
      w->bridge->reset_page();
      log::debug(kLogTarget, "webview: page load started in {} ({})", w->label, uri ? uri : "");
      if (w->host->hooks().on_page_load) w->host->hooks().on_page_load(w->label);
      break;
    case WEBKIT_LOAD_COMMITTED:
      w->bridge->reset_page();
      // Reported here rather than when the load finishes: the new page's
      // scripts run before the finish, and a session it started meanwhile
      // must not be taken for the old page's orphan.
      if (w->host->hooks().on_page_load) w->host->hooks().on_page_load(w->label);
      break;
    case WEBKIT_LOAD_FINISHED:
      log::debug(kLogTarget, "webview: page load finished in {} ({})", w->label, uri ? uri : "");
      break;
    default:
      break;
  }
}

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer user_data) {
  auto* w = static_cast<Window*>(user_data);
  // The page is gone; its close interception must not outlive it, or the
  // window could never be closed again.
  w->bridge->reset_page();
  log::error(kLogTarget, "webview: the page's web process ended in window {} ({})", w->label,
             reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit");
  return FALSE;
}

// Handles a close asked for by the page's own script. Destroying the window directly sends no
// delete-event, so neither CloseRequested nor the page's interception comes into play.
void on_view_close(WebKitWebView*, gpointer user_data) {
  auto* w = static_cast<Window*>(user_data);
  if (!w->destroyed) gtk_widget_destroy(w->window);
}

// --- window signals -------------------------------------------------------

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer user_data) {
  // TRUE stops GTK from destroying the window, FALSE lets it go on to on_destroy. The hook hears
  // of the request in both cases, before the bridge is asked.
  auto* w = static_cast<Window*>(user_data);
  notify(w, app::WindowEventKind::CloseRequested);
  // While the page intercepts close requests it decides; otherwise the
  // window closes in the usual way.
  return w->bridge->on_close_requested() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer user_data) {
  auto* w = static_cast<Window*>(user_data);
  // GTK may emit "destroy" more than once for a widget; the flag makes the rest run a single time.
  // It is set before the bridge and the host are called, so anything they trigger already sees the
  // window as gone.
  if (w->destroyed) return;
  w->destroyed = true;
  w->bridge->reset_page();
  w->host->window_destroyed(w);
}

// GTK sends one event for moves and resizes alike. The stored values start at zero, so a first
// event of 800 by 600 at 0, 0 reports Resized but not Moved. FALSE lets GTK carry on with its own
// handling.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer user_data) {
  auto* w = static_cast<Window*>(user_data);
  if (event->width != w->width || event->height != w->height) {
    w->width = event->width;
    w->height = event->height;
    notify(w, app::WindowEventKind::Resized);
  }
  if (event->x != w->x || event->y != w->y) {
    w->x = event->x;
    w->y = event->y;
    notify(w, app::WindowEventKind::Moved);
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer user_data) {
  notify(static_cast<Window*>(user_data), app::WindowEventKind::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer user_data) {
  notify(static_cast<Window*>(user_data), app::WindowEventKind::Unfocused);
  return FALSE;
}

// --- automation -----------------------------------------------------------

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer user_data) {
  auto* host = static_cast<GtkWebViewHost*>(user_data);
  Window* w = host->main_window_for_automation();
  return w != nullptr ? w->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer user_data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
  webkit_application_info_set_version(info, 1, 25, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view),
                   user_data);
  log::info(kLogTarget, "webview: automation session started");
}

// The pixbuf borrows the icon's bytes without copying them, so those bytes must stay valid as long
// as GTK keeps the pixbuf. A row takes four bytes per pixel, hence the stride.
GdkPixbuf* window_icon(const config::WindowIcon& icon) {
  return gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, config::kWindowIconSize,
                                  config::kWindowIconSize, config::kWindowIconSize * 4, nullptr,
                                  nullptr);
}

}  // namespace

GtkWebViewHost::GtkWebViewHost(config::AppContext context, bool automation)
    : context_(std::move(context)), automation_(automation) {
  // The page is ours and needs no web storage: website data lives in
  // memory only and nothing is cached on disk.
  web_context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page picks its language from navigator.language; the same
  // environment reading as the tray's keeps both in one language.
  const std::vector<std::string> languages = web_languages(
      locale::messages_locale([](const char* name) -> const char* { return std::getenv(name); }));
  // WebKit expects a null-terminated array of C strings. The pointers lead into `languages`, which
  // therefore has to live until the call below is done.
  std::vector<const char*> language_list;
  for (const std::string& language : languages) language_list.push_back(language.c_str());
  language_list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(web_context_, language_list.data());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  const std::string scheme(config::kPageScheme);
  // Counting the scheme as secure keeps the page from being treated as insecure content; the CORS
  // registration lets requests to the scheme take part in cross-origin checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The host itself is the handler's user data, so it must outlive every request made through this
  // context.
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this,
                                         nullptr);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

GtkWebViewHost::~GtkWebViewHost() {
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

// Builds a window with its bridge and view, connects the signals and adds it to the list, without
// loading the page: load_page does that separately. A label already in use by a living window is
// refused.
Result<GtkWebViewHost::Window*> GtkWebViewHost::create_window(const config::MainWindowSettings& s) {
  if (find(s.label) != nullptr)
    return fail(rara::format("a window labelled `{}` already exists", s.label));

  auto w = std::make_unique<Window>();
  w->host = this;
  w->label = s.label;
  w->url = page_url(s);
  // The script callback keeps the raw record pointer, which stays valid when the unique_ptr is
  // moved into the list later. It checks `destroyed` because the bridge is shared and can be
  // called after the view is gone.
  w->bridge = std::make_shared<PageBridge>(
      main_, s.label, context_.capability, [raw = w.get()](const std::string& script) {
        if (raw->destroyed) return;
        webkit_web_view_evaluate_javascript(raw->view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      });
  w->bridge->set_handlers(PageBridge::Handlers{
      [this](app::CommandRequest request) {
        // Without a dispatcher the answer is false, which tells the bridge that the command was
        // not taken.
        return hooks_.dispatch_command ? hooks_.dispatch_command(std::move(request)) : false;
      },
      [this](std::string_view label) { return destroy_window(label); },
  });

  // The window.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window == nullptr) return fail("the window could not be created");
  w->window = window;
  gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(s.size.width),
                              static_cast<int>(s.size.height));
  // GTK reads just the hint fields named in the mask. With a minimum size alone, the maximum
  // fields stay zero but are ignored, so they do not squeeze the window.
  GdkGeometry hints{};
  int hint_mask = 0;
  if (s.min_size) {
    hints.min_width = static_cast<int>(s.min_size->width);
    hints.min_height = static_cast<int>(s.min_size->height);
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (s.max_size) {
    hints.max_width = static_cast<int>(s.max_size->width);
    hints.max_height = static_cast<int>(s.max_size->height);
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  if (hint_mask != 0)
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GdkWindowHints(hint_mask));
  gtk_window_set_resizable(GTK_WINDOW(window), s.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), s.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), s.closable);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), s.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(window), s.always_on_top);
  gtk_window_set_keep_below(GTK_WINDOW(window), s.always_on_bottom);
  gtk_window_set_accept_focus(GTK_WINDOW(window), s.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), s.focus);
  // An explicit position wins; centering is considered when none is given.
  if (s.position) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(s.position->first),
                    static_cast<int>(s.position->second));
  } else if (s.center) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  if (context_.window_icon != nullptr) {
    GdkPixbuf* icon = window_icon(*context_.window_icon);
    gtk_window_set_default_icon(icon);  // stands in where no installed icon is themed
    g_object_unref(icon);
  }
  gtk_window_set_icon_name(GTK_WINDOW(window), std::string(config::kIdentifier).c_str());

  // The web view: the bridge script in our documents only, top frame only.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string channel(kMessageChannel);
  webkit_user_content_manager_register_script_message_handler(content, channel.c_str());
  // The signal detail after "::" limits the handler to messages posted on this channel.
  const std::string signal = "script-message-received::" + channel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), w.get());
  // The pattern covers every path of our origin. The list has to end with a null pointer.
  const std::string allow = std::string(config::kPageOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string script = w->bridge->injected_script();
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(kDebugBuild));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  // Context, content manager and automation control can only be given at construction, so the view
  // is made with g_object_new. It takes its own references to the manager and the settings, and
  // ours are dropped just after.
  w->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  // The handlers get the bare record address. Moving the unique_ptr into the list further down
  // does not change it.
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w.get());
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   w.get());
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), w.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), w.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), w.get());

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  if (s.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (s.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (s.visible) {
    gtk_widget_show_all(window);
    // Presenting a window also shows it, so this stays inside the check for `visible`: a window
    // configured hidden must not appear because it asks for focus.
    if (s.focus) gtk_window_present(GTK_WINDOW(window));
  }

  // Taken before the move, which leaves `w` empty. The list owns the record from here on.
  Window* raw = w.get();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(std::move(w));
  }
  return raw;
}

void GtkWebViewHost::load_page(Window& window) {
  webkit_web_view_load_uri(window.view, window.url.c_str());
}

GtkWebViewHost::Window* GtkWebViewHost::find(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    // Destroyed windows are skipped, so a caller gets a record whose GTK widgets are still there,
    // and a label is free again as soon as its window starts to go.
    if (w->label == label && !w->destroyed) return w.get();
  }
  return nullptr;
}

GtkWebViewHost::Window* GtkWebViewHost::main_window_for_automation() {
  if (Window* w = find(config::kMainWindowLabel)) return w;
  if (create_window_from_config(config::kMainWindowLabel)) return find(config::kMainWindowLabel);
  return nullptr;
}

// Called from on_destroy. Takes the record off the list, reports the destruction and ends the loop
// after the last window.
void GtkWebViewHost::window_destroyed(Window* window) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->get() == window) {
        // The record is parked instead of freed: this method still uses `window` below, and the
        // signal handler that called it holds the same pointer.
        closed_.push_back(std::move(*it));
        windows_.erase(it);
        break;
      }
    }
    last = windows_.empty();
  }
  log::debug(kLogTarget, "webview: window {} destroyed", window->label);
  // The hook finishes its work (ending a live session) before the loop may end.
  notify(window, app::WindowEventKind::Destroyed);
  // Before `started_` is set there is no loop to quit; run then finds the list empty and does not
  // enter one.
  if (last && started_) gtk_main_quit();
}

Result<Unit> GtkWebViewHost::emit_to_pages(std::string_view event, const Json& payload) {
  // The bridges are copied under the lock and called without it, so a callback may use the window
  // list. The shared pointers keep each bridge alive even if its window closes in between.
  std::vector<std::shared_ptr<PageBridge>> bridges;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& w : windows_) bridges.push_back(w->bridge);
  }
  for (const auto& bridge : bridges) bridge->emit(event, payload);
  return ok();
}

namespace {

// Applies one GTK call to the window with `label`.
Result<Unit> act_on_window(GtkWebViewHost& host, std::string_view label, void (*act)(GtkWidget*)) {
  // The lookup and the check come before the call, so `act` gets a widget that has not been
  // destroyed. Lambdas without captures fit the plain function pointer.
  GtkWebViewHost::Window* w = host.find(label);
  if (w == nullptr) return fail(rara::format("window `{}` not found", label));
  act(w->window);
  return ok();
}

}  // namespace

bool GtkWebViewHost::has_window(std::string_view label) { return find(label) != nullptr; }

Result<Unit> GtkWebViewHost::show_window(std::string_view label) {
  return act_on_window(*this, label, gtk_widget_show_all);
}

Result<Unit> GtkWebViewHost::unminimize_window(std::string_view label) {
  return act_on_window(*this, label, [](GtkWidget* w) { gtk_window_deiconify(GTK_WINDOW(w)); });
}

Result<Unit> GtkWebViewHost::focus_window(std::string_view label) {
  return act_on_window(*this, label, [](GtkWidget* w) { gtk_window_present(GTK_WINDOW(w)); });
}

// Destroys without asking: no delete-event is sent, so the page cannot hold the window open. GTK
// emits "destroy" during the call, which takes the record off the list through on_destroy.
Result<Unit> GtkWebViewHost::destroy_window(std::string_view label) {
  return act_on_window(*this, label, gtk_widget_destroy);
}

void GtkWebViewHost::quit() {
  // Labels are copied first because each destruction changes the list. One that is already gone
  // gives a failure, which is ignored on purpose.
  std::vector<std::string> open;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& w : windows_) open.push_back(w->label);
  }
  // The last window's destruction ends the loop. Found again by label: a
  // window's destruction may take another with it.
  for (const std::string& label : open) (void)destroy_window(label);
  // With no window open, no destruction would end the loop, so it is ended here.
  if (open.empty() && started_) gtk_main_quit();
}

bool GtkWebViewHost::has_window_config(std::string_view label) {
  return context_.config != nullptr && context_.config->window(label) != nullptr;
}

Result<Unit> GtkWebViewHost::create_window_from_config(std::string_view label) {
  // A host without a configuration is treated like one that lacks the label.
  const config::MainWindowSettings* settings =
      context_.config != nullptr ? context_.config->window(label) : nullptr;
  if (settings == nullptr)
    return fail(rara::format("no window configuration labelled `{}`", label));
  auto window = create_window(*settings);
  if (!window) return fail(window.error());
  if (started_) load_page(**window);
  return ok();
}

// Runs the program until its last window closes and returns the exit status: 0 after a normal end,
// the fatal status when a window or setup fails.
int GtkWebViewHost::run(app::ShellHooks hooks) {
  hooks_ = std::move(hooks);
  // Caught from here on: one that comes while setup runs waits for the loop.
  catch_quit_signals([this](std::string_view signal_name) {
    // With a handler set, the quit request is left to it and the windows are not touched here.
    if (hooks_.on_quit_request) {
      hooks_.on_quit_request(signal_name);
    } else {
      quit();
    }
  });
  std::vector<Window*> created;
  if (context_.config != nullptr) {
    for (const config::MainWindowSettings& settings : context_.config->windows) {
      // Entries not marked for creation are left for create_window_from_config, which makes them
      // on demand.
      if (!settings.create) continue;
      auto window = create_window(settings);
      if (!window) {
        std::cerr << "error while running zuna Meetings: " << window.error() << std::endl;
        return app::kFatalExitStatus;
      }
      created.push_back(*window);
    }
  }
  // The windows begin to load the page at once, so that the web process
  // starts while setup runs. Page loads and commands reach the hooks only
  // through the event loop, which runs after setup: none is handled before.
  for (Window* w : created) load_page(*w);
  if (hooks_.setup) {
    if (auto done = hooks_.setup(); !done) {
      std::cerr << "error while running zuna Meetings: " << done.error() << std::endl;
      return app::kFatalExitStatus;
    }
  }
  started_ = true;
  bool any_window = false;
  {
    // Setup may have opened or closed windows, so the list is read again. Entering the loop
    // without a window would leave nothing whose destruction could end it.
    std::lock_guard lock(windows_mutex_);
    any_window = !windows_.empty();
  }
  if (any_window) gtk_main();
  return 0;
}

}  // namespace rara::platform::gtk
