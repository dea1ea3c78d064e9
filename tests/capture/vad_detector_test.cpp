#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture/vad_detector.hpp"
#include "core/log.hpp"
#include "scripted_vad.hpp"

using rara::capture::SpeechDetector;
using rara::capture::VadSegment;
using rara::capture::testing::numbered_samples;
using rara::capture::testing::ScriptedVad;
using rara::log::CaptureSink;
using rara::log::Level;

namespace {

struct Harness {
  ScriptedVad* model;
  SpeechDetector detector;
  std::uint64_t fed = 0;  // samples fed so far
  std::vector<VadSegment> segments;

  explicit Harness(std::vector<ScriptedVad::Span> spans, std::set<std::uint64_t> fail_once = {})
      : Harness(std::make_unique<ScriptedVad>(), std::move(spans), std::move(fail_once)) {}

  Harness(std::unique_ptr<ScriptedVad> m, std::vector<ScriptedVad::Span> spans,
          std::set<std::uint64_t> fails)
      : model(m.get()), detector(std::move(m)) {
    model->spans = std::move(spans);
    model->fail_once = std::move(fails);
  }

  // Feeds whole 600 ms windows (9 600 samples) up to the given meeting time.
  void feed_until(std::uint64_t ms) {
    while (fed < ms * 16) {
      auto r = detector.feed(numbered_samples(fed, 9600));
      fed += 9600;
      ASSERT_TRUE(r.has_value()) << r.error();
      for (auto& s : *r) segments.push_back(std::move(s));
    }
  }
};

void expect_piece(const VadSegment& s, double start_ms, double end_ms) {
  EXPECT_EQ(s.start_ms, start_ms);
  EXPECT_EQ(s.end_ms, end_ms);
  ASSERT_EQ(s.samples.size(), static_cast<std::size_t>((end_ms - start_ms) * 16));
  EXPECT_EQ(s.samples.front(), static_cast<float>(start_ms * 16));
  EXPECT_EQ(s.samples.back(), static_cast<float>(end_ms * 16 - 1));
}

}  // namespace

TEST(SpeechDetector, ShortBlipIsAbandonedWithoutASegment) {
  Harness h({{10000, 10030, 0.9f}});
  h.feed_until(12000);
  EXPECT_TRUE(h.segments.empty());
  EXPECT_FALSE(h.detector.open());
}

TEST(SpeechDetector, SpanIsConfirmedOnItsNinthFrameWithThePrePad) {
  // Frames start every 30 ms from 0; the first loud one starts at 10 020 ms.
  Harness h({{10000, 60000, 0.9f}});
  // The ninth frame after it starts at 10 290 ms and ends at 10 320 ms.
  h.detector.feed(numbered_samples(0, 10310 * 16)).value();
  EXPECT_FALSE(h.detector.open());
  h.detector.feed(numbered_samples(10310 * 16, 10 * 16)).value();
  EXPECT_TRUE(h.detector.open());
  EXPECT_EQ(h.detector.cursor_ms(), 9720u);

  Harness early({{100, 60000, 0.9f}});
  early.feed_until(600);
  EXPECT_TRUE(early.detector.open());
  EXPECT_EQ(early.detector.cursor_ms(), 0u);  // no negative start
}

TEST(SpeechDetector, SpanEndsAfterRedemptionWithPostPad) {
  Harness h({{9990, 15000, 0.9f}});
  h.feed_until(15000 + 600);
  ASSERT_EQ(h.segments.size(), 1u);
  expect_piece(h.segments[0], 9690, 15400);
  EXPECT_EQ(h.segments[0].samples.size(), 91360u);
  EXPECT_FALSE(h.detector.open());
}

TEST(SpeechDetector, AMiddlingFrameRestartsTheSilenceCount) {
  // 13 silent frames (390 ms), one frame of 0.4, then silence for good.
  Harness h({{9990, 12000, 0.9f}, {12390, 12420, 0.4f}});
  h.feed_until(14400);
  ASSERT_EQ(h.segments.size(), 1u);
  expect_piece(h.segments[0], 9690, 12420 + 400);
}

// The two thresholds make a hysteresis: only a frame strictly above 0.5
// opens a span, and once open, anything from 0.35 to 0.5 (both included)
// keeps it going. Two seconds of each probability after a quiet start.
TEST(SpeechDetector, OnlyAFrameAboveThePositiveThresholdOpensAndTheBandBetweenKeepsOpen) {
  struct Case {
    float p;
    bool after_speech;  // the probability follows two seconds of clear speech
    bool open;          // whether a span is open at the end
    std::size_t segments;
  };
  const Case cases[] = {
      {0.45f, false, false, 0}, {0.5f, false, false, 0},  {0.36f, false, false, 0},
      {0.51f, false, true, 0},  {0.35f, true, true, 0},   {0.45f, true, true, 0},
      {0.5f, true, true, 0},    {0.349f, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "p " << c.p << (c.after_speech ? " after speech" : ""));
    std::vector<ScriptedVad::Span> script{{12000, 14000, c.p}};
    if (c.after_speech) script.insert(script.begin(), ScriptedVad::Span{9990, 12000, 0.9f});
    Harness h(std::move(script));
    h.feed_until(13800);
    EXPECT_EQ(h.detector.open(), c.open);
    EXPECT_EQ(h.segments.size(), c.segments);
  }
}

