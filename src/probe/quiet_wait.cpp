/*
 * Samples the load until enough quiet samples come in a row, the waiting budget is spent, or no
 * busy share can be read. Each turn of wait_for_quiet takes a sample, updates the streak in its
 * own copy of the policy, asks next_wait for a sleep or a final answer, then reports and sleeps.
 * The sampler keeps its previous tick reading, so a share covers the time since the last
 * successful one.
 */
#include "probe/quiet_wait.hpp"

#include <limits>
#include <string>

#include "core/log.hpp"
#include "platform/proc_stat.hpp"
#include "probe/inventory.hpp"

namespace rara::probe::runner {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::probe::runner";
constexpr std::string_view NO_STAT_WHY =
    "/proc/stat could not be read, so there is no processor busy share";

}  // namespace

std::optional<double> busy_share(std::string_view before, std::string_view after) {
  auto a = platform::parse_cpu_ticks(before);
  auto b = platform::parse_cpu_ticks(after);
  if (!a || !b) return std::nullopt;
  return platform::busy_share(*a, *b);
}

ProcStatSampler::ProcStatSampler(core::Clock& clock, std::filesystem::path proc_root,
                                 std::chrono::milliseconds first_window)
    : clock_(clock), proc_root_(std::move(proc_root)), first_window_(first_window) {}

LoadSample ProcStatSampler::sample_load() {
  LoadSample sample{Finding<double>::unavailable(NO_STAT_WHY),
                    sysinfo::read_memory_pressure(proc_root_)};
  if (!previous_) {
    previous_ = platform::read_cpu_ticks(proc_root_);
    if (!previous_) return sample;
    clock_.sleep_for(first_window_);
  }
  auto now = platform::read_cpu_ticks(proc_root_);
  if (!now) return sample;
  const platform::CpuTicks before = *previous_;
  // Moved forward before the share is computed, so the next window starts here even if this one
  // gives none; a failed read above leaves the old baseline in place.
  previous_ = now;
  if (auto share = platform::busy_share(before, *now))
    sample.cpu_busy = Finding<double>::measured(*share);
  return sample;
}

std::uint64_t whole_ms(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return 0;
  return static_cast<std::uint64_t>(duration.count() / 1'000'000);
}

std::variant<std::chrono::nanoseconds, QuietConditions> QuietWait::next_wait(
    QuietWaitPolicy& policy) {
  if (policy.waited >= policy.limit) {
    std::vector<LoudReason> why = policy.last_loud;
    // The last sample may have been quiet with the streak still too short, which leaves no
    // reasons; an entry with a NaN busy share then keeps the list from being empty.
    if (why.empty())
      why.push_back(CpuLoud{std::numeric_limits<double>::quiet_NaN(), policy.cpu_ceiling});
    return QuietConditions{conditions::UnderLoad{whole_ms(policy.waited), std::move(why)}};
  }
  const std::chrono::nanoseconds left = policy.limit - policy.waited;
  const std::chrono::nanoseconds sleep = left < policy.period ? left : policy.period;
  // Counts the requested sleep, not the time spent sampling. With the defaults, 60 sleeps of 5 s
  // reach 300 s, and a 61st sample is still judged before the limit ends the wait.
  policy.waited += sleep;
  return sleep;
}

QuietConditions wait_for_quiet(const PhaseReporter& report, LoadSampler& sampler,
                               const Sleeper& sleep, QuietWaitPolicy policy) {
  for (std::uint32_t sleeps = 0;; ++sleeps) {
    if (sleeps >= QUIET_WAIT_SAMPLE_CEILING) {
      log::warn(kTarget,
                "probe: the quiet-wait hit its absolute sample ceiling ({}) — the policy's own cap "
                "did not stop "
                "it, which is a bug in the policy",
                QUIET_WAIT_SAMPLE_CEILING);
      return conditions::Unknown{whole_ms(policy.waited), NEVER_SETTLED_WHY};
    }
    const LoadSample sample = sampler.sample_load();
    if (!sample.cpu_busy.known())
      return conditions::Unknown{whole_ms(policy.waited), NO_BUSY_SIGNAL_WHY};

    std::vector<LoudReason> loud;
    const double busy = *sample.cpu_busy.value;
    // A share equal to the ceiling still counts as quiet.
    if (busy > policy.cpu_ceiling) loud.push_back(CpuLoud{busy, policy.cpu_ceiling});
    // Unknown memory pressure adds no reason, so the busy share alone then decides.
    if (sample.memory_pressure.known() && *sample.memory_pressure.value != MemoryPressure::Normal)
      loud.push_back(MemoryLoud{*sample.memory_pressure.value});

    if (loud.empty()) {
      policy.last_loud.clear();
      // With three needed, the earliest quiet end comes after samples at 0, 5 and 10 s of waiting,
      // reported as 10000 ms.
      if (++policy.quiet_in_a_row >= policy.quiet_samples_needed)
        return conditions::Quiet{whole_ms(policy.waited)};
    } else {
      policy.quiet_in_a_row = 0;
      policy.last_loud = std::move(loud);
    }

    auto next = QuietWait::next_wait(policy);
    if (auto* final_conditions = std::get_if<QuietConditions>(&next))
      return std::move(*final_conditions);
    report(phase::WaitingForQuiet{whole_ms(policy.waited)});
    sleep(std::get<std::chrono::nanoseconds>(next));
  }
}

}  // namespace rara::probe::runner
