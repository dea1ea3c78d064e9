#pragma once
// Which side of the conversation a stream records, and the block of audio a
// stream's capture thread hands to the pipeline.
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace rara::capture {

enum class CaptureSource : std::uint8_t {
  SelfMic = 0,  // the user's microphone
  System = 1,   // what the machine plays, recorded through loopback
};

// "SelfMic" / "System", the form log lines use.
constexpr std::string_view source_text(CaptureSource source) {
  return source == CaptureSource::SelfMic ? "SelfMic" : "System";
}

inline std::ostream& operator<<(std::ostream& os, CaptureSource source) {
  return os << source_text(source);
}

// Mono f32 samples at 48 000 Hz from one source; microphone samples are
// already conditioned.
struct SourceChunk {
  std::vector<float> samples;
  CaptureSource source = CaptureSource::SelfMic;
};

// The rate every source is brought to before alignment and mixing.
inline constexpr std::uint32_t kCaptureRate = 48000;

}  // namespace rara::capture
