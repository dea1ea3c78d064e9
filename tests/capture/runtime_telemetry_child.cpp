// Runs the voice-activity model once, for the telemetry test: "detector"
// creates the product's detector and feeds it a second of sound; "bare"
// creates a runtime environment of its own with the runtime's telemetry
// left on, to show that the test's folders do catch what it writes.
#include <onnxruntime_cxx_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

#include "capture/silero_model.hpp"
#include "capture/vad_detector.hpp"
#include "support/build_machine_markers.hpp"

namespace {

int run_detector() {
  auto detector = rara::capture::SpeechDetector::create();
  if (!detector) {
    std::fprintf(stderr, "detector: %s\n", detector.error().c_str());
    return 1;
  }
  std::vector<float> second(16000);
  for (std::size_t i = 0; i < second.size(); ++i)
    second[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
  if (!detector->feed(second) || !detector->flush()) return 1;
  return 0;
}

int run_bare() {
  ::unsetenv("ORT_DISABLE_TELEMETRY");
  try {
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "telemetry-control");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    const auto bytes = rara::capture::silero_model_bytes();
    Ort::Session session(env, bytes.data(), bytes.size(), options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runtime: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* marker : rara::testing::kBuildMachineMarkers) ::unsetenv(marker);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "detector") return run_detector();
  if (mode == "bare") return run_bare();
  std::fprintf(stderr, "usage: %s detector|bare\n", argv[0]);
  return 2;
}
