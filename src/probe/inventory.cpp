/*
 * Fills a HardwareInventory on Linux from procfs, sysfs, statvfs and, on x86, the processor
 * itself. read_inventory is the entry and sets the readings one after another; the readers fetch a
 * text or figure, parse it strictly and wrap the result in a Finding. A source that is absent or
 * malformed makes the readings that rest on it unavailable and leaves the others standing. Only
 * the list of processor extensions is kept between calls, in a function-local static.
 */
#include "probe/inventory.hpp"

#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <sys/statvfs.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define RARA_PROBE_X86 1
#endif

#include "core/unicode.hpp"
#include "probe/cores.hpp"
#include "probe/why_texts.hpp"

namespace rara::probe::sysinfo {
namespace {

// Copies the stream until it ends instead of asking for the size first, since procfs files report
// a size of 0. An empty file gives an empty string, which the parsers below then reject.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// Decimal digits, all of `text`.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping early is a failure: "12kB" leaves `end` at the k and yields nothing, not 12. Leading
  // blanks are refused too, so callers trim first.
  if (ec != std::errc() || text.empty() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of the first "key: value" line whose key (trimmed) equals `key`.
std::optional<std::string_view> field_of(std::string_view text, std::string_view key) {
  // The returned view points into `text` and is not trimmed, so the text must outlive it. Cpuinfo
  // repeats its lines for each processor; the first match answers.
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (unicode::trim(line.substr(0, colon)) == key) return line.substr(colon + 1);
  }
  return std::nullopt;
}

struct MemInfo {
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> available_bytes;
};

// A meminfo figure in kB ("   16318712 kB") as bytes.
std::optional<std::uint64_t> kib_field(std::string_view text, std::string_view key) {
  auto value = field_of(text, key);
  if (!value) return std::nullopt;
  std::string_view figure = unicode::trim(*value);
  // Drops the unit: "16318712 kB" becomes "16318712", which gives 16710361088 bytes.
  figure = figure.substr(0, figure.find(' '));
  auto kib = parse_u64(figure);
  // Checked before the multiplication, because an unsigned product would wrap silently to a
  // smaller size.
  if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
  return *kib * 1024;
}

MemInfo read_meminfo(const std::filesystem::path& proc_root) {
  auto text = read_file(proc_root / "meminfo");
  if (!text) return {};
  return {kib_field(*text, "MemTotal"), kib_field(*text, "MemAvailable")};
}

Finding<std::string> read_chip(const InventorySources& sources) {
  if (auto cpuinfo = read_file(sources.proc_root / "cpuinfo")) {
    // x86 kernels name the processor "model name"; ARM kernels may publish
    // a "Model" line instead.
    for (std::string_view key : {"model name", "Model"}) {
      // The comparison is case-sensitive, so the numeric "model" line of x86 kernels does not
      // match "Model". The first key found settles the reading.
      if (auto name = field_of(*cpuinfo, key)) return chip_from_brand(*name);
    }
  }
#ifdef RARA_PROBE_X86
  if (sources.cpuid_brand_fallback) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0x80000000 reports the highest extended leaf in eax. The brand text takes leaves
    // 0x80000002 to 0x80000004, so a lower maximum means there is none to read.
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) && eax >= 0x80000004u) {
      char bytes[48];
      for (unsigned leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002u + leaf, &eax, &ebx, &ecx, &edx);
        const unsigned regs[4] = {eax, ebx, ecx, edx};
        std::memcpy(bytes + leaf * 16, regs, 16);  // little-endian registers in order
      }
      // The length is passed along because a text that fills all 48 bytes has no terminating NUL.
      // chip_from_brand copies the name, so the local buffer may go.
      return chip_from_brand(std::string_view(bytes, sizeof bytes));
    }
  }
#endif
  return Finding<std::string>::unavailable(CHIP_UNAVAILABLE);
}

