/*
 * Checks the mixer's helpers for summing, energy, cutting windows and bounded buffering, then the
 * live window's limits on count and bytes. Both containers discard from the oldest end:
 * push_samples logs what it drops, while LiveWindow::push hands an entry back to the caller.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "capture/live_window.hpp"
#include "capture/mixer.hpp"
#include "core/log.hpp"

using namespace rara::capture;
using rara::log::CaptureSink;
using rara::log::Level;

TEST(Mixer, SumsAndClipsToExactlyOne) {
  struct Case {
    float a, b, out;
  };
  const Case cases[] = {{1.5f, 0.0f, 1.0f}, {-3.0f, 0.0f, -1.0f},  {0.9f, 0.0f, 0.9f},
                        {0.6f, 0.6f, 1.0f}, {-0.6f, -0.6f, -1.0f}, {0.5f, -0.25f, 0.25f}};
  for (const auto& c : cases) {
    const std::vector<float> a{c.a}, b{c.b};
    EXPECT_EQ(mixer::mix(a, b), std::vector<float>{c.out}) << c.a << " + " << c.b;
  }
  // A missing sample counts as zero.
  EXPECT_EQ(mixer::mix(std::vector<float>{0.1f, 0.2f}, std::vector<float>{0.3f}),
            (std::vector<float>{0.1f + 0.3f, 0.2f}));
  // A plain sum of squares, 0.25 + 0.25 + 1, not divided by the length.
  EXPECT_FLOAT_EQ(mixer::energy(std::vector<float>{0.5f, -0.5f, 1.0f}), 1.5f);
}

TEST(Mixer, PopWindowPadsWithZeros) {
  std::deque<float> buf{1, 2, 3, 4, 5};
  EXPECT_EQ(mixer::pop_window(buf, 3), (std::vector<float>{1, 2, 3}));
  // The first pop removed three samples, so two remain and two zeros fill the window. An empty
  // buffer still yields a full-length window.
  EXPECT_EQ(mixer::pop_window(buf, 4), (std::vector<float>{4, 5, 0, 0}));
  EXPECT_EQ(mixer::pop_window(buf, 2), (std::vector<float>{0, 0}));
}

TEST(Mixer, OverflowDropsTheOldestExcessOnce) {
  CaptureSink sink(Level::Warn);
  // 230000 + 401 is one over the limit of 230400, and the 7 at the front marks the sample that
  // must go.
  std::deque<float> buf(230000, 0.0f);
  buf.front() = 7.0f;
  std::vector<float> chunk(401, 1.0f);
  mixer::push_samples(buf, chunk, 230400, CaptureSource::System);
  EXPECT_EQ(buf.size(), 230400u);
  EXPECT_EQ(buf.front(), 0.0f);  // exactly the one oldest sample went
  EXPECT_EQ(
      sink.messages(Level::Warn, "zuna_rara_lib::capture::mixer"),
      (std::vector<std::string>{"alignment buffer overflow (System): dropping 1 oldest samples"}));
  // An empty chunk on a full buffer drops nothing, so the warning count stays at one.
  mixer::push_samples(buf, {}, 230400, CaptureSource::System);
  EXPECT_EQ(sink.messages(Level::Warn).size(), 1u);
}

TEST(LiveWindow, KeepsTheLastWindowsWithinCountAndBytes) {
  // The byte budget would hold 72 windows of 115200 bytes, so here the count of 32 is what evicts.
  LiveWindow window(32, 8388608);
  std::optional<LiveWindowEntry> evicted;
  for (std::uint64_t i = 0; i < 33; ++i)
    evicted = window.push(LiveWindowEntry{std::vector<float>(28800), i, i * 600, false});
  ASSERT_TRUE(evicted.has_value());
  EXPECT_EQ(evicted->index, 0u);
  EXPECT_EQ(window.entries().size(), 32u);
  EXPECT_EQ(window.entries().front().index, 1u);
  EXPECT_EQ(window.bytes(), 32u * 115200u);

  // The byte budget evicts as many as needed; the last removed comes back.
  LiveWindow small(10, 1000);
  for (std::uint64_t i = 0; i < 3; ++i)
    small.push(LiveWindowEntry{std::vector<float>(80), i, 0, false});
  // The three entries take 320 bytes each and the new one 800. With even one old entry left the
  // total would be 1120, over 1000, so all three go and index 2 is the last.
  auto out = small.push(LiveWindowEntry{std::vector<float>(200), 9, 0, false});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->index, 2u);
  EXPECT_EQ(small.entries().size(), 1u);
  EXPECT_EQ(small.bytes(), 800u);

  // Entries that can never fit are handed back untouched.
  auto refused = small.push(LiveWindowEntry{std::vector<float>(251), 10, 0, false});
  // 251 floats are 1004 bytes, more than the whole budget, so the 800-byte entry already stored is
  // not evicted for it.
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->index, 10u);
  LiveWindow none(0, 1000);
  EXPECT_TRUE(none.push(LiveWindowEntry{std::vector<float>(1), 1, 0, false}).has_value());
  EXPECT_TRUE(none.entries().empty());
}
