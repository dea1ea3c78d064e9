#include "platform/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

TEST(Random, FillsWholeBuffersWithUnpredictableBytes) {
  // 1 MiB needs several getrandom calls on some kernels; every byte value
  // must show up and the buffer must not stay zero.
  std::vector<std::byte> big(1 << 20);
  ASSERT_TRUE(rara::platform::fill_random(big));
  std::array<bool, 256> seen{};
  for (std::byte b : big) seen[static_cast<unsigned>(b)] = true;
  for (std::size_t v = 0; v < seen.size(); ++v) EXPECT_TRUE(seen[v]) << v;
  EXPECT_TRUE(rara::platform::fill_random({}));
}

TEST(Random, SixtyFourBitValuesDiffer) {
  std::set<std::uint64_t> values;
  for (int i = 0; i < 64; ++i) values.insert(rara::platform::random_u64());
  EXPECT_EQ(values.size(), 64u);
}

}  // namespace
