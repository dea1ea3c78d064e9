#pragma once
// Small text files of the application directory (identifier, update report).

#include <filesystem>
#include <optional>
#include <string>

namespace rara::checkin {

// The whole regular file as text; nothing when it is missing, not a regular
// file, unreadable or not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace rara::checkin
