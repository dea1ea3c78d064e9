/*
 * Checks how the application's data directory is chosen. The first test passes the three sources
 * in as plain values, so it needs no environment, and the second goes through the real variables.
 * `ScopedEnv` puts those back afterwards, so later tests in the same process see them unchanged.
 */
#include "platform/app_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using rara::platform::AppDirSources;
using rara::platform::resolve_app_dir_from;

TEST(AppDir, PrefersAbsoluteXdgDataHomeThenHome) {
  struct Case {
    AppDirSources sources;
    const char* expected;  // nullptr: cannot be resolved
  };
  // The sources are tried from left to right, and the first absolute path wins. Only the first is
  // used as a data directory itself; the two home directories get `.local/share` added.
  const Case cases[] = {
      {{"/data", "/home/u", "/home/pw"}, "/data/com.zuna.rara"},
      {{"/data/", "/home/u", std::nullopt}, "/data/com.zuna.rara"},
      {{std::nullopt, "/home/u", "/home/pw"}, "/home/u/.local/share/com.zuna.rara"},
      // Empty or relative values are ignored, never resolved against the
      // working directory.
      {{"", "/home/u", std::nullopt}, "/home/u/.local/share/com.zuna.rara"},
      {{"relative/data", "/home/u", std::nullopt}, "/home/u/.local/share/com.zuna.rara"},
      {{std::nullopt, "", "/home/pw"}, "/home/pw/.local/share/com.zuna.rara"},
      {{std::nullopt, "home", "/home/pw"}, "/home/pw/.local/share/com.zuna.rara"},
      {{std::nullopt, std::nullopt, std::nullopt}, nullptr},
      {{"x", "y", ""}, nullptr},
  };
  for (const auto& c : cases) {
    auto dir = resolve_app_dir_from(c.sources);
    if (c.expected == nullptr) {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), rara::platform::kNoAppDirError);
    } else {
      ASSERT_TRUE(dir) << dir.error();
      // Normalised first, so that a difference in spelling alone does not fail the test.
      EXPECT_EQ(dir->lexically_normal(), std::filesystem::path(c.expected));
    }
  }
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The value is copied, because the pointer from `getenv` may not survive the change that
    // follows.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that was unset before is removed again, not left empty.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDir, ReadsTheEnvironment) {
  ScopedEnv home("HOME", "/tmp/zuna-home");
  {
    // The inner block ends before the variable is unset below, so each object restores the state
    // it found.
    ScopedEnv xdg("XDG_DATA_HOME", "/tmp/zuna-data");
    EXPECT_EQ(*rara::platform::resolve_app_dir(),
              std::filesystem::path("/tmp/zuna-data/com.zuna.rara"));
  }
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(*rara::platform::resolve_app_dir(),
            std::filesystem::path("/tmp/zuna-home/.local/share/com.zuna.rara"));
}

}  // namespace
