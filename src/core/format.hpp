#pragma once
// Minimal "{}" formatting: g++ 12 ships no <format>. Each "{}" takes the next
// argument; "{{" and "}}" write a literal brace. Arguments are written with
// operator<<, except: bool as true/false, floating point values in their
// shortest round-trip form without exponent (1.0 -> "1", 0.1 -> "0.1"),
// std::filesystem::path as its plain text, and 8-bit integers as numbers.
// Missing arguments leave "{}" in place; surplus arguments are ignored.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace rara {

namespace format_detail {

// Shortest digits of |v| that read back to v, written as plain decimal.
std::string plain_double(double v);

template <class T>
void write_one(std::ostringstream& os, const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    os << (value ? "true" : "false");
  } else if constexpr (std::is_floating_point_v<U>) {
    os << plain_double(static_cast<double>(value));
  } else if constexpr (std::is_same_v<U, signed char> || std::is_same_v<U, unsigned char>) {
    os << static_cast<int>(value);
  } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
    os << value.string();
  } else {
    os << value;
  }
}

inline void write_pattern(std::ostringstream& os, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      os << c;
      ++i;
    } else {
      os << c;
    }
  }
}

// Writes pattern up to and including the next placeholder; returns the rest,
// or nullopt-like npos position when there is none.
inline std::size_t write_until_placeholder(std::ostringstream& os, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      os << c;
      ++i;
      continue;
    }
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') return i + 2;
    os << c;
  }
  return std::string_view::npos;
}

inline void format_rest(std::ostringstream& os, std::string_view pattern) {
  write_pattern(os, pattern);
}

template <class First, class... Rest>
void format_rest(std::ostringstream& os, std::string_view pattern, const First& first,
                 const Rest&... rest) {
  std::size_t next = write_until_placeholder(os, pattern);
  if (next == std::string_view::npos) return;
  write_one(os, first);
  format_rest(os, pattern.substr(next), rest...);
}

}  // namespace format_detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  std::ostringstream os;
  format_detail::format_rest(os, pattern, args...);
  return std::move(os).str();
}

// One value as format() would write it.
template <class T>
std::string to_text(const T& value) {
  std::ostringstream os;
  format_detail::write_one(os, value);
  return std::move(os).str();
}

}  // namespace rara
