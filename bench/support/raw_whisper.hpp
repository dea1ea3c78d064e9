#pragma once
// whisper.cpp's C API on its own, with the parameters the engine would use:
// the yardstick the recognition benchmarks measure the engine against.
// (Targets that include this link zuna_stt.)

#include <cstdlib>
#include <filesystem>
#include <span>

#include "stt/decode_params.hpp"

namespace rara::bench {

class RawWhisper {
 public:
  RawWhisper(const std::filesystem::path& model, const stt::EngineConfig& config)
      : config_(config) {
    ctx_ = whisper_init_from_file_with_params_no_state(model.c_str(),
                                                       stt::build_context_params(config));
    state_ = ctx_ ? whisper_init_state(ctx_) : nullptr;
    if (!state_) std::abort();
  }
  ~RawWhisper() {
    whisper_free_state(state_);
    whisper_free(ctx_);
  }
  RawWhisper(const RawWhisper&) = delete;
  RawWhisper& operator=(const RawWhisper&) = delete;

  // One whisper_full over the audio; returns the number of segments.
  int decode(std::span<const float> audio) {
    const stt::LanguageChoice language = stt::choose_language(config_.language, std::nullopt);
    const whisper_full_params params =
        stt::build_full_params(stt::real_whisper_api(), config_, language);
    if (whisper_full_with_state(ctx_, state_, params, audio.data(),
                                static_cast<int>(audio.size())) != 0) {
      std::abort();
    }
    return whisper_full_n_segments_from_state(state_);
  }

 private:
  stt::EngineConfig config_;
  whisper_context* ctx_ = nullptr;
  whisper_state* state_ = nullptr;
};

}  // namespace rara::bench
