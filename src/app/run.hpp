#pragma once
// Start-up: logging, the application context on a thread with an 8 MiB
// stack, the application, its hooks and the event loop.

#include <filesystem>
#include <functional>

#include "app/shell_factory.hpp"
#include "app/tray_appearance.hpp"
#include "capture/backend.hpp"
#include "core/result.hpp"

namespace rara::app {

// Exit status of every fatal start-up error.
inline constexpr int kFatalExitStatus = 101;

// Runs the program with the given desktop layer until the last window is
// gone and then holds its store for the exit (see run.cpp); answers the exit
// status (101 after a fatal start-up error, whose message is on stderr).
struct RunOptions {
  tray::EnvLookup getenv_fn;
  // The per-user application directory (the shell's path resolver).
  std::function<Result<std::filesystem::path>()> resolve_app_dir;
  // The audio device layer; absent: PulseAudio.
  std::function<std::shared_ptr<capture::AudioBackend>()> audio_backend = {};
};
int run_with(ShellFactory& factory, RunOptions options);

// The program: logging from the environment, then run_with over the build's
// desktop layer; ends the process with its status (managed state is never
// released while threads may still use it).
[[noreturn]] void run();

}  // namespace rara::app
