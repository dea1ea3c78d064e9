/*
 * Filters and collects the header pairs of a check-in. A value passes through the sanitiser before
 * it is stored, and the limit comes from the table row that matches its name.
 */
#include "checkin/headers.hpp"

#include <algorithm>

#include "core/unicode.hpp"

namespace rara::checkin {

std::optional<std::string> sanitize_header_value(std::string_view text, std::size_t max_chars) {
  std::string printable;
  printable.reserve(text.size());
  // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so dropping
  // bytes drops whole non-ASCII characters.
  for (char c : text) {
    // With a signed char, bytes from 0x80 up are negative and fail the first test; with an
    // unsigned one they fail the second.
    if (c >= 0x20 && c <= 0x7E) printable.push_back(c);
  }
  std::string_view kept = unicode::trim(printable);
  // The cut can leave a space at the end: "ab cd" cut to 3 is "ab ", which becomes "ab".
  kept = unicode::trim_end(kept.substr(0, std::min(kept.size(), max_chars)));
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

void CheckinHeaders::push(std::string_view name, const std::optional<std::string>& value) {
  if (!value) return;
  auto row = std::find_if(kCheckinHeaderTable.begin(), kCheckinHeaderTable.end(),
                          [&](const HeaderRow& r) { return r.name == name; });
  if (row == kCheckinHeaderTable.end()) return;
  auto clean = sanitize_header_value(*value, row->max_chars);
  if (!clean) return;
  pairs_.emplace_back(std::string(row->name), std::move(*clean));
}

}  // namespace rara::checkin
