/*
 * Counts physical cores by grouping the logical processors in a sysfs tree by package and core id,
 * then counts how many cores share the highest capacity. Logical processors come separately from
 * sysconf.
 */
#include "probe/cores.hpp"

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <unistd.h>

namespace rara::probe::sysinfo {
namespace {

std::optional<long> read_number(const std::filesystem::path& file) {
  std::ifstream in(file);
  long value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

// Accepts cpu0 or cpu12 but not neighbours such as cpufreq and cpuidle, which are not processors.
bool is_cpu_dir(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

std::optional<CoreCount> count_cores(const std::filesystem::path& cpu_root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(cpu_root, ec);
  if (ec) return std::nullopt;
  // Highest capacity of each core (its hyper-threads share one entry).
  std::map<std::pair<long, long>, long> capacity_of_core;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!is_cpu_dir(name)) continue;
    const auto topology = entry.path() / "topology";
    const auto package = read_number(topology / "physical_package_id");
    const auto core = read_number(topology / "core_id");
    if (!package || !core) continue;  // offline processors publish no topology
    // Without a published capacity each core gets 0, so all of them tie below and count as
    // performance cores.
    const long capacity = read_number(entry.path() / "cpu_capacity").value_or(0);
    auto [pos, inserted] = capacity_of_core.emplace(std::make_pair(*package, *core), capacity);
    if (!inserted && capacity > pos->second) pos->second = capacity;
  }
  if (capacity_of_core.empty()) return std::nullopt;
  long highest = 0;
  std::uint32_t in_highest = 0;
  // A higher capacity restarts the count and an equal one extends it. Four cores with 512, 512,
  // 1024 and 1024 count 2, restart at 1 and end at 2, giving 4 cores with 2 in the highest class.
  for (const auto& [key, capacity] : capacity_of_core) {
    if (capacity > highest) {
      highest = capacity;
      in_highest = 1;
    } else if (capacity == highest) {
      ++in_highest;
    }
  }
  return CoreCount{static_cast<std::uint32_t>(capacity_of_core.size()), in_highest};
}

std::uint32_t logical_processors() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

}  // namespace rara::probe::sysinfo
