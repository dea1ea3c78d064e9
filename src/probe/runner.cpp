/*
 * Drives a whole probe run and publishes its progress. run_probe wraps run_steps, which reads the
 * inventory, loads the engine, waits for quiet, measures, checks the network and puts the results
 * into one verdict in the shared state. A failed load or pass is logged and leaves the timings
 * out, while the later steps still run. measure feeds one fixed signal to up to four passes and
 * hands their durations to pass_timings, whose rates become the projections.
 */
#include "probe/runner.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/format.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"
#include "probe/bucket.hpp"
#include "probe/connectivity.hpp"
#include "probe/fingerprint.hpp"
#include "probe/model_json.hpp"
#include "probe/projection.hpp"
#include "probe/thread_count.hpp"
#include "stt/engine.hpp"
#include "stt/text_clean.hpp"

namespace rara::probe {
namespace {
constexpr std::string_view kCommandsTarget = "zuna_rara_lib::commands";
constexpr std::string_view kRunnerTarget = "zuna_rara_lib::probe::runner";
}  // namespace

Result<Unit> emit_probe_progress(core::EventSink& events, const ProbePhase& phase) {
  return events.try_emit(PROBE_PROGRESS_EVENT, to_json(phase));
}

namespace {
void emit_logged(core::EventSink& events, const ProbePhase& phase) {
  if (auto emitted = emit_probe_progress(events, phase); !emitted)
    log::warn(kCommandsTarget, "failed to emit probe progress: {}", emitted.error());
}
}  // namespace

// The state is updated first, so a listener that reads it on receiving the event does not find the
// previous phase.
void set_probe_phase(ProbeState& state, core::EventSink& events, ProbePhase phase) {
  state.store_phase(phase);
  emit_logged(events, phase);
}

}  // namespace rara::probe

namespace rara::probe::runner {
namespace {

using Duration = std::chrono::nanoseconds;

EngineLoader whisper_loader() {
  return [](const std::string& path, stt::EngineConfig config)
             -> std::expected<std::shared_ptr<stt::Transcriber>, std::string> {
    auto engine = stt::SttEngine::load(path, std::move(config));
    if (!engine) return std::unexpected(engine.error().display());
    return std::shared_ptr<stt::Transcriber>(std::move(*engine));
  };
}

// The measuring part of the run: cold pass, then three timed passes while
// each succeeds.
std::optional<PassTimings> measure(ProbeState& state, core::EventSink& events,
                                   stt::Transcriber* engine, core::Clock& clock) {
  const std::vector<float> signal = test_signal();
  // Without an engine the first pass fails at once, so measure returns nothing after announcing
  // pass 1 of 4.
  auto pass = [&]() -> Result<Duration> {
    return engine ? time_pass(*engine, signal, clock)
                  : time_pass_without_model(NO_MODEL_TEXT, signal);
  };
  set_probe_phase(state, events, phase::Measuring{1, 4});
  const auto cold = pass();
  if (!cold) {
    log::warn(kRunnerTarget, "probe: the cold pass failed, so no timing is reported: {}",
              cold.error());
    return std::nullopt;
  }
  std::array<Duration, 3> timed{};
  // k counts timed passes from 1, so the announced numbers run from 2 to 4 and the slots from 0 to
  // 2. One failure discards the durations already taken.
  for (std::uint64_t k = 1; k <= 3; ++k) {
    set_probe_phase(state, events, phase::Measuring{k + 1, 4});
    const auto took = pass();
    if (!took) {
      log::warn(kRunnerTarget, "probe: timed pass {} failed, so no timing is reported: {}", k,
                took.error());
      return std::nullopt;
    }
    timed[k - 1] = *took;
  }
  return pass_timings(*cold, timed);
}

void run_steps(RunInputs& in, const RunHooks& hooks) {
  core::Clock& clock = hooks.clock ? *hooks.clock : core::system_clock();
  const HardwareInventory inventory = sysinfo::read_inventory(in.app_dir, hooks.sources);
  const std::size_t threads =
      hooks.thread_count ? hooks.thread_count() : sysinfo::stt_thread_count();

  stt::EngineConfig config;
  config.language = std::nullopt;  // every pass names its language
  config.n_threads = threads;
  config.gpu_device = 0;
  config.use_gpu = false;
  config.flash_attn = false;
  const EngineLoader load = hooks.load_engine ? hooks.load_engine : whisper_loader();
  std::shared_ptr<stt::Transcriber> engine;
  // A load error leaves engine null, and the run goes on to a verdict with bucket, conditions and
  // network but no passes.
  if (auto loaded = load(in.weights_path, config)) {
    engine = std::move(*loaded);
  } else {
    const std::string why = rara::format("the probe could not load the model: {}", loaded.error());
    log::warn(kCommandsTarget, "probe: {} — continuing without timed passes", why);
  }

  set_probe_phase(in.state, in.events, phase::ReadingMachine{});
  BucketVerdict bucket = choose_bucket(inventory);

  std::unique_ptr<LoadSampler> sampler =
      hooks.make_sampler ? hooks.make_sampler(clock)
                         : std::make_unique<ProcStatSampler>(clock, hooks.sources.proc_root);
  // Placed after the model load and right before the passes, so the conditions describe the
  // machine as timing begins.
  QuietConditions conditions = wait_for_quiet(
      [&](ProbePhase phase) { set_probe_phase(in.state, in.events, std::move(phase)); }, *sampler,
      [&](Duration d) { clock.sleep_for(std::chrono::duration_cast<core::SteadyDuration>(d)); });

  std::optional<PassTimings> passes = measure(in.state, in.events, engine.get(), clock);

  set_probe_phase(in.state, in.events, phase::CheckingNetwork{});
  const auto reached =
      hooks.check_network ? hooks.check_network() : check_network(model_repository_target(), clock);

  ProbeVerdict verdict;
  verdict.probe_version = PROBE_VERSION;
  verdict.hardware_fingerprint = sysinfo::hardware_fingerprint(inventory);
  verdict.model_id = in.model_id;
  verdict.measured_at_ms = unix_time_ms(clock);
  verdict.inventory = inventory;
  verdict.bucket = std::move(bucket);
  verdict.conditions = std::move(conditions);
  verdict.passes = passes;
  // Projections are made from real timings only; the slowest pass gets its own, beside the median.
  if (passes) {
    verdict.projection_median = project_meetings(passes->median_rtf);
    verdict.projection_worst = project_meetings(passes->worst_rtf);
  }
  verdict.network = network_finding(reached);
  verdict.is_upper_bound = true;
  verdict.speech_ratio_is_estimated = true;

  // Both flags are read before the verdict is moved into the cache, because the log line below
  // still needs them.
  const bool quiet = std::holds_alternative<conditions::Quiet>(verdict.conditions);
  const bool has_passes = verdict.passes.has_value();
  set_probe_phase(in.state, in.events, phase::Done{});
  in.state.store_verdict(CachedVerdict::of(std::move(verdict)));
  log::info(kCommandsTarget, "probe: finished for `{}` — conditions clean: {}, passes: {}",
            in.model_id, quiet, has_passes);
}

}  // namespace

void run_probe(RunInputs in, const RunHooks& hooks) {
  try {
    run_steps(in, hooks);
  } catch (const std::exception& e) {
    // A fault inside the run must not leave the probe "running" for ever.
    log::error(kCommandsTarget, "probe: the run for `{}` ended abnormally: {}", in.model_id,
               e.what());
  } catch (...) {
    log::error(kCommandsTarget, "probe: the run for `{}` ended abnormally", in.model_id);
  }
  // Reached after success and after either catch, so another run can be admitted. Done is then
  // stored and sent once more, which also covers a run that threw before reaching its own Done.
  in.state.running.exchange(false);
  in.state.store_phase(phase::Done{});
  emit_logged(in.events, phase::Done{});
}

std::vector<float> test_signal() {
  std::vector<float> samples(TEST_SIGNAL_SAMPLES);
  std::uint32_t s = 625341585u;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    // Unsigned overflow wraps modulo 2^32 by definition, so the noise sequence is the same in
    // every run.
    s = s * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly; scaling by 2^-23 gives 0 up to 2, and subtracting 1
    // gives -1 up to 1, so the noise stays within 0.01.
    const float noise = (static_cast<float>(s >> 8) * 0x1p-23f - 1.0f) * 0.01f;
    const float t = static_cast<float>(n) / 16000.0f;
    // The phase is 2 pi times (10t + 90)t, whose slope is 20t + 90 Hz: 90 at the start and 690 at
    // 30 s.
    const float tone = std::sin((t * 10.0f + 90.0f) * 6.2831855f * t) * 0.04f;
    samples[n] = noise + tone;
  }
  return samples;
}

