#pragma once
// Fetching an accelerator encoder's archive with resume and bounded
// retries, then installing it, all under the encoder directory's own
// active-download key. Only builds with the accelerator reach this.

#include <chrono>
#include <cstdint>

#include "core/result.hpp"
#include "models/context.hpp"
#include "models/encoder_status.hpp"
#include "models/model_error.hpp"
#include "models/progress.hpp"

namespace rara::models::manager {

inline constexpr unsigned ENCODER_FETCH_ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds ENCODER_RETRY_PAUSE{2000};

// Whether a failed transfer is worth another attempt.
bool is_retried(const ModelError& error);

// `base` is the weights' byte count, so the encoder's progress continues
// it. `retry_pause` is the wait between attempts.
Result<Unit, ModelError> fetch_coreml_encoder(
    std::uint64_t base, const ModelsContext& context, const EncoderSpec& spec,
    const DownloadContext& download, std::chrono::milliseconds retry_pause = ENCODER_RETRY_PAUSE);

}  // namespace rara::models::manager
