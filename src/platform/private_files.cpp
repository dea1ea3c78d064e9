#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace rara::platform {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;

// Narrows one entry by its own status (symbolic links have none to narrow).
bool narrow(const fs::path& path, const fs::file_status& status) {
  if (status.type() == fs::file_type::symlink || status.type() == fs::file_type::not_found)
    return true;
  const fs::perms perms = status.permissions();
  if ((perms & kOthers) == fs::perms::none) return true;
  std::error_code ec;
  fs::permissions(path, perms & ~kOthers, fs::perm_options::replace, ec);
  return !ec;
}

}  // namespace

std::error_code create_private_dirs(const fs::path& dir) {
  // Top down, so each missing folder is made by mkdir with our mode rather
  // than by a library call that uses the default one.
  fs::path at;
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  return ec;
}

std::error_code create_private_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};
  return {errno, std::generic_category()};
}

Result<Unit> narrow_to_owner(const fs::path& root) {
  std::vector<std::string> kept;
  std::error_code ec;
  // The root itself may be a link the user made to move the folder: it is
  // followed, like every other use of the folder follows it.
  const auto root_status = fs::status(root, ec);
  if (ec) return fail("could not read " + root.string() + ": " + ec.message());
  if (!narrow(root, root_status)) kept.push_back(root.string());
  if (root_status.type() == fs::file_type::directory) {
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code status_error;
      const auto status = it->symlink_status(status_error);
      if (status_error || !narrow(it->path(), status)) kept.push_back(it->path().string());
    }
    if (ec) kept.push_back(root.string() + " (" + ec.message() + ")");
  }
  if (kept.empty()) return ok();
  std::string names;
  for (const auto& name : kept) names += (names.empty() ? "" : ", ") + name;
  return fail("could not make these private to their owner: " + names);
}

}  // namespace rara::platform
