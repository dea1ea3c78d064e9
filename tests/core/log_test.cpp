/*
 * Checks logging from the filter spec up to the lines on stderr. The filter tests parse a spec
 * into a Filter and probe it with pairs of level and target, and the line tests fix the text that
 * render_line produces. One test runs the path from the environment to stderr in a child process,
 * so the logger it sets up stays out of the other tests. The capture tests create a CaptureSink
 * and then log through the free functions, which are not handed the sink, so its scope decides
 * which lines it records.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace {

using rara::log::CaptureSink;
using rara::log::Filter;
using rara::log::Level;

// One question to a parsed filter: does a line of this level from this target get through?
struct Probe {
  Level level;
  const char* target;
  bool passes;
};

struct FilterCase {
  const char* spec;
  std::vector<Probe> probes;
  // A row that leaves this out expects 0, so it also asserts that its spec parses without a
  // warning.
  std::size_t warnings = 0;
};

TEST(LogFilter, DirectivesSelectLevelsByTargetPrefix) {
  // Lies one segment below the zuna_rara_lib::store that the specs name, so a filter that compared
  // whole targets would fail. With "warn,zuna_rara_lib::store=debug" this target gets the debug
  // limit, while commands matches no named target and falls back to the bare warn.
  const char* store = "zuna_rara_lib::store::schema";
  const char* commands = "zuna_rara_lib::commands";
  const FilterCase cases[] = {
      {"", {{Level::Error, commands, true}, {Level::Warn, commands, false}}},
      {"   ", {{Level::Error, "x", true}, {Level::Warn, "x", false}}},
      {"info",
       {{Level::Info, commands, true},
        {Level::Debug, commands, false},
        {Level::Info, "other", true}}},
      {"INFO", {{Level::Info, "x", true}, {Level::Debug, "x", false}}},
      {"warn,zuna_rara_lib::store=debug",
       {{Level::Debug, store, true},
        {Level::Trace, store, false},
        {Level::Warn, commands, true},
        {Level::Info, commands, false}}},
      // A bare target enables all its levels; targets not named stay off.
      {"zuna_rara_lib::store", {{Level::Trace, store, true}, {Level::Error, commands, false}}},
      {"off", {{Level::Error, "x", false}}},
      {"debug,zuna_rara_lib=off", {{Level::Error, commands, false}, {Level::Debug, "other", true}}},
      // The longest matching prefix decides, whatever the order.
      {"zuna_rara_lib::stt=trace,zuna_rara_lib=info",
       {{Level::Trace, "zuna_rara_lib::stt::engine", true},
        {Level::Debug, commands, false},
        {Level::Info, commands, true}}},
      {" info , zuna_rara_lib::commands = debug ",
       {{Level::Debug, commands, true}, {Level::Debug, store, false}}},
      // The later of two directives for one target wins.
      {"x=info,x=debug", {{Level::Debug, "x", true}}},
      // Invalid directives are skipped with a warning; nothing valid left
      // means the default.
      {"x=verbose", {{Level::Error, "x", true}, {Level::Warn, "x", false}}, 1},
      {"x=verbose,info", {{Level::Info, "x", true}}, 1},
      {"a=b=c", {{Level::Error, "a", true}, {Level::Info, "a", false}}, 1},
  };
  for (const auto& c : cases) {
    Filter f = Filter::parse(c.spec);
    // The spec is streamed because a failure in any row reports the same source line. EXPECT lets
    // the remaining rows run after a failure.
    EXPECT_EQ(f.warnings().size(), c.warnings) << c.spec;
    for (const auto& p : c.probes)
      EXPECT_EQ(f.enabled(p.level, p.target), p.passes)
          << "spec '" << c.spec << "' level " << rara::log::level_name(p.level) << " target "
          << p.target;
  }
}

// The part before the slash still sets the level and the part after it is tested against the
// message. These are two separate calls, so enabled() can answer before there is any message text.
TEST(LogFilter, SlashAddsAMessageFilter) {
  Filter f = Filter::parse("info/needle");
  EXPECT_TRUE(f.enabled(Level::Info, "x"));
  EXPECT_TRUE(f.message_passes("a needle here"));
  EXPECT_FALSE(f.message_passes("haystack"));
  // Without a slash there is no message filter, and any text passes.
  EXPECT_TRUE(Filter::parse("info").message_passes("anything"));
}

TEST(LogStyle, ParsesTheColourChoice) {
  using rara::log::Style;
  EXPECT_EQ(rara::log::parse_style("always"), Style::Always);
  EXPECT_EQ(rara::log::parse_style("NEVER"), Style::Never);
  EXPECT_EQ(rara::log::parse_style("auto"), Style::Auto);
  // An unknown word or an empty value falls back to Auto instead of failing.
  EXPECT_EQ(rara::log::parse_style("sometimes"), Style::Auto);
  EXPECT_EQ(rara::log::parse_style(""), Style::Auto);
}

TEST(LogLine, RendersTimeLevelTargetAndMessage) {
  // 2021-03-04T05:06:07.089Z
  std::int64_t ms = 1614834367089;
  // The level is padded to five characters so that targets line up: INFO is followed by its
  // padding and the separator, ERROR by the separator alone.
  EXPECT_EQ(rara::log::render_line(ms, Level::Info, "zuna_rara_lib::commands", "hello", false),
            "2021-03-04T05:06:07.089Z INFO  zuna_rara_lib::commands: hello");
  EXPECT_EQ(rara::log::render_line(0, Level::Error, "t", "m", false),
            "1970-01-01T00:00:00.000Z ERROR t: m");
  std::string coloured = rara::log::render_line(0, Level::Warn, "t", "m", true);
  // The colour covers the level together with its padding, and the reset comes before the target.
  // Searching for this part leaves the styling of the timestamp open.
  EXPECT_NE(coloured.find("\x1b[33mWARN \x1b[0m t: m"), std::string::npos) << coloured;
}

// The whole path from the environment to stderr, in a fresh process.
TEST(LogDeathTest, EnvironmentFilterSelectsLinesOnStderr) {
  // The threadsafe style starts the test binary again for the child instead of only forking, so no
  // threads or logger state from earlier tests are carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends, so the "hidden" line would break the match if it were
  // printed. It is Info from a target that only the bare warn covers.
  EXPECT_EXIT(
      {
        setenv("ZUNA_LOG", "warn,zuna_rara_lib::store=debug", 1);
        setenv("ZUNA_LOG_STYLE", "never", 1);
        rara::log::init_from_env();
        rara::log::debug("zuna_rara_lib::store::schema", "schema {}", 3);
        rara::log::info("zuna_rara_lib::commands", "hidden");
        rara::log::warn("zuna_rara_lib::commands", "shown {}", "warning");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z DEBUG "
      "zuna_rara_lib::store::schema: schema 3\n"
      "[^\n]+ WARN  zuna_rara_lib::commands: shown warning\n$");
}

// Counts how often it is formatted. It holds a pointer, so copies made on the way to the formatter
// still add to the same counter.
struct Counted {
  int* writes;
};
std::ostream& operator<<(std::ostream& os, const Counted& c) {
  ++*c.writes;
  return os << "counted";
}

TEST(LogCapture, RecordsEnabledLinesAndFormatsOnlyThose) {
  int writes = 0;
  {
    CaptureSink sink(Level::Info);
    rara::log::info("zuna_rara_lib::commands", "value {} and {}", Counted{&writes}, 3);
    // Debug is below the sink's Info, so the argument must not be streamed at all. That keeps
    // writes at 1, from the info line above.
    rara::log::debug("zuna_rara_lib::commands", "skipped {}", Counted{&writes});
    rara::log::error("zuna_rara_lib::store", "bad {}", "thing");
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(rara::log::enabled(Level::Debug, "zuna_rara_lib::commands"));
    std::vector<CaptureSink::Line> expected = {
        {Level::Info, "zuna_rara_lib::commands", "value counted and 3"},
        {Level::Error, "zuna_rara_lib::store", "bad thing"},
    };
    // Lines are kept in the order they were logged, across targets, with the placeholders already
    // filled in.
    EXPECT_EQ(sink.lines(), expected);
    EXPECT_TRUE(sink.contains(Level::Error, "bad thing"));
    EXPECT_EQ(sink.messages(Level::Info, "zuna_rara_lib::commands"),
              std::vector<std::string>{"value counted and 3"});
  }
}

// While the inner sink lives it takes the lines alone. "dropped" is below its Warn level and is
// not passed on, although the outer sink would accept Info. When the inner scope ends the outer
// sink records again.
TEST(LogCapture, NestedSinksTakeTurns) {
  CaptureSink outer(Level::Debug);
  {
    CaptureSink inner(Level::Warn);
    rara::log::warn("t", "to inner");
    rara::log::info("t", "dropped");
  }
  rara::log::debug("t", "to outer");
  EXPECT_EQ(outer.messages(), std::vector<std::string>{"to outer"});
}

}  // namespace
