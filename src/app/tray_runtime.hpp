#pragma once
// The tray indicator's managed state.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/tray_appearance.hpp"

namespace rara::app {

struct TrayRuntime {
  static constexpr std::string_view kTypeName = "zuna_rara_lib::tray::TrayRuntime";

  struct Shown {
    tray::TrayLanguage language;
    tray::TrayDepiction depiction;
    bool operator==(const Shown&) const = default;
  };

  explicit TrayRuntime(tray::TrayLanguage start_language)
      : shown{start_language, tray::TrayDepiction::Idle}, language(start_language) {}

  // One lock over all three fields. A session-state event decides, replaces
  // the depicted session and queues its redraw while holding it, so two
  // events on different threads cannot both act on the same earlier value,
  // and redraws reach the tray in the order of the decisions.
  std::mutex mutex;
  // The session the tray shows as recording or finishing.
  std::optional<std::string> depicted_session;
  // The language and depiction last handed to the indicator.
  Shown shown;
  // The preferred language (environment at start-up, then the page's choice).
  tray::TrayLanguage language;

  std::optional<std::string> depicted() {
    std::lock_guard lock(mutex);
    return depicted_session;
  }
};

}  // namespace rara::app
