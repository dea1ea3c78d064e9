// Probe runs and the probe commands: a real run on a generated Whisper
// model, scripted runs on a fake engine with a manual clock, and the start
// decisions (fresh verdict, already running, unknown model).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/clock.hpp"
#include "core/events.hpp"
#include "core/log.hpp"
#include "models/catalog.hpp"
#include "probe/commands.hpp"
#include "probe/connectivity.hpp"
#include "probe/fingerprint.hpp"
#include "probe/inventory_fixture.hpp"
#include "probe/model_json.hpp"
#include "support/fake_engine.hpp"
#include "support/ggml_model_writer.hpp"
#include "support/http_server.hpp"

namespace rara::probe {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Without a busy reading the quiet wait ends at once as unknown after 0 ms, so runs with this
// sampler never sleep and report no waitingForQuiet phase.
class NoBusySignal final : public runner::LoadSampler {
 public:
  runner::LoadSample sample_load() override {
    return {Finding<double>::unavailable("none"), Finding<MemoryPressure>::unavailable("none")};
  }
};

// Keeps the order of emission and drops other events. Payloads are compared as JSON text, so a
// changed key or key order shows up too.
std::vector<std::string> phase_texts(const core::RecordingEventSink& events) {
  std::vector<std::string> out;
  for (const auto& e : events.events_named(PROBE_PROGRESS_EVENT))
    out.push_back(json::dump(e.payload));
  return out;
}

// Pass 1 of the four is the cold pass, and passes 2 to 4 are the timed ones.
const std::string kMeasuring[] = {
    R"({"phase":"measuring","pass":1,"of":4})", R"({"phase":"measuring","pass":2,"of":4})",
    R"({"phase":"measuring","pass":3,"of":4})", R"({"phase":"measuring","pass":4,"of":4})"};
const std::string kReading = R"({"phase":"readingMachine"})";
const std::string kNetwork = R"({"phase":"checkingNetwork"})";
const std::string kDone = R"({"phase":"done"})";

// A probe context whose runs go to threads the test joins.
struct Harness {
  TempDir dir;
  ProbeState state;
  core::RecordingEventSink events;
  std::vector<std::thread> threads;
  testing::HttpServer server;  // stands in for the model repository
  // Built from references to state and events and from dir's path, so it has to stay declared
  // after all three: members are initialised in order of declaration.
  ProbeContext context{state, events, dir.path(), dir.path() / "models"};

