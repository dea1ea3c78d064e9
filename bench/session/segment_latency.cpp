// Latency from the end of a speech window to its rara://transcript-segment
// event, through the real recognition threads, a generated model with the
// "tiny" dimensions on 4 threads, and the session's forwarder, over one raw
// whisper_full on the same window. Beside the ratio: the median and 95th
// percentile latency, and the share of each latency spent outside the
// decode itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ratio.hpp"
#include "raw_whisper.hpp"
#include "recognition_rig.hpp"
#include "stt/engine.hpp"

using namespace rara;
using Clock = std::chrono::steady_clock;

namespace {

// Measures the time spent inside the engine's decode.
class TimedEngine final : public stt::Transcriber {
 public:
  explicit TimedEngine(std::shared_ptr<stt::Transcriber> inner) : inner_(std::move(inner)) {}
  stt::TranscribeResult transcribe(std::span<const float> samples,
                                   std::optional<std::string_view> language) override {
    const auto t0 = Clock::now();
    auto r = inner_->transcribe(samples, language);
    last_ = Clock::now() - t0;
    return r;
  }
  Clock::duration last_{};

 private:
  std::shared_ptr<stt::Transcriber> inner_;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double rank = p * (v.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const auto hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (rank - lo);
}

// Windows of noise, one at a time: each window's speech end -> transcript
// event against one raw whisper_full on the same window, in turn.
void BM_SpeechEndToEventOverWhisperFull(benchmark::State& state) {
  const int windows = 15;
  const int seconds = 3;
  bench::TinyModel model;
  if (!model.written()) {
    state.SkipWithError("model not written");
    return;
  }
  stt::EngineConfig config;
  config.n_threads = 4;
  auto loaded = stt::SttEngine::load(model.path().string(), config);
  if (!loaded) {
    state.SkipWithError(loaded.error().display().c_str());
    return;
  }
  auto engine = std::make_shared<TimedEngine>(*loaded);
  bench::RawWhisper raw(model.path(), config);
  bench::RecognitionRig rig(engine);

  std::vector<double> latency_ms, raw_ms, outside_share;
  for (auto _ : state) {
    for (int i = 0; i < windows; ++i) {
      auto w = bench::noise_window(i, seconds, static_cast<std::uint32_t>(i) + 3);
      const std::vector<float> samples = w.samples;
      const double total =
          std::chrono::duration<double, std::milli>(rig.speech_end_to_event(std::move(w))).count();
      const double decode = std::chrono::duration<double, std::milli>(engine->last_).count();
      latency_ms.push_back(total);
      outside_share.push_back(total > 0 ? (total - decode) / total : 0);

      const auto r0 = Clock::now();
      benchmark::DoNotOptimize(raw.decode(samples));
      raw_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
    }
  }

  state.counters["latency_median_ms"] = percentile(latency_ms, 0.5);
  state.counters["latency_p95_ms"] = percentile(latency_ms, 0.95);
  state.counters["outside_decode_median"] = percentile(outside_share, 0.5);
  bench::report_ratio(state, percentile(latency_ms, 0.5) / percentile(raw_ms, 0.5), 1.05);
}
BENCHMARK(BM_SpeechEndToEventOverWhisperFull)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
