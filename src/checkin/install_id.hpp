#pragma once
// The installation identifier: one random version-4 UUID per installation,
// kept in the file "install-id" of the application directory.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rara::checkin {

// Name of the identifier file inside the application directory.
inline constexpr std::string_view kInstallIdFile = "install-id";

// Answers the stored identifier (trimmed, ASCII letters lower-cased) when the
// file holds one of the 8-4-4-4-12 hexadecimal shape; otherwise draws a new
// one, writes it (creating the directory) and answers it. Nothing when no
// valid identifier can be read and a new one cannot be stored.
//
// Calls in one process are serialised, so two callers at first start see the
// same identifier; the file is written under a temporary name and renamed,
// so no reader ever sees a half-written identifier.
std::optional<std::string> load_or_create_install_id(const std::filesystem::path& app_dir);

// The stored text as accepted when reading: trimmed and lower-cased, or
// nothing when it is not of the identifier's shape.
std::optional<std::string> normalise_install_id(std::string_view text);

// The canonical lower-case text of 16 random bytes with the version (4) and
// variant (10) bits set.
std::string format_uuid_v4(std::array<std::byte, 16> bytes);

}  // namespace rara::checkin
