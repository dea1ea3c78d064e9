#pragma once
// What the tray indicator can look like: the language and the depiction that
// select an appearance, its texts and its menu.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/locale.hpp"

namespace rara::app::tray {

enum class TrayLanguage : std::uint8_t { En = 0, De = 1 };

enum class TrayDepiction : std::uint8_t { Idle = 0, Finishing = 1, Recording = 2 };

// "En" / "De", as the language appears in log lines.
std::string_view language_name(TrayLanguage language);
// "Idle" / "Finishing" / "Recording".
std::string_view depiction_name(TrayDepiction depiction);

// Reads a language tag: White_Space trimmed, ASCII letters lower-cased, then
// only the first two bytes decide ("de..." -> De, "en..." -> En). Empty,
// one-byte and other tags are unsupported (nothing).
std::optional<TrayLanguage> language_from_tag(std::string_view tag);

// The tray's start-up language: the environment's messages locale
// (locale::messages_locale) decides; De when its tag is German, otherwise
// En. No deciding variable gives En.
using EnvLookup = locale::EnvLookup;
TrayLanguage language_from_environment(EnvLookup getenv_fn);

std::string_view tooltip(TrayLanguage language, TrayDepiction depiction);
std::string_view status_line(TrayLanguage language, TrayDepiction depiction);
std::string_view show_item_text(TrayLanguage language);
std::string_view object_item_text(TrayLanguage language);

inline constexpr std::string_view kIndicatorId = "rara-recording-indicator";
inline constexpr std::string_view kStatusItemId = "rara_tray_status";
inline constexpr std::string_view kShowItemId = "rara_tray_show";
inline constexpr std::string_view kObjectItemId = "rara_tray_object";

// One entry of the tray menu: a text item or the separator.
struct MenuItem {
  bool separator = false;
  std::string id;
  std::string text;
  bool enabled = false;

  bool operator==(const MenuItem&) const = default;
};

struct TrayMenu {
  std::vector<MenuItem> items;
  bool operator==(const TrayMenu&) const = default;
};

// Status (disabled), separator, show, object (enabled unless Idle).
TrayMenu build_menu(TrayDepiction depiction, TrayLanguage language);

}  // namespace rara::app::tray