TEST(SpeechDetector, LongSpeechIsCutEverySevenSeconds) {
  Harness h({{9990, 30000, 0.9f}});
  h.feed_until(16200);
  EXPECT_TRUE(h.segments.empty());
  h.feed_until(16800);
  ASSERT_EQ(h.segments.size(), 1u);
  expect_piece(h.segments[0], 9690, 16690);
  EXPECT_EQ(h.segments[0].samples.size(), 112000u);
  h.feed_until(31200);
  ASSERT_EQ(h.segments.size(), 3u);
  expect_piece(h.segments[1], 16690, 23690);
  // The span's own end hands out only what follows the last cut.
  expect_piece(h.segments[2], 23690, 30400);
}

TEST(SpeechDetector, ACutThatFallsOnAFrameBoundaryComesWithThatFrame) {
  // Frames are 30 ms and the span starts on a frame (9 690 ms), so every
  // third cut lands exactly where a frame ends: 9 690 + 3 x 7 000 = 30 690.
  Harness h({{9990, 60000, 0.9f}});
  auto before = h.detector.feed(numbered_samples(0, 30660 * 16));
  ASSERT_TRUE(before.has_value()) << before.error();
  ASSERT_EQ(before->size(), 2u);
  expect_piece((*before)[1], 16690, 23690);

  // The frame from 30 660 to 30 690 ms reaches the cap and cuts at once.
  auto at = h.detector.feed(numbered_samples(30660 * 16, 480));
  ASSERT_TRUE(at.has_value()) << at.error();
  ASSERT_EQ(at->size(), 1u);
  expect_piece((*at)[0], 23690, 30690);
  EXPECT_EQ(h.detector.cursor_ms(), 30690u);
  EXPECT_TRUE(h.detector.open());
}

TEST(SpeechDetector, FlushForceEndsOpenSpeechWithThePaddedRemainder) {
  CaptureSink sink(Level::Debug);
  Harness h({{9990, 60000, 0.9f}});
  h.feed_until(19800);
  h.detector.feed(numbered_samples(h.fed, 100)).value();  // 100 samples wait
  h.fed += 100;
  ASSERT_EQ(h.segments.size(), 1u);
  auto rest = h.detector.flush();
  ASSERT_TRUE(rest.has_value());
  // The last frame held the 100 samples and 380 zeros.
  const auto& last = h.model->last_frames.back();
  EXPECT_EQ(last[99], static_cast<float>(19800 * 16 + 99));
  EXPECT_EQ(last[100], 0.0f);
  EXPECT_EQ(last[479], 0.0f);
  EXPECT_EQ(h.detector.processed_samples(), 19830u * 16);
  ASSERT_EQ(rest->size(), 1u);
  // From the last cut to the clock, trailing silence included.
  EXPECT_EQ((*rest)[0].start_ms, 16690.0);
  EXPECT_EQ((*rest)[0].end_ms, 19830.0);
  ASSERT_EQ((*rest)[0].samples.size(), (19830u - 16690u) * 16);
  EXPECT_EQ((*rest)[0].samples.front(), 16690.0f * 16);
  EXPECT_TRUE(sink.contains(Level::Debug, "VAD flush force-ending open speech (50240 samples)"));
  EXPECT_FALSE(h.detector.open());
}

TEST(SpeechDetector, SilenceKeepsOnlyThePrePadOfAudio) {
  Harness h({{600000, 600300, 0.9f}});
  h.feed_until(590000);  // almost ten minutes without speech
  // 300 ms of pre-pad plus at most one frame, instead of every sample.
  EXPECT_LE(h.detector.retained_samples(), 4800u + 480u);
  // The next span still reaches back its full pre-pad.
  h.model->spans = {{591000, 594990, 0.9f}};
  h.feed_until(596400);
  ASSERT_EQ(h.segments.size(), 1u);
  expect_piece(h.segments[0], 590700, 595390);
}

TEST(SpeechDetector, FailedFrameKeepsEarlierSegmentsAndTheClock) {
  // Speech 1 020–3 000 ms ends on the frame at 3 390 ms (window 3 000–3 600);
  // frame 115 (3 450 ms) of the same window fails once.
  Harness h({{1000, 3000, 0.9f}}, {115});
  h.feed_until(3000);
  ASSERT_TRUE(h.segments.empty());
  auto r = h.detector.feed(numbered_samples(h.fed, 9600));
  h.fed += 9600;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "VAD processing failed: scripted failure");
  // The frames before the failure ran for real: their segment is kept and
  // the clock stands at the last frame that ran.
  EXPECT_EQ(h.detector.processed_samples(), 3450u * 16);
  auto kept = h.detector.take_segments();
  ASSERT_EQ(kept.size(), 1u);
  expect_piece(kept[0], 720, 3400);
  // The failed frame runs again with the next window; the clock catches up.
  h.feed_until(4200);
  EXPECT_EQ(h.detector.processed_samples(), 4200u * 16);
  EXPECT_EQ(h.model->frames_run, 4200u / 30);
  EXPECT_TRUE(h.segments.empty());
}

TEST(SpeechDetector, FailedFlushLeavesTheSpanOpen) {
  Harness h({{1000, 60000, 0.9f}});
  h.feed_until(3000);
  h.detector.feed(numbered_samples(h.fed, 10)).value();
  h.model->fail_once = {h.model->frames_run};
  auto r = h.detector.flush();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "VAD processing failed: scripted failure");
  EXPECT_TRUE(h.detector.open());
}
