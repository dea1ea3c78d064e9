/*
 * Builds the fixed configuration, package record and window icon in memory. Each is a
 * function-local static, made on the first call to its accessor and shared by reference from then
 * on. The updater section is stored as JSON among the plugins, and AppConfig::updater() turns it
 * back into a typed value.
 */
#include "config/app_config.hpp"

#include <cmath>
#include <sstream>

namespace rara::config {
namespace {

// A verification value of the build (a minisign public-key file, Base64).
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUE1NTRFNDE1MjQxNTI0MQpSV1JCVWtGU1FV"
    "NVZXbmtiTXZCc2F3MnlETVJ4cVZVWm1JUmVWczRjeVN2R2E4UnJjeVRkUlZLdAo=";
constexpr std::string_view kUpdaterEndpoint = "https://releases.zuna.tools/rara/latest/latest.json";

MainWindowSettings main_window() {
  MainWindowSettings w;
  w.label = std::string(kMainWindowLabel);
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.size = {1024, 700};
  w.min_size = LogicalSize{640, 480};
  return w;
}

AppConfig build() {
  AppConfig c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.identifier = std::string(kIdentifier);
  c.windows = {main_window()};
  c.content_security_policy = std::string(kContentSecurityPolicy);
  c.dev_url = "http://localhost:1430/";
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  // AppConfig::updater() reads these two keys by name, and the release-channel test reads
  // "pubkey", so a renamed key must change there too.
  Json updater = Json::object();
  updater["endpoints"] = Json::array({std::string(kUpdaterEndpoint)});
  updater["pubkey"] = std::string(kUpdaterPubkey);
  c.plugins = Json::object();
  c.plugins["updater"] = std::move(updater);
  return c;
}

// Inside the unit square scaled to the icon: a white "Z" whose strokes are
// about three pixels wide, on the navy ground.
bool on_mark(int x, int y) {
  // Both bars are three rows high and span columns 8 to 23.
  const bool top = y >= 8 && y <= 10 && x >= 8 && x <= 23;
  const bool bottom = y >= 21 && y <= 23 && x >= 8 && x <= 23;
  // The diagonal runs from (23, 10) down to (8, 21).
  const double t = (static_cast<double>(y) - 10.0) / 11.0;
  // The centre column moves left as y grows: row 15 gives t = 5/11 and a centre near 16.2, so
  // columns 15, 16 and 17 are white.
  const double cx = 23.0 - t * 15.0;
  // Rows 10 and 21 are left out because the bars already cover them.
  const bool diagonal = y > 10 && y < 21 && std::abs(x - cx) <= 1.6;
  return top || bottom || diagonal;
}

WindowIcon render_window_icon() {
  WindowIcon px{};
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      // Four bytes per pixel, row by row: x = 1, y = 2 starts at (2 * 32 + 1) * 4 = 260.
      const std::size_t i = static_cast<std::size_t>((y * kWindowIconSize + x) * 4);
      const bool white = on_mark(x, y);
      px[i] = white ? 255 : 10;
      px[i + 1] = white ? 255 : 22;
      px[i + 2] = white ? 255 : 40;
      px[i + 3] = 255;
    }
  }
  return px;
}

}  // namespace

std::string SemVer::text() const {
  std::ostringstream out;
  out << major << '.' << minor << '.' << patch;
  return out.str();
}

const MainWindowSettings* AppConfig::window(std::string_view label) const {
  for (const MainWindowSettings& w : windows) {
    // Points into the windows vector, so it is valid only while that vector is unchanged; an
    // unknown label gives null.
    if (w.label == label) return &w;
  }
  return nullptr;
}

UpdaterSettings AppConfig::updater() const {
  UpdaterSettings u;
  // at() throws when a key is missing, so this needs a configuration that has the updater section
  // with both its entries.
  const Json& section = plugins.at("updater");
  for (const Json& e : section.at("endpoints")) u.endpoints.push_back(e.get<std::string>());
  u.pubkey = section.at("pubkey").get<std::string>();
  return u;
}

const AppConfig& app_config() {
  // Initialisation of a local static is thread-safe, so concurrent first callers get the same
  // object.
  static const AppConfig config = build();
  return config;
}

const PackageInfo& package_info() {
  // The version is spelled here as numbers and must be kept equal to kVersion.
  static const PackageInfo info{
      std::string(kProductName),
      SemVer{1, 25, 0},
      "",
      "zuna Meetings \u2014 privacy-first meeting transcription. Audio never touches disk.",
      "zuna-meet",
  };
  return info;
}

const WindowIcon& default_window_icon() {
  static const WindowIcon icon = render_window_icon();
  return icon;
}

}  // namespace rara::config
