#pragma once
// A speech-probability model driven by a script of the meeting's time, so
// the detector's state machine runs without ONNX Runtime.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "capture/vad_model.hpp"

namespace rara::capture::testing {

struct ScriptedVad : VadModel {
  struct Span {
    std::uint64_t from_ms, to_ms;
    float p;
  };
  std::vector<Span> spans;  // later spans win
  float otherwise = 0.1f;
  std::set<std::uint64_t> fail_once;  // frame numbers whose first run fails
  std::uint64_t frames_run = 0;
  std::vector<std::vector<float>> last_frames;  // the most recent frames given

  Result<float> run(std::span<const float> frame) override {
    if (fail_once.erase(frames_run) > 0) return fail(std::string("scripted failure"));
    last_frames.emplace_back(frame.begin(), frame.end());
    if (last_frames.size() > 4) last_frames.erase(last_frames.begin());
    const std::uint64_t ms = frames_run * 30;
    ++frames_run;
    float p = otherwise;
    for (const auto& s : spans)
      if (ms >= s.from_ms && ms < s.to_ms) p = s.p;
    return p;
  }
};

// Sample i of the session carries the value i, so any piece shows exactly
// which samples it holds (exact in f32 up to 2^24, about 17 minutes).
inline std::vector<float> numbered_samples(std::uint64_t from, std::uint64_t count) {
  std::vector<float> s(count);
  for (std::uint64_t i = 0; i < count; ++i) s[i] = static_cast<float>(from + i);
  return s;
}

}  // namespace rara::capture::testing
