// Consent acknowledgement checks and the locale rule.
#include <gtest/gtest.h>

#include "session/consent.hpp"

namespace rara::session {
namespace {

// A fixed time in milliseconds, so that each offset in the table lands exactly on or just past a
// limit.
constexpr std::uint64_t kNow = 1'700'000'000'000;

struct ConsentCase {
  ConsentAck ack;
  std::string expected;  // "" = accepted
};

class ConsentTable : public ::testing::TestWithParam<ConsentCase> {};

// Only one error comes back, so a case with several faults pins which check runs first: with both
// times 0, the missing announcement time is the one reported.
TEST_P(ConsentTable, ChecksInOrder) {
  auto r = validate_consent(GetParam().ack, kNow);
  EXPECT_EQ(r ? std::string() : r.error(), GetParam().expected);
}

// The limits are inclusive. An acknowledgement may lie 120000 ms ahead of now or 600000 ms behind
// it, and one millisecond more is refused. Equal announcement and acknowledgement times pass.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsentTable,
    ::testing::Values(
        ConsentCase{{"  local-v1 ", kNow - 10, kNow}, ""},
        ConsentCase{{"LOCAL-V1", kNow - 10, kNow},
                    "consent rejected: unknown announceVersion 'LOCAL-V1'"},
        ConsentCase{{" \u3000\t", kNow - 10, kNow},
                    "consent rejected: announceVersion must not be empty"},
        ConsentCase{{"local-v1", 0, 0}, "consent rejected: announceShownAtMs is missing"},
        ConsentCase{{"local-v1", 5, 0}, "consent rejected: acknowledgedAtMs is missing"},
        ConsentCase{{"local-v1", kNow, kNow}, ""},
        ConsentCase{{"local-v1", kNow, kNow - 1},
                    "consent rejected: acknowledgement precedes the announcement"},
        ConsentCase{{"local-v1", kNow, kNow + 120000}, ""},
        ConsentCase{{"local-v1", kNow, kNow + 120001},
                    "consent rejected: acknowledgement is in the future"},
        ConsentCase{{"local-v1", kNow - 700000, kNow - 600000}, ""},
        ConsentCase{{"local-v1", kNow - 700000, kNow - 600001},
                    "consent rejected: acknowledgement is stale — show the announcement again"},
        ConsentCase{{"local-v1", kNow, kNow + 5000}, ""}));

// Now plus the 120000 ms allowance would wrap round to 119994, and the acknowledgement would then
// look far in the future. The sum has to stop at the maximum instead.
TEST(Consent, FutureWindowSaturatesAtTheTopOfTheRange) {
  ConsentAck ack{"local-v1", 1, UINT64_MAX};
  EXPECT_TRUE(validate_consent(ack, UINT64_MAX - 5));
}

TEST(MeetingLocale, TrimsAndTreatsAutoAsAbsent) {
  EXPECT_EQ(meeting_locale(std::nullopt), std::nullopt);
  EXPECT_EQ(meeting_locale(""), std::nullopt);
  EXPECT_EQ(meeting_locale("   "), std::nullopt);
  EXPECT_EQ(meeting_locale("AUTO"), std::nullopt);
  EXPECT_EQ(meeting_locale(" Auto "), std::nullopt);
  EXPECT_EQ(meeting_locale(" de "), "de");
}

}  // namespace
}  // namespace rara::session
