// Patterns made at run time take the same way through the formatter as
// literals, and values without a formatter of their own go through
// operator<<.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/format.hpp"
#include "core/log.hpp"

namespace {

enum class Colour { Red, Green };

// A scoped enum does not convert to an integer, so its text can come only from this operator,
// found through the enum's namespace.
std::ostream& operator<<(std::ostream& os, Colour c) {
  return os << (c == Colour::Red ? "red" : "green");
}

TEST(FormatPattern, RuntimePatternsReadLikeLiterals) {
  struct Case {
    std::string pattern;
    std::string text;
  };
  // Every pattern gets the values 1 and 2.5. Doubled braces give one brace and use up no value,
  // and neither does "{:x}", which stays as text, so the "{}" after it still receives 1. In
  // "{}{}{}" the values run out and the third placeholder remains.
  const Case cases[] = {
      {"a {} b {}", "a 1 b 2.5"},
      {"{{}} {} }}{{", "{} 1 }{"},
      {"{:x} {}", "{:x} 1"},
      {"{ } {} }", "{ } 1 }"},
      {"{}{}{}", "12.5{}"},
      {"{", "{"},
      {"}", "}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rara::format(c.pattern, 1, 2.5), c.text) << c.pattern;
    // The same pattern is passed as a string and as a view, and both must read alike.
    EXPECT_EQ(rara::format(std::string_view(c.pattern), 1, 2.5), c.text) << c.pattern;
  }
}

TEST(FormatPattern, LiteralsWithFormatSpecsStayText) {
  // The 7 goes to the first plain "{}", not to the placeholder with a specification.
  EXPECT_EQ(rara::format("{:>5}|{}", 7), "{:>5}|7");
  EXPECT_EQ(rara::format("{0} {}", 7), "{0} 7");
}

TEST(FormatPattern, OtherValuesGoThroughTheirStreamOperator) {
  EXPECT_EQ(rara::format("{} and {}", Colour::Red, Colour::Green), "red and green");
  EXPECT_EQ(rara::to_text(Colour::Green), "green");
  EXPECT_EQ(rara::to_text(std::string("x")), "x");
  EXPECT_EQ(rara::to_text(0.25), "0.25");
  const char chars[] = "array";
  EXPECT_EQ(rara::format("{}", chars), "array");
  EXPECT_EQ(rara::format("{}{}", 'c', true), "ctrue");
}

TEST(FormatPattern, LogRecordsFormatTheirPatterns) {
  // Has to exist before the records are written, or it would miss them.
  rara::log::CaptureSink sink;
  const std::string pattern = "runtime {} {";
  rara::log::info("zuna_rara_lib::test", pattern, 3);
  rara::log::info("zuna_rara_lib::test", "literal {} {:d}", Colour::Red);
  EXPECT_EQ(sink.messages(), (std::vector<std::string>{"runtime 3 {", "literal red {:d}"}));
}

}  // namespace
