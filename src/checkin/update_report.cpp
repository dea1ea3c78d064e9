/*
 * Reads the updater's report in two stages: parsing checks the JSON shape and keeps the strings as
 * written, then header_values() reduces them to what the headers may carry. Both JSON forms,
 * object and array, fill the same fields through one member order. A failure at any stage gives no
 * report, not a partial one.
 */
#include "checkin/update_report.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "checkin/headers.hpp"
#include "checkin/text_file.hpp"
#include "core/json.hpp"
#include "core/unicode.hpp"

namespace rara::checkin {
namespace {

// The order matters: it is the position of each value in the array form and the index that
// member() takes.
constexpr std::array<std::string_view, 4> kMembers{"outcome", "from_version", "failure_class",
                                                   "signature_verification"};

constexpr std::array<std::string_view, 8> kFailureClasses{
    "download_failed", "signature_invalid",   "install_failed",       "permission_denied",
    "disk_full",       "network_unreachable", "endpoint_unreachable", "unknown"};

constexpr std::array<std::string_view, 3> kSignatureResults{"ok", "failed", "skipped"};

// Must follow the order of kMembers; the default case stands for index 3.
std::optional<std::string>* member(UpdateReport& report, std::size_t index) {
  switch (index) {
    case 0:
      return &report.outcome;
    case 1:
      return &report.from_version;
    case 2:
      return &report.failure_class;
    default:
      return &report.signature_verification;
  }
}

// A string or null; anything else makes the report unusable.
bool take(const Json& value, std::optional<std::string>& into) {
  // Null leaves the field unset, just as a missing member does.
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  into = value.get<std::string>();
  return true;
}

// The trimmed text when it is one of `allowed`.
template <std::size_t N>
std::optional<std::string> one_of(const std::optional<std::string>& value,
                                  const std::array<std::string_view, N>& allowed) {
  if (!value) return std::nullopt;
  std::string_view text = unicode::trim(*value);
  if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) return std::nullopt;
  return std::string(text);
}

}  // namespace

UpdateReport UpdateReport::header_values() const {
  static constexpr std::array<std::string_view, 2> kOutcomes{"success", "failed"};
  UpdateReport out;
  out.outcome = one_of(outcome, kOutcomes);
  // "failed" with a missing or unrecognised class such as "oops" gives "unknown"; with "success"
  // or no outcome the class stays unset, whatever was written.
  if (out.outcome == "failed")
    out.failure_class = one_of(failure_class, kFailureClasses).value_or("unknown");
  // The same limit as the X-Zuna-Update-From row, so push() does not shorten it further.
  if (from_version) out.from_version = sanitize_header_value(*from_version, 32);
  out.signature_verification = one_of(signature_verification, kSignatureResults);
  return out;
}

std::optional<UpdateReport> parse_update_report(std::string_view text) {
  // The JSON reader would skip a byte-order mark silently; the report format
  // has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The reader keeps the last of two equal keys; a report naming a member
  // twice is ambiguous and refused.
  bool duplicate = false;
  std::set<std::string> seen;
  Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 is the top-level object, so keys inside nested values are not counted.
    // {"outcome":"failed","outcome":"success"} sets the flag, while an unknown member may repeat.
    if (event == Json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (std::find(kMembers.begin(), kMembers.end(), key) != kMembers.end() &&
          !seen.insert(key).second)
        duplicate = true;
    }
    // Returning false would drop the value from the document.
    return true;
  };
  Json doc = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error shows up as a discarded document.
  if (doc.is_discarded() || duplicate) return std::nullopt;

  UpdateReport report;
  if (doc.is_object()) {
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      auto it = doc.find(std::string(kMembers[i]));
      // One known member of the wrong type refuses the whole report.
      if (it != doc.end() && !take(*it, *member(report, i))) return std::nullopt;
    }
    return report;
  }
  if (doc.is_array()) {
    // A shorter array leaves the later fields unset: ["failed", "1.24.0"] fills outcome and
    // from_version only.
    if (doc.size() > kMembers.size()) return std::nullopt;
    for (std::size_t i = 0; i < doc.size(); ++i) {
      if (!take(doc[i], *member(report, i))) return std::nullopt;
    }
    return report;
  }
  return std::nullopt;
}

std::optional<UpdateReport> read_pending_report(const std::filesystem::path& app_dir) {
  auto text = read_utf8_file(app_dir / std::string(kPendingReportFile));
  if (!text) return std::nullopt;
  auto parsed = parse_update_report(*text);
  if (!parsed) return std::nullopt;
  UpdateReport normalised = parsed->header_values();
  // Without a recognised outcome the other values are not reported, even if they are valid.
  if (!normalised.outcome) return std::nullopt;
  return normalised;
}

}  // namespace rara::checkin
