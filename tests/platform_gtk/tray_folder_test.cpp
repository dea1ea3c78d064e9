// The tray's icon folders: marked with the process that made them, and the
// ones whose process is gone cleared at the next start, nothing else.
#include "platform/gtk/tray_folder.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/background_process.hpp"

namespace rara::platform::gtk {
namespace {

namespace fs = std::filesystem;

// A child process that runs until it is ended.
class Child {
 public:
  Child() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~Child() { end(); }
  pid_t pid() const { return pid_; }
  // Kills and reaps it: afterwards nothing runs under its mark.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

ProcessMark self() {
  auto mark = running_process(::getpid());
  EXPECT_TRUE(mark);
  return mark.value_or(ProcessMark{});
}

fs::path folder_of(const fs::path& dir, const ProcessMark& owner, std::string_view random) {
  const fs::path path = dir / (tray_folder_stem(owner) + std::string(random));
  fs::create_directories(path);
  std::ofstream(path / "icon-0.png") << "png";
  return path;
}

TEST(TrayFolder, TheMadeFolderIsPrivateAndNamesThisProcess) {
  testing::TempDir dir;
  auto made = make_tray_folder(dir.path() / "runtime");
  ASSERT_TRUE(made) << made.error();
  struct stat info {};
  ASSERT_EQ(::lstat(made->c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(made->parent_path(), dir.path() / "runtime");
  EXPECT_EQ(tray_folder_owner(made->filename().string()), self());
  EXPECT_TRUE(remove_stale_tray_folders(dir.path() / "runtime").empty());
  EXPECT_TRUE(fs::exists(*made));
}

TEST(TrayFolder, OnlyNamesMadeByThisProgramNameAnOwner) {
  EXPECT_EQ(tray_folder_owner("zuna-tray-42-1234-aB3xYz"), (ProcessMark{42, 1234}));
  for (const char* foreign :
       {"zuna-tray-aB3xYz", "zuna-tray-42-1234-aB3xY", "zuna-tray-42-1234-aB3xYz0",
        "zuna-tray-42-1234-aB3x.z", "zuna-tray-0-1234-aB3xYz", "zuna-tray--42-1234-aB3xYz",
        "zuna-tray-42--aB3xYz", "zuna-tray-42-1234aB3xYz", "other-tray-42-1234-aB3xYz",
        "zuna-tray-99999999999999999999-1-aB3xYz", "xzuna-tray-42-1234-aB3xYz"})
    EXPECT_EQ(tray_folder_owner(foreign), std::nullopt) << foreign;
}

// Ours and gone: removed, also when its id now belongs to another process.
// Ours and running: kept. Not ours, not a folder, or a link: kept, and a
// link is never followed.
TEST(TrayFolder, AtStartOnlyFoldersOfGoneProcessesAreRemoved) {
  testing::TempDir dir;
  const fs::path runtime = dir.path();
  Child running, gone;
  const auto running_mark = running_process(running.pid());
  const auto gone_mark = running_process(gone.pid());
  ASSERT_TRUE(running_mark && gone_mark);
  gone.end();
  ASSERT_NE(running_process(gone_mark->pid), gone_mark);

  const fs::path dead = folder_of(runtime, *gone_mark, "Dead01");
  const fs::path reused = folder_of(runtime, ProcessMark{::getpid(), self().start + 1}, "Reuse1");
  const fs::path live = folder_of(runtime, *running_mark, "Live01");
  const fs::path mine = folder_of(runtime, self(), "Mine01");
  // What a link inside a dead folder points to stays.
  testing::TempDir elsewhere;
  std::ofstream(elsewhere / "keep.txt") << "keep";
  fs::create_symlink(elsewhere.path(), dead / "outside");

  fs::create_directories(runtime / "zuna-tray-Old001");
  fs::create_directories(runtime / "zuna-tray-42-x-Other1");
  const fs::path plain_file = runtime / (tray_folder_stem(*gone_mark) + "File01");
  std::ofstream(plain_file) << "not a folder";
  const fs::path link = runtime / (tray_folder_stem(*gone_mark) + "Link01");
  fs::create_directory_symlink(elsewhere.path(), link);

  const auto removed = remove_stale_tray_folders(runtime);
  EXPECT_EQ(std::set<fs::path>(removed.begin(), removed.end()), (std::set<fs::path>{dead, reused}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dead)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(reused)));
  for (const fs::path& kept : {live, mine, runtime / "zuna-tray-Old001",
                               runtime / "zuna-tray-42-x-Other1", plain_file, link})
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  EXPECT_TRUE(fs::exists(live / "icon-0.png"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));

  // Once its process is gone, the running one's folder goes too.
  running.end();
  EXPECT_EQ(remove_stale_tray_folders(runtime), std::vector<fs::path>{live});
}

TEST(TrayFolder, AMissingRuntimeFolderRemovesNothing) {
  testing::TempDir dir;
  EXPECT_TRUE(remove_stale_tray_folders(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace rara::platform::gtk
