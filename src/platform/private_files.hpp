#pragma once
// What the program stores is its owner's alone: folders 0700, files 0600.
// These helpers create folders and files that way and narrow what an older
// version of the program left readable to others.
#include <filesystem>
#include <system_error>

#include "core/result.hpp"

namespace rara::platform {

// Creates `dir` and every missing folder above it with mode 0700. Folders
// that already exist keep their modes. Answers the error, empty on success.
std::error_code create_private_dirs(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 when it does not exist yet (a library
// that creates its companions with the mode of this file, as SQLite does,
// then makes them private too). An existing file is left as it is.
// Answers the error, empty on success.
std::error_code create_private_file(const std::filesystem::path& file);

// Takes group and other permissions away from `root` and from every folder
// and file below it. Symbolic links below `root` are neither followed nor
// changed, and nothing above `root` is touched. Goes on past an entry it
// cannot change; the error names the entries that kept their modes.
Result<Unit> narrow_to_owner(const std::filesystem::path& root);

}  // namespace rara::platform
