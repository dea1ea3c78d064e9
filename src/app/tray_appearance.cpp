/*
 * Works out what the tray says: the language from a tag or the environment, then the tooltip and
 * menu for a language and depiction. The functions keep no state and touch no tray, so the caller
 * passes both values each time and applies the result itself.
 */
#include "app/tray_appearance.hpp"

#include <cstdlib>

#include "core/locale.hpp"
#include "core/unicode.hpp"

namespace rara::app::tray {

std::string_view language_name(TrayLanguage language) {
  return language == TrayLanguage::De ? "De" : "En";
}

std::string_view depiction_name(TrayDepiction depiction) {
  switch (depiction) {
    case TrayDepiction::Idle:
      return "Idle";
    case TrayDepiction::Finishing:
      return "Finishing";
    case TrayDepiction::Recording:
      return "Recording";
  }
  // A value outside the enum is named Recording, matching the fallback in texts().
  return "Recording";
}

std::optional<TrayLanguage> language_from_tag(std::string_view tag) {
  std::string_view trimmed = unicode::trim(tag);
  // Two characters decide and the rest is ignored: " de_AT.UTF-8" gives De, "EN" gives En, while
  // "d" and "fr" give nothing.
  if (trimmed.size() < 2) return std::nullopt;
  std::string prefix = unicode::to_lower_ascii(trimmed.substr(0, 2));
  if (prefix == "de") return TrayLanguage::De;
  if (prefix == "en") return TrayLanguage::En;
  return std::nullopt;
}

TrayLanguage language_from_environment(EnvLookup getenv_fn) {
  const auto locale = locale::messages_locale(getenv_fn);
  // An unset locale and an unsupported one such as "fr_FR" both end up as English.
  return locale && language_from_tag(*locale) == TrayLanguage::De ? TrayLanguage::De
                                                                  : TrayLanguage::En;
}

namespace {

struct Texts {
  std::string_view tooltip;
  std::string_view status;
};

// [language][depiction]
constexpr Texts kTexts[2][3] = {
    {
        {"zuna Meetings \u2014 not recording", "Not recording"},
        {"zuna Meetings \u2014 not recording, finishing the transcript",
         "Not recording \u2014 still transcribing this meeting"},
        {"zuna Meetings \u2014 RECORDING", "RECORDING \u2014 audio is being captured"},
    },
    {
        {"zuna Meetings \u2014 keine Aufnahme", "Keine Aufnahme"},
        {"zuna Meetings \u2014 keine Aufnahme, Transkript wird fertiggestellt",
         "Keine Aufnahme \u2014 Transkript wird noch fertiggestellt"},
        {"zuna Meetings \u2014 AUFNAHME", "AUFNAHME \u2014 Audio wird aufgenommen"},
    },
};

const Texts& texts(TrayLanguage language, TrayDepiction depiction) {
  auto l = language == TrayLanguage::De ? 1 : 0;
  auto d = static_cast<unsigned>(depiction);
  // Columns follow the numeric values of TrayDepiction, so the enum and the table must keep the
  // same order. A value of 3 or more takes column 2, so an unknown state shows as recording rather
  // than as idle.
  return kTexts[l][d < 3 ? d : 2];
}

}  // namespace

std::string_view tooltip(TrayLanguage language, TrayDepiction depiction) {
  return texts(language, depiction).tooltip;
}

std::string_view status_line(TrayLanguage language, TrayDepiction depiction) {
  return texts(language, depiction).status;
}

std::string_view show_item_text(TrayLanguage language) {
  return language == TrayLanguage::De ? "zuna Meetings anzeigen" : "Show zuna Meetings";
}

std::string_view object_item_text(TrayLanguage language) {
  return language == TrayLanguage::De ? "Einspruch \u2014 Sitzung beenden und Transkript verwerfen"
                                      : "Object \u2014 end the session and discard the transcript";
}

TrayMenu build_menu(TrayDepiction depiction, TrayLanguage language) {
  TrayMenu menu;
  // Disabled, as it only displays the state.
  menu.items.push_back(
      {false, std::string(kStatusItemId), std::string(status_line(language, depiction)), false});
  menu.items.push_back({true, {}, {}, false});
  menu.items.push_back(
      {false, std::string(kShowItemId), std::string(show_item_text(language)), true});
  // Enabled while Finishing too, since a session whose capture has ended still has a transcript to
  // discard.
  menu.items.push_back({false, std::string(kObjectItemId), std::string(object_item_text(language)),
                        depiction != TrayDepiction::Idle});
  return menu;
}

}  // namespace rara::app::tray
