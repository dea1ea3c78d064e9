#pragma once
// The fixed greedy decoding of every window, built in one place from the
// engine's config and an optional language override.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stt/engine_config.hpp"
#include "stt/whisper_api.hpp"

namespace rara::stt {

// The decoding settings named in the ready log.
struct Decoding {
  std::optional<int> beam_size;  // absent: greedy
  float temperature = 0.0f;
  float temperature_inc = 0.0f;  // no temperature fallback
  // "Decoding { beam_size: None, temperature: 0.0, temperature_inc: 0.0 }"
  std::string debug() const;
};
inline constexpr Decoding kDecoding{};

// Inputs shorter than this (1.1 s at 16 kHz) are padded with zeros to it.
inline constexpr std::size_t kMinDecodeSamples = 17600;
inline constexpr std::size_t kSampleRate = 16000;
inline constexpr std::size_t kMaxDecodeThreads = 8;

// The language a decode runs with: a code, or auto-detection (code absent),
// possibly translating into English.
struct LanguageChoice {
  std::optional<std::string> code;
  bool translate = false;
  bool operator==(const LanguageChoice&) const = default;
};

// The override when given, else the configured language. Absent or exactly
// "auto" detects; exactly "auto-translate" detects and translates; anything
// else (compared byte for byte: "Auto" too) is a code.
LanguageChoice choose_language(const std::optional<std::string>& configured,
                               std::optional<std::string_view> override_language);

// 1 when the configured count is 0, else at most 8.
int decode_thread_count(std::size_t configured);

// The context parameters of a load: device and flags from the config,
// everything else at whisper.cpp's defaults (no DTW timestamps).
whisper_context_params build_context_params(const EngineConfig& config);

// The full parameters of one decode. The language pointer points into
// `language.code`, which must outlive the returned value.
whisper_full_params build_full_params(const WhisperApi& api, const EngineConfig& config,
                                      const LanguageChoice& language);

// The samples to hand to the decoder: `samples` itself when long enough,
// else a copy in `padding` extended with zeros to kMinDecodeSamples.
std::span<const float> padded_input(std::span<const float> samples, std::vector<float>& padding);

}  // namespace rara::stt
