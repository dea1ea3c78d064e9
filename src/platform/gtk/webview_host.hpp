#pragma once
// The window host over GTK 3 and WebKitGTK: creates the configured windows,
// serves the embedded page from our own scheme, carries the page bridge, and
// runs the GTK main loop until the last window is gone.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/webview_host.hpp"
#include "config/app_context.hpp"
#include "platform/gtk/gtk_main_thread.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace rara::platform::gtk {

class GtkWebViewHost final : public app::WebViewHost {
 public:
  struct Window;

  // GTK must be initialised on the calling thread, which becomes the main
  // thread. `automation`: the process runs under a WebDriver session.
  GtkWebViewHost(config::AppContext context, bool automation);
  ~GtkWebViewHost() override;

  core::MainThread& main_thread() override { return main_; }
  Result<Unit> emit_to_pages(std::string_view event, const Json& payload) override;
  bool has_window(std::string_view label) override;
  Result<Unit> show_window(std::string_view label) override;
  Result<Unit> unminimize_window(std::string_view label) override;
  Result<Unit> focus_window(std::string_view label) override;
  Result<Unit> destroy_window(std::string_view label) override;
  bool has_window_config(std::string_view label) override;
  Result<Unit> create_window_from_config(std::string_view label) override;
  void quit() override;
  int run(app::ShellHooks hooks) override;

  // Used by the GTK callbacks.
  const config::AppContext& context() const { return context_; }
  const app::ShellHooks& hooks() const { return hooks_; }
  void window_destroyed(Window* window);
  Window* find(std::string_view label);
  Window* main_window_for_automation();

 private:
  Result<Window*> create_window(const config::MainWindowSettings& settings);
  void load_page(Window& window);

  GtkMainThread main_;
  config::AppContext context_;
  const bool automation_;
  WebKitWebContext* web_context_ = nullptr;
  app::ShellHooks hooks_;
  bool started_ = false;  // setup has returned; pages may load

  std::mutex windows_mutex_;  // emit_to_pages reads the list from any thread
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<Window>> closed_;  // kept until the process ends
};

}  // namespace rara::platform::gtk
