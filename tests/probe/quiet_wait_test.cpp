// The quiet wait's policy over scripted load samples, and the /proc/stat
// busy share.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "core/log.hpp"
#include "probe/inventory_fixture.hpp"
#include "probe/quiet_wait.hpp"

namespace rara::probe::runner {
namespace {

using namespace std::chrono_literals;

// Plays busy shares in order (the last one repeats); NaN = no busy reading.
class ScriptedSampler final : public LoadSampler {
 public:
  // The script needs at least one value, because sample_load() clamps its index with busy_.size()
  // - 1, which wraps round for an empty vector.
  ScriptedSampler(std::vector<double> busy, MemoryPressure memory = MemoryPressure::Normal)
      : busy_(std::move(busy)), memory_(memory) {}
  LoadSample sample_load() override {
    // With {0.5, 0.2}, calls one and two read both values and each later call reads index 1 again,
    // so a short script can feed a wait of any length.
    const double b = busy_[std::min(taken_, busy_.size() - 1)];
    ++taken_;
    LoadSample s{
        std::isnan(b) ? Finding<double>::unavailable("none") : Finding<double>::measured(b),
        Finding<MemoryPressure>::estimated(memory_, "caveat")};
    return s;
  }
  std::size_t taken_ = 0;

 private:
  std::vector<double> busy_;
  MemoryPressure memory_;
};

// Both callbacks capture this, so a Recorded has to outlive the wait it is passed to. The
// reporter's std::get throws on any phase other than WaitingForQuiet, which makes a stray phase
// fail the test.
struct Recorded {
  std::vector<std::uint64_t> reported;
  std::vector<std::chrono::nanoseconds> slept;
  PhaseReporter reporter() {
    return
        [this](ProbePhase p) { reported.push_back(std::get<phase::WaitingForQuiet>(p).waited_ms); };
  }
  Sleeper sleeper() {
    // Only the duration is noted and no time passes, so a wait of 300 s finishes at once.
    return [this](std::chrono::nanoseconds d) { slept.push_back(d); };
  }
};

TEST(QuietWait, WithoutABusySignalEndsAtOnceAsUnknown) {
  ScriptedSampler sampler({NAN});
  Recorded r;
  const QuietConditions c = wait_for_quiet(r.reporter(), sampler, r.sleeper());
  EXPECT_EQ(std::get<conditions::Unknown>(c), (conditions::Unknown{0, NO_BUSY_SIGNAL_WHY}));
  EXPECT_TRUE(r.reported.empty());
  EXPECT_TRUE(r.slept.empty());
}

// The first sample is taken before any sleep. Here 0.5 at 0 s is loud, and the quiet samples at 5,
// 10 and 15 s complete the run of three, hence 15000 ms and three sleeps.
TEST(QuietWait, ThreeQuietSamplesInARowEndIt) {
  ScriptedSampler sampler({0.5, 0.2, 0.2, 0.2});
  Recorded r;
  const QuietConditions c = wait_for_quiet(r.reporter(), sampler, r.sleeper());
  EXPECT_EQ(std::get<conditions::Quiet>(c), conditions::Quiet{15000});
  EXPECT_EQ(r.reported, (std::vector<std::uint64_t>{5000, 10000, 15000}));
  EXPECT_EQ(r.slept, (std::vector<std::chrono::nanoseconds>{5s, 5s, 5s}));
}

TEST(QuietWait, TheCeilingItselfIsQuiet) {
  ScriptedSampler at({0.35});
  Recorded r;
  EXPECT_TRUE(
      std::holds_alternative<conditions::Quiet>(wait_for_quiet(r.reporter(), at, r.sleeper())));
  // Just over the ceiling is loud: the samples at 0 and 5 s don't count, and those at 10, 15 and
  // 20 s end the wait at 20000 ms.
  ScriptedSampler above({0.3500001, 0.3500001, 0.1, 0.1, 0.1});
  Recorded r2;
  EXPECT_EQ(
      std::get<conditions::Quiet>(wait_for_quiet(r2.reporter(), above, r2.sleeper())).waited_ms,
      20000u);
}

// A limit of 300 s in steps of 5 s gives 60 sleeps and 61 samples, one before the first sleep and
// one after each. Both reasons are reported, CPU before memory.
TEST(QuietWait, ABusyMachineEndsUnderLoadAtTheLimit) {
  ScriptedSampler sampler({0.9}, MemoryPressure::Critical);
  Recorded r;
  const auto c =
      std::get<conditions::UnderLoad>(wait_for_quiet(r.reporter(), sampler, r.sleeper()));
  EXPECT_EQ(c.waited_ms, 300000u);
  ASSERT_EQ(c.why.size(), 2u);
  EXPECT_EQ(std::get<CpuLoud>(c.why[0]).busy, 0.9);
  EXPECT_EQ(std::get<CpuLoud>(c.why[0]).ceiling, 0.35);
  EXPECT_EQ(std::get<MemoryLoud>(c.why[1]).pressure, MemoryPressure::Critical);
  EXPECT_EQ(r.slept.size(), 60u);
  EXPECT_EQ(r.reported.front(), 5000u);
  EXPECT_EQ(r.reported.back(), 300000u);
  EXPECT_EQ(sampler.taken_, 61u);
}

// The CPU share of 0.2 is under the ceiling, so it adds no reason, yet the pressure keeps any
// sample from counting as quiet and the wait runs to its limit.
TEST(QuietWait, MemoryPressureAloneIsLoud) {
  ScriptedSampler sampler({0.2}, MemoryPressure::Warning);
  Recorded r;
  const auto c =
      std::get<conditions::UnderLoad>(wait_for_quiet(r.reporter(), sampler, r.sleeper()));
  ASSERT_EQ(c.why.size(), 1u);
  EXPECT_EQ(std::get<MemoryLoud>(c.why[0]).pressure, MemoryPressure::Warning);
}

// One quiet sample at the limit is no run of three, so the result is still UnderLoad. That last
// sample offers no loud reading to blame, and a CpuLoud with NaN stands in so that the list of
// reasons isn't empty.
TEST(QuietWait, AQuietLastSampleLeavesOnlyAnUnknownCpuReason) {
  std::vector<double> busy(60, 0.9);
  busy.push_back(0.1);  // the 61st sample, at the limit
  ScriptedSampler sampler(busy);
  Recorded r;
  const auto c =
      std::get<conditions::UnderLoad>(wait_for_quiet(r.reporter(), sampler, r.sleeper()));
  ASSERT_EQ(c.why.size(), 1u);
  // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(std::get<CpuLoud>(c.why[0]).busy));
  EXPECT_EQ(std::get<CpuLoud>(c.why[0]).ceiling, 0.35);
}

TEST(QuietWait, APolicyThatNeverReachesItsLimitHitsTheSampleCeiling) {
  ScriptedSampler sampler({0.9});
  Recorded r;
  QuietWaitPolicy policy;
  // The time waited stays at 0 and the limit is out of reach, which leaves the count of samples as
  // the only thing that ends the loop.
  policy.period = 0ns;  // waited never grows
  log::CaptureSink logs(log::Level::Warn);
  const auto c =
      std::get<conditions::Unknown>(wait_for_quiet(r.reporter(), sampler, r.sleeper(), policy));
  EXPECT_EQ(c.why, NEVER_SETTLED_WHY);
  EXPECT_EQ(r.slept.size(), QUIET_WAIT_SAMPLE_CEILING);
  EXPECT_TRUE(logs.contains(
      log::Level::Warn,
      "probe: the quiet-wait hit its absolute sample ceiling (10000) — the policy's own cap did "
      "not stop it, which is a bug in the policy"));
}

// next_wait() adds the sleep it returns to policy.waited: from 298 s a full period would overshoot
// 300 s, so it gives 2 s. Called again at the limit, it returns the final conditions instead of a
// duration.
TEST(QuietWait, NextWaitSleepsTheRemainderBeforeTheLimit) {
  QuietWaitPolicy policy;
  policy.waited = 298s;
  auto next = QuietWait::next_wait(policy);
  EXPECT_EQ(std::get<std::chrono::nanoseconds>(next), 2s);
  EXPECT_EQ(policy.waited, 300s);
  EXPECT_TRUE(std::holds_alternative<QuietConditions>(QuietWait::next_wait(policy)));
}

// The aggregate lines add up to 1000 and 1400 ticks. Idle grows by 200 and I/O wait by 50, which
// leaves 150 busy ticks.
TEST(BusyShare, IsTheNonIdleShareBetweenTwoReadings) {
  const std::string before = "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4\n";
  const std::string after = "cpu  200 0 150 900 150 0 0 0 0 0\n";
  // 400 ticks passed, 250 of them idle or waiting on I/O.
  EXPECT_DOUBLE_EQ(*busy_share(before, after), 150.0 / 400.0);
  EXPECT_FALSE(busy_share(before, before));     // no time passed
  EXPECT_FALSE(busy_share("cpu0 1 2", after));  // no aggregate line
}

TEST(ProcStatSampler, MeasuresSinceTheBaselineOnTheInjectedClock) {
  test::MachineTree tree;
  tree.meminfo(1000, 100);
  test::write_file(tree.proc() / "stat", "cpu  100 0 100 800 0 0 0 0 0 0\n");
  core::ManualClock clock;
  ProcStatSampler sampler(clock, tree.proc(), std::chrono::milliseconds(1000));
  std::optional<LoadSample> first;
  // The first sample blocks on the clock between its two readings, so it needs a thread of its
  // own.
  std::thread t([&] { first = sampler.sample_load(); });
  // Once the sampler waits on the clock it has read its baseline. Rewriting the file earlier could
  // make both readings the same.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  test::write_file(tree.proc() / "stat", "cpu  190 0 100 810 0 0 0 0 0 0\n");
  clock.advance(1s);
  t.join();
  ASSERT_TRUE(first->cpu_busy.known());
  EXPECT_DOUBLE_EQ(*first->cpu_busy.value, 0.9);
  EXPECT_EQ(first->memory_pressure.value, MemoryPressure::Critical);
  // Later samples measure since the previous one, without waiting.
  test::write_file(tree.proc() / "stat", "cpu  200 0 100 900 0 0 0 0 0 0\n");
  // Since the previous reading, 10 busy and 90 idle ticks have passed: 10 / 100.
  EXPECT_DOUBLE_EQ(*sampler.sample_load().cpu_busy.value, 0.1);
  std::filesystem::remove(tree.proc() / "stat");
  EXPECT_FALSE(sampler.sample_load().cpu_busy.known());
}

}  // namespace
}  // namespace rara::probe::runner
