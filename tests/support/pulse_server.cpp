/*
 * Runs a pulseaudio process in a temporary folder of its own and drives it through the pactl and
 * pacat command line tools. start writes a configuration with just the socket module, forks the
 * server, polls until pactl gets an answer, and then loads the test devices if asked. The folder
 * serves as home and runtime folder for server and clients alike, which keeps the user's own
 * settings out. The object owns both process and folder, and its destructor ends the first before
 * it removes the second.
 */
#include "support/pulse_server.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/subprocess.hpp"

namespace rara::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// waitpid with WNOHANG gives 0 while the child runs and its pid once it has ended. That second
// answer also reaps the child, so the pid must not be signalled or waited for afterwards; start
// resets pid_ to -1 for this reason.
bool child_exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// A property list argument whose description may hold spaces.
std::string described(const char* key, const char* description) {
  // The single quotes hold the value together for the module argument parser, the double quotes
  // for the property list inside: sink_properties='device.description="Zuna Test Speaker"'.
  return std::string(key) + "='device.description=\"" + description + "\"'";
}

std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

Result<std::unique_ptr<PulseServer>> PulseServer::start(bool devices) {
  // Owned from the start, so an early return below runs the destructor, which stops the server and
  // removes the folder as far as they exist.
  std::unique_ptr<PulseServer> server(new PulseServer());
  std::string templ = (fs::temp_directory_path() / "zuna-pulse-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return fail("cannot create a folder for the server");
  server->dir_ = templ;
  const std::string socket = server->dir_ + "/native";
  server->server_ = "unix:" + socket;
  {
    std::ofstream config(server->dir_ + "/default.pa");
    config << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n";
  }
  fs::create_directories(server->dir_ + "/runtime");
  fs::create_directories(server->dir_ + "/state");

  const std::string log_path = server->dir_ + "/server.log";
  const std::string config_path = server->dir_ + "/default.pa";
  // Taken before the fork so the child can compare. The death signal follows the thread that
  // forks, so the thread calling start has to live as long as the server is needed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return fail("cannot fork the PulseAudio server");
  if (pid == 0) {
    // The server must not outlive a test that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would come any more, so the child
    // leaves by itself.
    if (::getppid() != parent) ::_exit(1);
    const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log_fd >= 0) {
      ::dup2(log_fd, 1);
      ::dup2(log_fd, 2);
    }
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    ::setenv("XDG_RUNTIME_DIR", server->dir_.c_str(), 1);
    ::setenv("HOME", server->dir_.c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (server->dir_ + "/runtime").c_str(), 1);
    ::setenv("PULSE_STATE_PATH", (server->dir_ + "/state").c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::execlp("pulseaudio", "pulseaudio", "-n", "-F", config_path.c_str(), "--daemonize=no",
             "--exit-idle-time=-1", "--use-pid-file=no", "--system=no", "--realtime=no",
             "--high-priority=no", "--disallow-exit=yes", "--log-target=stderr",
             "--log-level=notice", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  server->pid_ = pid;

  // Ready once it answers a client.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (true) {
    if (child_exited(pid)) {
      server->pid_ = -1;
      return fail("the PulseAudio server exited at start: " + server->log());
    }
    // The socket check spares a pactl run while the server cannot answer yet; a failed run only
    // means another round.
    if (fs::exists(socket) && server->pactl({"info"})) break;
    if (std::chrono::steady_clock::now() > deadline) {
      return fail("the PulseAudio server did not answer: " + server->log());
    }
    std::this_thread::sleep_for(20ms);
  }
  if (devices) {
    if (auto added = server->add_devices(); !added) return fail(added.error());
  }
  return server;
}

Result<Unit> PulseServer::add_devices() {
  auto speaker = load_module({"module-null-sink", std::string("sink_name=") + kSpeakerSink,
                              "rate=48000", described("sink_properties", kSpeakerName)});
  if (!speaker) return fail(speaker.error());
  auto feed = load_module({"module-null-sink", std::string("sink_name=") + kMicFeedSink,
                           "rate=48000", described("sink_properties", kMicFeedName)});
  if (!feed) return fail(feed.error());
  // The feed sink must be loaded before this, because the microphone reads from its monitor,
  // zuna_mic_feed.monitor.
  auto mic = load_module({"module-remap-source", std::string("source_name=") + kMicSource,
                          std::string("master=") + kMicFeedSink + ".monitor",
                          described("source_properties", kMicName)});
  if (!mic) return fail(mic.error());
  if (auto r = pactl({"set-default-sink", kSpeakerSink}); !r) return fail(r.error());
  if (auto r = pactl({"set-default-source", kMicSource}); !r) return fail(r.error());
  return ok();
}

PulseServer::~PulseServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    bool gone = false;
    // The server gets three seconds to end by itself; gone records whether it was reaped, and
    // SIGKILL is left for when it was not.
    while (!(gone = child_exited(pid_)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

Result<std::string> PulseServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl", "--server=" + server_};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run_process(argv, {}, 20s, {{"HOME", dir_}, {"XDG_RUNTIME_DIR", dir_}});
  if (!result.ok()) {
    std::string command;
    for (const auto& a : args) command += " " + a;
    return fail("pactl" + command + " failed: " + trim(result.errors));
  }
  return result.output;
}

Result<std::uint32_t> PulseServer::load_module(const std::vector<std::string>& args) const {
  std::vector<std::string> full{"load-module"};
  full.insert(full.end(), args.begin(), args.end());
  auto out = pactl(full);
  if (!out) return fail(out.error());
  try {
    // stoul stops at the first character that is no digit, so "7" followed by a newline gives 7;
    // output without a leading number throws and becomes an error.
    return static_cast<std::uint32_t>(std::stoul(*out));
  } catch (...) {
    return fail("pactl load-module answered no index: " + *out);
  }
}

Result<Unit> PulseServer::unload_module(std::uint32_t index) const {
  auto out = pactl({"unload-module", std::to_string(index)});
  if (!out) return fail(out.error());
  return ok();
}

Result<Unit> PulseServer::play(const std::string& sink, std::span<const std::int16_t> samples,
                               std::uint32_t rate) const {
  const std::string_view bytes(reinterpret_cast<const char*>(samples.data()),
                               samples.size() * sizeof(std::int16_t));
  // pacat returns once the sound has played, so the 120 seconds also bound how long the samples
  // may last; a run past that is killed and reported as failed.
  auto result = run_process(
      {"pacat", "--server=" + server_, "--playback", "--device=" + sink, "--format=s16le",
       "--rate=" + std::to_string(rate), "--channels=1", "--raw", "--client-name=zuna-test-player"},
      bytes, 120s, {{"HOME", dir_}, {"XDG_RUNTIME_DIR", dir_}});
  if (!result.ok()) return fail("pacat failed: " + trim(result.errors));
  return ok();
}

std::string PulseServer::log() const {
  std::ifstream in(dir_ + "/server.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace rara::testing