  Harness() {
    context.hooks.make_sampler = [](core::Clock&) { return std::make_unique<NoBusySignal>(); };
    // The port is copied, so the check depends on nothing else in the harness and goes to the
    // local server instead of a public host.
    context.hooks.check_network = [port = server.port()] {
      return runner::check_network({"127.0.0.1", port}, core::system_clock());
    };
    context.spawn = [this](std::function<void()> job) -> Result<Unit> {
      threads.emplace_back(std::move(job));
      return Unit{};
    };
  }
  // Jobs on these threads work on state and events, so they have to finish before any member is
  // destroyed. A std::thread destroyed while still joinable would also end the process.
  ~Harness() { join(); }
  void join() {
    for (auto& t : threads) t.join();
    // Clearing lets join() be called again, by a test and then by the destructor. It also means
    // that a non-empty list afterwards proves a new run was spawned.
    threads.clear();
  }
  Json state_view() { return *commands::probe_state(context, Json::object()); }
};

TEST(ProbeRun, ARealRunTimesAGeneratedModelAndStoresTheVerdict) {
  Harness h;
  const auto weights = h.dir.path() / "models" / "ggml-base-q5_1.bin";
  std::filesystem::create_directories(weights.parent_path());
  ASSERT_TRUE(testing::write_ggml_whisper_model(weights, testing::WhisperDims::mini(), 7));
  // Two decoder threads keep the run quick on a shared, busy machine.
  h.context.hooks.thread_count = [] { return std::size_t{2}; };
  log::CaptureSink logs(log::Level::Info);

  EXPECT_EQ(json::dump(h.state_view()), R"({"phase":{"phase":"idle"},"verdict":null})");
  const auto answer = commands::start_probe(h.context, Json{{"modelId", "base-q5_1"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  // start_probe answers null as soon as the run is handed on. Its events and verdict can be relied
  // on only after the join.
  h.join();

  // The comparison is exact, so it also fixes that a finished run sends done twice.
  EXPECT_EQ(phase_texts(h.events),
            (std::vector<std::string>{kReading, kMeasuring[0], kMeasuring[1], kMeasuring[2],
                                      kMeasuring[3], kNetwork, kDone, kDone}));
  EXPECT_FALSE(h.state.running.load());
  const Json view = h.state_view();
  EXPECT_EQ(view.at("phase"), Json({{"phase", "done"}}));
  const Json& v = view.at("verdict");
  EXPECT_EQ(v.at("modelId"), "base-q5_1");
  EXPECT_EQ(v.at("hardwareFingerprint"),
            sysinfo::hardware_fingerprint(sysinfo::read_inventory(h.dir.path())));
  EXPECT_EQ(v.at("inventory").at("osFamily"), "linux");
  // The suggestion need not be the model that was measured: this run is for base-q5_1.
  EXPECT_EQ(v.at("bucket").at("suggestedModel"), "small-q5_1");
  EXPECT_EQ(
      json::dump(v.at("conditions")),
      R"({"conditions":"unknown","waitedMs":0,"why":"no CPU busy signal on this platform, so the machine cannot be called quiet"})");
  ASSERT_TRUE(v.at("passes").is_object()) << json::dump(v);
  // The cold pass is kept out of the figures, so four passes give three timings.
  EXPECT_EQ(v.at("passes").at("timedPasses"), 3);
  EXPECT_EQ(json::dump(v.at("passes").at("audioSeconds")), "30.0");
  EXPECT_GT(v.at("passes").at("medianRtf").get<double>(), 0.0);
  EXPECT_LE(v.at("passes").at("bestRtf").get<double>(), 1e9);
  // A higher figure is faster here, as it is seconds of audio per second of work, so best is the
  // largest and worst the smallest.
  EXPECT_GE(v.at("passes").at("bestRtf").get<double>(),
            v.at("passes").at("medianRtf").get<double>());
  EXPECT_GE(v.at("passes").at("medianRtf").get<double>(),
            v.at("passes").at("worstRtf").get<double>());
  EXPECT_EQ(v.at("projectionMedian").at("rtf"), v.at("passes").at("medianRtf"));
  EXPECT_EQ(v.at("projectionWorst").at("rtf"), v.at("passes").at("worstRtf"));
  EXPECT_EQ(v.at("network").at("network"), "online");
  EXPECT_TRUE(v.at("isUpperBound").get<bool>());
  EXPECT_TRUE(v.at("speechRatioIsEstimated").get<bool>());
  EXPECT_TRUE(logs.contains(
      log::Level::Info, "probe: finished for `base-q5_1` — conditions clean: false, passes: true"));

  // The same request again is answered from the fresh verdict.
  h.events.clear();
  ASSERT_TRUE(commands::start_probe(h.context, Json{{"modelId", "base-q5_1"}}));
  // The earlier join emptied the list, so an empty list now means that nothing was spawned for
  // this request.
  EXPECT_TRUE(h.threads.empty());
  EXPECT_TRUE(h.events.events().empty());
  EXPECT_TRUE(
      logs.contains(log::Level::Info,
                    "probe: a fresh verdict for `base-q5_1` already exists — not re-measuring"));

  // Another catalogue model whose weights were never downloaded still runs,
  // without timed passes.
  logs.clear();
  // The stored verdict is for base-q5_1 and doesn't answer for tiny, so a new run starts. Its cold
  // pass fails, the timed passes are skipped, and the run goes straight on to the network check.
  ASSERT_TRUE(commands::start_probe(h.context, Json{{"modelId", "tiny"}}));
  h.join();
  EXPECT_EQ(phase_texts(h.events),
            (std::vector<std::string>{kReading, kMeasuring[0], kNetwork, kDone, kDone}));
  const Json second = h.state_view().at("verdict");
  EXPECT_EQ(second.at("modelId"), "tiny");
  // Missing figures are null, not zero, so a failed measurement can't be read as a very slow
  // machine.
  EXPECT_TRUE(second.at("passes").is_null());
  EXPECT_TRUE(second.at("projectionMedian").is_null());
  EXPECT_TRUE(second.at("projectionWorst").is_null());
  EXPECT_TRUE(logs.contains(
      log::Level::Warn,
      "probe: the cold pass failed, so no timing is reported: the model could not be loaded "
      "for probing"));
  EXPECT_TRUE(logs.contains(log::Level::Info,
                            "probe: finished for `tiny` — conditions clean: false, passes: false"));
}

// Runs the probe on a fake engine whose passes take the given times on a
// manual clock (nothing: that pass fails).
struct ScriptedRun {
  ProbeState state;
  core::RecordingEventSink events;
  core::ManualClock clock;
  // Shared, because load_engine hands the same engine to the run while the test still needs it
  // afterwards for its call log.
  std::shared_ptr<testing::FakeEngine> engine = std::make_shared<testing::FakeEngine>();
  runner::RunHooks hooks;

  // The reply and the engine hook capture this, so a ScriptedRun must not be copied or moved. The
  // script itself is captured by value because the replies come after the constructor has
  // returned.
  explicit ScriptedRun(std::vector<std::optional<std::chrono::nanoseconds>> passes) {
    engine->set_reply(
        [this, passes](std::size_t call, std::span<const float>) -> stt::TranscribeResult {
          // Calls count from 1, so call 1, the cold pass, takes passes[0]. A pass beyond the
          // script makes at() throw instead of reading past the end.
          const auto& took = passes.at(call - 1);
          if (!took)
            return std::unexpected(stt::SttError::backend(stt::WhisperBackendError::from_code(8)));
          // Moving the clock inside the call is what gives the pass its length: the run sees
          // exactly this duration, however fast the test machine is.
          clock.advance(*took);
          return std::vector<stt::WhisperSegment>{
              {" hallo ", 0, 100}, {"  ", 100, 200}, {"welt", 200, 300}};
        });
    hooks.clock = &clock;
    hooks.load_engine = [this](const std::string&, stt::EngineConfig) {
      return std::expected<std::shared_ptr<stt::Transcriber>, std::string>(engine);
    };
    hooks.make_sampler = [](core::Clock&) { return std::make_unique<NoBusySignal>(); };
    hooks.check_network = [] { return Result<std::chrono::nanoseconds>(23700us); };
  }

  std::optional<CachedVerdict> run() {
    // start_probe() normally sets this flag before it hands the run on. run_probe() is called
    // directly here, so the flag is set by hand, and the check below shows that the run clears it.
    state.running = true;
    runner::run_probe(
        {state, events, std::filesystem::temp_directory_path(), "unused", "small-q5_1"}, hooks);
    EXPECT_FALSE(state.running.load());
    return state.cached_verdict();
  }
};

// For 30 s of audio, passes of 10, 12 and 15 s give 3.0, 2.5 and 2.0. The second order, 15, 10,
// 12, fails if the figures depend on position instead of on sorted values.
TEST(ProbeRun, TimedPassesGiveMedianWorstAndBestInAnyOrder) {
  for (const auto& order :
       {std::vector<std::chrono::nanoseconds>{10s, 12s, 15s}, {15s, 10s, 12s}}) {
    // The cold pass of 3999.9 ms is reported as 3999, cut and not rounded. Counted as a timed pass
    // it would give about 7.5 and become the best figure.
    ScriptedRun run({3999900us, order[0], order[1], order[2]});
    const auto cached = run.run();
    ASSERT_TRUE(cached);
    const ProbeVerdict& v = cached->verdict;
    ASSERT_TRUE(v.passes);
    EXPECT_EQ(*v.passes, (PassTimings{2.5, 2.0, 3.0, 3, 3999, 30.0, true}));
    EXPECT_EQ(v.projection_median->rtf, 2.5);
    EXPECT_EQ(v.projection_worst->rtf, 2.0);
    // The hook reports 23700 µs, which is cut to 23 whole milliseconds.
    EXPECT_EQ(v.network, NetworkFinding(network::Online{23, std::nullopt}));
    // The timestamp comes from the injected clock. Nothing has moved that clock since the run
    // ended, so the two values match exactly.
    EXPECT_EQ(v.measured_at_ms, static_cast<std::uint64_t>(run.clock.wall_ms()));
    EXPECT_EQ(cached->fingerprint, v.hardware_fingerprint);
    EXPECT_EQ(cached->model_id, "small-q5_1");
    EXPECT_EQ(cached->probe_version, 1u);
    // Every pass recognises the whole signal in German.
    for (const auto& call : run.engine->call_log()) {
      EXPECT_EQ(call.samples, runner::TEST_SIGNAL_SAMPLES);
      EXPECT_EQ(call.language, "de");
    }
  }
}

TEST(ProbeRun, AFailedTimedPassDropsEveryTiming) {
  log::CaptureSink logs(log::Level::Warn);
  // The cold pass and the first timed pass succeed and the second timed pass fails. The fourth
  // pass isn't tried, and the good 10 s timing isn't reported on its own.
  ScriptedRun run({1s, 10s, std::nullopt});
  const auto cached = run.run();
  EXPECT_EQ(phase_texts(run.events),
            (std::vector<std::string>{kReading, kMeasuring[0], kMeasuring[1], kMeasuring[2],
                                      kNetwork, kDone, kDone}));
  EXPECT_FALSE(cached->verdict.passes);
  EXPECT_FALSE(cached->verdict.projection_median);
  // Filtering by log target keeps warnings from other parts of the program out of the count.
  const auto warnings = logs.messages(log::Level::Warn, "zuna_rara_lib::probe::runner");
  ASSERT_EQ(warnings.size(), 1u);
  // rfind with position 0 tests for a prefix, which leaves the engine's own error text at the end
  // open. Timed pass 2 is the third call to the engine.
  EXPECT_EQ(warnings[0].rfind(
                "probe: timed pass 2 failed, so no timing is reported: the probe pass failed: ", 0),
            0u)
      << warnings[0];
}

TEST(ProbeRun, APassThatTakesNoTimeGivesNoFigures) {
  // A pass of 0 s would mean dividing 30 s of audio by zero. One such pass drops all the figures,
  // even though the passes beside it have usable times.
  ScriptedRun run({1s, 10s, 0s, 12s});
  EXPECT_FALSE(run.run()->verdict.passes);
}

TEST(ProbeRun, AnEngineThatFailsToLoadStillEndsWithAVerdict) {
  log::CaptureSink logs(log::Level::Warn);
  // An empty script is enough because the load hook fails before any pass can reach the engine.
  ScriptedRun run({});
  run.hooks.load_engine = [](const std::string&, stt::EngineConfig) {
    return std::expected<std::shared_ptr<stt::Transcriber>, std::string>(
        std::unexpected("no such file"));
  };
  run.hooks.check_network = [] {
    return Result<std::chrono::nanoseconds>(fail(std::string("no route: x")));
  };
  const auto cached = run.run();
  // The first measuring phase is announced before the model is loaded, so it shows up even though
  // no pass ran.
  EXPECT_EQ(phase_texts(run.events),
            (std::vector<std::string>{kReading, kMeasuring[0], kNetwork, kDone, kDone}));
  EXPECT_FALSE(cached->verdict.passes);
  EXPECT_EQ(cached->verdict.network, NetworkFinding(network::Offline{"no route: x"}));
  EXPECT_TRUE(logs.contains(
      log::Level::Warn,
      "probe: the probe could not load the model: no such file — continuing without timed passes"));
}

// The samples at 0, 5 and 10 s are quiet, so the third ends the wait after 10000 ms.
TEST(ProbeRun, AWaitForQuietReportsItsPhases) {
  ScriptedRun run({1s, 10s, 10s, 10s});
  // Quiet at once, three samples in a row: two waits of 5 s on the clock.
  class Quiet final : public runner::LoadSampler {
   public:
    runner::LoadSample sample_load() override {
      return {Finding<double>::measured(0.1), Finding<MemoryPressure>::unavailable("none")};
    }
  };
  run.hooks.make_sampler = [](core::Clock&) { return std::make_unique<Quiet>(); };
  // Moves the clock on whenever the run sleeps on it.
  std::atomic<bool> finished{false};
  // run() blocks this thread while it sleeps on the manual clock, so another thread has to move
  // the time. Each step equals one wait period, and the 20 ms timeout lets the loop notice
  // finished when nobody is waiting.
  std::thread advancer([&] {
    while (!finished)
      if (run.clock.wait_for_waiters(1, 20ms)) run.clock.advance(5s);
  });
  const auto cached = run.run();
  finished = true;
  advancer.join();
  EXPECT_EQ(std::get<conditions::Quiet>(cached->verdict.conditions).waited_ms, 10000u);
  const auto phases = phase_texts(run.events);
  // Index 0 is readingMachine, since the machine is read before the wait starts.
  EXPECT_EQ(phases[1], R"({"phase":"waitingForQuiet","waitedMs":5000})");
  EXPECT_EQ(phases[2], R"({"phase":"waitingForQuiet","waitedMs":10000})");
}

TEST(ProbeRun, AFailedEmissionIsLoggedAndTheRunGoesOn) {
  class RefusingSink final : public core::EventSink {
   public:
    // This does nothing, so only a run that goes through try_emit() can notice the refusal and log
    // it.
    void emit(std::string_view, Json) override {}
    Result<Unit> try_emit(std::string_view, Json) override {
      return fail(std::string("the window is gone"));
    }
  };
  log::CaptureSink logs(log::Level::Warn);
  ScriptedRun run({1s, 10s, 10s, 10s});
  RefusingSink sink;
  run.state.running = true;
  runner::run_probe(
      {run.state, sink, std::filesystem::temp_directory_path(), "unused", "small-q5_1"}, run.hooks);
  EXPECT_TRUE(run.state.cached_verdict());
  EXPECT_TRUE(std::holds_alternative<phase::Done>(run.state.phase()));
  // One warning for each phase: readingMachine, four measuring, checkingNetwork and done twice
  // make eight.
  EXPECT_EQ(logs.messages(log::Level::Warn, "zuna_rara_lib::commands").size(), 8u);
  EXPECT_TRUE(logs.contains(log::Level::Warn, "failed to emit probe progress: the window is gone"));
}

TEST(TestSignal, IsTheSeededNoisePlusChirp) {
  const std::vector<float> s = runner::test_signal();
  // At 16000 samples a second this is 30 s, the audio length that the timing figures are based on.
  ASSERT_EQ(s.size(), 480000u);
  // Sample 0 has no tone; its noise uses the state after one step.
  const std::uint32_t state = 625341585u * 1664525u + 1013904223u;
  // The shift leaves 24 bits, which a float holds exactly. Scaling by 2^-23 gives 0 up to 2,
  // subtracting 1 gives -1 up to 1, and the last factor keeps the noise within 0.01 of zero.
  EXPECT_EQ(s[0], (static_cast<float>(state >> 8) * 0x1p-23f - 1.0f) * 0.01f);
  // ASSERT stops at the first bad sample, where EXPECT could report up to 480000 failures.
  for (float x : s) ASSERT_LE(std::abs(x), 0.05f);
  // The signal has to be identical on each call, or timings from different runs would not be
  // comparable.
  EXPECT_EQ(runner::test_signal(), s);
}

TEST(StartProbe, RefusesIdentifiersOutsideTheCatalogue) {
  Harness h;
  // A wrong capital, an empty name and a file-style name are all refused, so identifiers have to
  // match exactly.
  for (std::string_view id : {"Base-q5_1", "", "ggml-base"}) {
    const auto answer = commands::start_probe(h.context, Json{{"modelId", id}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "no weights on disk for `" + std::string(id) + "`");
    // A refused request must leave the flag clear, or the next valid one would be dropped as
    // already running.
    EXPECT_FALSE(h.state.running.load());
  }
  EXPECT_TRUE(h.threads.empty());
  // A missing or non-string modelId comes back as an error result, not as an exception.
  EXPECT_FALSE(commands::start_probe(h.context, Json::object()));
  EXPECT_FALSE(commands::start_probe(h.context, Json{{"modelId", 5}}));
}

TEST(StartProbe, ASecondRequestWhileRunningIsDropped) {
  Harness h;
  std::vector<std::function<void()>> held;
  h.context.spawn = [&](std::function<void()> job) -> Result<Unit> {
    // The job is kept but never called, so the run counts as going on for the rest of the test.
    held.push_back(std::move(job));
    return Unit{};
  };
  log::CaptureSink logs(log::Level::Info);
  ASSERT_TRUE(start_probe(h.context, "base-q5_1"));
  EXPECT_TRUE(h.state.running.load());
  ASSERT_TRUE(start_probe(h.context, "tiny"));
  EXPECT_EQ(held.size(), 1u);
  EXPECT_TRUE(
      logs.contains(log::Level::Info, "probe: already running — the second request is a no-op"));
  // Even a bad identifier is not looked at while a run is going.
  EXPECT_TRUE(start_probe(h.context, "nope"));
  EXPECT_TRUE(h.state.running.load());
}

// The check of the running flag and its setting have to be one atomic step, or two callers could
// both find it clear. The spawned job is dropped unrun, so nothing clears the flag and a late
// caller can't start a second run.
TEST(StartProbe, SimultaneousRequestsStartOneRun) {
  Harness h;
  std::atomic<int> spawned{0};
  h.context.spawn = [&](std::function<void()>) -> Result<Unit> {
    ++spawned;
    return Unit{};
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] { EXPECT_TRUE(start_probe(h.context, "base-q5_1")); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(spawned.load(), 1);
}

TEST(StartProbe, AStaleVerdictStartsANewRun) {
  Harness h;
  std::size_t spawned = 0;
  h.context.spawn = [&](std::function<void()>) -> Result<Unit> {
    ++spawned;
    return Unit{};
  };
  // Read from the same directory the context was given, so it equals the fingerprint that
  // start_probe() computes for this machine.
  const std::string fingerprint =
      sysinfo::hardware_fingerprint(sysinfo::read_inventory(h.dir.path()));
  // The first case matches in full and starts nothing. Each other case changes one field, which
  // shows that every one of the three can make a verdict stale by itself.
  const struct {
    std::string fingerprint, model;
    std::uint32_t version;
    bool starts;
  } cases[] = {
      {fingerprint, "base-q5_1", 1, false},
      {"0000000000000000", "base-q5_1", 1, true},  // another machine
      {fingerprint, "tiny", 1, true},              // another model
      {fingerprint, "base-q5_1", 2, true},         // another format
  };
  for (const auto& c : cases) {
    ProbeVerdict v;
    v.hardware_fingerprint = c.fingerprint;
    v.model_id = c.model;
    v.probe_version = c.version;
    h.state.store_verdict(CachedVerdict::of(v));
    // The spawn hook drops the job, so a started run never clears the flag. Without this reset the
    // next case would be dropped as already running and would count no spawn.
    h.state.running = false;
    spawned = 0;
    ASSERT_TRUE(start_probe(h.context, "base-q5_1"));
    EXPECT_EQ(spawned, c.starts ? 1u : 0u) << c.fingerprint << " " << c.model << " " << c.version;
  }
}

// The flag is already set when the hand-over fails, so start_probe() has to clear it again.
// Otherwise every later request would be taken for a duplicate.
TEST(StartProbe, ARunThatCannotBeHandedOnLeavesNothingRunning) {
  Harness h;
  h.context.spawn = [](std::function<void()>) -> Result<Unit> {
    return fail(std::string("no threads left"));
  };
  const auto started = start_probe(h.context, "base-q5_1");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "the probe run could not be started: no threads left");
  EXPECT_FALSE(h.state.running.load());
}

TEST(StartProbe, TheDownloadStarterStartsTheSameRun) {
  Harness h;
  std::size_t spawned = 0;
  h.context.spawn = [&](std::function<void()>) -> Result<Unit> {
    ++spawned;
    return Unit{};
  };
  DownloadProbeStarter starter(h.context);
  // Called through the base interface, whose answer is a plain bool: an unknown model gives false
  // where the command gives an error text.
  models::ProbeStarter& as_models_see_it = starter;
  EXPECT_FALSE(as_models_see_it.start_probe("unknown"));
  EXPECT_TRUE(as_models_see_it.start_probe("small-q5_1"));
  EXPECT_EQ(spawned, 1u);
}

}  // namespace
}  // namespace rara::probe
