// The desktop layer of the Linux build: the application context, GTK, the
// window host and the tray indicator.

#include <glib.h>
#include <gtk/gtk.h>

#include <fstream>
#include <iterator>

#include "app/shell_factory.hpp"
#include "config/app_context.hpp"
#include "platform/gtk/tray_indicator.hpp"
#include "platform/gtk/webview_host.hpp"
#include "platform/gtk/webview_policy.hpp"

namespace rara::platform::gtk {
namespace {

std::string own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GtkShellFactory final : public app::ShellFactory {
 public:
  void build_context() override {
    context_ = config::build_app_context(config::embedded_asset_table());
  }

  Result<app::PlatformShell> build_application() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      return fail("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    g_set_application_name(std::string(config::kProductName).c_str());
    // Both halves of WM_CLASS name the desktop entry, so the desktop groups the window with it.
    g_set_prgname(std::string(config::kIdentifier).c_str());
    gdk_set_program_class(std::string(config::kIdentifier).c_str());
    app::PlatformShell shell;
    shell.host = std::make_unique<GtkWebViewHost>(std::move(context_),
                                                  automation_requested(own_command_line()));
    shell.tray = std::make_unique<AppIndicatorTray>(g_get_user_runtime_dir());
    return shell;
  }

 private:
  config::AppContext context_;
};

}  // namespace
}  // namespace rara::platform::gtk

namespace rara::app {

std::unique_ptr<ShellFactory> make_shell_factory() {
  return std::make_unique<platform::gtk::GtkShellFactory>();
}

}  // namespace rara::app
