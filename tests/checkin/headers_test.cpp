/*
 * Pins how values turn into header pairs: the cleaning of a single value, the collecting of pairs
 * in CheckinHeaders, and the full list built from a CheckinIdentity. The value rules are tested
 * alone first and the list tests lean on them, so a padded host name arrives trimmed and a blank
 * value leaves no pair. identity() supplies the smallest identity the list tests start from, and a
 * test then changes the members it is about. The device name is tested apart, with both of its
 * sources passed in as arguments.
 */
#include "checkin/headers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checkin/identity.hpp"

namespace {

using rara::checkin::CheckinHeaders;
using rara::checkin::CheckinIdentity;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(SanitizeHeaderValue, KeepsPrintableAsciiTrimmedAndCut) {
  struct Case {
    std::string text;
    std::size_t max;
    std::optional<std::string> expected;
  };
  // Dropped bytes do not count towards the limit: the accented letter before 130 h's vanishes and
  // 128 h's still fit. Trimming also applies after the cut, as "abc def" at 4 gives "abc " and
  // then "abc". The explicit length 8 keeps the bytes behind the NUL, and the split literal stops
  // \x7f from taking the following "e" as a hex digit.
  const std::vector<Case> cases = {
      {"plain", 16, "plain"},
      {"  padded\t", 16, "padded"},
      {"Büro-PC", 16, "Bro-PC"},
      {"\u00e4\u00f6\u00fc", 16, std::nullopt},
      {"     ", 16, std::nullopt},
      {"", 16, std::nullopt},
      {"a\r\nX-Evil: 1", 32, "aX-Evil: 1"},
      {std::string("nul\0byte", 8), 16, "nulbyte"},
      {"del\x7f"
       "end",
       16, "delend"},
      {"~tilde ", 16, "~tilde"},
      {"abc def", 4, "abc"},
      {"abcdef", 0, std::nullopt},
      {std::string(130, 'h'), 128, std::string(128, 'h')},
      {"\u00e9" + std::string(130, 'h'), 128, std::string(128, 'h')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rara::checkin::sanitize_header_value(c.text, c.max), c.expected) << c.text;
  }
}

TEST(CheckinHeaders, PushAddsOnlyKnownNamesWithAUsableValueCutToTheirRow) {
  // X-Zuna-Product is refused twice, for an absent value and for its lower-case name, before it is
  // accepted, so a refusal must not block a later push.
  CheckinHeaders headers;
  headers.push("X-Zuna-Product", std::nullopt);
  headers.push("X-Zuna-Unknown", std::string("value"));
  headers.push("x-zuna-product", std::string("rara"));  // names compare exactly
  headers.push("X-Zuna-Platform", std::string("   "));
  headers.push("X-Zuna-Install-Id", std::string(40, 'a'));
  headers.push("X-Zuna-Product", std::string("rara"));
  EXPECT_EQ(headers.pairs(),
            (Pairs{{"X-Zuna-Install-Id", std::string(36, 'a')}, {"X-Zuna-Product", "rara"}}));
}

// Platform and arch keep their defaults, which the tests expect to be linux and x86_64; hostname
// and pending_report stay absent.
CheckinIdentity identity() {
  CheckinIdentity id;
  id.install_id = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
  id.version = "1.25.0";
  return id;
}

TEST(CheckinHeaders, IdentityHeadersInTableOrderWithTheReportLast) {
  CheckinIdentity id = identity();
  id.hostname = " desk-01 ";
  id.pending_report = rara::checkin::UpdateReport{"failed", "1.24.0", "disk_full", "failed"};
  const Pairs expected = {
      {"User-Agent", "zuna-rara/1.25.0 (linux; x86_64)"},
      {"X-Zuna-Install-Id", "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b"},
      {"X-Zuna-Product", "rara"},
      {"X-Zuna-Version", "1.25.0"},
      {"X-Zuna-Platform", "linux"},
      {"X-Zuna-Arch", "x86_64"},
      {"X-Zuna-Hostname", "desk-01"},
      {"X-Zuna-Update-Outcome", "failed"},
      {"X-Zuna-Update-From", "1.24.0"},
      {"X-Zuna-Update-Failure-Class", "disk_full"},
      {"X-Zuna-Signature-Verification", "failed"},
  };
  EXPECT_EQ(rara::checkin::checkin_headers(id).pairs(), expected);
}

TEST(CheckinHeaders, SixHeadersWithoutReportOrDeviceName) {
  auto pairs = rara::checkin::checkin_headers(identity()).pairs();
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_EQ(pairs.back().first, "X-Zuna-Arch");
}

TEST(CheckinHeaders, UserAgentWritesMissingPlatformAsUnknown) {
  CheckinIdentity id = identity();
  id.platform.reset();
  id.arch.reset();
  EXPECT_EQ(rara::checkin::user_agent(id), "zuna-rara/1.25.0 (unknown; unknown)");
  // The two absent members lose their headers, 6 - 2 = 4, while the user agent keeps its shape
  // with "unknown" in both places.
  auto pairs = rara::checkin::checkin_headers(id).pairs();
  EXPECT_EQ(pairs.size(), 4u);
}

TEST(DeviceName, ComputernameWhenSetElseTheKernelHostName) {
  struct Case {
    const char* what;
    const char* computername;
    std::optional<std::string> kernel;
    std::optional<std::string> expected;
  };
  // A variable that is set but unusable gives no name at all: those rows pass "laptop" as well to
  // show that there is no fallback. Only a null pointer, meaning unset, lets the kernel name
  // through.
  const std::vector<Case> cases = {
      {"variable set", " OFFICE-PC\n", "laptop", "OFFICE-PC"},
      {"variable blank turns it off", " \t", "laptop", std::nullopt},
      {"variable empty turns it off", "", "laptop", std::nullopt},
      {"variable not UTF-8", "pc\xff", "laptop", std::nullopt},
      {"variable unset", nullptr, "laptop", "laptop"},
      {"nothing known", nullptr, std::nullopt, std::nullopt},
      {"kernel name blank", nullptr, "  ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rara::checkin::device_name(c.computername, c.kernel), c.expected) << c.what;
  }
}

}  // namespace
