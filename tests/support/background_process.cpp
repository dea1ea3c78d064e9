/*
 * Runs helper programs for tests by fork and exec, each leading a process group of its own that is
 * signalled through the negative pid. After start(), ready_line() waits on the pipe for the
 * child's first line, while wait_exit() reaps the child and keeps the result in status_. running()
 * and the destructor build on that stored status. A whole-file reader and a self-removing
 * temporary folder complete the helpers.
 */
#include "support/background_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/format.hpp"

namespace rara::testing {

// Success means that the fork worked, not that the program was found: a failed execvp shows up
// later as exit status 127.
Result<std::unique_ptr<BackgroundProcess>> BackgroundProcess::start(
    const std::vector<std::string>& argv, BackgroundOptions options) {
  if (argv.empty()) return fail("no program to start");
  int ready[2] = {-1, -1};
  // Close-on-exec keeps other programs the test starts from inheriting the write end, which would
  // hold back the end of file that ready_line() relies on.
  if (options.ready_pipe && ::pipe2(ready, O_CLOEXEC) != 0) return fail("pipe failed");
  const std::string out = options.output_file.empty() ? "/dev/null" : options.output_file;

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return fail(rara::format("fork failed: {}", std::strerror(errno)));
  if (pid == 0) {
    ::setpgid(0, 0);
    // A test killed on its timeout must not leave servers behind to starve
    // the rest of the run.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, 0);
    if (options.ready_pipe) ::dup2(ready[1], 3);  // dup2 clears close-on-exec
    for (const auto& [key, value] : options.env) ::setenv(key.c_str(), value.c_str(), 1);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before we might kill it
  std::unique_ptr<BackgroundProcess> process(new BackgroundProcess());
  process->pid_ = pid;
  if (options.ready_pipe) {
    ::close(ready[1]);
    // The parent's write end is closed by now; left open, it would keep read() from reporting end
    // of file when the child dies.
    process->ready_fd_ = ready[0];
  }
  return process;
}

BackgroundProcess::~BackgroundProcess() {
  if (ready_fd_ >= 0) ::close(ready_fd_);
  if (pid_ <= 0) return;
  if (!status_) {
    ::kill(-pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
      ::kill(-pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
  }
  // Whatever the group started and left behind goes too.
  ::kill(-pid_, SIGKILL);
}

Result<std::string> BackgroundProcess::ready_line(std::chrono::milliseconds timeout) {
  if (ready_fd_ < 0) return fail("the process has no ready pipe");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    // Worked out anew each round, so interrupted polls and partial reads cannot stretch the
    // timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("timed out waiting for the process to be ready");
    pollfd pfd{ready_fd_, POLLIN, 0};
    const int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(ready_fd_, buffer, sizeof buffer);
    if (got <= 0) return fail("the process ended before it was ready");
    line.append(buffer, static_cast<std::size_t>(got));
    // The line may arrive in pieces: "ab" followed by "c\nd" gives "abc", and the "d" is dropped.
    if (const auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
  }
}

std::optional<int> BackgroundProcess::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped just once, so later calls must answer from the stored status.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    // Checked after waitpid, so a zero timeout, as running() uses, still looks at the child once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool BackgroundProcess::running() { return !wait_exit(std::chrono::milliseconds(0)); }

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp replaces the X's in this buffer. On failure path_ stays empty, which callers can test
  // and the destructor respects.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace rara::testing
