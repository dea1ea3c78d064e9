/*
 * Shows tray icons through AppIndicator, one indicator per identifier, each fed from a PNG on
 * disk. Creating an icon or changing its picture goes through write_icon, which makes the private
 * folder when there is none and saves the picture under the next number; the indicator gets the
 * folder and the bare file name. Menus are built anew as GTK widgets, and an activated item finds
 * its way back through a stored pair to the handler given at creation. A tooltip change sends the
 * current icon name again, so the record has to keep the file last shown.
 */
#include "platform/gtk/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <system_error>

#include "core/format.hpp"
#include "core/log.hpp"
#include "platform/gtk/tray_folder.hpp"

namespace rara::platform::gtk {

namespace {
constexpr std::string_view kLogTarget = "zuna_rara_lib::tray";
}

// State of one tray icon. Menu items keep raw pointers to this record, so it has to stay at one
// heap address for as long as a menu built from it can fire; the map holds it through a unique_ptr
// for that reason.
struct AppIndicatorTray::Indicator {
  AppIndicator* indicator = nullptr;
  std::filesystem::path icon;
  std::string tooltip;
  MenuHandler on_menu;
  // Menu item identifiers live as long as the indicator; each item points
  // at its own string.
  std::vector<std::unique_ptr<std::pair<Indicator*, std::string>>> item_ids;
};

namespace {

// `user_data` is the pair build_menu stored for this item, so both the record and the item's
// identifier arrive without a lookup. With an empty handler the activation is dropped.
void on_item_activate(GtkMenuItem*, gpointer user_data) {
  auto* entry = static_cast<std::pair<AppIndicatorTray::Indicator*, std::string>*>(user_data);
  if (entry->first->on_menu) entry->first->on_menu(entry->second);
}

GtkWidget* build_menu(AppIndicatorTray::Indicator& indicator, const app::tray::TrayMenu& menu) {
  GtkWidget* gtk_menu = gtk_menu_new();
  for (const app::tray::MenuItem& item : menu.items) {
    GtkWidget* widget = nullptr;
    if (item.separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      // Plain labels: an underscore in a text is shown, never a mnemonic.
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      // The signal keeps the bare address of the pair, so each pair gets its own allocation: when
      // the vector grows, the unique_ptrs move but the pairs stay put.
      indicator.item_ids.push_back(
          std::make_unique<std::pair<AppIndicatorTray::Indicator*, std::string>>(&indicator,
                                                                                 item.id));
      g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate),
                       indicator.item_ids.back().get());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), widget);
  }
  gtk_widget_show_all(gtk_menu);
  return gtk_menu;
}

}  // namespace

AppIndicatorTray::AppIndicatorTray(std::filesystem::path runtime_dir)
    : runtime_dir_(std::move(runtime_dir)) {}

AppIndicatorTray::~AppIndicatorTray() {
  // The indicators are released before remove_files takes away the folder their icons are read
  // from.
  for (auto& [id, indicator] : indicators_) {
    if (indicator->indicator != nullptr) g_object_unref(indicator->indicator);
  }
  remove_files();
}

void AppIndicatorTray::remove_files() {
  if (icon_dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(icon_dir_, ignored);
  // An empty path means there is no folder: a second call returns at once, and the next write_icon
  // makes a new one.
  icon_dir_.clear();
}

Result<std::filesystem::path> AppIndicatorTray::write_icon(const app::tray::IconImage& icon) {
  if (icon_dir_.empty()) {
    // A run that was killed outright could not remove its folder; the first
    // folder of this run clears those.
    for (const auto& stale : remove_stale_tray_folders(runtime_dir_))
      log::info(kLogTarget, "tray: removed the icon folder {} left by an earlier run",
                stale.string());
    auto made = make_tray_folder(runtime_dir_);
    if (!made) return fail(made.error());
    icon_dir_ = std::move(*made);
  }
  const std::filesystem::path file = icon_dir_ / rara::format("icon-{}.png", next_icon_++);
  // The pixbuf borrows the pixels instead of copying them, so it is released before this method
  // returns and `icon` may go away. Rows are packed at four bytes a pixel: an image 32 pixels wide
  // has a row stride of 128 bytes.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                               icon.height, icon.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The text belongs to the GError, so it is copied before the error is freed.
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail(rara::format("cannot write the tray icon: {}", message));
  }
  return file;
}