// Picks one count through a pointer to member, so both core readings follow one rule: a count of 0
// is reported as unavailable, not as zero cores.
Finding<std::uint32_t> core_finding(const std::optional<CoreCount>& counted,
                                    std::uint32_t CoreCount::*member,
                                    std::string_view unavailable) {
  if (counted && (*counted).*member != 0)
    return Finding<std::uint32_t>::estimated((*counted).*member, LINUX_READER_CAVEAT);
  return Finding<std::uint32_t>::unavailable(unavailable);
}

Finding<std::uint32_t> read_logical(const InventorySources& sources) {
  auto online = read_file(sources.cpu_root / "online");
  if (online) {
    // The kernel ends the list with a newline, which parse_u64 would refuse in the last number,
    // hence the trim.
    if (auto n = count_cpu_list(unicode::trim(*online)); n && *n > 0)
      return Finding<std::uint32_t>::measured(*n);
  }
  return Finding<std::uint32_t>::unavailable(LOGICAL_CPUS_UNAVAILABLE);
}

Finding<std::uint64_t> read_free_disk(const std::filesystem::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0)
    return Finding<std::uint64_t>::unavailable(FREE_DISK_UNAVAILABLE);
  // Blocks the calling user may still write, in fragment-size units.
  const std::uint64_t blocks = st.f_bavail;
  const std::uint64_t size = st.f_frsize ? st.f_frsize : st.f_bsize;
  // Saturates at the largest 64-bit value instead of wrapping; the test for 0 comes first to
  // protect the division. 1000 blocks of 4096 bytes give 4096000.
  const std::uint64_t bytes = size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : blocks * size;
  return Finding<std::uint64_t>::estimated(bytes, LINUX_READER_CAVEAT);
}

}  // namespace

std::optional<MemoryPressure> pressure_from_load(std::uint32_t percent) {
  if (percent < 70) return MemoryPressure::Normal;
  if (percent < 90) return MemoryPressure::Warning;
  if (percent <= 100) return MemoryPressure::Critical;
  return std::nullopt;
}

Finding<MemoryPressure> read_memory_pressure(const std::filesystem::path& proc_root) {
  const MemInfo info = read_meminfo(proc_root);
  // A total of 0 has to leave here, because it is the divisor below.
  if (!info.total_bytes || *info.total_bytes == 0 || !info.available_bytes)
    return Finding<MemoryPressure>::unavailable(MEMORY_PRESSURE_UNAVAILABLE);
  // The share of memory in use, as a whole percentage like a memory-load
  // figure; more available than total (never seen) reads as 0 %.
  const std::uint64_t total = *info.total_bytes;
  const std::uint64_t used = *info.available_bytes >= total ? 0 : total - *info.available_bytes;
  // The 128-bit product keeps used * 100 from overflowing. The division truncates, so 11150 used
  // of 16000 is 69.69 %, becomes 69 and stays Normal.
  const auto percent =
      static_cast<std::uint32_t>(static_cast<unsigned __int128>(used) * 100 / total);
  auto level = pressure_from_load(percent);
  if (!level) return Finding<MemoryPressure>::unavailable(MEMORY_PRESSURE_UNAVAILABLE);
  return Finding<MemoryPressure>::estimated(*level, LINUX_READER_CAVEAT);
}

Finding<std::string> chip_from_brand(std::string_view bytes) {
  // Cutting comes before the UTF-8 check, so bytes behind the NUL cannot spoil a good name.
  bytes = bytes.substr(0, bytes.find('\0'));
  if (!unicode::is_valid_utf8(bytes)) return Finding<std::string>::unavailable(CHIP_UNAVAILABLE);
  const std::string_view name = unicode::trim(bytes);
  if (name.empty()) return Finding<std::string>::unavailable(CHIP_UNAVAILABLE);
  return Finding<std::string>::estimated(std::string(name), LINUX_READER_CAVEAT);
}

