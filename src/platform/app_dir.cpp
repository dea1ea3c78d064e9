/*
 * Picks the application-data directory by precedence. resolve_app_dir gathers the inputs from the
 * system, and resolve_app_dir_from decides on them alone, so the rules can be exercised with
 * made-up values.
 */
#include "platform/app_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace rara::platform {
namespace {

// Relative values are ignored: they would make the data land wherever the
// process happens to be started.
std::optional<std::filesystem::path> absolute(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system names no limit, so a fixed size steps in.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry yields return value 0 and a null `found`, so both are checked. pw_dir
  // points into `buf` and must be copied before returning.
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

Result<std::filesystem::path> resolve_app_dir_from(const AppDirSources& sources) {
  if (auto data = absolute(sources.xdg_data_home)) return *data / kAppIdentifier;
  auto home = absolute(sources.home);
  if (!home) home = absolute(sources.account_home);
  if (!home) return fail(std::string(kNoAppDirError));
  return *home / ".local" / "share" / kAppIdentifier;
}

Result<std::filesystem::path> resolve_app_dir() {
  AppDirSources sources{env("XDG_DATA_HOME"), env("HOME"), std::nullopt};
  // The account database is consulted only when neither variable is usable; otherwise its answer
  // could not change the result.
  if (!absolute(sources.xdg_data_home) && !absolute(sources.home))
    sources.account_home = account_home();
  return resolve_app_dir_from(sources);
}

}  // namespace rara::platform
