/*
 * Filters log records and writes them to standard error, or hands them to a capture sink while one
 * exists. One process-wide State holds the filter, the colour choice, the current sink and a
 * cached highest level. The environment is read into it once, before the first init, query, write
 * or sink takes effect. enabled() decides by level and target, whereas write() checks only the
 * message text when no sink is set, so callers must ask enabled() first. Where both locks are
 * needed, the State mutex is taken before a sink's own.
 */
#include "core/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace rara::log {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "off" is 0; levels are their enum value.
std::optional<std::uint8_t> parse_level_or_off(std::string_view text) {
  // "off" gives 0, which lies below the levels and so lets nothing through. An unknown word gives
  // nullopt, and the caller decides whether it is a target or an error.
  if (lower_ascii(text) == "off") return 0;
  if (auto level = parse_level(text)) return static_cast<std::uint8_t>(*level);
  return std::nullopt;
}

// Logger state lives for the whole process: threads may log during exit.
struct State {
  // Guards filter, colour and capture. max_level is atomic so that enabled() can turn a record
  // away without taking this lock.
  std::mutex mutex;
  Filter filter = Filter::parse("");
  bool colour = false;
  CaptureSink* capture = nullptr;
  std::atomic<std::uint8_t> max_level{static_cast<std::uint8_t>(Level::Error)};
  std::once_flag env_once;
};

State& state() {
  static State* s = new State();
  return *s;
}

bool colour_for(Style style) {
  switch (style) {
    case Style::Always:
      return true;
    case Style::Never:
      return false;
    case Style::Auto:
      break;
  }
  // Colour is used only when standard error is a terminal and TERM does not name it "dumb".
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return isatty(STDERR_FILENO) == 1;
}

// Takes the State mutex, so the caller must not hold it.
void install(State& s, Filter filter, Style style) {
  std::lock_guard lock(s.mutex);
  s.filter = std::move(filter);
  s.colour = colour_for(style);
  // While a sink is active, max_level follows the sink. The new filter's level comes into force
  // when the last sink ends.
  if (s.capture == nullptr) s.max_level = s.filter.max_level();
}