Result<Duration> time_pass(stt::Transcriber& engine, std::span<const float> samples,
                           core::Clock& clock) {
  // The measured time covers recognition plus trimming, joining and cleaning; a failed recognition
  // yields no duration.
  const core::SteadyTime start = clock.monotonic();
  auto segments = engine.transcribe(samples, std::string_view("de"));
  if (!segments) return fail(rara::format("the probe pass failed: {}", segments.error().display()));
  std::string joined;
  for (const stt::WhisperSegment& segment : *segments) {
    const std::string_view text = unicode::trim(segment.text);
    // Blank segments are skipped so that they add no doubled spaces to the joined text.
    if (text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  (void)stt::text::clean(unicode::trim(joined));
  const auto took = clock.monotonic() - start;
  // A clock that did not advance gives zero, which pass_timings then refuses.
  return took.count() > 0 ? std::chrono::duration_cast<Duration>(took) : Duration(0);
}

Result<Duration> time_pass_without_model(std::string_view text, std::span<const float>) {
  return fail(std::string(text));
}

std::optional<PassTimings> pass_timings(Duration cold, std::array<Duration, 3> timed) {
  // Sorting puts the fastest first, so the one check of timed[0] guards all three divisions. Rates
  // are audio over elapsed time: passes of 15, 10 and 12 s give best 3.0, median 2.5 and worst
  // 2.0.
  std::sort(timed.begin(), timed.end());
  if (timed[0].count() <= 0) return std::nullopt;
  // Whole seconds plus the nanoseconds, as a double.
  auto rate = [](Duration d) {
    const auto secs = d.count() / 1'000'000'000;
    const auto nanos = d.count() % 1'000'000'000;
    return TEST_SIGNAL_SECONDS / (static_cast<double>(secs) + static_cast<double>(nanos) / 1e9);
  };
  PassTimings p;
  p.median_rtf = rate(timed[1]);
  p.worst_rtf = rate(timed[2]);
  p.best_rtf = rate(timed[0]);
  p.timed_passes = 3;
  // The cold pass is reported here alone and takes no part in the rates.
  p.cold_pass_ms = whole_ms(cold);
  p.audio_seconds = TEST_SIGNAL_SECONDS;
  p.is_upper_bound = true;
  return p;
}

std::uint64_t unix_time_ms(const core::Clock& clock) {
  const std::int64_t ms = clock.wall_ms();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace rara::probe::runner
