/*
 * Builds small zip archives in a temporary directory, runs install_encoder on them and checks the
 * files, log lines and error text that result. An install goes from the downloaded archive through
 * a staging directory to the final one. Success leaves just the final directory; failure removes
 * staging, leaves the final directory as it was and deletes the archive, unless the cause was
 * local. Some checks call unpack_encoder_archive directly to see the step beneath.
 */
#include "models/encoder_archive.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "models/temp_dir.hpp"
#include "models/zip_writer.hpp"
#include "support/file_modes.hpp"

namespace rara::models::manager {
namespace {

using test::read_file;
using test::write_zip;
using test::ZipEntry;

constexpr std::string_view kDir = "ggml-base-encoder.mlmodelc";

// tmp has to be declared first: members are initialised in declaration order, and the three paths
// are built from it.
struct Layout {
  test::TempDir tmp;
  std::filesystem::path archive = tmp.path() / "ggml-base-encoder.mlmodelc.download";
  std::filesystem::path staging = tmp.path() / "ggml-base-encoder.mlmodelc.incomplete";
  std::filesystem::path installed = tmp.path() / "ggml-base-encoder.mlmodelc";

  // The size is whatever the caller passes, not that of the file on disk, so a test can set the
  // budget freely. The default allows 4,000,000 unpacked bytes.
  Result<Unit, ModelError> install(std::uint64_t archive_bytes = 1'000'000) {
    return install_encoder(archive, staging, installed, kDir, archive_bytes);
  }
};

TEST(EntryNames, SafeComponents) {
  using V = std::vector<std::string>;
  EXPECT_EQ(safe_entry_components("./a"), V{"a"});
  EXPECT_EQ(safe_entry_components("a//b"), (V{"a", "b"}));
  EXPECT_EQ(safe_entry_components("a\\b"), (V{"a", "b"}));
  EXPECT_EQ(safe_entry_components("..."), V{"..."});
  EXPECT_EQ(safe_entry_components("a..b"), V{"a..b"});
  // A `..` component is refused wherever it stands, even in `a/..`, which would resolve to the
  // root itself. The last name needs its explicit length: built from the bare literal, the string
  // would end at the zero byte and be the valid name `a`.
  for (std::string bad : std::vector<std::string>{"../x", "a/../../x", "/x", "\\x", "C:/x", "a:b",
                                                  "a/..", std::string("a\0b", 3)})
    EXPECT_FALSE(safe_entry_components(bad)) << bad;
}

TEST(InstallEncoder, WrappedAndFlatArchivesInstallTheSameTree) {
  for (bool wrapped : {true, false}) {
    Layout l;
    std::string prefix = wrapped ? std::string(kDir) + "/" : "";
    // Without a wrapper the prefix is empty, so this first entry has an empty name, which the
    // install has to tolerate.
    write_zip(l.archive, {{prefix, ""},
                          {prefix + "coremldata.bin", "marker"},
                          {prefix + "weights/weight.bin", std::string(5000, 'w')},
                          {prefix + "model.mil", "mil", false},
                          {"__MACOSX/" + prefix + "._coremldata.bin", "junk"},
                          {prefix + ".DS_Store", "junk"},
                          {prefix + "weights/._weight.bin", "junk"}});
    log::CaptureSink logs(log::Level::Info);
    auto done = l.install();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(l.installed / "coremldata.bin"), "marker");
    EXPECT_EQ(read_file(l.installed / "weights" / "weight.bin"), std::string(5000, 'w'));
    EXPECT_EQ(read_file(l.installed / "model.mil"), "mil");
    EXPECT_EQ(rara::testing::open_to_others(l.installed), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(l.installed / ".DS_Store"));
    EXPECT_FALSE(std::filesystem::exists(l.installed / "__MACOSX"));
    EXPECT_FALSE(std::filesystem::exists(l.installed / "weights" / "._weight.bin"));
    EXPECT_FALSE(std::filesystem::exists(l.archive));
    EXPECT_FALSE(std::filesystem::exists(l.staging));
    // Skipped entries do not count: 6 bytes of marker, 5000 of weights and 3 of model.mil make
    // 5009.
    EXPECT_TRUE(logs.contains(
        log::Level::Info, "models: unpacked `ggml-base-encoder.mlmodelc` (3 files, 5009 bytes)"));
  }
}

TEST(InstallEncoder, ReplacesAnOlderInstallation) {
  Layout l;
  test::write_file(l.installed / "stale.bin", "old");
  write_zip(l.archive, {{"coremldata.bin", "new"}});
  ASSERT_TRUE(l.install());
  EXPECT_FALSE(std::filesystem::exists(l.installed / "stale.bin"));
  EXPECT_EQ(read_file(l.installed / "coremldata.bin"), "new");
}

TEST(InstallEncoder, UnsafeEntriesRefuseTheWholeArchive) {
  struct Case {
    std::vector<std::string> bad;
    std::string reason;
  };
  // The reason counts the unsafe names and quotes the first in archive order. The literal with
  // `\x01` is split because a hex escape swallows every hex digit after it: joined with `b` it
  // would be the single byte 0x1b.
  const Case cases[] = {
      {{"../x"}, "archive contains 1 unsafe entry (first: `../x`)"},
      {{"a/../../x", "/abs"}, "archive contains 2 unsafe entries (first: `a/../../x`)"},
      {{"C:/x"}, "archive contains 1 unsafe entry (first: `C:/x`)"},
      {{"\\x"}, "archive contains 1 unsafe entry (first: `\\x`)"},
      {{"a\x01"
        "b"},
       "archive contains 1 unsafe entry (first: `a" + std::string(1, '\0') + "b`)"},
  };
  for (const auto& c : cases) {
    Layout l;
    test::write_file(l.installed / "coremldata.bin", "previous");
    // A valid marker comes first, so a refusal can only come from the bad names, not from a
    // missing marker.
    std::vector<ZipEntry> entries{{"coremldata.bin", "m"}};
    for (const auto& name : c.bad) entries.push_back({name, "evil"});
    write_zip(l.archive, entries);
    auto done = l.install();
    ASSERT_FALSE(done) << c.reason;
    EXPECT_EQ(done.error().display(), "Core ML encoder unavailable: " + c.reason);
    EXPECT_FALSE(std::filesystem::exists(l.archive));
    EXPECT_FALSE(std::filesystem::exists(l.staging));
    EXPECT_EQ(read_file(l.installed / "coremldata.bin"), "previous");
    // This is where `../x` would land when resolved from staging, which lies directly under tmp.
    EXPECT_FALSE(std::filesystem::exists(l.tmp.path() / "x"));
    EXPECT_FALSE(std::filesystem::exists("/abs"));
  }
}

TEST(InstallEncoder, StopsAtTheBudget) {
  Layout l;
  // 400 KB of zeros compress to almost nothing; the budget is 4 x 1000.
  write_zip(l.archive, {{"coremldata.bin", "m"}, {"bomb.bin", std::string(400'000, '\0')}});
  auto done = l.install(1000);
  ASSERT_FALSE(done);
  EXPECT_EQ(
      done.error().display(),
      "Core ML encoder unavailable: archive unreadable: archive expands past its 4000-byte budget "
      "(decompression bomb?) \u2014 refused at `bomb.bin`");
  EXPECT_FALSE(std::filesystem::exists(l.archive));
  EXPECT_FALSE(std::filesystem::exists(l.staging));
  EXPECT_FALSE(std::filesystem::exists(l.installed));

  // The unpacking itself never writes more than budget + 1 bytes.
  write_zip(l.archive, {{"bomb.bin", std::string(400'000, '\0')}});
  // The archive had to be written again because the failed install deleted it. This call takes the
  // budget itself, not an archive size to multiply.
  auto unpacked = unpack_encoder_archive(l.archive, l.staging, kDir, 4000);
  ASSERT_FALSE(unpacked);
  EXPECT_TRUE(is_archive_error(unpacked.error()));
  // Unpacking on its own leaves the partial file behind; clearing staging is left to
  // install_encoder, as checked above.
  EXPECT_EQ(std::filesystem::file_size(l.staging / "bomb.bin"), 4001u);
}

TEST(InstallEncoder, DamagedArchivesAreDeletedLocalFailuresKeepThem) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason_prefix;
    bool archive_kept;
  };
  const Case cases[] = {
      {"truncated central directory",
       [](const std::filesystem::path& p) {
         write_zip(p, {{"coremldata.bin", std::string(10'000, 'a')}});
         auto bytes = read_file(p);
         // A zip keeps its central directory at the end, so cutting off the second half loses it.
         test::write_file(p, bytes.substr(0, bytes.size() / 2));
       },
       "archive unreadable: ", false},
      {"corrupt deflate stream",
       [](const std::filesystem::path& p) {
         // The numbers run 0, 919, 838 and so on, repeating only after 1000 steps. Such text still
         // takes well over 400 bytes when deflated, which the overwrite below relies on.
         std::string text;
         for (int i = 0; i < 5000; ++i) text += std::to_string(i * 7919 % 1000) + ",";
         write_zip(p, {{"coremldata.bin", text}});
         auto bytes = read_file(p);
         // The local header takes 30 bytes plus 14 for the name, so without extra fields the data
         // starts at 44 and byte 60 is inside it.
         for (std::size_t i = 60; i < 400; ++i)
           bytes[i] = static_cast<char>(0xff);  // inside the compressed data
         test::write_file(p, bytes);
       },
       "archive unreadable: invalid Zip archive: corrupt deflate stream", false},
      {"entry and folder of the same name",
       [](const std::filesystem::path& p) {
         // Order matters: `a` is first written as a file, then `a/b` needs a directory of that
         // name. The file system refuses, which says nothing against the archive, so it is kept.
         write_zip(p, {{"coremldata.bin", "m"}, {"a", "x"}, {"a/b", "y"}});
       },
       "unpack failed locally (", true},
      {"no marker",
       [](const std::filesystem::path& p) {
         write_zip(p, {{"other.bin", "x"}, {"more/other.bin", "y"}});
       },
       "unpacked tree has no `coremldata.bin` \u2014 not a Core ML model (2 files)", false},
  };
  for (const auto& c : cases) {
    Layout l;
    c.make(l.archive);
    auto done = l.install();
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().kind, ModelError::Kind::CoreMl) << c.name;
    EXPECT_TRUE(done.error().text.starts_with(c.reason_prefix))
        << c.name << ": " << done.error().text;
    EXPECT_EQ(std::filesystem::exists(l.archive), c.archive_kept) << c.name;
    EXPECT_FALSE(std::filesystem::exists(l.staging)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(l.installed)) << c.name;
  }
}

TEST(InstallEncoder, RemovalsOfAbsentPathsSucceed) {
  test::TempDir tmp;
  EXPECT_TRUE(remove_dir_if_present(tmp.path() / "nothing"));
  EXPECT_TRUE(remove_file_if_present(tmp.path() / "nothing"));
  auto missing = unpack_encoder_archive(tmp.path() / "nothing.zip", tmp.path() / "s", kDir, 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
  // A missing file is not blamed on the archive's contents, unlike the exceeded budget above.
  EXPECT_FALSE(is_archive_error(missing.error()));
}

}  // namespace
}  // namespace rara::models::manager
