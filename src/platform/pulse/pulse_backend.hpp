#pragma once
// The PulseAudio device layer. Inputs are the server's sources that are not
// monitors, outputs are its sinks; an output is recorded through its sink's
// monitor source. Device names are the descriptions; the defaults are the
// server's default source and sink.
#include <optional>
#include <string>

#include "capture/backend.hpp"

namespace rara::platform::pulse {

class PulseBackend final : public capture::AudioBackend {
 public:
  // `server` none: the client library's default server (PULSE_SERVER, then
  // the user's session server). A server is never spawned.
  explicit PulseBackend(std::optional<std::string> server = std::nullopt);

  Result<std::vector<capture::DeviceHandle>> devices() override;
  capture::DeviceHandle default_device(capture::DeviceKind kind) override;

 private:
  std::optional<std::string> server_;
};

}  // namespace rara::platform::pulse
