#pragma once
// The page side of the shell, without GTK: reads the messages the page's
// script posts (command calls, listener registrations, close interception,
// window destruction), checks where they come from, and delivers answers and
// events back in one FIFO on the main loop. The web view host feeds it and
// runs the scripts it produces.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/webview_host.hpp"
#include "config/page_capability.hpp"
#include "core/json.hpp"
#include "core/main_thread.hpp"

namespace rara::platform::gtk {

// The page's global objects: the shell interface and its receiver.
inline constexpr std::string_view kShellGlobal = "__ZUNA_SHELL__";
inline constexpr std::string_view kReceiverGlobal = "__ZUNA_SHELL_RECEIVE__";
// The name of the script message channel.
inline constexpr std::string_view kMessageChannel = "zuna";

// Whether a document address belongs to our own origin (scheme and host
// exactly, any path).
bool is_own_origin(std::string_view uri);

// JSON text that is also a valid script expression: compact, with U+2028
// and U+2029 escaped.
std::string script_literal(const Json& value);

class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  struct Handlers {
    // The application's command handler (answers through the responder).
    std::function<bool(app::CommandRequest)> dispatch;
    // Destroys the window with this label (main thread).
    std::function<Result<Unit>(std::string_view label)> destroy_window;
  };
  // Runs a script in the page (main thread).
  using ScriptRunner = std::function<void(const std::string& script)>;

  PageBridge(core::MainThread& main, std::string window_label, config::PageCapability capability,
             ScriptRunner run_script);

  void set_handlers(Handlers handlers);
  const std::string& label() const { return label_; }

  // Main thread: one message posted by the page's script while the web view
  // showed `page_uri`. Messages from any other origin, and messages without
  // the key that only the bridge script in the top frame holds, are
  // dropped. A message that cannot be read but whose request can be found
  // is answered with an error.
  void on_message(std::string_view text, std::string_view page_uri);

  // Any thread, never blocks: an event for the page, delivered when the page
  // listens to it, behind every earlier answer and event.
  void emit(std::string_view event, const Json& payload);

  // Main thread: the window was asked to close. True when the page
  // intercepts close requests: the window stays and the page is told.
  bool on_close_requested();
  bool close_intercepted() const;

  // Main thread: a new document starts or the web process died. Answers to
  // the old document are dropped, its listeners forgotten and the close
  // interception cleared, so a page that hangs or reloads can never leave
  // the window impossible to close.
  void reset_page();

  // The script to inject into the top frame of every document of our
  // origin. It carries the key.
  std::string injected_script() const;
  // The key the bridge script signs its messages with: random, one per
  // window, never shown to page code.
  const std::string& key() const { return key_; }

 private:
  class Responder;

  void deliver(Json message, std::uint64_t generation);
  void drain();
  // ok: value is the result; otherwise the error (a text).
  void reply(std::uint64_t generation, const Json& id, bool ok, Json value);
  std::uint64_t generation() const;

  core::MainThread& main_;
  const std::string label_;
  const config::PageCapability capability_;
  const ScriptRunner run_script_;
  const std::string key_;
  Handlers handlers_;

  mutable std::mutex mutex_;
  std::uint64_t generation_ = 1;
  std::vector<Json> queue_;
  bool drain_posted_ = false;
  std::map<std::int64_t, std::string> listeners_;  // listener id -> event
  bool intercept_close_ = false;
};

}  // namespace rara::platform::gtk
