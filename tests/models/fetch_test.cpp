// The resumable fetch and the progress tracker on their own: what the
// model command never asks for (a cancel flag, no sink, empty bodies).
#include "models/fetch.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "models/download_fixture.hpp"

namespace rara::models::manager {
namespace {

using test::DownloadFixture;

struct Recorder {
  std::vector<ProgressRecord> records;
  // The returned callback points at this recorder, which therefore has to outlive it and stay in
  // place.
  ProgressSink sink() {
    return [this](const ProgressRecord& r) { records.push_back(r); };
  }
};

TEST(ProgressTracker, OneReportPerWholePercent) {
  Recorder rec;
  auto sink = rec.sink();
  ProgressTracker t;
  t.first_report(sink, 0, 1000);
  t.step(sink, 5, 1000);   // 0 % again: nothing
  t.step(sink, 10, 1000);  // 1 %
  t.step(sink, 19, 1000);  // still 1 %
  t.step(sink, 1000, 1000);
  // The records come from 0, 10 and 1000 bytes. Percentages round down, so 5 of 1000 is still 0
  // and 19 is still 1. The jump from 1 to 100 gives one record, not one for each percent between.
  ASSERT_EQ(rec.records.size(), 3u);
  EXPECT_EQ(rec.records[1].percent, 1);
  EXPECT_EQ(rec.records[2].percent, 100);
  EXPECT_EQ(rec.records[2].downloaded, 1000u);
  EXPECT_EQ(rec.records[2].total, 1000u);
}

TEST(ProgressTracker, BaseAndExtraShapeTotalsAndDownloadedNeverDrops) {
  Recorder rec;
  auto sink = rec.sink();
  ProgressTracker t;
  // Base counts bytes finished before this file and goes into both figures; extra counts bytes
  // still to come and goes into the total alone. Hence 100 + 1000 + 900 = 2000 and 100 + 500 =
  // 600, which is 30 percent.
  t.base = 100;
  t.extra = 900;
  t.report(sink, 500, 1000);  // total 2000, downloaded 600
  EXPECT_EQ(rec.records.back().total, 2000u);
  EXPECT_EQ(rec.records.back().downloaded, 600u);
  EXPECT_EQ(rec.records.back().percent, 30);
  t.first_report(sink, 0, 1000);  // a restart from byte 0 does not go back
  // Base plus 0 would give 100, but the tracker keeps the highest value it has reported.
  EXPECT_EQ(rec.records.back().downloaded, 600u);

  ProgressTracker empty;
  empty.report(sink, 0, 0);  // total 0: no percentage
  EXPECT_EQ(rec.records.back().total, 0u);
  EXPECT_FALSE(rec.records.back().has_percent);
}

TEST(ProgressTracker, WithoutSinkNothingChanges) {
  ProgressTracker t;
  t.report({}, 50, 100);
  t.step({}, 60, 100);
  // The tracker's state moves only along with a delivered record, so calls with an empty sink
  // leave both fields at their initial 0.
  EXPECT_EQ(t.max_downloaded, 0u);
  EXPECT_EQ(t.last_reported, 0u);
}

TEST(Fetch, CancelFlagSetBeforeTheFirstChunkWritesNothing) {
  DownloadFixture f;
  f.server.route("/f", testing::HttpReply::with_body("0123456789"));
  std::filesystem::create_directories(f.models_dir);
  test::write_file(f.weights(), "old contents");
  DownloadContext ctx;
  ctx.cancel = std::make_shared<std::atomic<bool>>(true);
  ProgressTracker tracker;
  log::CaptureSink logs(log::Level::Info);

  // A fresh start truncates the file on opening, before the flag stops the first chunk. The 12 old
  // bytes are therefore gone although nothing was received.
  auto got = fetch_file_resumable(f.http, f.server.base_url() + "/f", f.weights(),
                                  ResumePoint::fresh(), ctx, tracker, "label");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ModelError::Kind::Cancelled);
  EXPECT_EQ(std::filesystem::file_size(f.weights()), 0u);  // opened, truncated, nothing written
  EXPECT_TRUE(logs.contains(log::Level::Info,
                            "models: download of `label` cancelled at 0 bytes (partial kept)"));
}

TEST(Fetch, EmptyBodyReportsZeroOfZeroOnce) {
  DownloadFixture f;
  f.server.route("/empty", testing::HttpReply::with_body(""));
  std::filesystem::create_directories(f.models_dir);
  Recorder rec;
  DownloadContext ctx{rec.sink(), nullptr, {}};
  ProgressTracker tracker;
  auto got = fetch_file_resumable(f.http, f.server.base_url() + "/empty", f.weights(),
                                  ResumePoint::fresh(), ctx, tracker, "e");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 0u);
  // The opening report already says 0 of 0, and the end of the transfer must not repeat it.
  ASSERT_EQ(rec.records.size(), 1u);
  EXPECT_EQ(rec.records[0].downloaded, 0u);
  EXPECT_EQ(rec.records[0].total, 0u);
  EXPECT_TRUE(std::filesystem::exists(f.weights()));
}

