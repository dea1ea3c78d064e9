/*
 * Turns the engine's config and a call's language into the parameter structs and sample buffer
 * that whisper.cpp takes. The functions keep no state; two of them return values that point into
 * their arguments, so the caller must keep those alive through the decode.
 */
#include "stt/decode_params.hpp"

#include <algorithm>

namespace rara::stt {

std::string Decoding::debug() const {
  // Floats render with at least one decimal, as a Rust-style debug print does;
  // the constant only ever holds whole values.
  auto number = [](float v) {
    // to_string prints six decimals: 0.0 becomes "0.000000", is cut to "0." and gets one zero
    // back.
    std::string s = std::to_string(static_cast<double>(v));
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.push_back('0');
    return s;
  };
  std::string beam = beam_size ? "Some(" + std::to_string(*beam_size) + ")" : "None";
  return "Decoding { beam_size: " + beam + ", temperature: " + number(temperature) +
         ", temperature_inc: " + number(temperature_inc) + " }";
}

LanguageChoice choose_language(const std::optional<std::string>& configured,
                               std::optional<std::string_view> override_language) {
  std::optional<std::string_view> effective = override_language;
  // The configured value counts only when no override is given, so an override of "auto" brings
  // detection back even over a configured "de".
  if (!effective && configured) effective = *configured;
  if (!effective || *effective == "auto") return {std::nullopt, false};
  if (*effective == "auto-translate") return {std::nullopt, true};
  return {std::string(*effective), false};
}

int decode_thread_count(std::size_t configured) {
  if (configured == 0) return 1;
  // The cap is applied before the cast, so a huge configured count cannot overflow int.
  return static_cast<int>(std::min(configured, kMaxDecodeThreads));
}

whisper_context_params build_context_params(const EngineConfig& config) {
  whisper_context_params p = whisper_context_default_params();
  p.use_gpu = config.use_gpu;
  p.flash_attn = config.flash_attn;
  p.gpu_device = config.gpu_device;
  return p;
}

whisper_full_params build_full_params(const WhisperApi& api, const EngineConfig& config,
                                      const LanguageChoice& language) {
  whisper_full_params p = api.full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  p.n_threads = decode_thread_count(config.n_threads);
  p.translate = language.translate;
  // The engine reuses one state for its decodes; this keeps the text of an earlier one from
  // prompting the next.
  p.no_context = true;
  p.no_timestamps = true;
  p.single_segment = false;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  // whisper.cpp splits segments at max_len only when token timestamps are on.
  p.token_timestamps = true;
  p.max_len = 200;
  // A null language makes whisper.cpp detect it.
  p.language = language.code ? language.code->c_str() : nullptr;
  p.suppress_blank = true;
  p.suppress_nst = true;
  p.temperature = kDecoding.temperature;
  p.max_initial_ts = 1.0f;
  p.temperature_inc = kDecoding.temperature_inc;
  p.entropy_thold = 2.4f;
  p.logprob_thold = -1.0f;
  p.no_speech_thold = 0.55f;
  return p;
}

std::span<const float> padded_input(std::span<const float> samples, std::vector<float>& padding) {
  if (samples.size() >= kMinDecodeSamples) return samples;
  // 8000 samples are copied and followed by 9600 zeros; assign discards whatever padding held
  // before.
  padding.assign(samples.begin(), samples.end());
  padding.resize(kMinDecodeSamples, 0.0f);
  return padding;
}

}  // namespace rara::stt
