#pragma once
// One probe run: reads the machine, loads its own Whisper engine, picks the
// bucket, waits for a quiet machine, times one cold and three timed passes
// over a synthetic 30 s signal, checks connectivity and stores the verdict.
// Never fails as a whole: what cannot be done leaves its mark in the verdict
// and a log line. Phases go to the state and out as `rara://probe-progress`.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "probe/inventory.hpp"
#include "probe/model.hpp"
#include "probe/quiet_wait.hpp"
#include "probe/state.hpp"
#include "stt/engine_config.hpp"
#include "stt/transcriber.hpp"

namespace rara::probe {

inline constexpr std::string_view PROBE_PROGRESS_EVENT = "rara://probe-progress";

// Emits the phase as `rara://probe-progress`.
Result<Unit> emit_probe_progress(core::EventSink& events, const ProbePhase& phase);

// Stores the phase, then emits it; a refused emission is logged.
void set_probe_phase(ProbeState& state, core::EventSink& events, ProbePhase phase);

}  // namespace rara::probe

namespace rara::probe::runner {

inline constexpr std::size_t TEST_SIGNAL_SAMPLES = 480000;  // 30 s at 16 kHz
inline constexpr double TEST_SIGNAL_SECONDS = 30.0;
inline constexpr std::string_view NO_MODEL_TEXT = "the model could not be loaded for probing";

// The loaded engine, or the loader's error text.
using EngineLoader = std::function<std::expected<std::shared_ptr<stt::Transcriber>, std::string>(
    const std::string& weights_path, stt::EngineConfig config)>;

// Everything of the run that touches the outside, replaceable in tests.
// Empty members use the real thing.
struct RunHooks {
  core::Clock* clock = nullptr;                                            // system clock
  EngineLoader load_engine;                                                // SttEngine::load
  std::function<std::unique_ptr<LoadSampler>(core::Clock&)> make_sampler;  // /proc/stat sampler
  std::function<Result<std::chrono::nanoseconds>()> check_network;  // the model repository's host
  std::function<std::size_t()> thread_count;                        // sysinfo::stt_thread_count
  sysinfo::InventorySources sources;
};

struct RunInputs {
  ProbeState& state;
  core::EventSink& events;
  std::filesystem::path app_dir;
  std::string weights_path;
  std::string model_id;
};

// Runs on the calling thread (a blocking-pool thread) to the end; clears
// `state.running` on every way out.
void run_probe(RunInputs inputs, const RunHooks& hooks = {});

// The synthetic signal: seeded noise plus a 90-690 Hz chirp, single
// precision throughout.
std::vector<float> test_signal();

// One pass: recognise all samples with language "de", clean the joined
// text; the time both took, or "the probe pass failed: {}".
Result<std::chrono::nanoseconds> time_pass(stt::Transcriber& engine, std::span<const float> samples,
                                           core::Clock& clock);
// The pass without an engine: fails at once with the given text.
Result<std::chrono::nanoseconds> time_pass_without_model(std::string_view text,
                                                         std::span<const float> samples);

// Figures of three timed passes (any order); nothing when one took no time.
std::optional<PassTimings> pass_timings(std::chrono::nanoseconds cold,
                                        std::array<std::chrono::nanoseconds, 3> timed);

// Milliseconds since 1970 (0 for a clock before it).
std::uint64_t unix_time_ms(const core::Clock& clock);

}  // namespace rara::probe::runner
