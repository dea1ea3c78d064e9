// Capture's signal path under load. Headline ratios: the whole chain
// (conditioning, mixing, 16 kHz conversion, detector) over the sum of its
// bare library floors and over the bare detector alone, the same while the
// microphone is muted, and the microphone chain's cost late in an
// eight-hour stream over its cost at the start.
// Beside them: an hour of meeting on one core; the detector's cost per 30 ms
// frame against a bare ONNX Runtime loop with 1 and with 4 intra-op threads;
// the resampler and microphone chain per second of audio.
#include <benchmark/benchmark.h>
#include <ebur128.h>
#include <onnxruntime_cxx_api.h>
#include <samplerate.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/convert.hpp"
#include "capture/dsp_mic.hpp"
#include "capture/ort_env.hpp"
#include "capture/mixer.hpp"
#include "capture/pipeline.hpp"
#include "capture/silero_model.hpp"
#include "capture/sinc_resampler.hpp"
#include "capture/source_state.hpp"
#include "capture/resample_linear.hpp"
#include "capture/speech.hpp"
#include "ratio.hpp"

using namespace rara::capture;

namespace {

using rara::bench::process_cpu_seconds;
using rara::bench::wall_seconds;

// Keeps the calling thread on the core it runs on now, so that a figure
// never mixes two cores' speeds or caches.
void pin_to_this_core() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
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

// The whole capture chain as a session assembles it (both streams from
// devices running at `rate`, the mixing pipeline and its detector), fed buffer
// by buffer on this thread.
class CaptureChain {
 public:
  explicit CaptureChain(std::uint32_t rate = 48000) {
    auto [chunk_tx, chunk_rx] = rara::core::channel<SourceChunk>();
    auto [speech_tx, speech_rx] = rara::core::channel<SpeechWindow>();
    chunk_rx_.emplace(std::move(chunk_rx));
    speech_rx_.emplace(std::move(speech_rx));
    auto made = CapturePipeline::create(std::make_shared<SharedLiveWindow>(32, 8388608), speech_tx);
    if (!made) throw std::runtime_error(made.error());
    pipeline_.emplace(std::move(*made));
    auto live = std::make_shared<std::atomic<bool>>(true);
    auto failed = std::make_shared<std::atomic<bool>>(false);
    mic_.emplace(StreamState::create(CaptureSource::SelfMic, live, failed, chunk_tx, rate, 2));
    sys_.emplace(StreamState::create(CaptureSource::System, live, failed, chunk_tx, rate, 2));
  }

  // One stereo buffer of each side; answers the speech windows it completed.
  std::size_t feed(std::span<const float> near, std::span<const float> far) {
    stream::on_input_f32(*mic_, near);
    stream::on_input_f32(*sys_, far);
    while (auto chunk = chunk_rx_->try_recv()) pipeline_->push_chunk(*chunk);
    return drain();
  }

  std::size_t flush() {
    pipeline_->flush();
    return drain();
  }

 private:
  std::size_t drain() {
    std::size_t n = 0;
    while (speech_rx_->try_recv()) ++n;
    return n;
  }

