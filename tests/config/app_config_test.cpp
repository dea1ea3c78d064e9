/*
 * Holds the built-in configuration to fixed values: identity, the single main window, the updater
 * section and the window icon. Longer texts are pinned by length or by their start and end, so a
 * deliberate change to one of these settings needs a matching change here.
 */
#include "config/app_config.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

namespace rara::config {
namespace {

TEST(AppConfig, IdentityAndPolicy) {
  const AppConfig& c = app_config();
  EXPECT_EQ(c.product_name, "zuna Meetings");
  EXPECT_EQ(c.version, "1.25.0");
  EXPECT_EQ(c.identifier, "com.zuna.rara");
  EXPECT_EQ(c.content_security_policy.size(), 215u);
  // An identifier containing ".dev" would put the program on the development channel.
  EXPECT_EQ(c.identifier.find(".dev"), std::string::npos);
  EXPECT_EQ(c.dev_url, "http://localhost:1430/");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.bundle_icons.size(), 5u);
  EXPECT_EQ(package_info().version.text(), "1.25.0");
  EXPECT_EQ(package_info().description.size(), 80u);
  EXPECT_EQ(package_info().crate_name, "zuna-meet");
}

TEST(AppConfig, OneMainWindowWithItsSettings) {
  const AppConfig& c = app_config();
  ASSERT_EQ(c.windows.size(), 1u);
  const MainWindowSettings* w = c.window("main");
  ASSERT_NE(w, nullptr);
  // Window labels are compared exactly, and an unknown one gives a null pointer.
  EXPECT_EQ(c.window("Main"), nullptr);
  EXPECT_EQ(w->title, "zuna Meetings");
  EXPECT_EQ(w->url, "index.html");
  EXPECT_EQ(w->size, (LogicalSize{1024, 700}));
  EXPECT_EQ(w->min_size, (LogicalSize{640, 480}));
  EXPECT_FALSE(w->max_size);
  EXPECT_FALSE(w->position);
  EXPECT_TRUE(w->center && w->resizable && w->maximizable && w->minimizable && w->closable);
  EXPECT_TRUE(w->decorations && w->visible && w->focus && w->drag_drop_enabled);
  EXPECT_FALSE(w->fullscreen || w->maximized || w->always_on_top || w->skip_taskbar);
  EXPECT_FALSE(w->zoom_hotkeys_enabled);
  EXPECT_FALSE(w->devtools);
}

TEST(AppConfig, UpdaterSectionHoldsAMinisignKey) {
  const UpdaterSettings u = app_config().updater();
  ASSERT_EQ(u.endpoints.size(), 1u);
  EXPECT_EQ(u.endpoints[0].size(), 51u);
  EXPECT_TRUE(u.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(u.endpoints[0].ends_with("/rara/latest/latest.json"));
  ASSERT_EQ(u.pubkey.size(), 152u);
  // Base64 turns 4 characters into at most 3 bytes, so 152 characters yield no more than 114 and
  // the buffer is large enough.
  std::string decoded(152, '\0');
  std::size_t len = 0;
  // The first null pointer means that no characters are skipped, the last that the call fails
  // unless the entire text is consumed.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                              u.pubkey.data(), u.pubkey.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(len);
  EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key "));
  // Skips the comment line. The key line is 42 bytes in Base64, 56 characters, plus the line end,
  // which makes 57.
  const std::string key_line = decoded.substr(decoded.find('\n') + 1);
  EXPECT_TRUE(key_line.starts_with("RW"));  // "Ed" signature algorithm
  EXPECT_EQ(key_line.size(), 57u);
}

TEST(AppConfig, WindowIconIsOpaqueNavyWithAWhiteMark) {
  const WindowIcon& icon = default_window_icon();
  std::size_t navy = 0, white = 0;
  // Four bytes per pixel: red, green, blue, alpha.
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    EXPECT_EQ(icon[i + 3], 255);
    if (icon[i] == 10 && icon[i + 1] == 22 && icon[i + 2] == 40) ++navy;
    if (icon[i] == 255 && icon[i + 1] == 255 && icon[i + 2] == 255) ++white;
  }
  // For a 1024-pixel icon this leaves no room for a third colour, so blended edge pixels would
  // fail here.
  EXPECT_EQ(navy + white, 1024u);
  EXPECT_GT(white, 60u);
  // Index 0 is the red byte of the first pixel: 10 for navy, where white would have 255.
  EXPECT_EQ(icon[0], 10);  // corners are ground
}

}  // namespace
}  // namespace rara::config
