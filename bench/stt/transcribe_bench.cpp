// Decode speed of the Whisper engine on a generated model with the "tiny"
// dimensions: 30 s of audio on 4 threads, through SttEngine::transcribe and
// through whisper.cpp's C API directly with identical parameters. The third
// benchmark alternates both on the same audio and reports the ratio, which
// shows what the wrapper costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "stt/decode_params.hpp"
#include "stt/engine.hpp"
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
  whisper_context* direct_ctx = nullptr;
  whisper_state* direct_state = nullptr;
  EngineConfig config{std::nullopt, kThreads};

  Setup() {
    path = fs::temp_directory_path() / ("zuna-bench-tiny-" + std::to_string(getpid()) + ".bin");
    if (!rara::testing::write_ggml_whisper_model(path, rara::testing::WhisperDims::tiny(), 1))
      std::abort();
    auto loaded = SttEngine::load(path.string(), config);
    if (!loaded) std::abort();
    engine = *loaded;
    direct_ctx =
        whisper_init_from_file_with_params_no_state(path.c_str(), build_context_params(config));
    direct_state = direct_ctx ? whisper_init_state(direct_ctx) : nullptr;
    if (!direct_state) std::abort();
  }
  ~Setup() {
    whisper_free_state(direct_state);
    whisper_free(direct_ctx);
    fs::remove(path);
  }

  void decode_with_engine() {
    auto r = engine->transcribe(audio);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->size());
  }
  void decode_directly() {
    const LanguageChoice language = choose_language(config.language, std::nullopt);
    const whisper_full_params params = build_full_params(real_whisper_api(), config, language);
    if (whisper_full_with_state(direct_ctx, direct_state, params, audio.data(),
                                static_cast<int>(audio.size())) != 0) {
      std::abort();
    }
    benchmark::DoNotOptimize(whisper_full_n_segments_from_state(direct_state));
  }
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

// Both paths in turn, so machine load hits them alike.
void BM_WrapperOverDirect(benchmark::State& state) {
  auto& s = setup();
  double wrapper = 0.0;
  double direct = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    s.decode_with_engine();
    const auto t1 = std::chrono::steady_clock::now();
    s.decode_directly();
    const auto t2 = std::chrono::steady_clock::now();
    wrapper += std::chrono::duration<double>(t1 - t0).count();
    direct += std::chrono::duration<double>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["wrapper_s"] = wrapper / n;
  state.counters["direct_s"] = direct / n;
  state.counters["ratio"] = direct > 0.0 ? wrapper / direct : 0.0;
}

BENCHMARK(BM_EngineTranscribe30s)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DirectWhisperFull30s)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WrapperOverDirect)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
