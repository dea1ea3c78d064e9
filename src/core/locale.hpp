#pragma once
// The user's language as the environment names it. The tray and the web
// view read it here, so both speak the same language.

#include <optional>
#include <string>

namespace rara::locale {

// `getenv` is injectable for tests.
using EnvLookup = const char* (*)(const char*);

// The locale that decides the language of messages: the value of the first
// of LC_ALL, LC_MESSAGES and LANG that is set, valid UTF-8 and non-empty
// ("de_CH.UTF-8"); nothing when none is.
std::optional<std::string> messages_locale(EnvLookup getenv_fn);

}  // namespace rara::locale
