#pragma once
// The desktop shell as the application sees it: the window "main" with its
// web view, the page bridge and the event loop. The Linux build implements it
// over GTK 3 and WebKitGTK; tests use a fake.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/main_thread.hpp"
#include "core/result.hpp"

namespace rara::app {

inline constexpr std::string_view kMainWindowLabel = "main";

enum class WindowEventKind {
  CloseRequested,  // the user asked to close; the window still exists
  Destroyed,       // the window is gone
  Resized,
  Moved,
  Focused,
  Unfocused,
  ScaleFactorChanged,
  FileDrop,
  ThemeChanged,
};

// Who sent a command request, as the host observed it.
struct CommandSender {
  std::string window_label;  // label of the window whose web view sent it
  bool main_frame = false;   // sent from the top-level frame, not an iframe
  bool own_origin = false;   // that frame shows a document of our own scheme
};

// Answers one command request. One-shot: the first answer counts, later ones
// are ignored. Thread-safe; never blocks (the host queues the answer on the
// main loop, in one FIFO with the events).
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Json value) = 0;
  // This program always rejects with a JSON string (the error text).
  virtual void reject(Json value) = 0;
};

struct CommandRequest {
  std::string command;  // compared whole, byte for byte
  Json args;            // the argument object, camelCase keys
  CommandSender sender;
  std::shared_ptr<Responder> responder;
};

// The application's four hooks, called by the host on the main thread.
struct ShellHooks {
  // Once, after the window "main" exists and before any page load or command
  // is delivered. An error is fatal: the host writes it to stderr and run()
  // answers 101.
  std::function<Result<Unit>()> setup;
  // Every page-load notification of any web view (the label of its window).
  std::function<void(std::string_view window_label)> on_page_load;
  // Every window event.
  std::function<void(std::string_view window_label, WindowEventKind kind)> on_window_event;
  // Every command request from a page. The dispatcher always answers the
  // request itself (also for unknown names); true when the name is one of
  // the program's commands.
  std::function<bool(CommandRequest request)> dispatch_command;
  // The system asked the program to end: SIGTERM, SIGINT or SIGHUP, caught
  // on the main loop (`signal_name` is "SIGTERM" and so on). The hook ends
  // the work in hand and then calls WebViewHost::quit(); without a hook the
  // host quits at once. A later signal calls it again.
  std::function<void(std::string_view signal_name)> on_quit_request;
};

class WebViewHost {
 public:
  virtual ~WebViewHost() = default;

  // The queue of the event loop's thread. post() never waits; invoke() waits,
  // and a wait on the main thread itself keeps draining posted work.
  virtual core::MainThread& main_thread() = 0;

  // Delivers an event to every web view. Never blocks and never waits for the
  // main thread: the delivery is queued on the main loop behind earlier
  // answers and events. The name has already been checked by the caller.
  virtual Result<Unit> emit_to_pages(std::string_view event, const Json& payload) = 0;

  // Window operations by label; main thread only.
  virtual bool has_window(std::string_view label) = 0;
  virtual Result<Unit> show_window(std::string_view label) = 0;
  virtual Result<Unit> unminimize_window(std::string_view label) = 0;
  virtual Result<Unit> focus_window(std::string_view label) = 0;
  virtual Result<Unit> destroy_window(std::string_view label) = 0;
  // Whether the built-in configuration has a window entry with this label.
  virtual bool has_window_config(std::string_view label) = 0;
  // Builds and creates a window from the configuration's entry with this
  // label (the window loads the page as at start-up).
  virtual Result<Unit> create_window_from_config(std::string_view label) = 0;

  // Ends the event loop the normal way: every window is destroyed (each
  // reports Destroyed to the window hook) and run() answers 0. Main thread
  // only.
  virtual void quit() = 0;

  // Runs the event loop on the calling thread until the last window is gone:
  // creates the configured windows, calls hooks.setup once, then delivers
  // page loads, window events and command requests to the hooks. Answers the
  // process exit status: 0 after a normal end, 101 after a fatal start-up
  // failure (a window that cannot be created, or setup answering an error;
  // the host has written the message to stderr).
  virtual int run(ShellHooks hooks) = 0;
};

}  // namespace rara::app
