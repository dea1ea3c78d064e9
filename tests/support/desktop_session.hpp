#pragma once
// A private desktop for tests that open windows: an Xvfb display and a D-Bus
// session bus of their own, both ready when start() returns (each reports
// its address itself) and ended on teardown.
#include <map>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "support/background_process.hpp"

namespace rara::testing {

class XvfbDisplay {
 public:
  // Xvfb picks a free display number and reports it when it accepts clients.
  static Result<std::unique_ptr<XvfbDisplay>> start(const std::string& log_file = "");
  const std::string& display() const { return display_; }  // ":N"

 private:
  std::unique_ptr<BackgroundProcess> process_;
  std::string display_;
};

class DbusSession {
 public:
  // The bus socket lives in `dir`.
  static Result<std::unique_ptr<DbusSession>> start(const std::string& dir,
                                                    const std::string& log_file = "");
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<BackgroundProcess> process_;
  std::string address_;
};

// Display, bus and private runtime and data folders together.
class DesktopSession {
 public:
  static Result<std::unique_ptr<DesktopSession>> start();

  // DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, XDG_DATA_HOME,
  // XDG_CONFIG_HOME and XDG_CACHE_HOME for a program started in it.
  std::map<std::string, std::string> env() const;
  const TempDir& dir() const { return *dir_; }
  std::string runtime_dir() const { return *dir_ / "runtime"; }
  std::string data_dir() const { return *dir_ / "data"; }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<DbusSession> bus_;
};

}  // namespace rara::testing
