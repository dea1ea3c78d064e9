#pragma once
// Permission checks for tests of what the program keeps on disk.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace rara::testing {

// The process's file-creation mask set to `mask` while this lives, so the
// modes a test sees are the program's, not the mask the test runner had.
class UserMask {
 public:
  explicit UserMask(mode_t mask) : old_(::umask(mask)) {}
  ~UserMask() { ::umask(old_); }
  UserMask(const UserMask&) = delete;
  UserMask& operator=(const UserMask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of `path` itself (a link's own, not its target's);
// -1 when it cannot be read.
inline int mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// `root` and every folder and file below it that group or others may read,
// write or enter, with their modes in octal ("meetings 0755"); links are
// left out, their modes mean nothing.
inline std::vector<std::string> open_to_others(const std::filesystem::path& root) {
  std::vector<std::string> found;
  auto check = [&](const std::filesystem::path& path) {
    if (std::filesystem::is_symlink(path)) return;
    const int mode = mode_of(path);
    if (mode < 0 || (mode & 077) == 0) return;
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    const auto name = path == root ? std::string(".") : path.lexically_relative(root).string();
    found.push_back(name + " " + octal);
  };
  check(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) check(entry.path());
  return found;
}

// Every entry below `root` that is not a folder (links included), relative
// to it and sorted.
inline std::vector<std::string> files_below(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_symlink() || !entry.is_directory())
      found.push_back(entry.path().lexically_relative(root).string());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace rara::testing
