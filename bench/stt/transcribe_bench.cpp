// Decode speed of the Whisper engine on a generated model with the "tiny"
// dimensions: 30 s of audio on 4 threads, through SttEngine::transcribe and
// through whisper.cpp's C API directly with identical parameters. The third
// alternates both on the same audio and prints the ratio: what the wrapper
// costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "stt/engine.hpp"
#include "ratio.hpp"
#include "raw_whisper.hpp"
#include "support/ggml_model_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace rara::stt;

constexpr std::size_t kThreads = 4;
constexpr double kAudioSeconds = 30.0;

std::vector<float> speech_like_audio() {
  std::vector<float> s(static_cast<std::size_t>(kAudioSeconds * 16000));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    s[i] = 0.2f * std::sin(2.0f * 3.14159f * 180.0f * t) *
           (0.5f + 0.5f * std::sin(2.0f * 3.14159f * 3.0f * t));
  }
  return s;
}

struct Setup {
  fs::path path;
  std::vector<float> audio = speech_like_audio();
  std::shared_ptr<SttEngine> engine;
  EngineConfig config{std::nullopt, kThreads};
  std::unique_ptr<rara::bench::RawWhisper> direct;

  Setup() {
    path = fs::temp_directory_path() / ("zuna-bench-tiny-" + std::to_string(getpid()) + ".bin");
    if (!rara::testing::write_ggml_whisper_model(path, rara::testing::WhisperDims::tiny(), 1))
      std::abort();
    auto loaded = SttEngine::load(path.string(), config);
    if (!loaded) std::abort();
    engine = *loaded;
    direct = std::make_unique<rara::bench::RawWhisper>(path, config);
  }
  ~Setup() {
    direct.reset();
    fs::remove(path);
  }

  void decode_with_engine() {
    auto r = engine->transcribe(audio);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->size());
  }
  void decode_directly() { benchmark::DoNotOptimize(direct->decode(audio)); }
};

Setup& setup() {
  static Setup s;
  return s;
}

void report(benchmark::State& state) {
  state.counters["x_real_time"] =
      benchmark::Counter(kAudioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EngineTranscribe30s(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) s.decode_with_engine();
  report(state);
}

void BM_DirectWhisperFull30s(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) s.decode_directly();
  report(state);
}

// The engine / raw whisper_full, both in turn on the same audio so machine
// load hits them alike (goal 1.02).
void BM_EngineOverWhisperFull(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    const double ratio = rara::bench::alternate(
        9, rara::bench::wall_seconds, [&] { s.decode_with_engine(); },
        [&] { s.decode_directly(); });
    rara::bench::report_ratio(state, ratio, 1.02);
  }
}

BENCHMARK(BM_EngineTranscribe30s)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DirectWhisperFull30s)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EngineOverWhisperFull)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
