#pragma once
// What the check-in tests share: a private application directory per test
// and settings that point a release build's check-in at a loopback server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "checkin/checkin.hpp"

namespace rara::testing {

// The path a check-in asks the loopback server for.
inline constexpr const char* kManifest = "/rara/latest/latest.json";

class CheckinDir {
 public:
  CheckinDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ =
        std::filesystem::temp_directory_path() / ("checkin-" + std::to_string(::getpid()) + "-" +
                                                  info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~CheckinDir() {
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

// A release build's settings talking to `base_url` (the plain-HTTP loopback
// server), keeping its files in `dir`, with no device name.
inline checkin::CheckinSettings loopback_settings(std::string base_url,
                                                  const std::filesystem::path& dir) {
  checkin::CheckinSettings s;
  s.release_test = [] { return checkin::ReleaseChannel::Production; };
  s.base_url = [base_url = std::move(base_url)](checkin::ReleaseChannel) { return base_url; };
  s.app_dir = [dir]() -> Result<std::filesystem::path> { return dir; };
  s.device_name = [] { return std::optional<std::string>(); };
  s.test_only_plain_http_to_loopback = true;
  return s;
}

}  // namespace rara::testing
