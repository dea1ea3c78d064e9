#pragma once
// The configuration the program is built with: identity, the one window,
// the page's content-security policy, the updater section, the package
// record and the window icon. Constant for the whole run; nothing is read
// from a file or from the environment.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "platform/app_dir.hpp"

namespace rara::config {

inline constexpr std::string_view kProductName = "zuna Meetings";
inline constexpr std::string_view kVersion = "1.25.0";
// The application directory is named after it, so there is one spelling.
inline constexpr std::string_view kIdentifier = platform::kAppIdentifier;
inline constexpr std::string_view kMainWindowLabel = "main";

// The page's policy before the shell adds its script hashes and style nonce.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src ipc: http://ipc.localhost; script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; "
    "object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct MainWindowSettings {
  std::string label;
  bool create = true;
  std::string url;  // the embedded page, requested as "/<url>"
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  std::optional<std::pair<double, double>> position;
  bool center = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool transparent = false;
  bool drag_drop_enabled = true;  // file drops go to the host, not the page
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // unset: the build decides
  bool javascript_disabled = false;
  bool general_autofill_enabled = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

struct SemVer {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string text() const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

inline constexpr int kWindowIconSize = 32;
// 32x32 RGBA, rows from the top, every pixel opaque.
using WindowIcon = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<MainWindowSettings> windows;
  std::string content_security_policy;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // Plugin name -> its settings; holds "updater" only.
  Json plugins;

  // The first window entry with this label.
  const MainWindowSettings* window(std::string_view label) const;
  UpdaterSettings updater() const;
};

// The built-in configuration (built once, on first use).
const AppConfig& app_config();
const PackageInfo& package_info();
// The program's logo: a dark navy square with a white angular mark.
const WindowIcon& default_window_icon();

}  // namespace rara::config
