#include "stt/load_fit.hpp"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cmath>

namespace rara::stt {

std::optional<LoadReading> read_load() {
  auto machine = platform::read_cpu_ticks();
  timespec own{};
  if (!machine || ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0) return std::nullopt;
  return LoadReading{*machine,
                     std::chrono::seconds(own.tv_sec) + std::chrono::nanoseconds(own.tv_nsec),
                     std::chrono::steady_clock::now()};
}

std::optional<double> others_busy(const LoadReading& before, const LoadReading& after,
                                  std::size_t processors) {
  const auto share = platform::busy_share(before.machine, after.machine);
  const std::chrono::duration<double> wall = after.at - before.at;
  if (!share || wall.count() <= 0) return std::nullopt;
  const std::chrono::duration<double> own = after.own_cpu - before.own_cpu;
  const double machine = *share * static_cast<double>(processors);
  return std::clamp(machine - own.count() / wall.count(), 0.0, static_cast<double>(processors));
}

std::size_t fit_decode_threads(std::size_t chosen, std::size_t processors,
                               std::optional<double> others) {
  if (!others) return chosen;
  const double free = static_cast<double>(processors) - *others;
  const double rounded = std::round(std::max(free, 0.0));
  return std::clamp(static_cast<std::size_t>(rounded), std::min(chosen, kFitFloor), chosen);
}

LoadWatch::LoadWatch(std::size_t processors, Reader read, std::chrono::milliseconds period)
    : processors_(processors),
      read_(std::move(read)),
      period_(period),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

std::optional<double> LoadWatch::others_busy() const {
  std::lock_guard lock(mutex_);
  return others_;
}

void LoadWatch::run(std::stop_token stop) {
  ::pthread_setname_np(::pthread_self(), "zuna-stt-load");
  std::optional<LoadReading> previous = read_();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Waits out the period; the predicate is never met, so only a stop
    // request (the thread's own destructor) ends the wait early, and it
    // ends the loop too.
    wake_.wait_for(lock, stop, period_, [] { return false; });
    if (stop.stop_requested()) return;
    lock.unlock();
    std::optional<LoadReading> now = read_();
    std::optional<double> others;
    if (previous && now) others = stt::others_busy(*previous, *now, processors_);
    previous = std::move(now);
    lock.lock();
    // An interval that could not be read leaves no figure rather than a
    // stale one: the decode then keeps the chosen count.
    others_ = others;
  }
}

}  // namespace rara::stt
