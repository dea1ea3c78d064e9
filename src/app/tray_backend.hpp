#pragma once
// The desktop's tray facility as the shell sees it. The Linux build
// implements it over Ayatana AppIndicator; tests use a fake.
//
// Every call happens on the main thread (the thread that runs the event
// loop); the tray logic posts its updates there.

#include <functional>
#include <string>
#include <string_view>

#include "app/tray_appearance.hpp"
#include "app/tray_icon.hpp"
#include "core/result.hpp"

namespace rara::app {

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;

  // Called on the main thread with the identifier of the chosen menu entry.
  using MenuHandler = std::function<void(std::string_view item_id)>;

  // Creates the tray icon `id`, visible at once. Errors are display texts.
  virtual Result<Unit> create(std::string_view id, const tray::IconImage& icon,
                              std::string_view tooltip, const tray::TrayMenu& menu,
                              MenuHandler on_menu) = 0;

  // Whether a tray icon with this identifier exists.
  virtual bool exists(std::string_view id) = 0;

  virtual Result<Unit> set_icon(std::string_view id, const tray::IconImage& icon) = 0;
  virtual Result<Unit> set_tooltip(std::string_view id, std::string_view tooltip) = 0;
  // Replaces the whole menu; items without mnemonics or accelerators.
  virtual Result<Unit> set_menu(std::string_view id, const tray::TrayMenu& menu) = 0;

  // Removes the files the tray keeps for the desktop (icon images), once
  // the event loop has ended: the program leaves nothing of them behind.
  virtual void remove_files() {}
};

}  // namespace rara::app
