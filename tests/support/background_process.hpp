#pragma once
// A long-running helper for a test (a display server, a bus, a WebDriver
// server) in a process group of its own, so that teardown ends it and
// everything it started, and nothing else.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace rara::testing {

struct BackgroundOptions {
  std::map<std::string, std::string> env;  // added to or replacing ours
  std::string output_file;                 // stdout and stderr go here ("" = /dev/null)
  // When set, the child gets the write end of a pipe as file descriptor 3,
  // and ready_line() reads the first line written to it.
  bool ready_pipe = false;
};

class BackgroundProcess {
 public:
  static Result<std::unique_ptr<BackgroundProcess>> start(const std::vector<std::string>& argv,
                                                          BackgroundOptions options = {});
  // Ends the whole process group (TERM, then KILL) and reaps the child.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The first line the child wrote to descriptor 3, without the newline;
  // an error when it exits or closes the pipe first, or after `timeout`.
  Result<std::string> ready_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The exit status once the child has ended, waiting up to `timeout`;
  // none while it still runs. -1 when it was killed by a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();

 private:
  BackgroundProcess() = default;

  pid_t pid_ = -1;
  int ready_fd_ = -1;
  std::optional<int> status_;
};

// Reads a whole file ("" when it cannot be read).
std::string read_text_file(const std::string& path);

// A private folder (mode 0700) removed on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "zuna-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace rara::testing
