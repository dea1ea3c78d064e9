/*
 * Takes each device buffer through conversion, down-mixing, resampling to the capture rate and,
 * for the microphone, conditioning, then sends what results. StreamState::create() sets up the
 * parts that copies of the state share; the typed callbacks check the live flag and pass f32
 * samples to on_input(). Samples short of a whole resampler chunk wait in a shared buffer for a
 * later callback, so a callback may send nothing. Stream errors take a separate path that only
 * logs and raises the failed flag.
 */
#include "capture/source_state.hpp"

#include <exception>

#include "capture/convert.hpp"
#include "capture/denormals.hpp"
#include "capture/resample_linear.hpp"
#include "core/log.hpp"

namespace rara::capture {

namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::capture::stream";

}  // namespace

StreamState StreamState::create(CaptureSource source, SharedFlag live, SharedFlag failed,
                                core::Sender<SourceChunk> chunk_tx, std::uint32_t input_rate,
                                std::uint16_t channels) {
  StreamState s;
  s.live = std::move(live);
  s.failed = std::move(failed);
  s.chunk_tx = std::move(chunk_tx);
  // The guarded holders are allocated even if their contents stay empty, because on_input() locks
  // their mutexes without checking the pointers for null.
  s.resampler = std::make_shared<Guarded<std::unique_ptr<dsp::ChunkResampler>>>();
  s.resample_input = std::make_shared<Guarded<std::vector<float>>>();
  s.resample_input->value.reserve(1024);
  s.dsp = std::make_shared<Guarded<std::optional<dsp::MicDsp>>>();
  s.input_rate = input_rate;
  s.channels = channels;
  s.source = source;
  s.needs_resample = input_rate != kCaptureRate;

  if (s.needs_resample) {
    rara::log::info(kLogTarget, "source {} at {} Hz — resampling to {} Hz", source_text(source),
                    input_rate, kCaptureRate);
    auto made = dsp::SincResampler::create(dsp::capture_sinc_settings(input_rate));
    if (made) {
      s.resampler->value = std::move(*made);
    } else {
      rara::log::warn(kLogTarget,
                      "failed to create sinc resampler ({}); linear fallback will be used",
                      made.error());
    }
  }
  if (source == CaptureSource::SelfMic) s.dsp->value.emplace(dsp::MicDsp::create());
  return s;
}

void StreamState::on_input(std::span<const float> interleaved) const {
  // Covers the loudness meter's filters while a muted microphone's silence
  // lasts; the sound library's own work on this thread keeps its mode.
  const FlushDenormals flush_denormals;
  try {
    std::vector<float> result = dsp::downmix(interleaved, channels);

    if (needs_resample) {
      std::vector<float> mono = std::move(result);
      result.clear();
      // Held until the pending samples are used up or put back in order, so two callbacks cannot
      // take the same ones. The resampler's lock nests inside this one; the microphone chain's
      // lock is taken after both are released.
      std::lock_guard input_lock(resample_input->mutex);
      auto& pending = resample_input->value;
      pending.insert(pending.end(), mono.begin(), mono.end());

      // Stays true when there is no sinc resampler, which sends all pending samples to the linear
      // fallback.
      bool use_linear = true;
      std::size_t used = 0;
      {
        std::lock_guard resampler_lock(resampler->mutex);
        if (auto& sinc = resampler->value) {
          use_linear = false;
          const std::size_t chunk = sinc->chunk_size();
          // With 300 samples waiting, 800 new ones and a chunk of 512, two passes take 1024 and
          // leave 76 for the next buffer.
          while (pending.size() - used >= chunk) {
            auto out = sinc->process(std::span<const float>(pending).subspan(used, chunk));
            if (!out) {
              rara::log::warn(kLogTarget, "sinc resampler failed ({}); falling back to linear",
                              out.error());
              // The sinc resampler stays in place, so a later buffer that fills a chunk tries it
              // again.
              use_linear = true;
              break;
            }
            result.insert(result.end(), out->begin(), out->end());
            used += chunk;
          }
        }
      }
      // Erasing once after the loop moves the remainder a single time and leaves the spans handed
      // to process() valid while it runs. A failed chunk is not counted in used, so it is still
      // here for the fallback.
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
      if (use_linear) {
        // What the sinc resampler already made stays; only the samples
        // it did not take (the failed chunk included) go the linear way.
        auto linear = dsp::resample_linear(pending, input_rate, kCaptureRate);
        result.insert(result.end(), linear.begin(), linear.end());
        pending.clear();
      }
    }

    // Conditioning follows resampling, so the chain is fed samples at the capture rate whatever
    // the device delivers.
    if (source == CaptureSource::SelfMic) {
      std::lock_guard dsp_lock(dsp->mutex);
      if (dsp->value) result = dsp->value->process(result);
    }

    if (result.empty()) return;
    // A closed channel loses the chunk but neither stops the stream nor raises the failed flag.
    if (!chunk_tx.send(SourceChunk{std::move(result), source}))
      rara::log::debug(kLogTarget, "pipeline receiver closed; dropping source chunk");
  } catch (const std::exception& e) {
    // Nothing may unwind into the device layer's thread; the buffer is lost.
    rara::log::error(kLogTarget, "dropping a buffer of {}: {}", source_text(source), e.what());
  }
}

namespace stream {

namespace {

template <class T>
void convert_and_process(const StreamState& state, std::span<const T> samples) {
  // A missing or clear flag discards the buffer before conversion; samples already pending stay in
  // the state.
  if (!state.live || !state.live->load(std::memory_order_relaxed)) return;
  if constexpr (std::is_same_v<T, float>) {
    state.on_input(samples);
  } else {
    // The converted temporary lives until on_input() returns, so the span over it stays valid
    // throughout.
    state.on_input(dsp::convert_to_f32(samples));
  }
}

}  // namespace

void on_input_i8(const StreamState& state, std::span<const std::int8_t> samples) {
  convert_and_process(state, samples);
}
void on_input_i16(const StreamState& state, std::span<const std::int16_t> samples) {
  convert_and_process(state, samples);
}
void on_input_i32(const StreamState& state, std::span<const std::int32_t> samples) {
  convert_and_process(state, samples);
}
void on_input_f32(const StreamState& state, std::span<const float> samples) {
  convert_and_process(state, samples);
}

void on_stream_error(const StreamState& state, std::string_view error) {
  rara::log::error(kLogTarget, "audio stream error on {}: {}", source_text(state.source), error);
  // Nothing in this code clears the flag again, so one error stays visible to every holder of it.
  if (state.failed) state.failed->store(true, std::memory_order_relaxed);
}

}  // namespace stream
}  // namespace rara::capture
