#pragma once
// Runs a helper program for a test (pactl, pacat, espeak-ng) with its input
// and output kept in memory.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rara::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when the program could not run or was killed
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
  bool ok() const { return exit_code == 0; }
};

// Runs argv[0] (looked up on PATH) with `input` on its standard input and
// waits for it; it is killed after `timeout`. `env` adds or replaces
// environment variables for the child only.
ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          const std::map<std::string, std::string>& env = {});

}  // namespace rara::testing
