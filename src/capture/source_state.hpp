#pragma once
// Per-stream processing on the capture thread: convert a device buffer to
// f32, fold it to mono, bring it to 48 kHz, condition the microphone and
// send the result to the pipeline as a SourceChunk.
//
// The device layer calls on_input_* from the stream's data callback and
// on_stream_error from its error callback; each callback holds its own copy
// of the StreamState. Copies share the flags, the channel sender, the
// resampler, the pending samples and the microphone chain.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "capture/dsp_mic.hpp"
#include "capture/sinc_resampler.hpp"
#include "capture/source.hpp"
#include "core/channel.hpp"

namespace rara::capture {

// The capture session's live and failed flags.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

template <class T>
struct Guarded {
  std::mutex mutex;
  T value;
};

struct StreamState {
  SharedFlag live;
  SharedFlag failed;
  core::Sender<SourceChunk> chunk_tx;
  // Empty at 48 kHz or when the sinc resampler could not be made.
  std::shared_ptr<Guarded<std::unique_ptr<dsp::ChunkResampler>>> resampler;
  // Mono samples waiting for a whole resampler chunk.
  std::shared_ptr<Guarded<std::vector<float>>> resample_input;
  // The microphone chain; empty for the system audio.
  std::shared_ptr<Guarded<std::optional<dsp::MicDsp>>> dsp;
  std::uint32_t input_rate = kCaptureRate;
  std::uint16_t channels = 1;
  CaptureSource source = CaptureSource::SelfMic;
  bool needs_resample = false;

  // Never fails: a resampler that cannot be made leaves the linear
  // fallback, a loudness meter that cannot be made leaves the high-pass.
  static StreamState create(CaptureSource source, SharedFlag live, SharedFlag failed,
                            core::Sender<SourceChunk> chunk_tx, std::uint32_t input_rate,
                            std::uint16_t channels);

  // One buffer of interleaved f32 samples: down-mix, resample, condition,
  // send. Never throws into the device layer.
  void on_input(std::span<const float> interleaved) const;
};

namespace stream {

// Data callbacks by sample format: nothing happens while `live` is clear.
void on_input_i8(const StreamState& state, std::span<const std::int8_t> samples);
void on_input_i16(const StreamState& state, std::span<const std::int16_t> samples);
void on_input_i32(const StreamState& state, std::span<const std::int32_t> samples);
void on_input_f32(const StreamState& state, std::span<const float> samples);

// Error callback: logs "audio stream error on {}: {}" and raises `failed`;
// the stream itself is left alone.
void on_stream_error(const StreamState& state, std::string_view error);

}  // namespace stream
}  // namespace rara::capture
