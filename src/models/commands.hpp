#pragma once
// Bodies of the commands rara_list_models and rara_download_model; the
// dispatcher reads nothing itself and hands them the arguments as sent.

#include <stop_token>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "models/context.hpp"

namespace rara::models::commands {

// JSON array of ModelListEntry, one per catalogue row in order, or the
// model error's text.
Result<Json, std::string> list_models(const ModelsContext& context, const Json& args);

// Downloads the weights named by "modelId", sending "rara://model-progress"
// meanwhile, then starts a probe run for the model. Answers null, or the
// error text. `stop` ends a transfer early (the partial file is kept).
Result<Json, std::string> download_model(const ModelsContext& context, const Json& args,
                                         std::stop_token stop = {});

}  // namespace rara::models::commands
