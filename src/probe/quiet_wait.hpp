#pragma once
// The wait for a quiet machine before the timed passes: a load sample
// every 5 s, three quiet samples in a row end it, and 300 s end it under
// load. Sampler, sleep and phase reporter are handed in, so tests never
// sleep for real.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "platform/proc_stat.hpp"
#include "probe/model.hpp"

namespace rara::probe::runner {

// One reading of the machine's load: the processor busy share (0 idle to 1
// fully busy) and the memory pressure.
struct LoadSample {
  Finding<double> cpu_busy;
  Finding<MemoryPressure> memory_pressure;
};

class LoadSampler {
 public:
  virtual ~LoadSampler() = default;
  virtual LoadSample sample_load() = 0;
};

// Busy share from the aggregate "cpu" line of /proc/stat: the share of
// non-idle time between two readings. The first sample takes a baseline and
// waits `first_window` on the clock; later samples measure since the
// previous one.
class ProcStatSampler final : public LoadSampler {
 public:
  explicit ProcStatSampler(core::Clock& clock, std::filesystem::path proc_root = "/proc",
                           std::chrono::milliseconds first_window = std::chrono::seconds(1));
  LoadSample sample_load() override;

 private:
  core::Clock& clock_;
  std::filesystem::path proc_root_;
  std::chrono::milliseconds first_window_;
  std::optional<platform::CpuTicks> previous_;
};

// Busy share between two readings of /proc/stat's aggregate line (user,
// nice, system, idle, iowait, irq, softirq, steal); nothing when the text
// has no such line or no time passed.
std::optional<double> busy_share(std::string_view stat_before, std::string_view stat_after);

struct QuietWaitPolicy {
  std::chrono::nanoseconds period = std::chrono::seconds(5);
  std::chrono::nanoseconds limit = std::chrono::seconds(300);
  double cpu_ceiling = 0.35;
  std::uint32_t quiet_samples_needed = 3;
  std::chrono::nanoseconds waited{0};
  std::uint32_t quiet_in_a_row = 0;
  std::vector<LoudReason> last_loud;
};

inline constexpr std::uint32_t QUIET_WAIT_SAMPLE_CEILING = 10000;

inline constexpr std::string_view NO_BUSY_SIGNAL_WHY =
    "no CPU busy signal on this platform, so the machine cannot be called quiet";
inline constexpr std::string_view NEVER_SETTLED_WHY =
    "the quiet-wait never settled, so nothing is known about the conditions";

struct QuietWait {
  // A sleep (the policy's waited time already advanced by it), or the final
  // under-load conditions once the limit is reached.
  static std::variant<std::chrono::nanoseconds, QuietConditions> next_wait(QuietWaitPolicy& policy);
};

// Milliseconds of a duration: truncated, saturating, negative as 0.
std::uint64_t whole_ms(std::chrono::nanoseconds duration);

using PhaseReporter = std::function<void(ProbePhase)>;
using Sleeper = std::function<void(std::chrono::nanoseconds)>;

QuietConditions wait_for_quiet(const PhaseReporter& report, LoadSampler& sampler,
                               const Sleeper& sleep, QuietWaitPolicy policy = {});

}  // namespace rara::probe::runner
