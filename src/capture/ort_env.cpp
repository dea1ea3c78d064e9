#include "capture/ort_env.hpp"

#include <cstdlib>
#include <string_view>

namespace rara::capture {
namespace {

void turn_off_runtime_telemetry() {
  // Written only when needed: setenv is not safe while other threads read
  // the environment, and by the first detector the program runs many.
  const char* now = std::getenv("ORT_DISABLE_TELEMETRY");
  if (now == nullptr || std::string_view(now) != "1") ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
}

// Also at load time, while the process still has one thread: any program
// that links the detector has the variable set before main runs.
[[maybe_unused]] const bool telemetry_off_at_load = (turn_off_runtime_telemetry(), true);

}  // namespace

Ort::Env& ort_env() {
  static Ort::Env* env = [] {
    turn_off_runtime_telemetry();
    auto* created = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "zuna-vad");
    created->DisableTelemetryEvents();
    return created;
  }();
  return *env;
}

}  // namespace rara::capture
