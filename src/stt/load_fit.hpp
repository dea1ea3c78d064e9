#pragma once
// Fits a decode's thread count to the processors other programs leave free.
// ggml's compute threads meet at a barrier after every node of the graph,
// so a thread without a processor of its own holds all the others up: on a
// machine busy with a call, a browser and a screen share, as many threads as
// there are free processors decode sooner than the count chosen for the
// idle machine.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/proc_stat.hpp"

namespace rara::stt {

// One reading: the machine's processor ticks and this process's own
// processor time, both at the same moment.
struct LoadReading {
  platform::CpuTicks machine;
  std::chrono::nanoseconds own_cpu{0};
  std::chrono::steady_clock::time_point at;
};

// Reads /proc/stat and this process's clock; nothing when /proc cannot be read.
std::optional<LoadReading> read_load();

// Processors kept busy by other programs between two readings: the
// machine's busy share times its processors, less this process's own use
// (its decodes, its capture). Nothing when no time passed.
std::optional<double> others_busy(const LoadReading& before, const LoadReading& after,
                                  std::size_t processors);

// The lowest count a fit goes to: below it, the decode's threads would only
// lose their share of a machine that is full anyway.
inline constexpr std::size_t kFitFloor = 4;

// The thread count for one decode: the processors left free, rounded to the
// nearest, never above `chosen` nor below min(chosen, kFitFloor). Without a
// reading, `chosen`.
std::size_t fit_decode_threads(std::size_t chosen, std::size_t processors,
                               std::optional<double> others);

// Reads the load every `period` while it lives, so a decode sees the load
// of the last moment, not one averaged over a long silence.
class LoadWatch {
 public:
  using Reader = std::function<std::optional<LoadReading>()>;

  explicit LoadWatch(std::size_t processors, Reader read = read_load,
                     std::chrono::milliseconds period = std::chrono::milliseconds(500));
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;

  std::size_t processors() const { return processors_; }
  // Other programs' busy processors over the last whole period, once there is one.
  std::optional<double> others_busy() const;

 private:
  void run(std::stop_token stop);

  const std::size_t processors_;
  const Reader read_;
  const std::chrono::milliseconds period_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<double> others_;
  // Last: starts once everything it reads exists, and is stopped and joined
  // first.
  std::jthread thread_;
};

}  // namespace rara::stt
