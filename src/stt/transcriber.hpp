#pragma once
// What the recognition worker (and anyone else decoding speech) needs of an
// engine: one window of 16 kHz mono samples in, raw segments out. The
// Whisper engine implements it; tests put fakes behind it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stt/error.hpp"

namespace rara::stt {

// One raw segment as the decoder returns it; times in 10-ms units from the
// start of the samples passed in.
struct WhisperSegment {
  std::string text;  // valid UTF-8
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  bool operator==(const WhisperSegment&) const = default;
};

using TranscribeResult = std::expected<std::vector<WhisperSegment>, SttError>;

class Transcriber {
 public:
  virtual ~Transcriber() = default;
  // Blocking. Safe to call from any thread; calls on one engine run one at
  // a time.
  virtual TranscribeResult transcribe(std::span<const float> samples,
                                      std::optional<std::string_view> language = std::nullopt) = 0;
};

}  // namespace rara::stt