TEST(Fetch, ResumedAnswerCountsFromTheOffset) {
  DownloadFixture f;
  f.server.route("/r", testing::HttpReply::with_body("abcdefghij"));
  std::filesystem::create_directories(f.models_dir);
  // These four bytes have to match the offset given to ResumePoint::from, since the reply is
  // appended after them.
  test::write_file(f.weights(), "abcd");
  Recorder rec;
  DownloadContext ctx{rec.sink(), nullptr, {}};
  ProgressTracker tracker;
  auto got = fetch_file_resumable(f.http, f.server.base_url() + "/r", f.weights(),
                                  ResumePoint::from(4), ctx, tracker, "r");
  ASSERT_TRUE(got);
  // The result is the size of the whole file, 4 bytes kept plus 6 received, not the number
  // received.
  EXPECT_EQ(*got, 10u);
  EXPECT_EQ(test::read_file(f.weights()), "abcdefghij");
  EXPECT_EQ(rec.records.front().downloaded, 4u);
  EXPECT_EQ(rec.records.front().total, 10u);
}

TEST(ContentRange, Parses) {
  EXPECT_EQ(parse_content_range("bytes 5-9/10")->start, 5u);
  EXPECT_EQ(parse_content_range("bytes 5-9/*")->total, std::nullopt);
  // A `*` in place of the range is how a server answers a range it cannot satisfy; the total is
  // still given.
  EXPECT_EQ(parse_content_range("bytes */10")->start, std::nullopt);
  EXPECT_EQ(parse_content_range("bytes */10")->total, 10u);
  // Refused are a range that runs backwards, a start that is no number, a unit other than bytes, a
  // missing total and an empty header.
  for (std::string_view bad : {"bytes 9-5/10", "bytes x-9/10", "items 0-1/2", "bytes 0-1", ""})
    EXPECT_FALSE(parse_content_range(bad)) << bad;
}

TEST(Settings, RepositoryHostComesFromTheBaseAddress) {
  EXPECT_EQ(url_host(MODEL_BASE_URL), "huggingface.co");
  EXPECT_TRUE(std::string_view(MODEL_BASE_URL).starts_with("https://"));
  // model_file_url puts the slash before the file name itself, so one at the end here would be
  // doubled.
  EXPECT_FALSE(std::string_view(MODEL_BASE_URL).ends_with("/"));
  // User name and port are cut off, and an IPv6 address loses the brackets that separate its
  // colons from the port.
  EXPECT_EQ(url_host("http://user@127.0.0.1:8080/x"), "127.0.0.1");
  EXPECT_EQ(url_host("https://[::1]:443/x"), "::1");
  EXPECT_EQ(url_host("no scheme"), std::nullopt);
  EXPECT_EQ(model_file_url(MODEL_BASE_URL, "ggml-base.bin"),
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");
}

}  // namespace
}  // namespace rara::models::manager