void ensure_env(State& s) {
  // Threads that arrive during the first call wait here until the filter is installed.
  std::call_once(s.env_once, [&] {
    const char* spec = std::getenv("ZUNA_LOG");
    const char* style_text = std::getenv("ZUNA_LOG_STYLE");
    Style style = style_text != nullptr ? parse_style(style_text) : Style::Auto;
    Filter filter = Filter::parse(spec != nullptr ? spec : "");
    for (const auto& warning : filter.warnings()) {
      std::string line = "warning: " + warning + "\n";
      // Written directly, because write() would call ensure_env again and wait forever on the
      // call_once that is still running.
      [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
    }
    install(s, std::move(filter), style);
  });
}

std::string_view colour_code(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[36m";
  }
  return "";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?";
}

std::optional<Level> parse_level(std::string_view text) {
  std::string t = lower_ascii(text);
  if (t == "error") return Level::Error;
  if (t == "warn") return Level::Warn;
  if (t == "info") return Level::Info;
  if (t == "debug") return Level::Debug;
  if (t == "trace") return Level::Trace;
  return std::nullopt;
}

// Unknown text falls back to Auto without a warning.
Style parse_style(std::string_view text) {
  std::string t = lower_ascii(trim_ascii(text));
  if (t == "always") return Style::Always;
  if (t == "never") return Style::Never;
  return Style::Auto;
}

// Reads "target=level" parts separated by commas, then an optional "/text" that messages must
// contain. Faulty parts are skipped with a warning. For "warn,net=debug,net=off/timeout" the
// result is net=off, then warn for every other target, and only messages containing "timeout"
// pass.
Filter Filter::parse(std::string_view spec) {
  Filter f;
  std::string_view mods = spec;
  std::size_t slash = spec.find('/');
  if (slash != std::string_view::npos) {
    mods = spec.substr(0, slash);
    std::string_view rest = spec.substr(slash + 1);
    if (rest.find('/') != std::string_view::npos) {
      f.warnings_.push_back("invalid logging spec '" + std::string(spec) +
                            "' (too many '/'), ignoring it");
      // A second '/' discards the whole spec, directives included, so the default added below
      // applies.
      mods = {};
    } else {
      f.message_filter_ = std::string(rest);
    }
  }
  while (!mods.empty()) {
    std::size_t comma = mods.find(',');
    std::string_view part = trim_ascii(mods.substr(0, comma));
    mods = comma == std::string_view::npos ? std::string_view{} : mods.substr(comma + 1);
    if (part.empty()) continue;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      // A bare word is a level when it names one, else a target (all levels).
      if (auto level = parse_level_or_off(part))
        f.directives_.push_back({"", *level});
      else
        f.directives_.push_back({std::string(part), static_cast<std::uint8_t>(Level::Trace)});
      continue;
    }
    std::string_view target = trim_ascii(part.substr(0, eq));
    std::string_view level_text = trim_ascii(part.substr(eq + 1));
    if (level_text.find('=') != std::string_view::npos) {
      f.warnings_.push_back("invalid logging spec '" + std::string(part) + "', ignoring it");
      continue;
    }
    // "net=" with nothing after the sign means all levels, just like a bare "net".
    auto level = level_text.empty()
                     ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(Level::Trace))
                     : parse_level_or_off(level_text);
    if (!level) {
      f.warnings_.push_back("invalid logging spec '" + std::string(level_text) + "', ignoring it");
      continue;
    }
    f.directives_.push_back({std::string(target), *level});
  }
  // An empty spec, or one in which every part was refused, still shows errors.
  if (f.directives_.empty()) f.directives_.push_back({"", static_cast<std::uint8_t>(Level::Error)});
  // Longest target first; for equal targets the later directive wins.
  std::stable_sort(
      f.directives_.begin(), f.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  std::vector<Directive> unique;
  // Walking backwards meets the later of two equal targets first, so that one is kept. The walk
  // also reverses the order, which is why a second sort follows.
  for (auto it = f.directives_.rbegin(); it != f.directives_.rend(); ++it) {
    bool seen = std::any_of(unique.begin(), unique.end(),
                            [&](const Directive& d) { return d.target == it->target; });
    if (!seen) unique.push_back(*it);
  }
  std::stable_sort(unique.begin(), unique.end(), [](const Directive& a, const Directive& b) {
    return a.target.size() > b.target.size();
  });
  f.directives_ = std::move(unique);
  return f;
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    // The list runs from longest to shortest target, so the first match is the most specific one
    // and decides alone, even when it refuses. Matching is by plain prefix: "net" also covers
    // "network".
    if (target.starts_with(d.target)) return static_cast<std::uint8_t>(level) <= d.max_level;
  }
  // Without a directive for all targets, unmatched ones stay silent: the spec "net=debug" alone
  // mutes everything outside "net", errors included.
  return false;
}

bool Filter::message_passes(std::string_view message) const {
  // A plain, case-sensitive substring search; an empty filter text lets every message pass.
  return !message_filter_ || message.find(*message_filter_) != std::string_view::npos;
}

// The highest level that any directive allows. It is an upper bound for quick refusals and says
// nothing about a particular target.
std::uint8_t Filter::max_level() const {
  std::uint8_t max = 0;
  for (const auto& d : directives_) max = std::max(max, d.max_level);
  return max;
}

void init_from_env() { ensure_env(state()); }

void init(Filter filter, Style style) {
  State& s = state();
  ensure_env(s);  // so a later lazy read of the environment cannot override this
  install(s, std::move(filter), style);
}

