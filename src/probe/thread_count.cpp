/*
 * Derives a recognition thread count from the core counts, once per process, and returns the
 * stored number afterwards.
 */
#include "probe/thread_count.hpp"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/log.hpp"
#include "probe/cores.hpp"

namespace rara::probe::sysinfo {

ThreadChoice choose_stt_threads(std::optional<std::size_t> physical, std::size_t logical) {
  // Zero logical processors would make both bounds zero, so the count is replaced by at least 4.
  if (logical == 0) logical = physical ? std::max<std::size_t>(*physical, 4) : 4;
  const std::size_t base = physical ? *physical : (logical >= 5 ? logical / 2 : logical);
  const std::size_t floor = std::min<std::size_t>(logical, 4);
  const std::size_t cap = std::min<std::size_t>(logical, 8);
  // Physical 6 of 12 logical gives 6; 16 of 32 is capped to 8; 2 of 4 is raised to 4; unknown with
  // 12 logical gives 12 / 2 = 6. floor cannot exceed cap, as std::clamp requires.
  return {std::clamp(base, floor, cap), logical, floor};
}

std::size_t stt_thread_count() {
  static std::once_flag once;
  static std::size_t threads = 0;
  std::call_once(once, [] {
    std::optional<std::size_t> physical;
    if (auto cores = count_cores()) physical = cores->cores;
    const ThreadChoice choice = choose_stt_threads(physical, logical_processors());
    log::info("zuna_rara_lib::sysinfo",
              "sysinfo: physical cores = {}, logical = {}, stt threads = {} (floor {}, cap {})",
              physical ? std::to_string(*physical) : std::string("unknown"), choice.logical,
              choice.threads, choice.floor, 8);
    threads = choice.threads;
  });
  return threads;
}

}  // namespace rara::probe::sysinfo
