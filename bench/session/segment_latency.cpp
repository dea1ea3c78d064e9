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
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <unistd.h>

#include "core/task.hpp"
#include "ratio.hpp"
#include "raw_whisper.hpp"
#include "session/forwarder.hpp"
#include "stt/engine.hpp"
#include "support/fake_audio_backend.hpp"
#include "support/ggml_model_writer.hpp"

using namespace rara;
using Clock = std::chrono::steady_clock;

namespace {

// Notes when each segment event arrives, by its start time.
class TimingSink final : public core::EventSink {
 public:
  void emit(std::string_view, Json payload) override {
    std::lock_guard lock(mutex_);
    arrived_[payload["startMs"].get<std::uint64_t>()] = Clock::now();
    cv_.notify_all();
  }
  Clock::time_point wait(std::uint64_t start_ms) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return arrived_.count(start_ms) > 0; });
    return arrived_[start_ms];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::uint64_t, Clock::time_point> arrived_;
};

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
  const auto dir =
      std::filesystem::temp_directory_path() / ("zuna-latency-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto model = dir / "ggml-tiny.bin";
  if (!rara::testing::write_ggml_whisper_model(model, rara::testing::WhisperDims::tiny(), 1)) {
    state.SkipWithError("model not written");
    return;
  }
  stt::EngineConfig config;
  config.n_threads = 4;
  auto loaded = stt::SttEngine::load(model.string(), config);
  if (!loaded) {
    state.SkipWithError(loaded.error().display().c_str());
    return;
  }
  auto engine = std::make_shared<TimedEngine>(*loaded);
  bench::RawWhisper raw(model, config);

  TimingSink sink;
  session::SessionSlot slot;
  auto audio = rara::testing::FakeAudioBackend::with_mic_and_speaker();
  auto env = std::make_shared<session::SessionEnv>(session::SessionEnv{
      slot, std::string("no store"), sink, *audio, {}, {}, [] { return std::size_t{4}; }});

  auto [win_tx, win_rx] = core::channel<capture::SpeechWindow>();
  auto [out_tx, out_rx] = core::channel<stt::TranscribedSegment>();
  auto backlog = std::make_shared<stt::SttBacklog>();
  stt::stream::spawn_recognition_threads({std::move(win_rx), backlog},
                                         {backlog, engine, std::move(out_tx)});
  auto forwarder = core::spawn(
      "forwarder",
      [in = session::ForwarderInputs{env, "bench", std::make_shared<std::atomic<bool>>(false),
                                     std::make_shared<session::LiveTranscript>(), std::move(out_rx),
                                     nullptr, std::make_shared<session::ForwarderControl>()}](
          std::stop_token stop) mutable { session::forward_transcript(std::move(in), stop); });

  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<double> latency_ms, raw_ms, outside_share;
  for (auto _ : state) {
    for (int i = 0; i < windows; ++i) {
      capture::SpeechWindow w;
      w.start_ms = static_cast<std::uint64_t>(i) * seconds * 1000;
      w.end_ms = w.start_ms + seconds * 1000;
      w.samples.resize(static_cast<std::size_t>(seconds) * 16000);
      for (auto& s : w.samples) s = noise(rng);
      const std::vector<float> samples = w.samples;
      const auto start = w.start_ms;
      const auto sent = Clock::now();
      win_tx.send(std::move(w));
      const auto arrived = sink.wait(start);
      const double total = std::chrono::duration<double, std::milli>(arrived - sent).count();
      const double decode = std::chrono::duration<double, std::milli>(engine->last_).count();
      latency_ms.push_back(total);
      outside_share.push_back(total > 0 ? (total - decode) / total : 0);

      const auto r0 = Clock::now();
      benchmark::DoNotOptimize(raw.decode(samples));
      raw_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
    }
  }
  win_tx.reset();
  forwarder.join();
  std::filesystem::remove_all(dir);

  state.counters["latency_median_ms"] = percentile(latency_ms, 0.5);
  state.counters["latency_p95_ms"] = percentile(latency_ms, 0.95);
  state.counters["outside_decode_median"] = percentile(outside_share, 0.5);
  bench::report_ratio(state, percentile(latency_ms, 0.5) / percentile(raw_ms, 0.5), 1.05);
}
BENCHMARK(BM_SpeechEndToEventOverWhisperFull)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
