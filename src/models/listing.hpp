#pragma once
// The model list shown to the user, and the sweep of packaging junk that
// runs over the accelerator-encoder directories before every listing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "models/encoder_status.hpp"
#include "models/io_error.hpp"
#include "models/model_error.hpp"
#include "models/weights_status.hpp"

namespace rara::models::manager {

struct ModelInfo {
  WeightsStatus weights;
  std::string id;
  std::string file;
  std::filesystem::path path;
  std::string accuracy;
  std::string speed;
  std::string description;
  std::optional<std::uint32_t> encoder_size_mb;
  std::uint32_t size_mb = 0;
  std::uint32_t total_download_mb = 0;
  std::uint32_t remaining_download_mb = 0;
  EncoderStatus encoder = EncoderStatus::NotApplicable;
};

enum class ModelStatus : std::uint8_t { NotDownloaded = 0, Partial = 1, Downloaded = 2 };
std::string_view model_status_wire_name(ModelStatus status);
ModelStatus model_status_of(const WeightsStatus& weights);

// One element of the list reply.
struct ModelListEntry {
  std::string id;
  std::string display_name;
  std::uint32_t size_mb = 0;
  std::optional<std::uint32_t> encoder_size_mb;
  std::uint32_t total_download_mb = 0;
  std::uint32_t remaining_download_mb = 0;
  ModelStatus status = ModelStatus::NotDownloaded;
  EncoderStatus core_ml_encoder = EncoderStatus::NotApplicable;

  static ModelListEntry from(const ModelInfo& info);
  Json to_json() const;
};

// Encoder directories to repair: models_dir joined with each distinct
// encoder directory name, in catalogue order.
std::vector<std::filesystem::path> distinct_encoder_dirs(const std::filesystem::path& models_dir);

// Sweeps each directory that holds a regular "coremldata.bin"; answers the
// removed paths in removal order. Never fails: a directory whose sweep
// fails is logged and left.
std::vector<std::filesystem::path> repair_encoders(const std::vector<std::filesystem::path>& dirs);

// Removes "__MACOSX", ".DS_Store" and "._*" entries below `dir`, recursing
// into real directories (never through links), appending each removed path.
Result<Unit, IoError> sweep_packaging_junk(const std::filesystem::path& dir,
                                           std::vector<std::filesystem::path>& removed);

// Repair, then one record per catalogue row in order.
Result<std::vector<ModelInfo>, ModelError> list_models(const std::filesystem::path& models_dir);

}  // namespace rara::models::manager
