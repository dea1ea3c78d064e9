#pragma once
// The tray over Ayatana AppIndicator. The indicator reads its icon from a
// file, so each icon is written as a PNG into a private folder (0700) below
// the runtime directory, under a fresh name per change: the panel caches by
// name and would keep showing the old picture.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/tray_backend.hpp"

typedef struct _GtkMenu GtkMenu;

namespace rara::platform::gtk {

class AppIndicatorTray final : public app::TrayBackend {
 public:
  // `runtime_dir`: where the private icon folder is made ($XDG_RUNTIME_DIR).
  explicit AppIndicatorTray(std::filesystem::path runtime_dir);
  ~AppIndicatorTray() override;

  Result<Unit> create(std::string_view id, const app::tray::IconImage& icon,
                      std::string_view tooltip, const app::tray::TrayMenu& menu,
                      MenuHandler on_menu) override;
  bool exists(std::string_view id) override;
  Result<Unit> set_icon(std::string_view id, const app::tray::IconImage& icon) override;
  Result<Unit> set_tooltip(std::string_view id, std::string_view tooltip) override;
  Result<Unit> set_menu(std::string_view id, const app::tray::TrayMenu& menu) override;
  void remove_files() override;

  // The icon file currently shown for `id`, and its menu (tests).
  std::filesystem::path icon_file(std::string_view id) const;
  GtkMenu* menu(std::string_view id) const;
  const std::filesystem::path& icon_dir() const { return icon_dir_; }

  struct Indicator;

 private:
  Result<std::filesystem::path> write_icon(const app::tray::IconImage& icon);
  Indicator* find(std::string_view id) const;

  std::filesystem::path runtime_dir_;
  std::filesystem::path icon_dir_;  // made on first use
  unsigned long next_icon_ = 0;
  std::map<std::string, std::unique_ptr<Indicator>, std::less<>> indicators_;
};

}  // namespace rara::platform::gtk
