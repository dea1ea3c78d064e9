/*
 * Checks how a weights file on disk is judged: by its length against a threshold, by a marker file
 * beside it, and by the magic number at its start. The tests build small or sparse files in a
 * scratch directory, so sizes of many megabytes take up little space. The last ones fix the error
 * texts word for word.
 */
#include "models/weights_status.hpp"

#include <gtest/gtest.h>

#include "models/temp_dir.hpp"

namespace rara::models::manager {
namespace {

using State = WeightsStatus::State;
using test::TempDir;
using test::write_sparse;

TEST(WeightsStatus, ThresholdIsNinetyPercentWithATwoMebibyteFloor) {
  // 74 MB is 77,594,624 bytes, and 90 % of that is 69,835,161.6, which is rounded down.
  EXPECT_EQ(completeness_threshold(*find_catalog_model("tiny")), 69'835'161u);
  EXPECT_EQ(completeness_threshold(*find_catalog_model("tiny-q5_1")), 29'255'270u);
  EXPECT_EQ(completeness_threshold(*find_catalog_model("large-v3")), 2'784'912'998u);
  // 2951 times 1,048,576. The result no longer fits a signed 32-bit integer, so sizes need 64
  // bits.
  EXPECT_EQ(expected_bytes(*find_catalog_model("large-v3")), 3'094'347'776u);
  // A nominal size of 1 MB would give a threshold of 943,718 bytes, so the floor of 2,097,152
  // applies, even though it is above the nominal size itself.
  CatalogEntry tiny_row{"x", "x.bin", "", "", "", std::nullopt, 1};
  EXPECT_EQ(completeness_threshold(tiny_row), 2'097'152u);
}

TEST(WeightsStatus, JudgesLengthMarkerAndHeader) {
  constexpr std::uint64_t kThreshold = 69'835'161;
  constexpr std::uint64_t kExpected = 77'594'624;
  struct Case {
    const char* name;
    std::optional<std::uint64_t> length;  // none: no file
    std::string head;
    bool marker;
    WeightsStatus want;
  };
  // A wanted value of `{}` is the default status. An empty file gets it just like an absent one,
  // and a marker does not change that. Partial and complete files report the expected size, while
  // an invalid one reports 0 there.
  const Case cases[] = {
      {"absent", std::nullopt, "", false, {}},
      {"empty", 0, "", false, {}},
      {"empty but marked", 0, "", true, {}},
      {"one byte", 1, "l", false, {State::Partial, 1, kExpected}},
      {"one below threshold",
       kThreshold - 1,
       "lmgg",
       false,
       {State::Partial, kThreshold - 1, kExpected}},
      {"at threshold, ggml", kThreshold, "lmgg", false, {State::Complete, kThreshold, kExpected}},
      {"longer than nominal",
       200'000'000,
       "lmgg",
       false,
       {State::Complete, 200'000'000, kExpected}},
      {"at threshold, gguf", kThreshold, "GGUF", false, {State::Complete, kThreshold, kExpected}},
      {"at threshold, bad magic", kThreshold, "PK\x03\x04", false, {State::Invalid, kThreshold, 0}},
      // A transfer that stopped past 90 % must not pass for a whole file.
      {"past threshold but marked",
       kThreshold + 10,
       "lmgg",
       true,
       {State::Partial, kThreshold + 10, kExpected}},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that no file or marker from the case before can affect the
    // result.
    TempDir dir;
    auto weights = dir.path() / "ggml-tiny.bin";
    // Without a length no file is made at all, which is not the same as a file of length 0.
    if (c.length) write_sparse(weights, *c.length, c.head);
    if (c.marker) test::write_file(partial_marker_path(weights), "");
    auto status = weights_status(dir.path(), "tiny");
    ASSERT_TRUE(status) << c.name << ": " << status.error();
    EXPECT_EQ(*status, c.want) << c.name;
  }
}

TEST(WeightsStatus, RefusesUnknownIdsAndReportsUnreadableMetadata) {
  TempDir dir;
  // Ids are matched with case, so `TINY` is unknown although `tiny` exists.
  auto unknown = weights_status(dir.path(), "TINY");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "unknown model `TINY` \u2014 not in the ggml catalog");

  // A link loop cannot be looked at: an I/O error, not a missing file.
  std::filesystem::create_symlink("ggml-base.bin", dir.path() / "ggml-base.bin");
  auto looped = weights_status(dir.path(), "base");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, ModelError::Kind::Io);
  EXPECT_NE(looped.error().display().find("os error"), std::string::npos);
}

TEST(CheckModelMagic, AcceptsTheFiveMagicNumbersOnly) {
  TempDir dir;
  auto file = dir.path() / "m.bin";
  for (std::string magic : {"GGUF", "lmgg", "ggml", "fmgg", "ggmf"}) {
    // Each round overwrites the same file. The four extra characters are needed because the check
    // reads beyond the magic number, as the short file in the next test shows.
    test::write_file(file, magic + "1234");
    EXPECT_TRUE(check_model_magic(file)) << magic;
  }
  // Two with the wrong case, one of four NUL bytes and one with a single wrong letter. The NULs
  // need the count constructor, since a C string would end at the first.
  for (std::string magic :
       {std::string("GGML"), std::string("gguf"), std::string(4, '\0'), std::string("lmgf")}) {
    test::write_file(file, magic + "1234");
    auto checked = check_model_magic(file);
    ASSERT_FALSE(checked) << magic;
    EXPECT_EQ(checked.error().display(),
              "model file failed validation: missing GGML/GGUF magic number");
  }
}

TEST(CheckModelMagic, ShortAndMissingFilesFailWithTheirOwnTexts) {
  TempDir dir;
  auto file = dir.path() / "short.bin";
  // The magic number is right, but five bytes are too few for the header, so the file fails with a
  // different text.
  test::write_file(file, "GGUF1");
  auto short_file = check_model_magic(file);
  ASSERT_FALSE(short_file);
  EXPECT_EQ(short_file.error().display(),
            "model file failed validation: header unreadable: early eof");

  auto missing = check_model_magic(dir.path() / "absent.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ModelError::Kind::Io);
  // A missing file keeps the system's own message, without the validation prefix.
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}

TEST(ModelError, DisplayTexts) {
  EXPECT_EQ(ModelError::download_in_progress("base").display(),
            "download already in progress for model `base`");
  EXPECT_EQ(ModelError::cancelled().display(),
            "download cancelled \u2014 partial file kept for resume");
  EXPECT_EQ(ModelError::http_status(416).display(), "download failed with HTTP status 416");
  EXPECT_EQ(ModelError::core_ml("x").display(), "Core ML encoder unavailable: x");
  // The text of an HTTP failure is passed on as it is, with nothing put in front.
  EXPECT_EQ(
      ModelError::from_http({platform::HttpErrorKind::Request, "Could not resolve host: nowhere"})
          .display(),
      "Could not resolve host: nowhere");
}

}  // namespace
}  // namespace rara::models::manager
