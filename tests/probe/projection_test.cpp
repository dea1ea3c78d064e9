// Meeting projections of one recognition speed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json.hpp"
#include "probe/model_json.hpp"
#include "probe/projection.hpp"

namespace rara::probe::runner {
namespace {

// Checks project_meetings, which sets a recognition speed against a speech ratio of 0.7 and
// projects meetings of 1800, 3600 and 5400 seconds. The speed over the ratio gives sustain, whose
// position relative to 1 decides the outcome. The tests cover each outcome, the speeds that give
// no projection, and the JSON form of an endless lag.
constexpr double inf = std::numeric_limits<double>::infinity();

// Expected results for one meeting. The backlog is length * (0.7 - rtf), the lag is that backlog
// divided by rtf, and the bytes are 64000 per backlog second. At 0.35 and 1800 s: 630 s of
// backlog, 1800 s of lag, 40320000 bytes.
struct MeetingCase {
  double lag, backlog_seconds;
  std::uint64_t backlog_bytes;
  bool lag_exceeds;
};

TEST(Projection, FollowsTheSpeedAgainstTheSpeechRate) {
  // Zero speed makes the lag infinite while the backlog stays finite, at 1800 * 0.7 = 1260 s.
  // Negative zero must count as stalled too, not be refused as negative.
  const struct {
    double rtf;
    SustainOutcome outcome;
    double sustain;
    MeetingCase meetings[3];
  } cases[] = {
      {2.5,
       SustainOutcome::KeepsUp,
       2.5 / 0.7,
       {{0, 0, 0, false}, {0, 0, 0, false}, {0, 0, 0, false}}},
      {0.7,
       SustainOutcome::KeepsUpExactly,
       1.0,
       {{0, 0, 0, false}, {0, 0, 0, false}, {0, 0, 0, false}}},
      {0.35,
       SustainOutcome::FallsBehind,
       0.5,
       {{1800, 630, 40320000, true}, {3600, 1260, 80640000, true}, {5400, 1890, 120960000, true}}},
      {0.1,
       SustainOutcome::FallsBehind,
       0.1 / 0.7,
       {{10800, 1080, 69120000, true},
        {21600, 2160, 138240000, true},
        {32400, 3240, 207360000, true}}},
      {0.01,
       SustainOutcome::FallsBehind,
       0.01 / 0.7,
       {{124200, 1242, 79488000, true},
        {248400, 2484, 158976000, true},
        {372600, 3726, 238464000, true}}},
      {0.0,
       SustainOutcome::Stalled,
       0.0,
       {{inf, 1260, 80640000, true}, {inf, 2520, 161280000, true}, {inf, 3780, 241920000, true}}},
      {-0.0,
       SustainOutcome::Stalled,
       0.0,
       {{inf, 1260, 80640000, true}, {inf, 2520, 161280000, true}, {inf, 3780, 241920000, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rtf);
    const auto p = project_meetings(c.rtf);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->outcome, c.outcome);
    EXPECT_NEAR(p->sustain, c.sustain, 1e-12);
    EXPECT_EQ(p->rtf_provenance, "measured");
    EXPECT_EQ(p->speech_ratio, 0.7);
    EXPECT_EQ(p->speech_ratio_provenance, "estimated");
    ASSERT_EQ(p->meetings.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const MeetingProjection& m = p->meetings[i];
      const MeetingCase& want = c.meetings[i];
      EXPECT_EQ(m.meeting_seconds, MEETING_LENGTHS_S[i]);
      // The difference of two infinities is NaN, so an infinite lag is checked by kind and not by
      // tolerance.
      if (std::isinf(want.lag))
        EXPECT_TRUE(std::isinf(m.lag_seconds));
      else
        EXPECT_NEAR(m.lag_seconds, want.lag, 1e-6);
      EXPECT_NEAR(m.peak_backlog_audio_seconds, want.backlog_seconds, 1e-6);
      EXPECT_EQ(m.peak_backlog_bytes, want.backlog_bytes);
      // Even the largest backlog in the table, 241920000 bytes, stays below the cap.
      EXPECT_FALSE(m.reaches_design_backlog_cap);
      EXPECT_EQ(m.lag_exceeds_the_meeting, want.lag_exceeds);
    }
  }
}

TEST(Projection, RefusesSpeedsThatCannotBeProjected) {
  // Zero is a valid speed, but negative, infinite and NaN speeds must yield no projection.
  for (double x : {-0.5, -inf, inf, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(project_meetings(x)) << x;
}

TEST(Projection, AStalledProjectionWritesItsLagsAsNull) {
  const Json j = to_json(*project_meetings(0.0));
  EXPECT_EQ(j.at("outcome"), "stalled");
  EXPECT_EQ(json::dump(j.at("rtf")), "0.0");
  // JSON has no infinity, so the lag becomes null while finite members remain numbers.
  for (const Json& m : j.at("meetings")) EXPECT_TRUE(m.at("lagSeconds").is_null());
  EXPECT_EQ(json::dump(j.at("meetings").at(0).at("meetingSeconds")), "1800.0");
}

}  // namespace
}  // namespace rara::probe::runner
