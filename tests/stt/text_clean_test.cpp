#include "stt/text_clean.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/log.hpp"

namespace {

using rara::stt::text::clean;

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + s;
  return out;
}

struct Case {
  std::string input;
  std::string expected;
  std::optional<std::string> log;  // the one debug line expected, if any
};

TEST(TextClean, FollowsEveryStepInOrder) {
  const std::string M = "stt: dropped a meaningless chunk (";
  const std::string R = "stt: dropped a repetition loop (";
  const std::string six = "a b c d e f";
  const Case cases[] = {
      {"", "", std::nullopt},
      {"Thanks for watching!", "", M + "20 chars)"},
      {"Thank You For Watching", "", M + "22 chars)"},
      {"I read about the slaughter", "", M + "26 chars)"},
      {"ah ah ah", "", M + "8 chars)"},
      {"LIKE AND SUBSCRIBE now", "", M + "22 chars)"},
      {"aaaaaaaaaaa", "", M + "11 chars)"},
      {"aaaaaaaaaa", "aaaaaaaaaa", std::nullopt},
      {"a b a b a b", "", M + "11 chars)"},
      // Distinct characters are counted on the text as given: case matters.
      {"AaBbAaBbAaB", "AaBbAaBbAaB", std::nullopt},
      {"hello   world", "hello   world", std::nullopt},
      {"yes yes yes yes", "yes", std::nullopt},
      {"We we we will see", "We we will see", std::nullopt},
      {"I think I think that is fine", "I think that is fine", std::nullopt},
      {"the cat the dog the cat the dog", "the cat the dog", std::nullopt},
      {"go on go on go on go on", "go on go on", std::nullopt},
      {"It's fine. It's fine. It's fine.", "It's fine. It's fine.", std::nullopt},
      // The group pass folds groups of two to five words, and no longer ones.
      {"see you see you then", "see you then", std::nullopt},
      {"we meet on Monday morning we meet on Monday morning", "we meet on Monday morning",
       std::nullopt},
      {"we all meet on Monday morning we all meet on Monday morning",
       "we all meet on Monday morning we all meet on Monday morning", std::nullopt},
      {"Hello hello HELLO hello", "", R + "23 chars)"},
      // Exactly 0.7 is not above 0.7.
      {"ok OK Ok oK ok yes no YES No ok", "ok OK Ok oK ok yes no YES No ok", std::nullopt},
      {"ok OK Ok oK ok yes no YES No ok OK", "", R + "34 chars)"},
      {times(six, 4), "", R + "47 chars)"},
      {times(six, 3), times(six, 3), std::nullopt},
      // Inner white space of any kind separates words; the result joins with blanks.
      {"one\ttwo\u00a0two\u3000three", "one two three", std::nullopt},
  };
  for (const auto& c : cases) {
    rara::log::CaptureSink sink(rara::log::Level::Debug);
    EXPECT_EQ(clean(c.input), c.expected) << "input: " << c.input;
    const auto lines = sink.messages(rara::log::Level::Debug, "zuna_rara_lib::stt::text");
    if (c.log) {
      ASSERT_EQ(lines.size(), 1u) << "input: " << c.input;
      EXPECT_EQ(lines[0], *c.log) << "input: " << c.input;
    } else {
      EXPECT_TRUE(lines.empty()) << "input: " << c.input;
    }
  }
}

TEST(TextClean, PhraseTestUsesFullUnicodeLowerCasing) {
  // "APPLAUSE" with a capital sharp-s-free spelling still matches once lowered;
  // a Greek capital text lowers without harm and survives.
  EXPECT_EQ(clean("[APPLAUSE]"), "");
  EXPECT_EQ(clean("ΚΑΛΗΜΕΡΑ ΣΑΣ ΟΛΟΥΣ"), "ΚΑΛΗΜΕΡΑ ΣΑΣ ΟΛΟΥΣ");
}

TEST(TextClean, GroupPassRunsOnce) {
  // Three copies of a three-word phrase become two: the pass never repeats.
  EXPECT_EQ(clean("see you soon see you soon see you soon"), "see you soon see you soon");
}

}  // namespace
