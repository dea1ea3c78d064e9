// Recognition thread count and the core enumeration behind it.
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "probe/cores.hpp"
#include "probe/thread_count.hpp"

namespace rara::probe::sysinfo {
namespace {

struct Case {
  std::optional<std::size_t> physical;
  std::size_t logical;
  std::size_t threads;
  std::size_t floor;
};

TEST(SttThreads, FollowTheFloorAndCap) {
  // A known physical count is used directly, otherwise half the logical count, then held between
  // the floor and 8. The floor is 4, or the logical count when that is 1 to 3. So 2 of 4 rises to
  // 4, an unknown count with 12 logical gives 6, and 32 logical is cut from 16 to 8.
  const Case cases[] = {{8, 16, 8, 4},  {4, 8, 4, 4},  {2, 4, 4, 4},   {16, 32, 8, 4},
                        {6, 6, 6, 4},   {1, 1, 1, 1},  {{}, 12, 6, 4}, {{}, 4, 4, 4},
                        {{}, 2, 2, 2},  {{}, 0, 4, 4}, {{}, 1, 1, 1},  {{}, 6, 4, 4},
                        {{}, 16, 8, 4}, {{}, 32, 8, 4}};
  for (const auto& c : cases) {
    const auto got = choose_stt_threads(c.physical, c.logical);
    EXPECT_EQ(got.threads, c.threads) << c.logical;
    EXPECT_EQ(got.floor, c.floor) << c.logical;
  }
}

TEST(SttThreads, IsComputedOnce) {
  const auto first = stt_thread_count();
  EXPECT_GE(first, 1u);
  EXPECT_EQ(stt_thread_count(), first);
}

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

TEST(CountCores, CountsCoresOnceEachAndTheHighestCapacityClass) {
  // The process id keeps test processes running at the same time out of each other's tree.
  const auto root =
      std::filesystem::temp_directory_path() / ("zuna-cpu-" + std::to_string(::getpid()));
  // Two performance cores with two threads each, two efficiency cores,
  // and an offline processor without topology.
  const int cores[] = {0, 0, 1, 1, 8, 9};
  const int capacity[] = {1024, 1024, 1024, 1024, 512, 512};
  for (int cpu = 0; cpu < 6; ++cpu) {
    const auto dir = root / ("cpu" + std::to_string(cpu));
    write(dir / "topology" / "physical_package_id", "0\n");
    write(dir / "topology" / "core_id", std::to_string(cores[cpu]) + "\n");
    write(dir / "cpu_capacity", std::to_string(capacity[cpu]) + "\n");
  }
  std::filesystem::create_directories(root / "cpu6");
  // This name starts with cpu as well but has no number after it, so it must not count as a
  // processor.
  std::filesystem::create_directories(root / "cpufreq");
  auto counted = count_cores(root);
  ASSERT_TRUE(counted);
  // Six processors share four distinct core ids, and only cores 0 and 1 have the top capacity of
  // 1024.
  EXPECT_EQ(counted->cores, 4u);
  EXPECT_EQ(counted->performance_cores, 2u);
  // A missing directory gives no value, not a count of zero.
  EXPECT_FALSE(count_cores(root / "missing"));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace rara::probe::sysinfo
