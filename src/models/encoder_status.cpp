/*
 * Answers whether an encoder applies to a catalogue model and is on disk, using one marker file as
 * the evidence of an install.
 */
#include "models/encoder_status.hpp"

#include <sys/stat.h>

namespace rara::models::manager {

std::string_view encoder_status_wire_name(EncoderStatus status) {
  switch (status) {
    case EncoderStatus::NotApplicable:
      return "notApplicable";
    case EncoderStatus::Missing:
      return "missing";
    case EncoderStatus::Present:
      return "present";
  }
  return "notApplicable";
}

bool encoder_present(const std::filesystem::path& models_dir, const EncoderSpec& spec) {
  struct stat st {};
  auto marker = models_dir / std::string(spec.encoder_dir) / "coremldata.bin";
  // A failed stat of whatever cause reads as absent, and a dangling symlink does too because stat
  // follows links.
  return ::stat(marker.c_str(), &st) == 0;
}

Result<EncoderStatus, ModelError> encoder_status(const std::filesystem::path& models_dir,
                                                 std::string_view id) {
  // The lookup comes before the build check, so an unknown id is an error even where no
  // accelerator exists.
  const CatalogEntry* row = find_catalog_model(id);
  if (!row) return fail(ModelError::unknown_model(std::string(id)));
  if constexpr (!ACCELERATOR_ENCODER_AVAILABLE) {
    return EncoderStatus::NotApplicable;
  } else {
    if (!row->encoder) return EncoderStatus::NotApplicable;
    return encoder_present(models_dir, EncoderSpec::of(*row->encoder)) ? EncoderStatus::Present
                                                                       : EncoderStatus::Missing;
  }
}

}  // namespace rara::models::manager
