// Capture's signal path under load: an hour of microphone and system audio
// through conditioning, mixing, 16 kHz conversion and the real detector on
// one core; the detector's cost per 30 ms frame against a bare ONNX Runtime
// loop with 1 and with 4 intra-op threads; the resampler and microphone
// chain per second of audio.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "capture/dsp_mic.hpp"
#include "capture/ort_env.hpp"
#include "capture/pipeline.hpp"
#include "capture/silero_model.hpp"
#include "capture/sinc_resampler.hpp"
#include "capture/source_state.hpp"
#include "capture/resample_linear.hpp"
#include "capture/speech.hpp"

using namespace rara::capture;

namespace {

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Peak resident memory of the process in MiB.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

// A few sentences at 48 kHz, made once; the hour is built from them.
const std::vector<float>& speech_48k() {
  static const std::vector<float> speech = [] {
    std::vector<float> all;
    for (const char* text : {"Let us go through the numbers for the third quarter before we decide",
                             "I think the release can move to next week if testing goes well",
                             "Could you share your screen so everyone can follow along"}) {
      auto s = testing::speak(text);
      auto sinc = dsp::SincResampler::create(dsp::capture_sinc_settings(s.rate));
      s.samples.resize((s.samples.size() / 512 + 1) * 512, 0.0f);
      for (std::size_t i = 0; i < s.samples.size(); i += 512) {
        auto out = (*sinc)->process(std::span<const float>(s.samples).subspan(i, 512));
        all.insert(all.end(), out->begin(), out->end());
      }
    }
    return all;
  }();
  return speech;
}

// Stereo 48 kHz buffers of one side of a conversation: speech bursts of the
// sentences with pauses; the two sides take turns.
struct Talker {
  std::size_t pos = 0;
  std::size_t phase_offset;
  float gain;
  explicit Talker(std::size_t offset, float g) : phase_offset(offset), gain(g) {}

  void fill(std::vector<float>& stereo, std::size_t frame0) {
    const auto& speech = speech_48k();
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
      // 16 s cycle: this side speaks for 7 s of it.
      const std::size_t t = (frame0 + i + phase_offset) % (48000 * 16);
      float v = 0.0f;
      if (t < 48000 * 7) {
        v = speech[pos] * gain;
        pos = (pos + 1) % speech.size();
      }
      stereo[2 * i] = v;
      stereo[2 * i + 1] = v * 0.9f;
    }
  }
};

void BM_HourOfMeetingOnOneCore(benchmark::State& state) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);

  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  std::size_t segments = 0;
  double audio_s = 0, wall_s = 0, cpu_s = 0;
  for (auto _ : state) {
    auto live = std::make_shared<std::atomic<bool>>(true);
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto [chunk_tx, chunk_rx] = rara::core::channel<SourceChunk>();
    auto [speech_tx, speech_rx] = rara::core::channel<SpeechWindow>();
    auto pipeline =
        CapturePipeline::create(std::make_shared<SharedLiveWindow>(32, 8388608), speech_tx);
    if (!pipeline) {
      state.SkipWithError(pipeline.error().c_str());
      return;
    }
    auto mic = StreamState::create(CaptureSource::SelfMic, live, failed, chunk_tx, 48000, 2);
    auto sys = StreamState::create(CaptureSource::System, live, failed, chunk_tx, 48000, 2);
    Talker near(0, 0.5f), far(48000 * 8, 0.7f);
    std::vector<float> buf(480 * 2);

    const double w0 = wall_seconds(), c0 = process_cpu_seconds();
    for (std::size_t frame = 0; frame < seconds * 48000; frame += 480) {
      near.fill(buf, frame);
      stream::on_input_f32(mic, buf);
      far.fill(buf, frame);
      stream::on_input_f32(sys, buf);
      while (auto chunk = chunk_rx.try_recv()) pipeline->push_chunk(*chunk);
      while (speech_rx.try_recv()) ++segments;
    }
    pipeline->flush();
    while (speech_rx.try_recv()) ++segments;
    wall_s += wall_seconds() - w0;
    cpu_s += process_cpu_seconds() - c0;
    audio_s += static_cast<double>(seconds);
  }
  state.counters["x_realtime"] = audio_s / wall_s;
  state.counters["cpu_per_audio_s_ms"] = cpu_s / audio_s * 1000.0;
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_HourOfMeetingOnOneCore)->Arg(3600)->Iterations(1)->Unit(benchmark::kSecond);

// 30 ms frames of speech at 16 kHz.
std::vector<std::array<float, 480>> frames_16k(std::size_t count) {
  const auto low = dsp::resample_linear(speech_48k(), 48000, 16000);
  std::vector<std::array<float, 480>> frames(count);
  for (std::size_t f = 0; f < count; ++f)
    for (std::size_t i = 0; i < 480; ++i) frames[f][i] = low[(f * 480 + i) % low.size()];
  return frames;
}

