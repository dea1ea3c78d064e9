#pragma once
// Page messages our JSON reader cannot take as they stand. JSON.stringify
// writes a lone UTF-16 surrogate of a page string as an escape ("\ud800")
// that no UTF-8 reader accepts; the rest of such a message is still
// readable, so its request can be answered instead of left hanging.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace rara::platform::gtk {

// The message text with every escaped lone surrogate replaced by the escape
// of U+FFFD; nothing when it holds none.
std::optional<std::string> without_lone_surrogates(std::string_view text);

// The answer to a request whose message held a lone surrogate, read from
// the repaired message: the argument-error sentence for the first argument
// that held one when the command name is readable, otherwise a sentence
// naming the problem.
std::string lone_surrogate_error(const Json& repaired);

}  // namespace rara::platform::gtk
