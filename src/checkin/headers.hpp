#pragma once
// The headers a check-in may send, each with the longest value it may carry.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rara::checkin {

struct HeaderRow {
  std::string_view name;
  std::size_t max_chars;
};

// Every header a check-in may send, in the order they are added. A name that
// is not here is never sent.
inline constexpr std::array<HeaderRow, 14> kCheckinHeaderTable{{
    {"User-Agent", 128},
    {"X-Zuna-Install-Id", 36},
    {"X-Zuna-Product", 16},
    {"X-Zuna-Version", 32},
    {"X-Zuna-Platform", 16},
    {"X-Zuna-Arch", 16},
    {"X-Zuna-Os-Build", 64},
    {"X-Zuna-Hostname", 128},
    {"X-Zuna-Tenant-Id", 36},
    {"X-Zuna-User-Sub", 64},
    {"X-Zuna-Update-Outcome", 16},
    {"X-Zuna-Update-From", 32},
    {"X-Zuna-Update-Failure-Class", 32},
    {"X-Zuna-Signature-Verification", 16},
}};

// Printable ASCII only (U+0020..U+007E; everything else is dropped), trimmed,
// cut to `max_chars` and trimmed at the end again; nothing when empty. So a
// value can never smuggle a line break into the request.
std::optional<std::string> sanitize_header_value(std::string_view text, std::size_t max_chars);

// The ordered (name, value) pairs of one check-in request.
class CheckinHeaders {
 public:
  // Appends at most one pair: nothing for an absent value, a name outside
  // the table, or a value that sanitises to nothing.
  void push(std::string_view name, const std::optional<std::string>& value);

  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace rara::checkin
