/*
 * Follows a stored update report from raw text to the values sent as headers. parse_update_report
 * judges the text as a whole, header_values reduces the members to recognised values, and
 * read_pending_report gives the combined result for a file in a directory. The steps can disagree:
 * "{}" parses to a report with four absent members, yet a file holding it gives nothing, because
 * no outcome is recognised. PrintTo stands in the namespace of UpdateReport, outside the unnamed
 * one, so that GoogleTest finds it by argument-dependent lookup.
 */
#include "checkin/update_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "checkin_fixture.hpp"

namespace {

using rara::checkin::UpdateReport;
using Opt = std::optional<std::string>;

// The order is outcome, from_version, failure_class, signature_verification, the same as in the
// array form. All four share one type, so swapped arguments still compile; {} stands for an absent
// member.
UpdateReport report(Opt outcome, Opt from, Opt failure, Opt signature) {
  return UpdateReport{std::move(outcome), std::move(from), std::move(failure),
                      std::move(signature)};
}

TEST(UpdateReport, ParsesObjectAndArrayFormsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<UpdateReport> expected;
  };
  // A known member must be a string or null, and giving it twice refuses the text even if one of
  // the values is null. Unknown members are skipped whatever they hold, so the "outcome" inside
  // "nested" does not count. The array form is positional: missing places are absent, a fifth
  // element is refused. Around the value only JSON white space is allowed, which excludes the byte
  // order mark and the no-break space.
  const std::vector<Case> cases = {
      {R"({"outcome":"failed","from_version":"1.24.0","failure_class":"disk_full","signature_verification":"ok"})",
       report("failed", "1.24.0", "disk_full", "ok")},
      {" \t\r\n{\"outcome\":\"success\"} \n", report("success", {}, {}, {})},
      {R"({"outcome":null,"from_version":null})", report({}, {}, {}, {})},
      {R"({"outcome":"success","timestamp":1700000000,"nested":{"outcome":1,"x":[1]}})",
       report("success", {}, {}, {})},
      {"{}", report({}, {}, {}, {})},
      {R"(["failed","1.0",null])", report("failed", "1.0", {}, {})},
      {R"(["success","1.0","unknown","skipped"])", report("success", "1.0", "unknown", "skipped")},
      {"[]", report({}, {}, {}, {})},
      // Refused as a whole.
      {"", std::nullopt},
      {"null", std::nullopt},
      {"\"success\"", std::nullopt},
      {"17", std::nullopt},
      {"\xEF\xBB\xBF{\"outcome\":\"success\"}", std::nullopt},
      {R"({"outcome":"success","outcome":"failed"})", std::nullopt},
      {R"({"from_version":"1","from_version":null,"outcome":"success"})", std::nullopt},
      {R"({"outcome":1})", std::nullopt},
      {R"({"outcome":"success","signature_verification":true})", std::nullopt},
      {R"({"outcome":"success","from_version":["1.0"]})", std::nullopt},
      {R"(["success","1.0","unknown","ok","fifth"])", std::nullopt},
      {R"(["success",2])", std::nullopt},
      {R"({"outcome":"success"} x)", std::nullopt},
      {R"({"outcome":"success"}{})", std::nullopt},
      {"\u00a0{\"outcome\":\"success\"}", std::nullopt},
      {R"({"outcome":"success")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rara::checkin::parse_update_report(c.text), c.expected) << c.text;
  }
}

TEST(UpdateReport, HeaderValuesNormaliseEachMember) {
  struct Case {
    const char* what;
    UpdateReport raw;
    UpdateReport expected;
  };
  // Outcome, class and signature are trimmed and then matched with regard to case. The class
  // depends on the outcome: a failed report always carries one, with "unknown" for a missing or
  // unrecognised class, and a successful report drops it. An unrecognised signature becomes
  // absent. from_version is not matched against a list, only cleaned and cut, so "1.2", an
  // accented letter and ".3" become "1.2.3".
  const std::vector<Case> cases = {
      {"outcome trimmed", report(" success\n", {}, {}, {}), report("success", {}, {}, {})},
      {"outcome in capitals is not recognised", report("Success", "1.0", {}, "ok"),
       report({}, "1.0", {}, "ok")},
      {"failed without a class", report("failed", {}, {}, {}), report("failed", {}, "unknown", {})},
      {"failed with a recognised class", report("failed", {}, "disk_full", {}),
       report("failed", {}, "disk_full", {})},
      {"class trimmed", report("failed", {}, "\tnetwork_unreachable ", {}),
       report("failed", {}, "network_unreachable", {})},
      {"class in capitals", report("failed", {}, "DISK_FULL", {}),
       report("failed", {}, "unknown", {})},
      {"success never carries a class", report("success", {}, "disk_full", {}),
       report("success", {}, {}, {})},
      {"from_version cut to 32", report("success", std::string(40, '9'), {}, {}),
       report("success", std::string(32, '9'), {}, {})},
      {"from_version loses non-ASCII", report("success", "1.2\u00e9.3\n", {}, {}),
       report("success", "1.2.3", {}, {})},
      {"from_version of spaces", report("success", "   ", {}, {}), report("success", {}, {}, {})},
      {"signature in capitals", report("success", {}, {}, "OK"), report("success", {}, {}, {})},
      {"signature recognised and trimmed", report("failed", {}, "unknown", " skipped "),
       report("failed", {}, "unknown", "skipped")},
  };
  for (const auto& c : cases) {
    UpdateReport once = c.raw.header_values();
    EXPECT_EQ(once, c.expected) << c.what;
    // read_pending_report returns values that are already normalised, so another pass over them
    // must not lose or alter a member.
    EXPECT_EQ(once.header_values(), once) << c.what << ": normalising twice changes nothing";
  }
}

TEST(UpdateReport, ReadingGivesTheNormalisedReportOrNothingAndNeverTouchesTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<UpdateReport> expected;
  };
  // A usable from_version does not save a report without a recognised outcome. In the UTF-8 case
  // the bad byte sits in "note", a member that is otherwise ignored, and still the whole file is
  // refused.
  const std::vector<Case> cases = {
      {"usable", R"({"outcome":" failed ","from_version":"1.24.0"})",
       report("failed", "1.24.0", "unknown", {})},
      {"no recognised outcome", R"({"outcome":"Success","from_version":"1.24.0"})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"malformed", "{\"outcome\":", std::nullopt},
      {"not UTF-8", "{\"outcome\":\"success\",\"note\":\"\xff\"}", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so no report is left over from the one before.
    rara::testing::CheckinDir dir;
    dir.write_report(c.bytes);
    EXPECT_EQ(rara::checkin::read_pending_report(dir.path()), c.expected) << c.what;
    // Reading must leave the file in place whether or not its content was usable.
    EXPECT_TRUE(std::filesystem::exists(dir.report())) << c.what;
  }
}

TEST(UpdateReport, MissingFileOrADirectoryInTheWayGivesNothing) {
  rara::testing::CheckinDir dir;
  EXPECT_FALSE(rara::checkin::read_pending_report(dir.path()));
  EXPECT_FALSE(rara::checkin::read_pending_report(dir.path() / "does-not-exist"));
  // Comes after the first check, which needs the report's path to be free; now something exists
  // there that cannot be read as a file.
  std::filesystem::create_directory(dir.report());
  EXPECT_FALSE(rara::checkin::read_pending_report(dir.path()));
}

}  // namespace

namespace rara::checkin {

// Readable failures: the four members, "-" for an absent one.
void PrintTo(const UpdateReport& report, std::ostream* out) {
  // The quotes make an empty or padded string distinguishable from an absent one in a failure
  // message.
  auto show = [](const std::optional<std::string>& v) {
    return v ? "\"" + *v + "\"" : std::string("-");
  };
  *out << "{outcome " << show(report.outcome) << ", from " << show(report.from_version)
       << ", class " << show(report.failure_class) << ", signature "
       << show(report.signature_verification) << "}";
}

}  // namespace rara::checkin
