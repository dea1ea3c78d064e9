/*
 * Lists the models through the `list_models` command over a scratch directory, then checks the
 * rows of the reply, the log lines and the files left behind. Each listing test lays out its files
 * first and calls the command after that, because the listing reads the disk and also sweeps junk
 * from encoder directories as it goes. Log capture has to be in place before the call it watches.
 * The encoder tests at the end skip the command and ask the manager functions directly.
 */
#include "models/listing.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "models/commands.hpp"
#include "models/download_fixture.hpp"

namespace rara::models {
namespace {

using test::DownloadFixture;
using test::write_file;
using test::write_sparse;

// A failed call is recorded as a test failure with its error text, and an empty value is returned
// so that the caller can still go on.
Json list(const DownloadFixture& f) {
  auto reply = commands::list_models(f.context, Json::object());
  EXPECT_TRUE(reply) << reply.error();
  return reply ? *reply : Json();
}

TEST(ListModels, AbsentDirectoryListsTwelveModelsNotDownloaded) {
  DownloadFixture f;
  log::CaptureSink logs(log::Level::Info);
  Json reply = list(f);
  // The loop below reads twelve rows by index, so a wrong count has to stop the test here.
  ASSERT_EQ(reply.size(), 12u);
  // The order matters: the next test picks its rows by position, such as 0 for `tiny` and 6 for
  // `tiny-q5_1`.
  const std::vector<std::string> ids{"tiny",
                                     "base",
                                     "small",
                                     "medium",
                                     "large-v3-turbo",
                                     "large-v3",
                                     "tiny-q5_1",
                                     "base-q5_1",
                                     "small-q5_1",
                                     "medium-q5_0",
                                     "large-v3-turbo-q5_0",
                                     "large-v3-q5_0"};
  const std::vector<unsigned> sizes{74, 142, 466, 1463, 1549, 2951, 31, 57, 181, 514, 547, 1031};
  for (std::size_t i = 0; i < 12; ++i) {
    // The dumped text is compared, so the order of the keys and the form of the values are fixed
    // too. Row 0 must give 74 for the size, the total and the remainder, and null for the encoder.
    EXPECT_EQ(json::dump(reply.at(i)),
              "{\"id\":\"" + ids[i] + "\",\"displayName\":\"" + ids[i] +
                  "\",\"sizeMb\":" + std::to_string(sizes[i]) +
                  ",\"encoderSizeMb\":null,\"totalDownloadMb\":" + std::to_string(sizes[i]) +
                  ",\"remainingDownloadMb\":" + std::to_string(sizes[i]) +
                  ",\"status\":\"notDownloaded\",\"coreMlEncoder\":\"notApplicable\"}");
  }
  // Listing only looks: it must neither create the models directory nor log anything when there is
  // none.
  EXPECT_FALSE(std::filesystem::exists(f.models_dir));
  EXPECT_TRUE(logs.lines().empty());
}

TEST(ListModels, ReportsEachWeightsState) {
  DownloadFixture f;
  // Exactly the completeness threshold: 74 MB is 77,594,624 bytes, and 90 % of that, rounded down,
  // is 69,835,161.
  write_sparse(f.models_dir / "ggml-tiny.bin", 69'835'161, "lmgg");       // complete
  write_sparse(f.models_dir / "ggml-base.bin", 1000, "lmgg");             // partial
  // Long enough for the 466 MB model, so it is the wrong header alone that makes it count as not
  // downloaded.
  write_sparse(f.models_dir / "ggml-small.bin", 600'000'000, "nope");     // invalid
  write_sparse(f.models_dir / "ggml-medium.bin", 0);                      // empty
  // The length is above this model's threshold of 29,255,270 bytes, so without the marker file it
  // would be listed as downloaded.
  write_sparse(f.models_dir / "ggml-tiny-q5_1.bin", 30'000'000, "GGUF");  // marked: still partial
  write_file(f.models_dir / "ggml-tiny-q5_1.bin.partial", "");
  Json reply = list(f);
  struct Want {
    std::size_t row;
    const char* status;
    unsigned remaining;
  };
  // A partial file earns no credit in the remainder: row 1 still reports all 142 MB and row 6 all
  // 31 MB.
  for (auto w : {Want{0, "downloaded", 0}, Want{1, "partial", 142}, Want{2, "notDownloaded", 466},
                 Want{3, "notDownloaded", 1463}, Want{6, "partial", 31}}) {
    EXPECT_EQ(reply.at(w.row).at("status"), w.status) << reply.at(w.row).at("id");
    EXPECT_EQ(reply.at(w.row).at("remainingDownloadMb"), w.remaining) << reply.at(w.row).at("id");
    EXPECT_EQ(reply.at(w.row).at("id"), reply.at(w.row).at("displayName"));
  }
}

TEST(ListModels, UnreadableWeightsMetadataFailsTheWholeList) {
  DownloadFixture f;
  std::filesystem::create_directories(f.models_dir);
  // The link points to its own name, so looking up its metadata fails with an error other than
  // "not found".
  std::filesystem::create_symlink("ggml-small.bin", f.models_dir / "ggml-small.bin");  // a loop
  // Called directly, since `list` would count the expected error as a failure.
  auto reply = commands::list_models(f.context, Json::object());
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().find("os error"), std::string::npos) << reply.error();
}

TEST(ListModels, SweepsPackagingJunkFromMarkedEncoderDirectories) {
  DownloadFixture f;
  auto enc = f.models_dir / "ggml-base-encoder.mlmodelc";
  write_file(enc / "coremldata.bin", "m");
  // The whole `__MACOSX` tree goes, but it counts as one entry. With `.DS_Store`, `._weights` and
  // the nested `._nested` that makes the 4 in the log line.
  write_file(enc / "__MACOSX" / "x" / "y", "junk");
  write_file(enc / ".DS_Store", "junk");
  write_file(enc / "._weights", "junk");
  write_file(enc / "weights" / "._nested", "junk");
  // Survivors: other case, "._" later in the name, a one-character name, real files.
  write_file(enc / ".ds_store", "keep");
  write_file(enc / "a._b", "keep");
  write_file(enc / "_", "keep");
  write_file(enc / "weights" / "weight.bin", "keep");
  // A link to a directory with junk is not followed.
  write_file(f.root.path() / "outside" / "._keep", "keep");
  std::filesystem::create_directory_symlink(f.root.path() / "outside", enc / "linked");
  // Directories without a regular marker are left alone.
  auto unmarked = f.models_dir / "ggml-tiny-encoder.mlmodelc";
  write_file(unmarked / ".DS_Store", "keep");
  auto dir_marker = f.models_dir / "ggml-small-encoder.mlmodelc";
  // Here the marker's name belongs to a directory, which does not qualify for the sweep.
  std::filesystem::create_directories(dir_marker / "coremldata.bin");
  write_file(dir_marker / ".DS_Store", "keep");

  log::CaptureSink logs(log::Level::Info);
  // The reply is not needed: the sweep is a side effect of listing.
  list(f);
  for (auto gone :
       {enc / "__MACOSX", enc / ".DS_Store", enc / "._weights", enc / "weights" / "._nested"})
    EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
  for (auto kept :
       {enc / ".ds_store", enc / "a._b", enc / "_", enc / "weights" / "weight.bin",
        f.root.path() / "outside" / "._keep", unmarked / ".DS_Store", dir_marker / ".DS_Store"})
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  auto infos = logs.messages(log::Level::Info, "zuna_rara_lib::models::manager");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_TRUE(
      infos[0].starts_with("models: removed 4 packaging-junk entries left by an earlier build ("));
  EXPECT_NE(infos[0].find((enc / "weights" / "._nested").string()), std::string::npos);

  // Once clean, nothing more is logged; one removal uses the singular.
  logs.clear();
  list(f);
  EXPECT_TRUE(logs.lines().empty());
  // The directory is swept on each listing, so junk that turns up later is removed as well.
  write_file(enc / ".DS_Store", "junk");
  list(f);
  EXPECT_EQ(
      logs.messages(),
      std::vector<std::string>{"models: removed 1 packaging-junk entry left by an earlier build (" +
                               (enc / ".DS_Store").string() + ")"});
}

TEST(EncoderStatus, NotApplicableOnThisBuildWhateverTheEnvironmentSays) {
  test::TempDir dir;
  write_file(dir.path() / "ggml-base-encoder.mlmodelc" / "coremldata.bin", "m");
  // Unset, set, and set to bytes that are not valid UTF-8. The cast gives the list one element
  // type, which a bare `nullptr` beside string literals would not allow.
  for (const char* value : {static_cast<const char*>(nullptr), "1", "\xff\xfe"}) {
    if (value)
      ::setenv("ZUNA_RARA_NO_COREML", value, 1);
    else
      ::unsetenv("ZUNA_RARA_NO_COREML");
    for (const auto& row : manager::MODEL_CATALOG)
      EXPECT_EQ(manager::encoder_status(dir.path(), row.id), manager::EncoderStatus::NotApplicable);
  }
  ::unsetenv("ZUNA_RARA_NO_COREML");
  // The id is still checked first: an unknown one is an error and not `NotApplicable`.
  auto unknown = manager::encoder_status(dir.path(), "nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "unknown model `nope` \u2014 not in the ggml catalog");
}

TEST(EncoderStatus, PresentWhenTheMarkerEntryExistsOfAnyKind) {
  test::TempDir dir;
  manager::EncoderSpec base{"ggml-base-encoder.mlmodelc", 37922638};
  manager::EncoderSpec tiny{"ggml-tiny-encoder.mlmodelc", 15037446};
  EXPECT_FALSE(manager::encoder_present(dir.path(), base));
  write_file(dir.path() / "ggml-base-encoder.mlmodelc" / "coremldata.bin", "m");
  // For `tiny` the marker is a directory and still counts as present, while the sweep asks for a
  // regular file.
  std::filesystem::create_directories(dir.path() / "ggml-tiny-encoder.mlmodelc" / "coremldata.bin");
  EXPECT_TRUE(manager::encoder_present(dir.path(), base));
  EXPECT_TRUE(manager::encoder_present(dir.path(), tiny));
}

}  // namespace
}  // namespace rara::models
