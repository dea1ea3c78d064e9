#pragma once
// What the model commands need of the application state. The shell builds
// one from RaraState (models directory, shared HTTP client, active-download
// set) plus the event sink and the probe starter.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/result.hpp"
#include "models/download_guard.hpp"
#include "models/settings.hpp"
#include "platform/http_client.hpp"

namespace rara::models {

// Starts a hardware probe run for a model; answers at once. The probe
// implements it (probe::DownloadProbeStarter), so models need not know the
// probe.
class ProbeStarter {
 public:
  virtual ~ProbeStarter() = default;
  virtual Result<Unit> start_probe(std::string_view model_id) = 0;
};

struct ModelsContext {
  std::filesystem::path models_dir;
  const platform::HttpClient& http;
  DownloadSet& downloads;
  core::EventSink& events;
  ProbeStarter* probe = nullptr;  // none: no probe run after a download
  std::string base_url = std::string(MODEL_BASE_URL);
};

}  // namespace rara::models
