#pragma once
// The desktop layer's part of start-up. The build's desktop layer defines
// make_shell_factory(); run() uses it to build the application context and
// the window host and tray over it.

#include <memory>

#include "app/tray_backend.hpp"
#include "app/webview_host.hpp"
#include "core/result.hpp"

namespace rara::app {

struct PlatformShell {
  std::unique_ptr<WebViewHost> host;
  std::unique_ptr<TrayBackend> tray;
};

class ShellFactory {
 public:
  virtual ~ShellFactory() = default;
  // Builds the application context (configuration, embedded page, window
  // icon). Runs once, on a thread of its own with an 8 MiB stack; an
  // exception here ends the process with status 101.
  virtual void build_context() = 0;
  // Builds the window host and the tray from the context, on the main
  // thread. The error is the shell's description ("error while running zuna
  // Meetings: {}" follows, status 101).
  virtual Result<PlatformShell> build_application() = 0;
};

// Defined by the desktop layer linked into the program.
std::unique_ptr<ShellFactory> make_shell_factory();

}  // namespace rara::app
