/*
 * Runs fetch_coreml_encoder against a local HTTP server and checks the requests, progress records,
 * log lines and installed files. The fixture builds one real zip and keeps its bytes, which a test
 * either places on disk as a finished download or serves as a reply. A fetch claims the directory
 * name in the shared downloads set, resumes or skips the transfer according to what is on disk,
 * then installs the archive.
 */
#include "models/encoder_fetch.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "models/download_fixture.hpp"
#include "models/zip_writer.hpp"

namespace rara::models::manager {
namespace {

using namespace std::chrono_literals;
using test::DownloadFixture;

constexpr std::string_view kDir = "ggml-base-encoder.mlmodelc";
const std::string kZipPath = "/models/ggml-base-encoder.mlmodelc.zip";

struct EncoderFixture : DownloadFixture {
  std::string archive_bytes;
  std::vector<ProgressRecord> records;
  // The callback captures this, so a fixture must stay where it was built; a copy or move would
  // still record into the old object.
  DownloadContext download{[this](const ProgressRecord& r) { records.push_back(r); }, nullptr, {}};

  EncoderFixture() {
    auto zip = root.path() / "encoder.zip";
    // The resume test cuts the reply after 10,000 bytes, so the archive has to be longer than
    // that. 40,000 equal bytes would shrink far below it if deflated.
    test::write_zip(zip,
                    {{std::string(kDir) + "/coremldata.bin", "marker"},
                     {std::string(kDir) + "/weights/weight.bin", std::string(40'000, 'w'), false}});
    archive_bytes = test::read_file(zip);
    std::filesystem::create_directories(models_dir);
  }
  // The expected size is that of the real archive, so a download file holding archive_bytes counts
  // as complete.
  EncoderSpec spec() const { return {kDir, archive_bytes.size()}; }
  std::filesystem::path archive() const {
    return models_dir / "ggml-base-encoder.mlmodelc.download";
  }
  std::filesystem::path installed() const { return models_dir / std::string(kDir); }
  Result<Unit, ModelError> fetch(std::uint64_t base = 0) {
    return fetch_coreml_encoder(base, context, spec(), download, 5ms);
  }
};

TEST(EncoderFetch, CompleteArchiveOnDiskIsInstalledWithoutARequest) {
  EncoderFixture f;
  test::write_file(f.archive(), f.archive_bytes);
  ASSERT_TRUE(f.fetch(1000));
  EXPECT_TRUE(f.server.requests().empty());
  // The base of 1000 bytes is added to both the downloaded count and the total, so the records
  // show the whole job and not the encoder alone.
  std::uint64_t whole = 1000 + f.archive_bytes.size();
  ASSERT_EQ(f.records.size(), 2u);
  EXPECT_EQ(f.records[0].phase, DownloadPhase::CoreMlEncoder);
  EXPECT_EQ(f.records[0].downloaded, whole);
  EXPECT_EQ(f.records[0].total, whole);
  EXPECT_EQ(f.records[1].phase, DownloadPhase::UnpackingEncoder);
  EXPECT_EQ(f.records[1].downloaded, whole);
  EXPECT_EQ(f.records[1].percent, 100);
  EXPECT_TRUE(encoder_present(f.models_dir, f.spec()));
  EXPECT_FALSE(std::filesystem::exists(f.archive()));
}

TEST(EncoderFetch, RetriesServerErrorsThreeTimesAtMost) {
  struct Case {
    unsigned status;
    std::size_t requests;
  };
  for (auto c : {Case{503, 3}, Case{429, 3}, Case{404, 1}}) {
    EncoderFixture f;
    f.server.route(kZipPath, testing::HttpReply::with_body("busy", c.status));
    log::CaptureSink logs(log::Level::Warn);
    auto done = f.fetch();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(),
              "download failed with HTTP status " + std::to_string(c.status));
    EXPECT_EQ(f.server.requests().size(), c.requests) << c.status;
    // A warning announces a further attempt, so the last failure logs none: three requests give
    // two warnings, a 404 gives none.
    EXPECT_EQ(logs.messages(log::Level::Warn).size(), c.requests - 1);
    // Without this guard the 404 case would index an empty list of messages.
    if (c.requests == 3) {
      EXPECT_EQ(logs.messages(log::Level::Warn)[1],
                "models: encoder fetch attempt 2/3 for `ggml-base-encoder.mlmodelc` failed "
                "(download failed with "
                "HTTP status " +
                    std::to_string(c.status) + "); resuming");
    }
    // A failed fetch gives up its claim on the directory name, or later fetches would be refused
    // as already in progress.
    EXPECT_EQ(f.downloads.size(), 0u);
  }
}

TEST(EncoderFetch, BrokenConnectionIsResumedByTheNextAttempt) {
  EncoderFixture f;
  int calls = 0;
  f.server.route(kZipPath, testing::HttpServer::Handler([&](const testing::LoggedRequest&) {
                   auto reply = testing::HttpReply::with_body(f.archive_bytes);
                   if (++calls == 1) reply.drop_after = 10'000;
                   return reply;
                 }));
  // Stale staging of an interrupted earlier call is cleared first.
  test::write_file(f.models_dir / "ggml-base-encoder.mlmodelc.incomplete" / "stale", "x");
  auto done = f.fetch();
  ASSERT_TRUE(done) << done.error();
  auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first attempt left bytes 0 to 9999 on disk, so the next one asks from 10000 on.
  EXPECT_EQ(requests[1].header("Range"), "bytes=10000-");
  EXPECT_EQ(test::read_file(f.installed() / "weights" / "weight.bin"), std::string(40'000, 'w'));
  EXPECT_FALSE(std::filesystem::exists(f.installed() / "stale"));
}

TEST(EncoderFetch, SecondFetchOfTheSameDirectoryIsRefused) {
  EncoderFixture f;
  // Stands in for another fetch in progress by claiming the name beforehand.
  ASSERT_TRUE(f.downloads.insert(std::string(kDir)));
  auto done = f.fetch();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(),
            "download already in progress for model `ggml-base-encoder.mlmodelc`");
  // The refused call must not remove a claim it did not make; otherwise a further call could start
  // beside the running fetch.
  EXPECT_TRUE(f.downloads.contains(std::string(kDir)));
  EXPECT_TRUE(f.server.requests().empty());
}

}  // namespace
}  // namespace rara::models::manager
