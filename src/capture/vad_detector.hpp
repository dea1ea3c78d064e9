#pragma once
// Cuts the 16 kHz mix into speech segments: a hysteresis state machine over
// the model's per-frame speech probability, and a cutting layer on top that
// hands out long spans in pieces of at most 7 000 ms while they last.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/vad_model.hpp"
#include "capture/vad_params.hpp"
#include "core/result.hpp"

namespace rara::capture {

// One piece of speech: samples at 16 kHz and whole-millisecond times in
// meeting time.
struct VadSegment {
  std::vector<float> samples;
  double start_ms = 0.0;
  double end_ms = 0.0;
};

class SpeechDetector {
 public:
  // Longest piece of an open span handed out before the span ends.
  static constexpr std::uint64_t kForceCloseMs = 7000;

  // With the embedded Silero model; fails with "failed to create VAD session: {}".
  static Result<SpeechDetector> create(int intra_op_threads = kVadIntraOpThreads);
  explicit SpeechDetector(std::unique_ptr<VadModel> model, VadParams params = {});

  // Buffers the samples and runs every whole frame. Answers the segments
  // completed by them, oldest first. On a model error the call stops; the
  // segments completed before it stay queued for take_segments().
  Result<std::vector<VadSegment>> feed(std::span<const float> samples);
  // End of input: runs the zero-padded remainder, force-ends an open span
  // and answers every segment still to come.
  Result<std::vector<VadSegment>> flush();
  // Appends the samples and runs every whole frame now available; each
  // frame's transitions, clock and force-close take effect as it runs.
  Result<Unit> process(std::span<const float> samples);
  // Removes and answers the completed segments not yet collected.
  std::vector<VadSegment> take_segments();

  // Observations for tests and benchmarks.
  std::size_t retained_samples() const { return session_audio_.size(); }
  std::uint64_t processed_samples() const { return processed_samples_; }
  std::uint64_t cursor_ms() const { return cursor_ms_; }
  bool open() const { return open_; }

 private:
  struct SpeechStart {
    std::uint64_t start_ms;
  };
  struct SpeechEnd {
    std::uint64_t start_ms;
    std::uint64_t end_ms;
    std::vector<float> samples;
  };

  Result<Unit> run_frame();
  void on_probability(float p, std::optional<SpeechStart>& start, std::optional<SpeechEnd>& end);
  void on_start(const SpeechStart& start);
  void on_end(SpeechEnd end);
  void force_close_check();
  std::span<const float> open_span_audio() const;
  std::optional<VadSegment> cut_open_speech(std::uint64_t cut_ms, std::span<const float> audio);
  void trim_front(std::uint64_t absolute_sample);
  void trim_while_idle();
  std::uint64_t ms_of_samples(std::uint64_t samples) const;
  std::uint64_t samples_per_ms() const { return params_.sample_rate / 1000; }

  // Speech state machine.
  std::optional<std::uint64_t> speech_start_ms_;
  std::unique_ptr<VadModel> model_;
  std::vector<float> session_audio_;  // sample i is absolute sample trimmed_samples_ + i
  VadParams params_;
  std::optional<std::chrono::nanoseconds> speech_time_;
  std::uint64_t candidate_start_ms_ = 0;
  bool confirmed_ = false;
  std::uint64_t consumed_samples_ = 0;
  std::uint64_t trimmed_samples_ = 0;
  std::uint64_t silent_samples_ = 0;
  // Cutting layer.
  std::vector<float> pending_;
  std::deque<VadSegment> segments_;
  std::uint64_t open_start_ms_ = 0;
  std::uint64_t cursor_ms_ = 0;
  bool open_ = false;
  std::size_t chunk_ = 480;
  std::uint64_t processed_samples_ = 0;
};

}  // namespace rara::capture
