#pragma once
// Test audio made in memory: espeak-ng speech read through a pipe, sines,
// noise. Nothing is written to disk.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace rara::capture::testing {

struct Speech {
  std::vector<float> samples;
  std::uint32_t rate = 0;
};

// espeak-ng writes a 44-byte WAV header (16-bit mono) whose sizes are
// placeholders when it streams, so the data runs to the end of the pipe.
inline Speech speak(const std::string& text) {
  Speech out;
  const std::string cmd = "espeak-ng --stdout \"" + text + "\" 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  std::vector<unsigned char> bytes;
  unsigned char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  ::pclose(pipe);
  if (bytes.size() < 44) return out;
  out.rate =
      static_cast<std::uint32_t>(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24);
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    const auto v = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
    out.samples.push_back(static_cast<float>(v) / 32768.0f);
  }
  return out;
}

inline std::vector<float> sine(double freq, double rate, std::size_t n, double amplitude = 0.5) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  return s;
}

inline std::vector<float> white_noise(std::size_t n, float amplitude, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> s(n);
  for (float& x : s) x = dist(rng);
  return s;
}

inline double rms(const float* s, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

}  // namespace rara::capture::testing
