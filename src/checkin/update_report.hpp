#pragma once
// The report an updater may leave after an update attempt; the next
// delivered check-in carries it as headers and then removes the file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rara::checkin {

inline constexpr std::string_view kPendingReportFile = "pending-update-report.json";

struct UpdateReport {
  std::optional<std::string> outcome;
  std::optional<std::string> from_version;
  std::optional<std::string> failure_class;
  std::optional<std::string> signature_verification;

  // The values the four update headers carry: outcome "success"/"failed" or
  // absent; a failure class (recognised, else "unknown") only for "failed";
  // the from-version sanitised to 32 characters; a recognised signature
  // result or absent. Applying it to its own result changes nothing.
  UpdateReport header_values() const;

  bool operator==(const UpdateReport&) const = default;
};

// The report as written: a JSON object with the four optional members (each
// a string or null; other members ignored), or an array of up to four such
// values in member order. Nothing for anything else, a known member given
// twice, a leading byte-order mark or trailing text. Not normalised.
std::optional<UpdateReport> parse_update_report(std::string_view text);

// The normalised report of "pending-update-report.json" in `app_dir`, or
// nothing when the file is missing, unusable or names no recognised
// outcome. Only reads: never writes, removes or logs.
std::optional<UpdateReport> read_pending_report(const std::filesystem::path& app_dir);

}  // namespace rara::checkin
