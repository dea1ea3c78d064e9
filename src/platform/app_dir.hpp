#pragma once
// The per-user application-data directory, resolved in one place for every
// subsystem: $XDG_DATA_HOME/com.zuna.rara when XDG_DATA_HOME is an absolute
// path, else <home>/.local/share/com.zuna.rara, where home is $HOME when it
// is an absolute path, else the home directory of the user's account entry.
// The directory is not created here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace rara::platform {

inline constexpr std::string_view kAppIdentifier = "com.zuna.rara";

// The error when no directory can be resolved.
inline constexpr std::string_view kNoAppDirError =
    "could not resolve the application data directory: neither XDG_DATA_HOME nor HOME is an "
    "absolute path, and the user account has no home directory";

// What the resolution looks at; absent values are nullopt.
struct AppDirSources {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::string> account_home;  // from the password database
};

Result<std::filesystem::path> resolve_app_dir_from(const AppDirSources& sources);
// Reads the environment and the account entry of the current user.
Result<std::filesystem::path> resolve_app_dir();

}  // namespace rara::platform