std::optional<std::uint32_t> count_cpu_list(std::string_view list) {
  if (list.empty()) return std::nullopt;
  std::uint64_t count = 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view part = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const std::size_t dash = part.find('-');
    auto first = parse_u64(part.substr(0, dash));
    if (!first) return std::nullopt;
    std::uint64_t last = *first;
    if (dash != std::string_view::npos) {
      auto end = parse_u64(part.substr(dash + 1));
      // A reversed range such as "3-1" is refused, since last - first would wrap to a huge
      // unsigned number.
      if (!end || *end < *first) return std::nullopt;
      last = *end;
    }
    // Both ends of a range count, so "0-3,5,7-8" adds 4, 1 and 2 to give 7.
    count += last - *first + 1;
    if (count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(count);
}

// The static is built on the first call, which the language makes thread-safe, and copied out each
// time. An empty measured list means none of the names applies, which differs from unavailable.
Finding<IsaList> detect_isa() {
#ifdef RARA_PROBE_X86
  // The compiler's run-time detection checks the processor bits and, for
  // the AVX family, that the kernel saves the wider register state.
  static const IsaList detected = [] {
    __builtin_cpu_init();
    const bool avx = __builtin_cpu_supports("avx");
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool fma = __builtin_cpu_supports("fma");
    const bool f16c = __builtin_cpu_supports("f16c");
    // Listed only together with fma and f16c, so code that finds avx512f in the list may rely on
    // both.
    const bool avx512f = __builtin_cpu_supports("avx512f") && fma && f16c;
    IsaList names;
    if (avx) names.push_back("avx");
    if (avx2) names.push_back("avx2");
    if (fma) names.push_back("fma");
    if (f16c) names.push_back("f16c");
    if (avx512f) names.push_back("avx512f");
    return names;
  }();
  return Finding<IsaList>::measured(detected);
#else
  return Finding<IsaList>::unavailable(ISA_UNAVAILABLE);
#endif
}

HardwareInventory read_inventory(const std::filesystem::path& app_dir,
                                 const InventorySources& sources) {
  HardwareInventory inv;
  inv.probe_version = PROBE_VERSION;
  inv.os_family = "linux";
  inv.os_version = Finding<std::string>::unavailable(OS_VERSION_UNAVAILABLE);
  inv.chip = read_chip(sources);
  // Each core finding enumerates on its own, as a reading of its own.
  inv.physical_cores =
      core_finding(count_cores(sources.cpu_root), &CoreCount::cores, PHYSICAL_CORES_UNAVAILABLE);
  inv.performance_cores = core_finding(count_cores(sources.cpu_root), &CoreCount::performance_cores,
                                       PERFORMANCE_CORES_UNAVAILABLE);
  inv.logical_cpus = read_logical(sources);
  // read_memory_pressure opens meminfo again, so the size and the pressure come from two separate
  // readings.
  const MemInfo mem = read_meminfo(sources.proc_root);
  inv.installed_ram_bytes =
      mem.total_bytes && *mem.total_bytes != 0
          ? Finding<std::uint64_t>::estimated(*mem.total_bytes, LINUX_READER_CAVEAT)
          : Finding<std::uint64_t>::unavailable(MEMORY_SIZE_UNAVAILABLE);
  inv.memory_pressure = read_memory_pressure(sources.proc_root);
  inv.load_average = Finding<LoadAverage>::unavailable(LOAD_AVERAGE_UNAVAILABLE);
  inv.gpu_name = Finding<std::string>::unavailable(GPU_UNAVAILABLE);
  inv.gpu_cores = Finding<std::uint32_t>::unavailable(GPU_UNAVAILABLE);
  inv.gpu_free_vram_bytes = Finding<std::uint64_t>::unavailable(GPU_VRAM_UNAVAILABLE);
  inv.isa = detect_isa();
  // statvfs fails on a path that does not exist, so app_dir has to be there already or this
  // reading is unavailable.
  inv.free_disk_bytes = read_free_disk(app_dir);
  return inv;
}

}  // namespace rara::probe::sysinfo