// ONNX Runtime alone, the way any caller would run the model (in the
// program's one runtime environment, so its telemetry stays off here too).
struct BareSilero {
  Ort::Session session{nullptr};
  std::array<float, 128> h{}, c{};
  std::array<std::int64_t, 1> sr{16000};

  explicit BareSilero(int threads) {
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.SetIntraOpNumThreads(threads);
    const auto bytes = silero_model_bytes();
    session = Ort::Session(ort_env(), bytes.data(), bytes.size(), options);
  }

  float run(std::array<float, 480>& frame) {
    auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<std::int64_t, 2> fs{1, 480};
    const std::array<std::int64_t, 1> ss{1};
    const std::array<std::int64_t, 3> hs{2, 1, 64};
    std::array<Ort::Value, 4> in{
        Ort::Value::CreateTensor<float>(mem, frame.data(), 480, fs.data(), 2),
        Ort::Value::CreateTensor<std::int64_t>(mem, sr.data(), 1, ss.data(), 1),
        Ort::Value::CreateTensor<float>(mem, h.data(), 128, hs.data(), 3),
        Ort::Value::CreateTensor<float>(mem, c.data(), 128, hs.data(), 3)};
    const char* in_names[] = {"input", "sr", "h", "c"};
    const char* out_names[] = {"output", "hn", "cn"};
    auto out = session.Run(Ort::RunOptions{nullptr}, in_names, in.data(), 4, out_names, 3);
    std::copy_n(out[1].GetTensorData<float>(), 128, h.begin());
    std::copy_n(out[2].GetTensorData<float>(), 128, c.begin());
    return out[0].GetTensorData<float>()[0];
  }
};

struct FrameCost {
  double wall_us, cpu_us;
};

template <class Run>
FrameCost measure(std::vector<std::array<float, 480>>& frames, Run run) {
  const double w0 = wall_seconds(), c0 = process_cpu_seconds();
  for (auto& f : frames) run(f);
  const double n = static_cast<double>(frames.size());
  return {(wall_seconds() - w0) / n * 1e6, (process_cpu_seconds() - c0) / n * 1e6};
}

// The detector (one intra-op thread) against bare loops with 1 and 4 threads
// over the same frames: wall and CPU time per frame, and their ratios.
void BM_DetectorFrameCost(benchmark::State& state) {
  auto frames = frames_16k(3000);
  FrameCost detector{}, bare1{}, bare4{};
  for (auto _ : state) {
    auto d = SpeechDetector::create();
    if (!d) {
      state.SkipWithError(d.error().c_str());
      return;
    }
    detector = measure(frames, [&](std::array<float, 480>& f) { (void)d->process(f); });
    BareSilero one(1), four(4);
    bare1 =
        measure(frames, [&](std::array<float, 480>& f) { benchmark::DoNotOptimize(one.run(f)); });
    bare4 =
        measure(frames, [&](std::array<float, 480>& f) { benchmark::DoNotOptimize(four.run(f)); });
  }
  state.counters["detector_wall_us"] = detector.wall_us;
  state.counters["detector_cpu_us"] = detector.cpu_us;
  state.counters["bare1_wall_us"] = bare1.wall_us;
  state.counters["bare1_cpu_us"] = bare1.cpu_us;
  state.counters["bare4_wall_us"] = bare4.wall_us;
  state.counters["bare4_cpu_us"] = bare4.cpu_us;
  state.counters["detector_vs_bare1_wall"] = detector.wall_us / bare1.wall_us;
  state.counters["bare4_vs_bare1_wall"] = bare4.wall_us / bare1.wall_us;
  state.counters["bare4_vs_bare1_cpu"] = bare4.cpu_us / bare1.cpu_us;
}
BENCHMARK(BM_DetectorFrameCost)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SincResampleOneSecond(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto in = testing::sine(440, rate, (rate / 512 + 1) * 512);
  auto r = dsp::SincResampler::create(dsp::capture_sinc_settings(rate));
  for (auto _ : state)
    for (std::size_t i = 0; i + 512 <= in.size(); i += 512)
      benchmark::DoNotOptimize((*r)->process(std::span<const float>(in).subspan(i, 512)));
}
BENCHMARK(BM_SincResampleOneSecond)
    ->Arg(16000)
    ->Arg(44100)
    ->Arg(96000)
    ->Unit(benchmark::kMillisecond);

void BM_MicChainOneSecond(benchmark::State& state) {
  auto mic = dsp::MicDsp::create();
  const auto in = testing::sine(300, 48000, 480, 0.2);
  for (auto _ : state)
    for (int b = 0; b < 100; ++b) benchmark::DoNotOptimize(mic.process(in));
}
BENCHMARK(BM_MicChainOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
