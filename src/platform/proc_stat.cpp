#include "platform/proc_stat.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace rara::platform {
namespace {

bool is_aggregate(std::string_view line) { return line.starts_with("cpu "); }

std::optional<CpuTicks> parse_aggregate(std::string_view line) {
  std::istringstream fields{std::string(line.substr(4))};
  std::uint64_t v[8] = {};
  for (auto& x : v)
    if (!(fields >> x)) return std::nullopt;
  CpuTicks t;
  for (auto x : v) t.total += x;
  t.busy = t.total - v[3] - v[4];
  return t;
}

}  // namespace

std::optional<CpuTicks> parse_cpu_ticks(std::string_view stat) {
  while (!stat.empty()) {
    const auto end = stat.find('\n');
    const std::string_view line = stat.substr(0, end);
    if (is_aggregate(line)) return parse_aggregate(line);
    if (end == std::string_view::npos) break;
    stat.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The aggregate line comes first: the per-processor and interrupt lines
// after it (thousands of numbers on a large machine) are never read, as the
// decoder's watch reads this twice a second.
std::optional<CpuTicks> read_cpu_ticks(const std::filesystem::path& proc_root) {
  std::ifstream in(proc_root / "stat");
  std::string line;
  while (std::getline(in, line))
    if (is_aggregate(line)) return parse_aggregate(line);
  return std::nullopt;
}

std::optional<double> busy_share(const CpuTicks& before, const CpuTicks& after) {
  if (after.total <= before.total) return std::nullopt;
  const double total = static_cast<double>(after.total - before.total);
  const double busy = after.busy >= before.busy ? static_cast<double>(after.busy - before.busy) : 0;
  return busy >= total ? 1.0 : busy / total;
}

}  // namespace rara::platform
