#pragma once
// Each headline benchmark prints one ratio: our code over a bare yardstick
// run in the same process on the same input, so machine load and the
// machine's speed cancel out. Where a goal applies it is printed beside the
// ratio as the counter `goal`; nothing fails on it.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace rara::bench {

inline double seconds_of(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
// CPU of every thread of the process (libraries may run their own threads).
inline double process_cpu_seconds() { return seconds_of(CLOCK_PROCESS_CPUTIME_ID); }
inline double thread_cpu_seconds() { return seconds_of(CLOCK_THREAD_CPUTIME_ID); }
inline double wall_seconds() { return seconds_of(CLOCK_MONOTONIC); }

inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
}

inline void report_ratio(benchmark::State& state, double ratio, std::optional<double> goal) {
  state.counters["ratio"] = ratio;
  if (goal) state.counters["goal"] = *goal;
}

// Times `ours` and `bare` alternately, `rounds` times, with `clock`; returns
// the ratio of their medians. With a process-wide processor clock, `settle`
// lets work that one side handed to another thread (a pool thread freeing
// what it made) end before the clock is read, so that it is counted on that
// side and not on the next; sleeping costs no processor time.
template <class Ours, class Bare>
double alternate(int rounds, double (*clock)(), Ours ours, Bare bare,
                 std::chrono::microseconds settle = {}) {
  const auto read = [&] {
    if (settle.count() > 0) std::this_thread::sleep_for(settle);
    return clock();
  };
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    double t0 = read();
    ours();
    double t1 = read();
    bare();
    double t2 = read();
    a.push_back(t1 - t0);
    b.push_back(t2 - t1);
  }
  const double floor = median(b);
  return floor > 0.0 ? median(a) / floor : 0.0;
}

}  // namespace rara::bench
