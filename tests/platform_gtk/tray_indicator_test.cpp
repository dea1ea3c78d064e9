// The tray indicator in a private desktop (Xvfb and its own session bus).
#include "platform/gtk/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/tray_appearance.hpp"
#include "app/tray_icon.hpp"
#include "support/desktop_session.hpp"

namespace rara::platform::gtk {
namespace {

using app::tray::TrayDepiction;
using app::tray::TrayLanguage;

class TrayIndicatorTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The environment must be set before gtk_init_check, which
  // connects to the display named there.
  static void SetUpTestSuite() {
    auto started = testing::DesktopSession::start();
    ASSERT_TRUE(started) << started.error();
    // The session moves from its owner into a plain static pointer, so TearDownTestSuite has to
    // delete it.
    desktop = started->release();
    for (const auto& [key, value] : desktop->env()) ::setenv(key.c_str(), value.c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }

  // Alpha follows the byte offset: the second pixel has 4, and the pixel at offset 256 starts
  // again at 0. With alpha varying beside a fixed red, swapped channels or colours multiplied by
  // alpha would show in the comparison.
  static app::tray::IconImage icon(std::uint8_t red) {
    app::tray::IconImage image;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      image.rgba[i] = red;
      image.rgba[i + 3] = static_cast<std::uint8_t>(i % 256);
    }
    return image;
  }

  // Returns the decoded bytes, or an empty list when the file cannot be loaded, so a missing file
  // fails the comparison.
  static std::vector<std::uint8_t> read_png(const std::filesystem::path& file) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (pixbuf == nullptr) return {};
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // The pixels belong to the pixbuf and are copied before it is released.
    std::vector<std::uint8_t> out(pixels, pixels + gdk_pixbuf_get_byte_length(pixbuf));
    g_object_unref(pixbuf);
    return out;
  }

  inline static testing::DesktopSession* desktop = nullptr;
};

TEST_F(TrayIndicatorTest, IconsAreWrittenPrivatelyUnderFreshNames) {
  AppIndicatorTray tray(desktop->runtime_dir());
  std::vector<std::string> chosen;
  const auto menu = app::tray::build_menu(TrayDepiction::Idle, TrayLanguage::En);
  ASSERT_TRUE(tray.create("rara-recording-indicator", icon(10), "zuna Meetings — not recording",
                          menu, [&](std::string_view id) { chosen.emplace_back(id); }));
  EXPECT_TRUE(tray.exists("rara-recording-indicator"));
  EXPECT_FALSE(tray.exists("other"));

  struct stat info {};
  ASSERT_EQ(::stat(tray.icon_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(tray.icon_dir().parent_path(), std::filesystem::path(desktop->runtime_dir()));

  const auto first = tray.icon_file("rara-recording-indicator");
  const auto expected = icon(10);
  // PNG is lossless, so the decoded bytes must equal the image exactly, including the red of fully
  // transparent pixels.
  EXPECT_EQ(read_png(first), std::vector<std::uint8_t>(expected.rgba.begin(), expected.rgba.end()));

  ASSERT_TRUE(tray.set_icon("rara-recording-indicator", icon(200)));
  // Asks again after the change: a path fetched earlier is stale, since setting an icon writes a
  // new file and removes the old one.
  const auto second = tray.icon_file("rara-recording-indicator");
  EXPECT_NE(first.filename(), second.filename());
  EXPECT_FALSE(std::filesystem::exists(first));
  // The first byte is the red of the first pixel.
  EXPECT_EQ(read_png(second)[0], 200);

  EXPECT_FALSE(tray.set_icon("missing", icon(1)));
  // An identifier already in use is refused instead of replacing the existing icon.
  EXPECT_FALSE(tray.create("rara-recording-indicator", icon(1), "again", menu, nullptr));

  // At the end of the program the icon folder goes, with the tray still alive.
  const auto folder = tray.icon_dir();
  tray.remove_files();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(TrayIndicatorTest, MenuEntriesCarryTheirTextsStatesAndIdentifiers) {
  AppIndicatorTray tray(desktop->runtime_dir());
  std::vector<std::string> chosen;
  // Starts with the idle menu in English, so the check further down also shows that set_menu
  // replaces the entries rather than adding to them.
  ASSERT_TRUE(tray.create("tray-menu-test", icon(0), "tip",
                          app::tray::build_menu(TrayDepiction::Idle, TrayLanguage::En),
                          [&](std::string_view id) { chosen.emplace_back(id); }));
  auto menu = app::tray::build_menu(TrayDepiction::Recording, TrayLanguage::De);
  // With mnemonics on, GTK takes an underscore in a label as a marker for the next letter and does
  // not draw it. This entry shows that such text stays whole.
  menu.items.push_back({false, "with_underscore", "snake_case_name", true});
  ASSERT_TRUE(tray.set_menu("tray-menu-test", menu));
  ASSERT_TRUE(tray.set_tooltip("tray-menu-test", "zuna Meetings \u2014 AUFNAHME"));

  GtkMenu* shown = tray.menu("tray-menu-test");
  ASSERT_NE(shown, nullptr);
  GList* children = gtk_container_get_children(GTK_CONTAINER(shown));
  // One widget for each entry, separators included. This has to hold before the loop, which uses
  // the widget's position as index into menu.items.
  ASSERT_EQ(g_list_length(children), menu.items.size());
  std::size_t i = 0;
  for (GList* it = children; it != nullptr; it = it->next, ++i) {
    GtkWidget* widget = GTK_WIDGET(it->data);
    const app::tray::MenuItem& item = menu.items[i];
    if (item.separator) {
      EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(widget)) << i;
      continue;
    }
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(widget)), item.text.c_str()) << i;
    EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(widget))) << i;
    EXPECT_EQ(gtk_widget_get_sensitive(widget) == TRUE, item.enabled) << i;
    // Activation runs the callback at once, so chosen fills in menu order without turning the main
    // loop.
    gtk_menu_item_activate(GTK_MENU_ITEM(widget));
  }
  // Only the list belongs to the caller; the widgets stay with the menu.
  g_list_free(children);
  // Activation reports each entry's identifier (the disabled status entry
  // never fires on screen; activating it directly still names it).
  std::vector<std::string> expected;
  for (const auto& item : menu.items) {
    if (!item.separator) expected.push_back(item.id);
  }
  EXPECT_EQ(chosen, expected);
}

}  // namespace
}  // namespace rara::platform::gtk
