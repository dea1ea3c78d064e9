/*
 * Turns doubles into plain decimal text and rewrites brace patterns so that fmt reads them the way
 * this program does.
 */
#include "core/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rara::format_detail {

std::string plain_double(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = 0.digits * 10^(exponent + 1)
  int point = exponent + 1;  // digits before the decimal point
  // The sign is already in out, so negative zero gives "-0".
  if (digits == "0") return out + "0";
  // The digits "15" show the three cases: exponent -3 gives point -2 and "0.0015", exponent 3
  // gives point 4 and "1500", exponent 0 gives point 1 and "1.5".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// With one argument, "{x} {} {}" becomes "{{x}} {} {{}}": the lone braces and the second
// placeholder are doubled, so fmt prints them as text instead of throwing.
std::string fmt_pattern(std::string_view pattern, std::size_t args) {
  std::string out;
  out.reserve(pattern.size() + 8);
  std::size_t placeholders = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if ((c == '{' || c == '}') && next == c) {
      out.append(2, c);
      ++i;
    } else if (c == '{' && next == '}') {
      out += ++placeholders > args ? "{{}}" : "{}";
      ++i;
    } else if (c == '{' || c == '}') {
      out.append(2, c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace rara::format_detail
