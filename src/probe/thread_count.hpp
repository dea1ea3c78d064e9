#pragma once
// The number of threads every Whisper engine of the process decodes with:
// computed once, at first use, from the physical and logical core counts.

#include <cstddef>
#include <optional>

namespace rara::probe::sysinfo {

struct ThreadChoice {
  std::size_t threads = 0;
  std::size_t logical = 0;
  std::size_t floor = 0;
};

// base = physical cores, else half the logical ones from 5 up; limited to
// [min(logical, 4), min(logical, 8)].
ThreadChoice choose_stt_threads(std::optional<std::size_t> physical, std::size_t logical);

// Process-wide, computed once (and logged once).
std::size_t stt_thread_count();

}  // namespace rara::probe::sysinfo
