#pragma once
// Installing an accelerator encoder from its zip archive: a bounded,
// containment-checked unpacking into a staging directory, then one rename
// into place. Only builds with the accelerator reach this; it stays library
// code here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/io_error.hpp"
#include "models/model_error.hpp"

namespace rara::models::manager {

inline constexpr std::uint64_t ENCODER_UNPACK_BUDGET_FACTOR = 4;

struct UnpackReport {
  std::vector<std::string> unsafe_entries;  // names as the archive gives them, in order
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Damage in the archive itself (invalid data or a premature end), as
// opposed to a local failure that leaves the archive worth keeping.
bool is_archive_error(const IoError& error);

// The components of an entry name once "", "." and separators ('/' and
// '\') are dropped; nothing when the name is unsafe: absolute, or with a
// ".." component, or a ':' or NUL in any component.
std::optional<std::vector<std::string>> safe_entry_components(std::string_view name);

// Extracts every safe, non-junk file entry of `archive` below `staging`,
// dropping one leading `encoder_dir` folder. Unsafe entries are listed and
// skipped; at most budget + 1 bytes are ever written.
Result<UnpackReport, IoError> unpack_encoder_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& staging,
                                                     std::string_view encoder_dir,
                                                     std::uint64_t budget);

Result<Unit, ModelError> remove_dir_if_present(const std::filesystem::path& dir);
Result<Unit, ModelError> remove_file_if_present(const std::filesystem::path& file);

// Unpacks, checks for "coremldata.bin", and renames the staging directory
// into `installed`; on failure deletes the archive only when it is damaged.
Result<Unit, ModelError> install_encoder(const std::filesystem::path& archive,
                                         const std::filesystem::path& staging,
                                         const std::filesystem::path& installed,
                                         std::string_view encoder_dir,
                                         std::uint64_t encoder_archive_bytes);

}  // namespace rara::models::manager
