// The detector keeps the voice-activity runtime's telemetry off: creating
// and running it writes nothing into the user's home, data, config, cache or
// temporary folders. Each case runs in a fresh process, because the runtime
// decides about its telemetry once, when it is first set up.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/background_process.hpp"
#include "support/file_modes.hpp"
#include "support/subprocess.hpp"

namespace rara::testing {
namespace {

struct UserFolders {
  TempDir root{"zuna-telemetry"};
  std::map<std::string, std::string> env;

  UserFolders() {
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_STATE_HOME", "TMPDIR"}) {
      const auto folder = root.path() / name;
      std::filesystem::create_directories(folder);
      env[name] = folder.string();
    }
  }
};

ProcessResult run_child(const std::string& mode, std::map<std::string, std::string> env) {
  return run_process({ZUNA_TELEMETRY_CHILD, mode}, {}, std::chrono::seconds(60), env);
}

TEST(RuntimeTelemetry, TheDetectorLeavesTheUsersFoldersEmpty) {
  UserFolders folders;
  // The user's own setting does not turn it back on.
  auto env = folders.env;
  env.emplace("ORT_DISABLE_TELEMETRY", "0");
  const auto run = run_child("detector", env);
  ASSERT_TRUE(run.ok()) << run.errors;
  EXPECT_EQ(files_below(folders.root.path()), std::vector<std::string>{});
}

TEST(RuntimeTelemetry, ARuntimeLeftAsItShipsWritesIntoTheseFolders) {
  // The control: this build of the runtime does keep files of its own, and
  // the folders above are where they land, so an empty tree means something.
  UserFolders folders;
  const auto run = run_child("bare", folders.env);
  ASSERT_TRUE(run.ok()) << run.errors;
  EXPECT_FALSE(files_below(folders.root.path()).empty());
}

}  // namespace
}  // namespace rara::testing
