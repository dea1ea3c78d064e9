#pragma once
// "{}" formatting on {fmt} (g++ 12 ships no <format>). Each "{}" takes the next
// argument; "{{" and "}}" write a literal brace; any other brace is plain text
// (so "{:x}" is written as it stands). Arguments are written as the program
// shows them: bool as true/false, floating point values in their shortest
// round-trip form without exponent (1.0 -> "1", 0.1 -> "0.1"),
// std::filesystem::path as its plain text, 8-bit integers as numbers, text and
// other integers as fmt writes them, anything else through its operator<<.
// Missing arguments leave "{}" in place; surplus arguments are ignored.

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>
#include <fmt/ostream.h>

namespace rara {

namespace format_detail {

// Shortest digits of |v| that read back to v, written as plain decimal.
std::string plain_double(double v);

// A floating point argument on its way to plain_double.
struct PlainDouble {
  double value;
};

// True when fmt reads `pattern` exactly as we do with `args` arguments: every
// brace belongs to "{}", "{{" or "}}", and no placeholder is left without an
// argument.
constexpr bool fmt_reads_alike(std::string_view pattern, std::size_t args) {
  std::size_t placeholders = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '{' && c != '}') continue;
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (next == c) {
      ++i;
    } else if (c == '{' && next == '}') {
      if (++placeholders > args) return false;
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// The pattern rewritten for fmt: lone braces doubled, placeholders past the
// last argument written as literal "{}".
std::string fmt_pattern(std::string_view pattern, std::size_t args);

template <class T>
decltype(auto) fmt_arg(const T& value) {
  using U = std::remove_cvref_t<T>;
  using D = std::decay_t<U>;
  if constexpr (std::is_floating_point_v<U>) {
    return PlainDouble{static_cast<double>(value)};
  } else if constexpr (std::is_same_v<U, signed char> || std::is_same_v<U, unsigned char>) {
    return static_cast<int>(value);
  } else if constexpr (std::is_integral_v<U>) {
    return value;  // bool as true/false, char as a character, like operator<<
  } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
    return value.native();
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view> ||
                       std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return std::string_view(value);
  } else {
    return fmt::streamed(value);
  }
}

}  // namespace format_detail

// The pattern of one format() call. A literal pattern is read once, at
// compile time; a pattern made at run time is read when it is formatted (a
// log record that is filtered out never reads it).
template <class... Args>
class FormatPattern {
 public:
  template <std::size_t N>
  consteval FormatPattern(const char (&text)[N])
      : text_(text),
        fmt_ready_(format_detail::fmt_reads_alike(text_, sizeof...(Args))
                       ? Readiness::Ready
                       : Readiness::NeedsRewrite) {}
  template <std::convertible_to<std::string_view> S>
  FormatPattern(const S& text) : text_(text), fmt_ready_(Readiness::Unread) {}

  std::string_view text() const { return text_; }
  bool fmt_ready() const {
    if (fmt_ready_ == Readiness::Unread)
      return format_detail::fmt_reads_alike(text_, sizeof...(Args));
    return fmt_ready_ == Readiness::Ready;
  }

 private:
  enum class Readiness : unsigned char { Unread, Ready, NeedsRewrite };
  std::string_view text_;
  Readiness fmt_ready_;
};

template <class... Args>
std::string format(FormatPattern<std::type_identity_t<Args>...> pattern, const Args&... args) {
  if (pattern.fmt_ready())
    return fmt::format(fmt::runtime(pattern.text()), format_detail::fmt_arg(args)...);
  return fmt::format(fmt::runtime(format_detail::fmt_pattern(pattern.text(), sizeof...(Args))),
                     format_detail::fmt_arg(args)...);
}

// One value as format() would write it.
template <class T>
std::string to_text(const T& value) {
  return fmt::format("{}", format_detail::fmt_arg(value));
}

}  // namespace rara

template <>
struct fmt::formatter<rara::format_detail::PlainDouble> : fmt::formatter<fmt::string_view> {
  auto format(rara::format_detail::PlainDouble v, fmt::format_context& ctx) const {
    const std::string text = rara::format_detail::plain_double(v.value);
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), ctx);
  }
};
