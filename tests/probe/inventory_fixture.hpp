/*
 * Supplies the probe tests with two kinds of input: a ready-made inventory for code that consumes
 * one, and a scratch directory tree for code that reads one. MachineTree creates its two base
 * directories on construction, its writers then add single files, and sources() hands the same
 * paths to the reader. A test models a missing kernel file by not calling the writer for it.
 */
#pragma once
// Inventories and /proc + /sys fixture trees shared by the probe tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "models/temp_dir.hpp"
#include "probe/inventory.hpp"
#include "probe/model.hpp"
#include "probe/why_texts.hpp"

namespace rara::probe::test {

using models::test::TempDir;
using models::test::write_file;

// The 64-bit literal carries into products such as 8 * GiB, which is 8589934592 and would not fit
// in 32 bits.
inline constexpr std::uint64_t GiB = 1ull << 30;

// A machine where every reading this build can take succeeded: 4 cores,
// 8 logical processors, 8 GiB, AVX2, 50 GiB free.
inline HardwareInventory sample_inventory() {
  using namespace sysinfo;
  // Returned by value, so a test can alter its own copy. The sample mixes all three provenances:
  // estimated findings hold a value and a why, measured ones a value, unavailable ones a why.
  HardwareInventory inv;
  inv.os_family = "linux";
  inv.os_version = Finding<std::string>::unavailable(OS_VERSION_UNAVAILABLE);
  inv.chip = Finding<std::string>::estimated("Test CPU 3000", LINUX_READER_CAVEAT);
  inv.physical_cores = Finding<std::uint32_t>::estimated(4, LINUX_READER_CAVEAT);
  inv.performance_cores = Finding<std::uint32_t>::estimated(4, LINUX_READER_CAVEAT);
  inv.logical_cpus = Finding<std::uint32_t>::measured(8);
  inv.installed_ram_bytes = Finding<std::uint64_t>::estimated(8 * GiB, LINUX_READER_CAVEAT);
  inv.memory_pressure =
      Finding<MemoryPressure>::estimated(MemoryPressure::Normal, LINUX_READER_CAVEAT);
  inv.load_average = Finding<LoadAverage>::unavailable(LOAD_AVERAGE_UNAVAILABLE);
  inv.gpu_name = Finding<std::string>::unavailable(GPU_UNAVAILABLE);
  inv.gpu_cores = Finding<std::uint32_t>::unavailable(GPU_UNAVAILABLE);
  inv.gpu_free_vram_bytes = Finding<std::uint64_t>::unavailable(GPU_VRAM_UNAVAILABLE);
  inv.isa = Finding<IsaList>::measured({"avx", "avx2", "fma", "f16c"});
  inv.free_disk_bytes = Finding<std::uint64_t>::estimated(50 * GiB, LINUX_READER_CAVEAT);
  return inv;
}

// A /proc and /sys/devices/system/cpu tree under a scratch directory.
class MachineTree {
 public:
  MachineTree() {
    // create_directories also makes the missing parents, here the whole sys/devices/system chain.
    std::filesystem::create_directories(proc());
    std::filesystem::create_directories(cpu());
  }
  std::filesystem::path proc() const { return dir_.path() / "proc"; }
  std::filesystem::path cpu() const { return dir_.path() / "sys/devices/system/cpu"; }
  std::filesystem::path root() const { return dir_.path(); }

  void cpuinfo(std::string_view text) const { write_file(proc() / "cpuinfo", text); }
  void meminfo(std::uint64_t total_kib, std::uint64_t available_kib) const {
    // Both amounts are in KiB, the unit the kernel labels kB. MemFree is fixed at 1000, so a
    // reader that took it for MemAvailable would give wrong pressure levels.
    write_file(proc() / "meminfo", "MemTotal:       " + std::to_string(total_kib) +
                                       " kB\nMemFree:         1000 kB\nMemAvailable:   " +
                                       std::to_string(available_kib) + " kB\n");
  }
  void online(std::string_view list) const {
    write_file(cpu() / "online", std::string(list) + "\n");
  }
  // One logical processor: its package, core and (when non-zero) capacity.
  void logical(int n, int package, int core, int capacity = 0) const {
    // Two calls with different n but the same package and core describe two threads of one
    // physical core.
    const auto dir = cpu() / ("cpu" + std::to_string(n));
    write_file(dir / "topology/physical_package_id", std::to_string(package) + "\n");
    write_file(dir / "topology/core_id", std::to_string(core) + "\n");
    // With capacity 0 the file is not created at all, which a reader sees differently from a file
    // containing 0.
    if (capacity) write_file(dir / "cpu_capacity", std::to_string(capacity) + "\n");
  }

  sysinfo::InventorySources sources() const { return {proc(), cpu(), false}; }

 private:
  // Holds the scratch directory from which all paths above are derived.
  TempDir dir_;
};

}  // namespace rara::probe::test
