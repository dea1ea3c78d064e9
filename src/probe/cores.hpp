#pragma once
// Processor cores as Linux publishes them in sysfs: each core is one
// (package, core id) pair; its efficiency class is read from cpu_capacity
// where the kernel publishes it (hybrid designs), else all cores are alike.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace rara::probe::sysinfo {

struct CoreCount {
  std::uint32_t cores = 0;
  std::uint32_t performance_cores = 0;  // cores in the highest class
};

// Nothing when the topology cannot be read. `cpu_root` is normally
// /sys/devices/system/cpu (tests hand in a fixture tree).
std::optional<CoreCount> count_cores(
    const std::filesystem::path& cpu_root = "/sys/devices/system/cpu");

// Logical processors online for this process (0 when unknown).
std::uint32_t logical_processors();

}  // namespace rara::probe::sysinfo
