/*
 * Asks the given lookup for three variables in order of precedence and returns a copy of the first
 * usable value.
 */
#include "core/locale.hpp"

#include "core/unicode.hpp"

namespace rara::locale {

std::optional<std::string> messages_locale(EnvLookup getenv_fn) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv_fn(name);
    if (value == nullptr || *value == '\0' || !unicode::is_valid_utf8(value)) continue;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace rara::locale