  std::optional<rara::core::Receiver<SourceChunk>> chunk_rx_;
  std::optional<rara::core::Receiver<SpeechWindow>> speech_rx_;
  std::optional<CapturePipeline> pipeline_;
  std::optional<StreamState> mic_, sys_;
};

void BM_HourOfMeetingOnOneCore(benchmark::State& state) {
  pin_to_this_core();

  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  std::size_t segments = 0;
  double audio_s = 0, wall_s = 0, cpu_s = 0;
  for (auto _ : state) {
    std::optional<CaptureChain> chain;
    try {
      chain.emplace();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    Talker near(0, 0.5f), far(48000 * 8, 0.7f);
    std::vector<float> a(480 * 2), b(480 * 2);

    const double w0 = wall_seconds(), c0 = process_cpu_seconds();
    for (std::size_t frame = 0; frame < seconds * 48000; frame += 480) {
      near.fill(a, frame);
      far.fill(b, frame);
      segments += chain->feed(a, b);
    }
    segments += chain->flush();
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

// ------------------------------------------------- the chain over its floors

constexpr std::size_t kBuffer = 480;  // 10 ms stereo buffers at 48 kHz, as a sound server sends

// A stretch of the two-talker conversation, made before any clock runs.
struct Conversation {
  std::uint32_t rate = 48000;                 // the devices' rate
  std::vector<std::vector<float>> near, far;  // interleaved stereo 10 ms buffers at `rate`
  std::vector<std::vector<float>> device;     // each side downmixed at `rate` (not 48 kHz only)
  std::vector<float> mic;  // the microphone downmixed at 48 kHz, as conditioning gets it
  std::vector<std::vector<float>> mixes;       // 600 ms mixed windows at 48 kHz
  std::vector<std::array<float, 480>> frames;  // the detector's 30 ms frames at 16 kHz
};

// One talker's stereo stream at `rate`, made from the 48 kHz one with
// libsamplerate's best converter (outside any clock).
std::vector<float> at_rate(const std::vector<float>& stereo48, std::uint32_t rate) {
  const double ratio = static_cast<double>(rate) / 48000.0;
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(stereo48.size()) * ratio) +
                         64);
  SRC_DATA data{};
  data.data_in = stereo48.data();
  data.input_frames = static_cast<long>(stereo48.size() / 2);
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size() / 2);
  data.src_ratio = ratio;
  if (src_simple(&data, SRC_SINC_BEST_QUALITY, 2) != 0) throw std::runtime_error("src_simple");
  out.resize(static_cast<std::size_t>(data.output_frames_gen) * 2);
  return out;
}

// `muted_after_s`: the microphone speaks for that long and then delivers
// exact zeros (muted), while the system side is silent throughout.
Conversation conversation(std::size_t seconds, std::uint32_t rate = 48000,
                          std::optional<std::size_t> muted_after_s = std::nullopt) {
  Conversation c;
  c.rate = rate;
  Talker near(0, 0.5f), far(48000 * 8, 0.7f);
  std::vector<float> sys, near48(seconds * 48000 * 2), far48(seconds * 48000 * 2);
  near.fill(near48, 0);
  far.fill(far48, 0);
  if (muted_after_s) {
    const std::size_t muted_from = std::min(*muted_after_s, seconds) * 48000 * 2;
    std::fill(near48.begin() + static_cast<std::ptrdiff_t>(muted_from), near48.end(), 0.0f);
    std::fill(far48.begin(), far48.end(), 0.0f);
  }
  c.mic = dsp::downmix(near48, 2);
  sys = dsp::downmix(far48, 2);
  const std::vector<float> near_dev = rate == 48000 ? near48 : at_rate(near48, rate);
  const std::vector<float> far_dev = rate == 48000 ? far48 : at_rate(far48, rate);
  const std::size_t buffer = rate / 100 * 2;
  for (std::size_t i = 0; i + buffer <= std::min(near_dev.size(), far_dev.size()); i += buffer) {
    c.near.emplace_back(near_dev.begin() + static_cast<std::ptrdiff_t>(i),
                        near_dev.begin() + static_cast<std::ptrdiff_t>(i + buffer));
    c.far.emplace_back(far_dev.begin() + static_cast<std::ptrdiff_t>(i),
                       far_dev.begin() + static_cast<std::ptrdiff_t>(i + buffer));
  }
  c.device = {dsp::downmix(near_dev, 2), dsp::downmix(far_dev, 2)};
  const std::size_t window = CapturePipeline::kWindow;
  for (std::size_t i = 0; i + window <= c.mic.size(); i += window) {
    c.mixes.push_back(mixer::mix(std::span<const float>(c.mic).subspan(i, window),
                                 std::span<const float>(sys).subspan(i, window)));
    const auto low = dsp::resample_linear(c.mixes.back(), 48000, 16000);
    for (std::size_t f = 0; f + 480 <= low.size(); f += 480)
      std::copy_n(low.begin() + static_cast<std::ptrdiff_t>(f), 480,
                  c.frames.emplace_back().begin());
  }
  return c;
}

// CPU seconds of the whole chain over the conversation: both streams'
// callbacks, the mixing pipeline and the detector. What comes before
// `timed_from_s` is fed but not timed.
double chain_cpu(const Conversation& c, std::size_t timed_from_s = 0) {
  CaptureChain chain(c.rate);
  const std::size_t from = std::min(timed_from_s * 100, c.near.size());
  for (std::size_t i = 0; i < from; ++i) chain.feed(c.near[i], c.far[i]);
  const double c0 = rara::bench::process_cpu_seconds();
  for (std::size_t i = from; i < c.near.size(); ++i) chain.feed(c.near[i], c.far[i]);
  return rara::bench::process_cpu_seconds() - c0;
}

// The floors: what the libraries alone cost on the same audio, each called
// the plain way on input made ready beforehand. They deliberately leave out
// what the chain adds between the libraries: downmixing, the conditioning
// filters and gain, the hand-over of chunks to the pipeline, mixing, the
// speech segmentation and its windows.
struct Floors {
  double detector, meter, resampler, device_resampler;
  double sum() const { return detector + meter + resampler + device_resampler; }
};

// A device that is not at 48 kHz: each side's downmixed stream converted to
// 48 kHz by libsamplerate, fed its 10 ms buffers as they come. The converter
// is the cheapest one that keeps the band ours keeps: our 256-tap windowed
// sinc (cut-off at 0.95 of the input band) matches libsamplerate's best to
// -90 dB up to 18 kHz of 44.1 kHz, past the 80 % that SRC_SINC_FASTEST keeps
// flat; SRC_SINC_MEDIUM_QUALITY keeps 90 % at 97 dB. (The best converter's
// 97 % needs a far longer filter: work the chain does not do.) It costs more
// than our resampler, so the 44.1 kHz ratio also reads over_floors_but_resampler.
double device_resampler_cpu(const Conversation& c) {
  if (c.rate == 48000) return 0.0;
  const std::size_t buffer = c.rate / 100;
  std::vector<float> out(buffer * 2 + 64);
  double spent = 0.0;
  for (const auto& side : c.device) {
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (src == nullptr) throw std::runtime_error(src_strerror(error));
    SRC_DATA data{};
    data.src_ratio = 48000.0 / c.rate;
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    const double t = rara::bench::process_cpu_seconds();
    for (std::size_t i = 0; i + buffer <= side.size(); i += buffer) {
      data.data_in = side.data() + i;
      data.input_frames = static_cast<long>(buffer);
      src_process(src, &data);
      benchmark::DoNotOptimize(out.data());
    }
    spent += rara::bench::process_cpu_seconds() - t;
    src_delete(src);
  }
  return spent;
}

// The floors over the same audio as chain_cpu: what comes before
// `timed_from_s` (a whole number of 600 ms windows) runs untimed, so that
// the detector and the meter are in the state the audio left them in.
Floors floors_cpu(Conversation& c, BareSilero& detector, std::size_t timed_from_s = 0) {
  Floors f{};
  const std::size_t first_frame = std::min(timed_from_s * 1000 / 30, c.frames.size());
  for (std::size_t i = 0; i < first_frame; ++i) benchmark::DoNotOptimize(detector.run(c.frames[i]));
  double t = rara::bench::process_cpu_seconds();
  for (std::size_t i = first_frame; i < c.frames.size(); ++i)
    benchmark::DoNotOptimize(detector.run(c.frames[i]));
  f.detector = rara::bench::process_cpu_seconds() - t;

  // libebur128 with the modes the normaliser opens it with, fed and read
  // every 512 samples as the normaliser does.
  ebur128_state* meter =
      ebur128_init(1, 48000, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
  const auto feed_meter = [&](std::size_t i) {
    ebur128_add_frames_float(meter, c.mic.data() + i, 512);
    double lufs = 0.0;
    ebur128_loudness_global(meter, &lufs);
    benchmark::DoNotOptimize(lufs);
  };
  std::size_t block = 0;
  for (; block + 512 <= c.mic.size() && block < timed_from_s * 48000; block += 512)
    feed_meter(block);
  t = rara::bench::process_cpu_seconds();
  for (; block + 512 <= c.mic.size(); block += 512) feed_meter(block);
  f.meter = rara::bench::process_cpu_seconds() - t;
  ebur128_destroy(&meter);

  const std::size_t first_mix = std::min(timed_from_s * 1000 / 600, c.mixes.size());
  t = rara::bench::process_cpu_seconds();
  for (std::size_t i = first_mix; i < c.mixes.size(); ++i)
    benchmark::DoNotOptimize(dsp::resample_linear(c.mixes[i], 48000, 16000));
  f.resampler = rara::bench::process_cpu_seconds() - t;
  f.device_resampler = device_resampler_cpu(c);
  return f;
}

struct ChainRatios {
  double over_floors, over_detector;
  // The chain over the floors without the device's resampler: our own sinc
  // resampler then counts whole as overhead (an upper bound for the reader).
  double over_floors_but_resampler;
  double device_resampler_ms_per_s;  // the library converter's share of the floors
};

// Rounds of the chain and its floors in turn on one core; the median of each
// round's ratio. Per device rate, measured once.
const ChainRatios& chain_ratios(std::uint32_t rate) {
  static std::map<std::uint32_t, ChainRatios> measured;
  if (auto found = measured.find(rate); found != measured.end()) return found->second;
  const ChainRatios ratios = [rate] {
    pin_to_this_core();
    Conversation c = conversation(32, rate);
    std::vector<double> over_floors, over_detector, but_resampler, device_resampler;
    for (int round = 0; round < 7; ++round) {
      BareSilero detector(1);
      const double chain = chain_cpu(c);
      const Floors f = floors_cpu(c, detector);
      over_floors.push_back(chain / f.sum());
      over_detector.push_back(chain / f.detector);
      but_resampler.push_back(chain / (f.sum() - f.device_resampler));
      device_resampler.push_back(f.device_resampler / 32.0 * 1000.0);
    }
    return ChainRatios{rara::bench::median(over_floors), rara::bench::median(over_detector),
                       rara::bench::median(but_resampler), rara::bench::median(device_resampler)};
  }();
  return measured.emplace(rate, ratios).first->second;
}

// CPU of the whole chain / the sum of its bare library floors (goal 1.15),
// with both devices at the rate given: 48 kHz, and 44.1 kHz where each
// stream also runs the sinc resampler.
void BM_ChainOverFloors(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    const ChainRatios& r = chain_ratios(rate);
    rara::bench::report_ratio(state, r.over_floors, 1.15);
    if (rate != 48000) {
      state.counters["over_floors_but_resampler"] = r.over_floors_but_resampler;
      state.counters["src_ms_per_audio_s"] = r.device_resampler_ms_per_s;
    }
  }
}
BENCHMARK(BM_ChainOverFloors)->Arg(48000)->Arg(44100)->Iterations(1)->Unit(benchmark::kSecond);

// CPU of the whole chain / the bare detector loop alone (for the reader).
void BM_ChainOverBareDetector(benchmark::State& state) {
  for (auto _ : state)
    rara::bench::report_ratio(state, chain_ratios(48000).over_detector, std::nullopt);
}
BENCHMARK(BM_ChainOverBareDetector)->Iterations(1)->Unit(benchmark::kSecond);

// A muted microphone, the usual state of a meeting participant: three
// seconds of speech, then exact zeros on the microphone with a silent system
// side. CPU of the whole chain during the mute / the sum of its floors over
// the same mute (goal 1.15, as for the conversation). A filter tail that
// settles on a subnormal value would slow the chain's arithmetic and the
// detector's model for as long as the mute lasts; the floors never see one.
// Beside it, the chain's CPU per audio second during the mute and while
// the same chain hears speech (the conversation above).
void BM_MutedMicrophoneOverFloors(benchmark::State& state) {
  constexpr std::size_t kSpeechS = 3, kSeconds = 33;
  for (auto _ : state) {
    pin_to_this_core();
    Conversation muted = conversation(kSeconds, 48000, kSpeechS);
    Conversation talking = conversation(kSeconds);
    std::vector<double> ratios, mute_ms, speech_ms;
    for (int round = 0; round < 7; ++round) {
      BareSilero detector(1);
      const double chain = chain_cpu(muted, kSpeechS);
      const Floors f = floors_cpu(muted, detector, kSpeechS);
      ratios.push_back(chain / f.sum());
      mute_ms.push_back(chain / static_cast<double>(kSeconds - kSpeechS) * 1000.0);
      speech_ms.push_back(chain_cpu(talking, kSpeechS) / static_cast<double>(kSeconds - kSpeechS) *
                          1000.0);
    }
    state.counters["mute_ms_per_audio_s"] = rara::bench::median(mute_ms);
    state.counters["talk_ms_per_audio_s"] = rara::bench::median(speech_ms);
    rara::bench::report_ratio(state, rara::bench::median(ratios), 1.15);
  }
}
BENCHMARK(BM_MutedMicrophoneOverFloors)->Iterations(1)->Unit(benchmark::kSecond);

// The microphone chain over an eight-hour stream, fed as fast as it goes:
// CPU per audio second in its last ten minutes / the first ten minutes (goal
// 1.05). The first ten minutes are those of a fresh chain fed alongside the
// last ten, block by block in turn, so both see the machine in the same state.
void BM_MicChainFlatness8h(benchmark::State& state) {
  constexpr std::size_t kHours = 8, kWindowS = 600, kPerSecond = 48000 / kBuffer;
  const std::size_t total = kHours * 3600 * kPerSecond, window = kWindowS * kPerSecond;
  // One 16 s cycle of the talker's turns (7 s of speech, then silence).
  std::vector<float> cycle(48000 * 16 * 2);
  Talker near(0, 0.5f);
  near.fill(cycle, 0);
  const std::vector<float> mono = dsp::downmix(cycle, 2);
  const auto block = [&](std::size_t b) {
    return std::span<const float>(mono).subspan((b * kBuffer) % mono.size(), kBuffer);
  };
  for (auto _ : state) {
    auto late = dsp::MicDsp::create();
    for (std::size_t b = 0; b < total - window; ++b)
      benchmark::DoNotOptimize(late.process(block(b)));
    auto early = dsp::MicDsp::create();
    double first = 0.0, last = 0.0;
    for (std::size_t b = 0; b < window; ++b) {
      const double t0 = rara::bench::thread_cpu_seconds();
      benchmark::DoNotOptimize(late.process(block(total - window + b)));
      const double t1 = rara::bench::thread_cpu_seconds();
      benchmark::DoNotOptimize(early.process(block(b)));
      last += t1 - t0;
      first += rara::bench::thread_cpu_seconds() - t1;
    }
    state.counters["first_10min_ms_per_audio_s"] = first / kWindowS * 1000.0;
    state.counters["last_10min_ms_per_audio_s"] = last / kWindowS * 1000.0;
    rara::bench::report_ratio(state, last / first, 1.05);
  }
}
BENCHMARK(BM_MicChainFlatness8h)->Iterations(1)->Unit(benchmark::kSecond);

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
