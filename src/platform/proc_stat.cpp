#include "platform/proc_stat.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace rara::platform {

std::optional<CpuTicks> parse_cpu_ticks(std::string_view stat) {
  std::istringstream in{std::string(stat)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cpu ", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::uint64_t v[8] = {};
    for (auto& x : v)
      if (!(fields >> x)) return std::nullopt;
    CpuTicks t;
    for (auto x : v) t.total += x;
    t.busy = t.total - v[3] - v[4];
    return t;
  }
  return std::nullopt;
}

std::optional<CpuTicks> read_cpu_ticks(const std::filesystem::path& proc_root) {
  std::ifstream in(proc_root / "stat");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parse_cpu_ticks(text.view());
}

std::optional<double> busy_share(const CpuTicks& before, const CpuTicks& after) {
  if (after.total <= before.total) return std::nullopt;
  const double total = static_cast<double>(after.total - before.total);
  const double busy = after.busy >= before.busy ? static_cast<double>(after.busy - before.busy) : 0;
  return busy >= total ? 1.0 : busy / total;
}

}  // namespace rara::platform
