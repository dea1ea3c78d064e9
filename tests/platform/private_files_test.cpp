/*
 * Checks on real folders that new folders get mode 0700 and new files 0600, that existing ones
 * keep their modes when asked for again, and that an already readable tree can be narrowed to its
 * owner. Each test works in a fresh temporary folder, sets its starting modes with chmod and reads
 * the results back with mode_of. The creating functions return an error code, so EXPECT_FALSE on
 * them means success, while narrow_to_owner returns a result that is true on success.
 */
#include "platform/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/background_process.hpp"
#include "support/file_modes.hpp"

namespace rara::testing {
namespace {

namespace fs = std::filesystem;

// A usual user mask, so the modes below are the program's, not the test's.
class PrivateFiles : public ::testing::Test {
 protected:
  TempDir dir{"zuna-private"};
  // Under 022 a plain mkdir gives 0755 and a plain new file 0644, so the 0700 and 0600 expected
  // below cannot come from the mask.
  UserMask mask{022};
};

TEST_F(PrivateFiles, MissingFoldersAreCreatedPrivateAndExistingOnesKeepTheirMode) {
  ::chmod(dir.path().c_str(), 0755);
  const auto deep = dir.path() / "data" / "com.zuna.rara" / "meetings";
  EXPECT_FALSE(platform::create_private_dirs(deep));
  EXPECT_EQ(mode_of(dir.path()), 0755);
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700);
  EXPECT_EQ(mode_of(dir.path() / "data" / "com.zuna.rara"), 0700);
  EXPECT_EQ(mode_of(deep), 0700);
  EXPECT_FALSE(platform::create_private_dirs(deep)) << "an existing folder is fine";

  std::ofstream(dir.path() / "file") << "in the way";
  // A plain file at the path itself and one in the middle of the path must give the same error,
  // although the first path does exist.
  EXPECT_EQ(platform::create_private_dirs(dir.path() / "file"), std::errc::not_a_directory);
  EXPECT_EQ(platform::create_private_dirs(dir.path() / "file" / "below"),
            std::errc::not_a_directory);
}

TEST_F(PrivateFiles, ANewFileIsPrivateAndAnExistingOneIsLeftAlone) {
  EXPECT_FALSE(platform::create_private_file(dir.path() / "new"));
  EXPECT_EQ(mode_of(dir.path() / "new"), 0600);

  std::ofstream(dir.path() / "old") << "kept";
  ::chmod((dir.path() / "old").c_str(), 0640);
  EXPECT_FALSE(platform::create_private_file(dir.path() / "old"));
  EXPECT_EQ(mode_of(dir.path() / "old"), 0640);
  EXPECT_EQ(read_text_file(dir / "old"), "kept");

  // Unlike create_private_dirs, this call does not make missing parents.
  EXPECT_EQ(platform::create_private_file(dir.path() / "missing" / "file"),
            std::errc::no_such_file_or_directory);
}

TEST_F(PrivateFiles, NarrowingReachesEverythingBelowTheRootAndNothingElse) {
  // An installation made world-readable, beside a folder of someone else's
  // choosing that a link inside it points to.
  const auto outside = dir.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "shared.txt") << "not ours";
  ::chmod(outside.c_str(), 0755);
  ::chmod((outside / "shared.txt").c_str(), 0644);

  const auto root = dir.path() / "com.zuna.rara";
  fs::create_directories(root / "meetings");
  fs::create_directories(root / "models" / "encoder" / "nested");
  std::ofstream(root / "install-id") << "id";
  std::ofstream(root / "meetings" / "transcripts.db") << "db";
  std::ofstream(root / "models" / "encoder" / "nested" / "weights") << "w";
  std::ofstream(root / "models" / "tool") << "x";
  fs::create_symlink(outside, root / "models" / "link-to-folder");
  fs::create_symlink(outside / "shared.txt", root / "link-to-file");
  // chmod follows links, so links are skipped here to keep this loop away from the targets in the
  // outside folder.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_symlink()) ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  ::chmod((root / "models" / "tool").c_str(), 0775);
  ::chmod(root.c_str(), 0755);
  ::chmod(dir.path().c_str(), 0755);

  EXPECT_TRUE(platform::narrow_to_owner(root));

  EXPECT_EQ(open_to_others(root), std::vector<std::string>{});
  EXPECT_EQ(mode_of(root), 0700);
  EXPECT_EQ(mode_of(root / "meetings" / "transcripts.db"), 0600);
  // Only the bits of group and others go: 0775 becomes 0700 here, and 0644 became 0600 for the
  // database above.
  EXPECT_EQ(mode_of(root / "models" / "tool"), 0700) << "the owner's own bits stay";
  EXPECT_EQ(mode_of(dir.path()), 0755) << "the folder above is not ours";
  EXPECT_EQ(mode_of(outside), 0755) << "links are not followed";
  EXPECT_EQ(mode_of(outside / "shared.txt"), 0644) << "links are not followed";
}

TEST_F(PrivateFiles, NarrowingAMissingFolderFails) {
  auto narrowed = platform::narrow_to_owner(dir.path() / "missing");
  ASSERT_FALSE(narrowed);
  EXPECT_NE(narrowed.error().find(dir / "missing"), std::string::npos) << narrowed.error();
}

}  // namespace
}  // namespace rara::testing
