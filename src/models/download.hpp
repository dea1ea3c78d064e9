#pragma once
// The manager side of a model download: catalogue lookup, the per-model
// guard, skip / resume / restart of the weights file, and validation of
// what arrived.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "models/context.hpp"
#include "models/model_error.hpp"
#include "models/progress.hpp"

namespace rara::models::manager {

// Brings the weights of `model_id` into the models directory and answers
// their path. The id is released from the active-download set on every way
// out.
Result<std::filesystem::path, ModelError> download_model(const ModelsContext& context,
                                                         std::string_view model_id,
                                                         const DownloadContext& download);

}  // namespace rara::models::manager
