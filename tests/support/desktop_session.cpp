/*
 * Assembles a private desktop from two child processes, Xvfb and a D-Bus daemon, each of which
 * reports its address through the ready pipe on descriptor 3. DesktopSession::start() makes the
 * folders first, then the display, then the bus, and env() turns the results into variables for a
 * program under test. On an early return the parts already started are torn down by their owners.
 * Members are destroyed in reverse order, so the folder goes after both processes that write into
 * it.
 */
#include "support/desktop_session.hpp"

#include <sys/stat.h>

#include <filesystem>

namespace rara::testing {

Result<std::unique_ptr<XvfbDisplay>> XvfbDisplay::start(const std::string& log_file) {
  auto process = BackgroundProcess::start(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset"},
      {.env = {}, .output_file = log_file, .ready_pipe = true});
  if (!process) return fail("Xvfb: " + process.error());
  auto number = (*process)->ready_line();
  if (!number) return fail("Xvfb: " + number.error());
  auto display = std::unique_ptr<XvfbDisplay>(new XvfbDisplay());
  display->process_ = std::move(*process);
  // The pipe carries just the number: "99" becomes ":99", the form DISPLAY takes.
  display->display_ = ":" + *number;
  return display;
}

Result<std::unique_ptr<DbusSession>> DbusSession::start(const std::string& dir,
                                                        const std::string& log_file) {
  // With --nofork the daemon stays our direct child, so its pid and process group remain the ones
  // that teardown signals.
  auto process =
      BackgroundProcess::start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--address=unix:path=" + dir + "/bus", "--print-address=3"},
                               {.env = {}, .output_file = log_file, .ready_pipe = true});
  if (!process) return fail("dbus-daemon: " + process.error());
  auto address = (*process)->ready_line();
  if (!address) return fail("dbus-daemon: " + address.error());
  auto bus = std::unique_ptr<DbusSession>(new DbusSession());
  bus->process_ = std::move(*process);
  bus->address_ = *address;
  return bus;
}

Result<std::unique_ptr<DesktopSession>> DesktopSession::start() {
  auto session = std::unique_ptr<DesktopSession>(new DesktopSession());
  session->dir_ = std::make_unique<TempDir>("zuna-desktop");
  if (session->dir_->path().empty()) return fail("cannot create a private folder");
  for (const char* sub : {"runtime", "data", "config", "cache"}) {
    const std::string path = *session->dir_ / sub;
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
  }
  auto display = XvfbDisplay::start(*session->dir_ / "xvfb.log");
  if (!display) return fail(display.error());
  session->display_ = std::move(*display);
  // The runtime folder must exist by now, since the daemon creates its socket there as "bus".
  auto bus = DbusSession::start(session->runtime_dir(), *session->dir_ / "dbus.log");
  if (!bus) return fail(bus.error());
  session->bus_ = std::move(*bus);
  return session;
}

// Dereferences the display and the bus, which are both set in any session that start() returns.
std::map<std::string, std::string> DesktopSession::env() const {
  return {
      {"DISPLAY", display_->display()},
      {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
      {"XDG_RUNTIME_DIR", runtime_dir()},
      {"XDG_DATA_HOME", data_dir()},
      {"XDG_CONFIG_HOME", *dir_ / "config"},
      {"XDG_CACHE_HOME", *dir_ / "cache"},
      {"GDK_BACKEND", "x11"},
      {"WAYLAND_DISPLAY", ""},
  };
}

}  // namespace rara::testing
