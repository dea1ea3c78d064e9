#pragma once
// The processors' time counters on the aggregate "cpu" line of /proc/stat,
// in clock ticks: what the probe's quiet-wait and the decode's thread fit
// both read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace rara::platform {

struct CpuTicks {
  std::uint64_t busy = 0;   // every field but idle and iowait
  std::uint64_t total = 0;  // user nice system idle iowait irq softirq steal
};

// Nothing when the text has no aggregate line with all eight fields.
std::optional<CpuTicks> parse_cpu_ticks(std::string_view stat);
std::optional<CpuTicks> read_cpu_ticks(const std::filesystem::path& proc_root = "/proc");

// The busy share (0 to 1) between two readings; nothing when no time passed.
std::optional<double> busy_share(const CpuTicks& before, const CpuTicks& after);

}  // namespace rara::platform
