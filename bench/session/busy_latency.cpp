// Speech end -> rara://transcript-segment event through the real recognition
// threads and the forwarder, on a generated model with the "tiny" dimensions
// decoded as the program decodes (its chosen thread count, fitted to the
// load): once on the machine as it is, once with a fixed background load
// started here (one spinning thread on each core of half the logical
// processors), window by window in turn. The ratio is the busy median over
// the idle median. The load runs for a while before its window and is gone
// for as long before the next, as another program's would over a meeting.
//
// Beside it, the same windows run in a second process as the program ran
// before it tuned its threads for a busy machine (libgomp's own spinning,
// the chosen count on every decode; or `--today=<binary>`: another build of
// this benchmark), interleaved with ours, so the idle median is also read
// against today's in the same run (`idle_over_today`).
//
// `--rounds=N` sets the number of rounds (9; each runs three windows).
// `--busy-threads=N` decodes the busy windows with N threads on every
// decode instead, to weigh another count under load against the fit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "probe/thread_count.hpp"
#include "ratio.hpp"
#include "recognition_rig.hpp"
#include "stt/engine.hpp"

extern char** environ;

using namespace rara;
using bench::LatencyClock;
using bench::noise_window;
using bench::RecognitionRig;
using bench::TinyModel;

namespace {

constexpr int kWindowSeconds = 3;
// Long enough for the decoder's load watch to read a whole period of it.
constexpr auto kSettle = std::chrono::milliseconds(1500);

struct Options {
  bool worker = false;     // answer windows on stdin (the "today" side)
  bool busy_load = false;  // spin on half the processors until stdin ends
  std::string today = "/proc/self/exe";
  std::size_t busy_threads = 0;  // 0: fitted to the load, as the program does
  int rounds = 9;
};
Options options;

double ms(LatencyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One spinning thread on each of the first half of the processors this
// process may run on: other programs holding half the machine. Run in a
// process of its own (`--busy-load`), so that it is another program's load
// to the decoder's load watch, as it would be on a user's machine.
int run_busy_load() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  const auto logical = static_cast<std::size_t>(::sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<std::thread> spinners;
  for (std::size_t i = 0; i < logical / 2 && i < cpus.size(); ++i) {
    spinners.emplace_back([] {
      static std::atomic<bool> never{false};  // a loop with no effect could be elided
      while (!never.load(std::memory_order_relaxed)) {
      }
    });
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[i], &one);
    pthread_setaffinity_np(spinners.back().native_handle(), sizeof one, &one);
  }
  std::printf("%zu\n", spinners.size());
  std::fflush(stdout);
  // Ends when the benchmark closes its end of the pipe (or is gone).
  while (std::getchar() != EOF) {
  }
  std::_Exit(0);
}

// A child process of this benchmark talking over its standard input and
// output; closing its input ends it, and the destructor waits for it.
class Child {
 public:
  Child(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
    // Close-on-exec, so that a child spawned later does not keep this one's
    // input open; the spawn's own dup2 clears it on the child's side.
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) return;
    if (::pipe2(from, O_CLOEXEC) != 0) {
      ::close(to[0]);
      ::close(to[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    posix_spawn_file_actions_addclose(&actions, to[1]);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    if (spawned != 0) {
      ::close(to[1]);
      ::close(from[0]);
      pid_ = 0;
      return;
    }
    in = ::fdopen(to[1], "w");
    out = ::fdopen(from[0], "r");
  }
  ~Child() {
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  FILE* in = nullptr;
  FILE* out = nullptr;

 private:
  pid_t pid_ = 0;
};

std::vector<std::string> environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

class BusyLoad {
 public:
  BusyLoad() : child_("/proc/self/exe", {"--busy-load"}, environment()) {
    // Its first line says its threads are spinning.
    if (!child_.out || std::fscanf(child_.out, "%zu", &threads_) != 1) threads_ = 0;
  }
  std::size_t threads() const { return threads_; }

 private:
  Child child_;
  std::size_t threads_ = 0;
};

// Picks one of two engines for each window (the same one unless the busy
// windows decode with a fixed count) and tells the count it decoded with.
class SwitchedEngine final : public stt::Transcriber {
 public:
  SwitchedEngine(std::shared_ptr<stt::SttEngine> idle, std::shared_ptr<stt::SttEngine> busy)
      : idle_(std::move(idle)), busy_(std::move(busy)) {}
  stt::TranscribeResult transcribe(std::span<const float> samples,
                                   std::optional<std::string_view> language) override {
    return (busy.load() ? busy_ : idle_)->transcribe(samples, language);
  }
  int last_decode_threads() const { return (busy.load() ? busy_ : idle_)->last_decode_threads(); }
  std::atomic<bool> busy{false};

 private:
  std::shared_ptr<stt::SttEngine> idle_, busy_;
};

std::expected<std::shared_ptr<stt::SttEngine>, std::string> load_engine(const TinyModel& model,
                                                                        std::size_t threads,
                                                                        bool fit_to_load) {
  stt::EngineConfig config;
  config.n_threads = threads;
  config.fit_threads_to_load = fit_to_load;
  auto loaded = stt::SttEngine::load(model.path().string(), config);
  if (!loaded) return std::unexpected(loaded.error().display());
  return *loaded;
}

// The "today" side: a child process answering "<index> <seed>\n" with the
// latency of that window in milliseconds.
class TodayWorker {
 public:
  TodayWorker() : child_(options.today, {"--latency-worker"}, today_environment()) {}

  bool running() const { return child_.in && child_.out; }
  std::optional<double> latency_ms(int index, int seed) {
    std::fprintf(child_.in, "%d %d\n", index, seed);
    std::fflush(child_.in);
    double value = 0;
    if (std::fscanf(child_.out, "%lf", &value) != 1) return std::nullopt;
    return value;
  }

 private:
  static std::vector<std::string> today_environment() {
    std::vector<std::string> env;
    for (auto& entry : environment())
      if (!entry.starts_with("OMP_WAIT_POLICY=") && !entry.starts_with("GOMP_SPINCOUNT="))
        env.push_back(std::move(entry));
    // libgomp's default when nothing is set, spelled out so that a build
    // which sets its own policy leaves it alone.
    env.emplace_back("GOMP_SPINCOUNT=300000");
    return env;
  }

  Child child_;
};

int run_worker() {
  TinyModel model;
  auto engine = model.written() ? load_engine(model, probe::sysinfo::stt_thread_count(), false)
                                : std::unexpected(std::string("model not written"));
  if (!engine) return 1;
  RecognitionRig rig(*engine);
  int index = 0, seed = 0;
  while (std::scanf("%d %d", &index, &seed) == 2) {
    const auto window = noise_window(index, kWindowSeconds, static_cast<std::uint32_t>(seed));
    std::printf("%f\n", ms(rig.speech_end_to_event(window)));
    std::fflush(stdout);
  }
  return 0;
}

void BM_SpeechEndToEventBusyOverIdle(benchmark::State& state) {
  TinyModel model;
  if (!model.written()) {
    state.SkipWithError("model not written");
    return;
  }
  const std::size_t threads = probe::sysinfo::stt_thread_count();
  auto idle_engine = load_engine(model, threads, true);
  auto busy_engine =
      options.busy_threads ? load_engine(model, options.busy_threads, false) : idle_engine;
  if (!idle_engine || !busy_engine) {
    state.SkipWithError((idle_engine ? busy_engine.error() : idle_engine.error()).c_str());
    return;
  }
  auto engine = std::make_shared<SwitchedEngine>(*idle_engine, *busy_engine);
  RecognitionRig rig(engine);
  TodayWorker today;
  if (!today.running()) {
    state.SkipWithError("the process with today's settings did not start");
    return;
  }

  std::vector<double> idle, busy, today_idle, idle_threads, busy_threads;
  std::size_t load_threads = 0;
  for (auto _ : state) {
    // Our idle window, today's and our busy one in turn, so a change in the
    // machine's own load falls on all three alike.
    for (int round = 0; round < options.rounds; ++round) {
      // The same samples idle and busy, on both sides; a new start for each.
      const auto window = [&](int index) {
        return noise_window(index, kWindowSeconds, static_cast<std::uint32_t>(round));
      };
      idle.push_back(ms(rig.speech_end_to_event(window(2 * round))));
      idle_threads.push_back(engine->last_decode_threads());
      const auto t_idle = today.latency_ms(2 * round, round);
      if (!t_idle) {
        state.SkipWithError("the process with today's settings stopped answering");
        return;
      }
      today_idle.push_back(*t_idle);
      {
        BusyLoad load;
        load_threads = load.threads();
        std::this_thread::sleep_for(kSettle);
        engine->busy = true;
        busy.push_back(ms(rig.speech_end_to_event(window(2 * round + 1))));
        busy_threads.push_back(engine->last_decode_threads());
        engine->busy = false;
      }
      std::this_thread::sleep_for(kSettle);
      std::fprintf(stderr,
                   "round %d: idle %.0f ms (%.0f threads), busy %.0f ms (%.0f threads), "
                   "today's idle %.0f ms\n",
                   round, idle.back(), idle_threads.back(), busy.back(), busy_threads.back(),
                   *t_idle);
    }
  }
  const double idle_median = bench::median(idle);
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["idle_threads"] = bench::median(idle_threads);
  state.counters["busy_threads"] = bench::median(busy_threads);
  state.counters["load_threads"] = static_cast<double>(load_threads);
  state.counters["idle_median_ms"] = idle_median;
  state.counters["busy_median_ms"] = bench::median(busy);
  state.counters["today_idle_ms"] = bench::median(today_idle);
  state.counters["idle_over_today"] = idle_median / bench::median(today_idle);
  state.counters["idle_goal"] = 1.03;
  bench::report_ratio(state, bench::median(busy) / idle_median, 1.5);
}
BENCHMARK(BM_SpeechEndToEventBusyOverIdle)->Iterations(1)->Unit(benchmark::kSecond);

// Takes this benchmark's own flags out of argv before Google Benchmark sees it.
void take_options(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--latency-worker") {
      options.worker = true;
    } else if (arg == "--busy-load") {
      options.busy_load = true;
    } else if (arg.starts_with("--today=")) {
      options.today = std::string(arg.substr(8));
    } else if (arg.starts_with("--rounds=")) {
      const auto v = arg.substr(9);
      std::from_chars(v.data(), v.data() + v.size(), options.rounds);
    } else if (arg.starts_with("--busy-threads=")) {
      const auto v = arg.substr(15);
      std::from_chars(v.data(), v.data() + v.size(), options.busy_threads);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
  take_options(argc, argv);
  if (options.worker) return run_worker();
  if (options.busy_load) return run_busy_load();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
