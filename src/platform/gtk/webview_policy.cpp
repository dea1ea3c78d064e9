#include "platform/gtk/webview_policy.hpp"

#include <webkit2/webkit2.h>

#include "platform/gtk/page_bridge.hpp"

namespace rara::platform::gtk {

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
    default:
      return false;
  }
}

bool automation_requested(std::string_view proc_cmdline) {
  // Arguments are NUL-separated; the first is the program itself.
  std::size_t start = proc_cmdline.find('\0');
  while (start != std::string_view::npos && start < proc_cmdline.size()) {
    const std::size_t end = proc_cmdline.find('\0', start + 1);
    const std::string_view arg = proc_cmdline.substr(
        start + 1, (end == std::string_view::npos ? proc_cmdline.size() : end) - start - 1);
    if (arg == "--automation") return true;
    start = end;
  }
  return false;
}

}  // namespace rara::platform::gtk
