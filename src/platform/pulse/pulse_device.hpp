#pragma once
// One PulseAudio endpoint as it was when listed: its name, the source that
// records it, and its own sample format, rate and channel count.
#include <pulse/pulseaudio.h>

#include <optional>
#include <string>

#include "capture/backend.hpp"

namespace rara::platform::pulse {

struct EndpointInfo {
  capture::DeviceKind kind = capture::DeviceKind::Input;
  std::string name;           // the server's name of the source or sink
  std::string description;    // what users see
  std::string record_source;  // the source to record: itself, or the sink's monitor
  pa_sample_spec spec{};
  pa_channel_map channel_map{};
};

EndpointInfo endpoint_from_source(const pa_source_info& info);
EndpointInfo endpoint_from_sink(const pa_sink_info& info);

class PulseDevice final : public capture::AudioDevice {
 public:
  PulseDevice(std::optional<std::string> server, EndpointInfo info)
      : server_(std::move(server)), info_(std::move(info)) {}

  capture::DeviceKind kind() const override { return info_.kind; }
  Result<std::string> name() const override;
  Result<std::vector<capture::ConfigRange>> supported_configs() const override;
  Result<capture::StreamConfig> default_config() const override;
  Result<capture::StreamHandle> build_input_stream(const capture::StreamConfig& config,
                                                   capture::DataCallback on_data,
                                                   capture::ErrorCallback on_error) const override;

  const EndpointInfo& info() const { return info_; }

 private:
  std::optional<std::string> server_;
  EndpointInfo info_;
};

}  // namespace rara::platform::pulse
