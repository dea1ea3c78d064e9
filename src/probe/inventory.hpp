#pragma once
// The machine inventory: what the kernel publishes about this machine, each
// reading tagged measured, estimated or unavailable. Never fails as a whole
// and keeps no state; every call reads afresh.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "probe/model.hpp"

namespace rara::probe::sysinfo {

// Where the readings come from; tests hand in fixture trees.
struct InventorySources {
  std::filesystem::path proc_root = "/proc";
  std::filesystem::path cpu_root = "/sys/devices/system/cpu";
  // Fall back to the processor's brand leaves when /proc/cpuinfo names no
  // processor (x86 only).
  bool cpuid_brand_fallback = true;
};

// Reads the machine; free space is that of the volume holding `app_dir`.
HardwareInventory read_inventory(const std::filesystem::path& app_dir,
                                 const InventorySources& sources = {});

// Memory-load percentage to level: 0-69 normal, 70-89 warning, 90-100
// critical; above 100 nothing.
std::optional<MemoryPressure> pressure_from_load(std::uint32_t percent);

// Memory pressure from <proc_root>/meminfo (share of MemTotal not
// available), estimated; unavailable when it cannot be read.
Finding<MemoryPressure> read_memory_pressure(const std::filesystem::path& proc_root);

// A processor brand as raw bytes: cut at the first NUL, strictly UTF-8,
// trimmed of white space; unavailable when nothing is left.
Finding<std::string> chip_from_brand(std::string_view bytes);

// Logical processors in a kernel CPU list such as "0-3,5,7-8"; nothing
// when the text is not such a list.
std::optional<std::uint32_t> count_cpu_list(std::string_view list);

// Instruction-set extensions present ("avx", "avx2", "fma", "f16c",
// "avx512f", in that order); detected once per process.
Finding<IsaList> detect_isa();

}  // namespace rara::probe::sysinfo
