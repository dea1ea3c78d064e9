/*
 * Gives each test an empty directory under the system's temporary path, named after the process,
 * suite and test so that parallel runs do not collide. Leftovers are wiped on construction.
 */
#pragma once
// A private application directory per test, removed afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace rara::testing {

class CheckinDir {
 public:
  CheckinDir() {
    // Null when no test is running, so build this inside a test or its fixture object, not in
    // suite-wide set-up.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("checkin-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~CheckinDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  CheckinDir(const CheckinDir&) = delete;
  CheckinDir& operator=(const CheckinDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path report() const { return path_ / "pending-update-report.json"; }

  void write_report(std::string_view bytes) const {
    std::ofstream(report(), std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace rara::testing