bool enabled(Level level, std::string_view target) {
  State& s = state();
  ensure_env(s);
  // Refuses most unwanted records without locking. Passing here is not enough, because the bound
  // may come from a directive for another target.
  if (static_cast<std::uint8_t>(level) > s.max_level.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(s.mutex);
  // A sink replaces the filter completely, so the target plays no part.
  if (s.capture != nullptr) return level <= s.capture->level();
  return s.filter.enabled(level, target);
}

std::string render_line(std::int64_t wall_ms, Level level, std::string_view target,
                        std::string_view message, bool colour) {
  // Rounds down, also before 1970, so that millis stays within 0 to 999: -1 ms gives second -1 and
  // 999 ms, where plain division would give second 0 and -1 ms.
  std::int64_t secs = wall_ms >= 0 ? wall_ms / 1000 : (wall_ms - 999) / 1000;
  auto millis = static_cast<int>(wall_ms - secs * 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  std::string name(level_name(level));
  // Pads to the longest level name, so that "WARN " and "ERROR" line up.
  name.resize(5, ' ');
  std::string line = stamp;
  line += ' ';
  if (colour) {
    line += colour_code(level);
    line += name;
    line += "\x1b[0m";
  } else {
    line += name;
  }
  line += ' ';
  line += target;
  line += ": ";
  line += message;
  return line;
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  ensure_env(s);
  std::lock_guard lock(s.mutex);
  if (s.capture != nullptr) {
    // Called with the State mutex held. The sink's destructor takes the same mutex, so the sink
    // cannot go away during the call.
    s.capture->record(level, target, message);
    return;
  }
  if (!s.filter.message_passes(message)) return;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::string line = render_line(now, level, target, message, s.colour);
  line += '\n';
  std::string_view rest = line;
  // The system may accept only part of the line, so the rest is offered again. On an error the
  // remainder is dropped. The mutex is still held, which keeps lines from different threads apart.
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Puts this sink on top of a chain linked through previous_. Only the newest sink receives
// records, and max_level follows its level until it ends.
CaptureSink::CaptureSink(Level level) : level_(level) {
  State& s = state();
  ensure_env(s);
  std::lock_guard lock(s.mutex);
  previous_ = s.capture;
  s.capture = this;
  s.max_level = static_cast<std::uint8_t>(level);
}

CaptureSink::~CaptureSink() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Sinks are expected to end in reverse order; unlink wherever we are.
  if (s.capture == this) {
    s.capture = previous_;
  } else {
    // With sinks A and then B, ending A first leaves B on top and gives B A's predecessor, so that
    // B does not later restore a pointer to a destroyed sink.
    for (CaptureSink* c = s.capture; c != nullptr; c = c->previous_) {
      if (c->previous_ == this) {
        c->previous_ = previous_;
        break;
      }
    }
  }
  // The level of the sink now on top applies, or that of the filter, which init() may have
  // replaced in the meantime.
  s.max_level =
      s.capture != nullptr ? static_cast<std::uint8_t>(s.capture->level()) : s.filter.max_level();
}

void CaptureSink::record(Level level, std::string_view target, std::string_view message) {
  // Checked here because write() passes records on without looking at their level.
  if (level > level_) return;
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(target), std::string(message)});
}

// Returns a copy, so the caller can go through it while other threads keep recording.
std::vector<CaptureSink::Line> CaptureSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> CaptureSink::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& l : lines_) out.push_back(l.message);
  return out;
}

// An empty target matches every target. Otherwise the target must be equal, unlike the prefix
// match of the filter.
std::vector<std::string> CaptureSink::messages(Level level, std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.level == level && (target.empty() || l.target == target)) out.push_back(l.message);
  return out;
}

// Compares whole messages; a part of a message does not count.
bool CaptureSink::contains(std::string_view message) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const Line& l) { return l.message == message; });
}

bool CaptureSink::contains(Level level, std::string_view message) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const Line& l) { return l.level == level && l.message == message; });
}

void CaptureSink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace rara::log
