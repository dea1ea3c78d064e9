#pragma once
// Whether a model's weights file is on disk and whole, judged afresh on
// every call from its length, a partial-download marker and its header.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "models/catalog.hpp"
#include "models/model_error.hpp"

namespace rara::models::manager {

struct WeightsStatus {
  enum class State { Complete, Missing, Partial, Invalid };
  State state = State::Missing;
  std::uint64_t bytes_on_disk = 0;   // Complete, Partial, Invalid
  std::uint64_t expected_bytes = 0;  // Complete, Partial

  bool operator==(const WeightsStatus&) const = default;
};

// size_mb x 1,048,576.
std::uint64_t expected_bytes(const CatalogEntry& row);
// max(90 % of the expected size, 2 MiB): from here on the header decides.
std::uint64_t completeness_threshold(const CatalogEntry& row);

// Sidecar that marks a weights file as still being written: it exists from
// the moment a transfer starts writing until what arrived passed
// validation. A marked file is never taken for a whole one, however long.
std::filesystem::path partial_marker_path(const std::filesystem::path& weights);

// The state of the file at `weights` for catalogue row `row`. Fails only
// with Io, when the file's metadata cannot be read for a reason other than
// its absence.
Result<WeightsStatus, ModelError> judge_weights(const std::filesystem::path& weights,
                                                const CatalogEntry& row);

// The state of model `id` in `models_dir`; UnknownModel for an id outside
// the catalogue.
Result<WeightsStatus, ModelError> weights_status(const std::filesystem::path& models_dir,
                                                 std::string_view id);

// Succeeds when the file starts with a GGUF or ggml/ggmf magic number.
Result<Unit, ModelError> check_model_magic(const std::filesystem::path& path);

}  // namespace rara::models::manager
