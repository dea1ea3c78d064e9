/*
 * Tests how values become text and how results carry errors. The formatter cases cover the filling
 * of placeholders, integers at the limits of their types, and doubles, which are written in full
 * without an exponent. The last test builds failed and successful results and reads them back.
 */
#include "core/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "core/result.hpp"

namespace {

TEST(Format, FillsPlaceholdersInOrder) {
  EXPECT_EQ(rara::format("a {} b {} c", 1, "two"), "a 1 b two c");
  EXPECT_EQ(rara::format("{}{}", std::string("x"), std::string_view("y")), "xy");
  EXPECT_EQ(rara::format("{{}} {} }}{{", 5), "{} 5 }{");
  // A placeholder without a value stays visible in the text, while surplus values are dropped;
  // neither is an error.
  EXPECT_EQ(rara::format("missing {} and {}", 1), "missing 1 and {}");
  EXPECT_EQ(rara::format("surplus {}", 1, 2, 3), "surplus 1");
  EXPECT_EQ(rara::format("no placeholders"), "no placeholders");
  EXPECT_EQ(rara::format("{ }", 1), "{ }");
}

TEST(Format, WritesValuesAsTheProgramShowsThem) {
  EXPECT_EQ(rara::format("{} {}", true, false), "true false");
  // These types are character types in C++, and a plain stream would write them as characters
  // instead of numbers.
  EXPECT_EQ(rara::format("{}", std::uint8_t{7}), "7");
  EXPECT_EQ(rara::format("{}", std::int8_t{-7}), "-7");
  EXPECT_EQ(rara::format("{}", std::filesystem::path("/a b/c")), "/a b/c");
  EXPECT_EQ(rara::format("{}", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(rara::format("{}", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(Format, WritesDoublesShortestWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The digits are the fewest that read back as the same double, so 0.1 stays "0.1" and a third
  // stops after 16 threes. Large and small values are padded with zeros, and negative zero keeps
  // its sign.
  const Case cases[] = {
      {1.0, "1"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456.789, "123456.789"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(rara::format("{}", c.value), c.text) << c.text;
  EXPECT_EQ(rara::format("{}", 0.5f), "0.5");
}

TEST(Result, FailBuildsTextErrors) {
  rara::Result<int> r = rara::fail("broken");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "broken");
  rara::Result<int> s = rara::fail(std::string_view("view"));
  EXPECT_EQ(s.error(), "view");
  rara::Result<rara::Unit> ok = rara::ok();
  EXPECT_TRUE(ok);
  enum class Code { A, B };
  // The error type need not be text: fail keeps the enum value, and error() returns it for
  // comparison.
  rara::Result<int, Code> typed = rara::fail(Code::B);
  EXPECT_EQ(typed.error(), Code::B);
}

}  // namespace
