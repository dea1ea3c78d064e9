/*
 * Answers the web view's policy questions from the arguments alone, keeping no state, so calls may
 * come in any order. Navigation is handed to the page bridge's origin test, and menu entries are
 * matched against a fixed list. The locale and command-line functions cut up raw text with the
 * ASCII helpers here.
 */
#include "platform/gtk/webview_policy.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "core/unicode.hpp"
#include "platform/gtk/page_bridge.hpp"

namespace rara::platform::gtk {
namespace {

// Plain ranges instead of std::isalpha, whose answer depends on the C locale and which is
// undefined for negative char values.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True for empty text as well, so callers check the length themselves.
bool ascii_letters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_ascii_letter);
}

bool ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

bool navigation_allowed(std::string_view uri) { return is_own_origin(uri); }

bool context_menu_action_allowed(int webkit_action, bool debug_build) {
  switch (static_cast<WebKitContextMenuAction>(webkit_action)) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return debug_build;
    // Denies by default: a stock action not listed above, or a custom one, stays hidden until it
    // gets a case.
    default:
      return false;
  }
}

std::vector<std::string> web_languages(const std::optional<std::string>& messages_locale) {
  // language[_territory][.codeset][@modifier]. The language is the leading
  // run of letters, so its first two letters are the ones the tray decides
  // by, and the page, which looks at the same two, agrees with it.
  const std::string locale = messages_locale.value_or("");
  std::string_view name = unicode::trim(locale);
  // With neither mark present both finds give npos, and substr then keeps the whole name.
  name = name.substr(0, std::min(name.find('.'), name.find('@')));
  std::size_t letters = 0;
  while (letters < name.size() && is_ascii_letter(name[letters])) ++letters;
  const std::string language = unicode::to_lower_ascii(name.substr(0, letters));
  // "C.UTF-8" ends here, its language being the single letter "c".
  if (language.size() < 2 || language == "posix") return {"en"};
  const std::string_view rest = name.substr(letters);
  const std::string_view territory = rest.empty() ? rest : rest.substr(1);
  // Two letters or three digits make a region: "es_419" gives es-419, es. Anything else is
  // dropped, so "zh_Hans_CN" gives only zh.
  const bool region = (rest.starts_with('_') || rest.starts_with('-')) &&
                      ((territory.size() == 2 && ascii_letters(territory)) ||
                       (territory.size() == 3 && ascii_digits(territory)));
  if (!region) return {language};
  return {language + "-" + to_upper_ascii(territory), language};
}

bool automation_requested(std::string_view proc_cmdline) {
  // Arguments are NUL-separated; the first is the program itself.
  std::size_t start = proc_cmdline.find('\0');
  // start sits on the NUL before an argument. A closing NUL at the very end yields one empty
  // argument, which matches nothing.
  while (start != std::string_view::npos && start < proc_cmdline.size()) {
    const std::size_t end = proc_cmdline.find('\0', start + 1);
    const std::string_view arg = proc_cmdline.substr(
        start + 1, (end == std::string_view::npos ? proc_cmdline.size() : end) - start - 1);
    // Whole-argument match: "--automation=1" does not count.
    if (arg == "--automation") return true;
    start = end;
  }
  return false;
}

}  // namespace rara::platform::gtk