AppIndicatorTray::Indicator* AppIndicatorTray::find(std::string_view id) const {
  const auto it = indicators_.find(id);
  return it == indicators_.end() ? nullptr : it->second.get();
}

Result<Unit> AppIndicatorTray::create(std::string_view id, const app::tray::IconImage& icon,
                                      std::string_view tooltip, const app::tray::TrayMenu& menu,
                                      MenuHandler on_menu) {
  if (find(id) != nullptr) return fail(rara::format("a tray icon `{}` already exists", id));
  auto file = write_icon(icon);
  if (!file) return fail(file.error());

  auto indicator = std::make_unique<Indicator>();
  indicator->on_menu = std::move(on_menu);
  indicator->icon = *file;
  indicator->tooltip = std::string(tooltip);
  const std::string id_text(id);
  // The icon is named without its suffix and looked up in the given folder: for icon-0.png the
  // name passed is "icon-0" and the path is `icon_dir_`.
  indicator->indicator =
      app_indicator_new_with_path(id_text.c_str(), file->stem().c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
  if (indicator->indicator == nullptr) return fail("the tray indicator could not be created");
  app_indicator_set_icon_full(indicator->indicator, file->stem().c_str(),
                              indicator->tooltip.c_str());
  app_indicator_set_title(indicator->indicator, indicator->tooltip.c_str());
  app_indicator_set_menu(indicator->indicator, GTK_MENU(build_menu(*indicator, menu)));
  app_indicator_set_status(indicator->indicator, APP_INDICATOR_STATUS_ACTIVE);
  indicators_.emplace(id_text, std::move(indicator));
  return ok();
}

bool AppIndicatorTray::exists(std::string_view id) { return find(id) != nullptr; }

Result<Unit> AppIndicatorTray::set_icon(std::string_view id, const app::tray::IconImage& icon) {
  Indicator* indicator = find(id);
  if (indicator == nullptr) return fail(rara::format("no tray icon `{}`", id));
  // The new file is written and announced before the old one is removed, so a failed write returns
  // with the old icon still in place. After icon-0.png the next picture may be icon-1.png, a name
  // the panel has not seen.
  auto file = write_icon(icon);
  if (!file) return fail(file.error());
  app_indicator_set_icon_full(indicator->indicator, file->stem().c_str(),
                              indicator->tooltip.c_str());
  std::error_code ignored;
  std::filesystem::remove(indicator->icon, ignored);
  indicator->icon = *file;
  return ok();
}

Result<Unit> AppIndicatorTray::set_tooltip(std::string_view id, std::string_view tooltip) {
  Indicator* indicator = find(id);
  if (indicator == nullptr) return fail(rara::format("no tray icon `{}`", id));
  // The indicator has no tooltip of its own: the title and the icon's
  // description carry the text.
  indicator->tooltip = std::string(tooltip);
  app_indicator_set_title(indicator->indicator, indicator->tooltip.c_str());
  // The description can only be set together with an icon name, so the current name is sent again
  // unchanged.
  app_indicator_set_icon_full(indicator->indicator, indicator->icon.stem().c_str(),
                              indicator->tooltip.c_str());
  return ok();
}

Result<Unit> AppIndicatorTray::set_menu(std::string_view id, const app::tray::TrayMenu& menu) {
  Indicator* indicator = find(id);
  if (indicator == nullptr) return fail(rara::format("no tray icon `{}`", id));
  app_indicator_set_menu(indicator->indicator, GTK_MENU(build_menu(*indicator, menu)));
  return ok();
}

std::filesystem::path AppIndicatorTray::icon_file(std::string_view id) const {
  const Indicator* indicator = find(id);
  return indicator != nullptr ? indicator->icon : std::filesystem::path{};
}

GtkMenu* AppIndicatorTray::menu(std::string_view id) const {
  const Indicator* indicator = find(id);
  return indicator != nullptr ? app_indicator_get_menu(indicator->indicator) : nullptr;
}

}  // namespace rara::platform::gtk
