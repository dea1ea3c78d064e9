// The machine inventory read from fixture /proc and /sys trees, and the
// small readers behind it.
#include <gtest/gtest.h>

#include "probe/inventory.hpp"
#include "probe/why_texts.hpp"
#include "probe/inventory_fixture.hpp"

namespace rara::probe::sysinfo {
namespace {

using test::GiB;
using test::MachineTree;

// Runs read_inventory over fixture trees and checks the value and provenance of its findings, then
// checks the smaller readers with tables of inputs and expected results. A tree is filled first
// and its sources() are passed along with a directory used for the free-disk reading. Kernel
// readings thus come from fixture text, while the instruction sets and free disk space come from
// the machine running the test. A reading that fails is expected as Unavailable with its fixed why
// text, not as zero or an exception.
TEST(Inventory, ReadsAHybridMachineFromTheTree) {
  MachineTree tree;
  // The first name is padded with spaces on both sides and must come back trimmed.
  tree.cpuinfo(
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t:   Hybrid Chip i9  \nflags\t\t: "
      "fpu\n\n"
      "processor\t: 1\nmodel name\t: Hybrid Chip i9\n");
  // In KiB this is 16 GiB in total with 12 GiB available, so 25 % is in use and the pressure is
  // Normal.
  tree.meminfo(16 * 1024 * 1024, 12 * 1024 * 1024);
  // 6 performance cores with two threads each, 8 efficient cores.
  int n = 0;
  // Both threads of a core share its core id, so these twelve processors count as six physical
  // cores.
  for (int core = 0; core < 6; ++core) {
    tree.logical(n++, 0, core, 1024);
    tree.logical(n++, 0, core, 1024);
  }
  // Processors 12 to 19, one per core. Their lower capacity sets them apart: 6 + 8 gives 14
  // physical cores, of which 6 are performance cores, and 12 + 8 gives the 20 processors listed as
  // 0-19.
  for (int core = 6; core < 14; ++core) tree.logical(n++, 0, core, 640);
  tree.online("0-19");

  const HardwareInventory inv = read_inventory(tree.root(), tree.sources());
  EXPECT_EQ(inv.probe_version, 1u);
  EXPECT_EQ(inv.os_family, "linux");
  EXPECT_EQ(inv.os_version, Finding<std::string>::unavailable(OS_VERSION_UNAVAILABLE));
  EXPECT_EQ(inv.chip, Finding<std::string>::estimated("Hybrid Chip i9", LINUX_READER_CAVEAT));
  EXPECT_EQ(inv.physical_cores, Finding<std::uint32_t>::estimated(14, LINUX_READER_CAVEAT));
  EXPECT_EQ(inv.performance_cores, Finding<std::uint32_t>::estimated(6, LINUX_READER_CAVEAT));
  EXPECT_EQ(inv.logical_cpus, Finding<std::uint32_t>::measured(20));
  EXPECT_EQ(inv.installed_ram_bytes,
            Finding<std::uint64_t>::estimated(16 * GiB, LINUX_READER_CAVEAT));
  EXPECT_EQ(inv.memory_pressure,
            Finding<MemoryPressure>::estimated(MemoryPressure::Normal, LINUX_READER_CAVEAT));
  EXPECT_EQ(inv.load_average.provenance, Provenance::Unavailable);
  EXPECT_EQ(inv.gpu_name, Finding<std::string>::unavailable(GPU_UNAVAILABLE));
  EXPECT_EQ(inv.gpu_cores, Finding<std::uint32_t>::unavailable(GPU_UNAVAILABLE));
  EXPECT_EQ(inv.gpu_free_vram_bytes, Finding<std::uint64_t>::unavailable(GPU_VRAM_UNAVAILABLE));
  EXPECT_EQ(inv.isa.provenance, Provenance::Measured);
  // An assertion, because the next line dereferences the value. The free space depends on the
  // machine, so it is just required to be above zero.
  ASSERT_EQ(inv.free_disk_bytes.provenance, Provenance::Estimated);
  EXPECT_GT(*inv.free_disk_bytes.value, 0u);
}

TEST(Inventory, AnEmptyTreeLeavesEveryKernelReadingUnavailable) {
  MachineTree tree;
  // The proc and cpu directories exist but hold no files, and the path for the disk reading does
  // not exist, so both kinds of failure are covered.
  const HardwareInventory inv = read_inventory(tree.root() / "does-not-exist", tree.sources());
  EXPECT_EQ(inv.chip, Finding<std::string>::unavailable(CHIP_UNAVAILABLE));
  EXPECT_EQ(inv.physical_cores, Finding<std::uint32_t>::unavailable(PHYSICAL_CORES_UNAVAILABLE));
  EXPECT_EQ(inv.performance_cores,
            Finding<std::uint32_t>::unavailable(PERFORMANCE_CORES_UNAVAILABLE));
  EXPECT_EQ(inv.logical_cpus, Finding<std::uint32_t>::unavailable(LOGICAL_CPUS_UNAVAILABLE));
  EXPECT_EQ(inv.installed_ram_bytes, Finding<std::uint64_t>::unavailable(MEMORY_SIZE_UNAVAILABLE));
  EXPECT_EQ(inv.memory_pressure, Finding<MemoryPressure>::unavailable(MEMORY_PRESSURE_UNAVAILABLE));
  // A directory that does not exist cannot be asked for its volume's space.
  EXPECT_EQ(inv.free_disk_bytes, Finding<std::uint64_t>::unavailable(FREE_DISK_UNAVAILABLE));
  // The instruction sets are not read from the tree, so they stay measured.
  EXPECT_EQ(inv.isa.provenance, Provenance::Measured);
}

TEST(Inventory, AnArmKernelsModelLineNamesTheChip) {
  MachineTree tree;
  // There is no "model name" line here. The Model line must win over the Hardware line, which
  // comes first and holds a different text.
  tree.cpuinfo(
      "processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 Model "
      "B\n");
  EXPECT_EQ(read_inventory(tree.root(), tree.sources()).chip,
            Finding<std::string>::estimated("Raspberry Pi 4 Model B", LINUX_READER_CAVEAT));
}

TEST(Inventory, TwoReadingsOfAnUnchangedMachineAgree) {
  // Called without sources, so this reads the real machine. Memory pressure, load average and free
  // disk are not compared below, since they may change between the two calls.
  const HardwareInventory a = read_inventory(std::filesystem::temp_directory_path());
  const HardwareInventory b = read_inventory(std::filesystem::temp_directory_path());
  EXPECT_EQ(a.chip, b.chip);
  EXPECT_EQ(a.physical_cores, b.physical_cores);
  EXPECT_EQ(a.performance_cores, b.performance_cores);
  EXPECT_EQ(a.logical_cpus, b.logical_cpus);
  EXPECT_EQ(a.installed_ram_bytes, b.installed_ram_bytes);
  EXPECT_EQ(a.isa, b.isa);
  // This machine publishes all of these.
  EXPECT_EQ(a.logical_cpus.provenance, Provenance::Measured);
  EXPECT_EQ(a.installed_ram_bytes.provenance, Provenance::Estimated);
}

TEST(ChipName, BrandBytesAreCutTrimmedAndChecked) {
  using F = Finding<std::string>;
  // The bytes are cut at the first NUL, trimmed, and refused if nothing is left or they are not
  // valid UTF-8. Inputs with embedded NULs need an explicit length, because a string_view made
  // from a plain literal stops at the first NUL: "AMD Ryzen", the NUL and "garbage" make 9 + 1 + 7
  // = 17 bytes.
  const struct {
    std::string_view bytes;
    F expected;
  } cases[] = {
      {"  Intel(R) Core(TM) i7  ", F::estimated("Intel(R) Core(TM) i7", LINUX_READER_CAVEAT)},
      {std::string_view("AMD Ryzen\0garbage", 17), F::estimated("AMD Ryzen", LINUX_READER_CAVEAT)},
      {std::string_view("   \0\0\0", 6), F::unavailable(CHIP_UNAVAILABLE)},
      {"", F::unavailable(CHIP_UNAVAILABLE)},
      {"Chip \xff\xfe", F::unavailable(CHIP_UNAVAILABLE)},
      {"\u00a0Chip\u3000", F::estimated("Chip", LINUX_READER_CAVEAT)},  // Unicode white space too
  };
  for (const auto& c : cases) EXPECT_EQ(chip_from_brand(c.bytes), c.expected) << c.bytes;
}

TEST(MemoryPressureLevels, FollowTheLoadThresholds) {
  // The values sit on both sides of each boundary: Warning starts at exactly 70 and Critical at
  // exactly 90. A load above 100 is not clamped but gives no level.
  const struct {
    std::uint32_t percent;
    std::optional<MemoryPressure> level;
  } cases[] = {{0, MemoryPressure::Normal},
               {69, MemoryPressure::Normal},
               {70, MemoryPressure::Warning},
               {89, MemoryPressure::Warning},
               {90, MemoryPressure::Critical},
               {100, MemoryPressure::Critical},
               {101, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(pressure_from_load(c.percent), c.level) << c.percent;
}

TEST(MemoryPressureLevels, ComeFromTheShareNotAvailable) {
  MachineTree tree;
  // The level follows the share in use: with 301 of 1000 available it is 69.9 %, which must not be
  // rounded up to 70. More available than total counts as nothing in use, so the unsigned
  // subtraction must not wrap, and a total of 0 gives no level.
  const struct {
    std::uint64_t total, available;
    std::optional<MemoryPressure> level;
  } cases[] = {{1000, 301, MemoryPressure::Normal},   // 69.9 % in use
               {1000, 300, MemoryPressure::Warning},  // 70 %
               {1000, 100, MemoryPressure::Critical}, {1000, 0, MemoryPressure::Critical},
               {1000, 2000, MemoryPressure::Normal},  {0, 0, std::nullopt}};
  for (const auto& c : cases) {
    // Each case replaces the meminfo file, so one tree serves them all.
    tree.meminfo(c.total, c.available);
    const auto found = read_memory_pressure(tree.proc());
    EXPECT_EQ(found.value, c.level) << c.total << " " << c.available;
  }
  // A kernel without MemAvailable gives no signal.
  test::write_file(tree.proc() / "meminfo", "MemTotal: 1000 kB\nMemFree: 10 kB\n");
  EXPECT_EQ(read_memory_pressure(tree.proc()),
            Finding<MemoryPressure>::unavailable(MEMORY_PRESSURE_UNAVAILABLE));
}

TEST(CpuList, CountsRangesAndRejectsJunk) {
  // Both ends of a range count: "0-3,5,7-8" is 4 + 1 + 2 = 7. One bad part, such as a reversed
  // range or an empty item, rejects the whole list, and empty text gives no count instead of 0.
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> count;
  } cases[] = {{"0", 1},
               {"0-7", 8},
               {"0-3,5,7-8", 7},
               {"", std::nullopt},
               {"0-", std::nullopt},
               {"3-1", std::nullopt},
               {"a", std::nullopt},
               {"0,,1", std::nullopt},
               {"1x", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(count_cpu_list(c.text), c.count) << c.text;
}

TEST(Isa, NamesComeInTableOrderAndAreStable) {
  const auto isa = detect_isa();
  ASSERT_EQ(isa.provenance, Provenance::Measured);
  const std::string_view order[] = {"avx", "avx2", "fma", "f16c", "avx512f"};
  // next moves only forward through order. Names the machine lacks are skipped, so "avx" followed
  // by "fma" moves it from 0 to 2, but a name that comes too late runs off the end and fails the
  // assertion.
  std::size_t next = 0;
  for (std::string_view name : *isa.value) {
    while (next < std::size(order) && order[next] != name) ++next;
    ASSERT_LT(next, std::size(order)) << name;
  }
  // The build of the recogniser requires these, so the test machine has them.
  EXPECT_NE(std::find(isa.value->begin(), isa.value->end(), "avx2"), isa.value->end());
  // The list is part of the fingerprint, so repeated detection must give an equal finding.
  EXPECT_EQ(detect_isa(), isa);
}

}  // namespace
}  // namespace rara::probe::sysinfo
