#pragma once
// Process-wide logging: `time level target: message` lines on stderr.
//
// The filter comes from ZUNA_LOG: comma-separated directives, each a level
// ("info"), a target prefix ("zuna_rara_lib::store", meaning every level) or
// both ("zuna_rara_lib::store=debug"); the longest matching prefix decides,
// a bare level sets the default, and "off" silences. An optional "/text"
// suffix keeps only messages containing text. Absent or empty: errors only.
// Colour comes from ZUNA_LOG_STYLE: auto (default), always, never.
// Messages are formatted only when their level is enabled for the target.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.hpp"

namespace rara::log {

enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);
// Case-insensitive level name; "off" gives Level value 0 through max_level.
std::optional<Level> parse_level(std::string_view text);

enum class Style : std::uint8_t { Auto, Always, Never };
// A ZUNA_LOG_STYLE value, case-insensitive; anything else is Auto.
Style parse_style(std::string_view text);

// A parsed filter. max_level of 0 means nothing passes.
class Filter {
 public:
  struct Directive {
    std::string target;      // empty: applies to every target
    std::uint8_t max_level;  // 0 = off, else a Level value
  };

  // Parses a ZUNA_LOG value. Invalid directives are skipped and reported in
  // warnings(). An empty or blank spec gives "errors only".
  static Filter parse(std::string_view spec);

  bool enabled(Level level, std::string_view target) const;
  bool message_passes(std::string_view message) const;
  // The highest level enabled for any target (0 when everything is off).
  std::uint8_t max_level() const;

  const std::vector<Directive>& directives() const { return directives_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  const std::optional<std::string>& message_filter() const { return message_filter_; }

 private:
  std::vector<Directive> directives_;  // sorted by target length, longest first
  std::optional<std::string> message_filter_;
  std::vector<std::string> warnings_;
};

// Reads ZUNA_LOG and ZUNA_LOG_STYLE once (later calls do nothing) and
// installs the filter; warnings about bad directives go to stderr.
void init_from_env();
// Installs a filter and style directly (tests, embedding).
void init(Filter filter, Style style = Style::Auto);

bool enabled(Level level, std::string_view target);
// Writes one record (no filtering beyond the message filter). Prefer the
// level helpers below.
void write(Level level, std::string_view target, std::string_view message);

// The line as written to stderr, without colour and newline:
// "2026-01-02T03:04:05.678Z INFO  target: message".
std::string render_line(std::int64_t wall_ms, Level level, std::string_view target,
                        std::string_view message, bool colour);

template <class... Args>
void log(Level level, std::string_view target, FormatPattern<std::type_identity_t<Args>...> pattern,
         const Args&... args) {
  if (enabled(level, target)) write(level, target, rara::format(pattern, args...));
}
template <class... Args>
void error(std::string_view target, FormatPattern<std::type_identity_t<Args>...> pattern,
           const Args&... args) {
  log(Level::Error, target, pattern, args...);
}
template <class... Args>
void warn(std::string_view target, FormatPattern<std::type_identity_t<Args>...> pattern,
          const Args&... args) {
  log(Level::Warn, target, pattern, args...);
}
template <class... Args>
void info(std::string_view target, FormatPattern<std::type_identity_t<Args>...> pattern,
          const Args&... args) {
  log(Level::Info, target, pattern, args...);
}
template <class... Args>
void debug(std::string_view target, FormatPattern<std::type_identity_t<Args>...> pattern,
           const Args&... args) {
  log(Level::Debug, target, pattern, args...);
}
template <class... Args>
void trace(std::string_view target, FormatPattern<std::type_identity_t<Args>...> pattern,
           const Args&... args) {
  log(Level::Trace, target, pattern, args...);
}

// Test sink: while alive, every record up to `level` (any target) is
// recorded here instead of being written to stderr. Sinks nest; the newest
// one receives the records.
class CaptureSink {
 public:
  struct Line {
    Level level;
    std::string target;
    std::string message;
    bool operator==(const Line&) const = default;
  };

  explicit CaptureSink(Level level = Level::Trace);
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Line> lines() const;
  std::vector<std::string> messages() const;
  // Messages of one level and target (target empty: any target).
  std::vector<std::string> messages(Level level, std::string_view target = {}) const;
  bool contains(std::string_view message) const;
  bool contains(Level level, std::string_view message) const;
  void clear();

  // Internal: used by the logger.
  Level level() const { return level_; }
  void record(Level level, std::string_view target, std::string_view message);

 private:
  Level level_;
  CaptureSink* previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace rara::log
