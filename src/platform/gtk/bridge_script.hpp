#pragma once
// The script the shell places into every document of our origin before the
// page's own code runs: the frozen global through which the page calls
// commands, listens to events, intercepts close requests and destroys its
// window. Every message it posts carries `key`, which page code never sees.

#include <string>
#include <string_view>

namespace rara::platform::gtk {

std::string bridge_script(std::string_view window_label, std::string_view key);

}  // namespace rara::platform::gtk
