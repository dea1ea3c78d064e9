#pragma once
// Whether a model's accelerator (Core ML) encoder applies and is on disk.
// The accelerator is a property of the build; this Linux build has none,
// so every catalogue model answers NotApplicable.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "models/catalog.hpp"
#include "models/model_error.hpp"

namespace rara::models::manager {

inline constexpr bool ACCELERATOR_ENCODER_AVAILABLE = false;

enum class EncoderStatus : std::uint8_t { NotApplicable = 0, Missing = 1, Present = 2 };

// "notApplicable", "missing", "present".
std::string_view encoder_status_wire_name(EncoderStatus status);

struct EncoderSpec {
  std::string_view encoder_dir;
  std::uint64_t encoder_archive_bytes = 0;

  static EncoderSpec of(const EncoderGroup& group) {
    return {group.encoder_dir, group.encoder_archive_bytes};
  }
};

// True when models_dir / encoder_dir / "coremldata.bin" exists, whatever it is.
bool encoder_present(const std::filesystem::path& models_dir, const EncoderSpec& spec);

Result<EncoderStatus, ModelError> encoder_status(const std::filesystem::path& models_dir,
                                                 std::string_view id);

}  // namespace rara::models::manager
