/*
 * Turns the server's sink and source descriptions into `EndpointInfo` snapshots and answers a
 * device's questions from them without contacting the server. Only building a stream connects
 * again, so a device that has since disappeared shows up as an error there.
 */
#include "platform/pulse/pulse_device.hpp"

#include "platform/pulse/pulse_stream.hpp"

namespace rara::platform::pulse {

EndpointInfo endpoint_from_source(const pa_source_info& info) {
  EndpointInfo e;
  e.kind = capture::DeviceKind::Input;
  // The library hands out C strings that may be null, and a `std::string` must not be built from
  // null.
  e.name = info.name != nullptr ? info.name : "";
  e.description = info.description != nullptr ? info.description : "";
  e.record_source = e.name;
  e.spec = info.sample_spec;
  e.channel_map = info.channel_map;
  return e;
}

EndpointInfo endpoint_from_sink(const pa_sink_info& info) {
  EndpointInfo e;
  e.kind = capture::DeviceKind::Output;
  e.name = info.name != nullptr ? info.name : "";
  e.description = info.description != nullptr ? info.description : "";
  // A sink without a monitor leaves this empty, and `PulseStream::open` then refuses to record it.
  e.record_source = info.monitor_source_name != nullptr ? info.monitor_source_name : "";
  e.spec = info.sample_spec;
  e.channel_map = info.channel_map;
  return e;
}

Result<std::string> PulseDevice::name() const {
  if (!info_.description.empty()) return info_.description;
  if (!info_.name.empty()) return info_.name;
  return fail("PulseAudio: the device has no name");
}

// The server converts to whatever a client asks for, so a device offers its
// own rate and channel count in float (no conversion loss) and 16-bit.
Result<std::vector<capture::ConfigRange>> PulseDevice::supported_configs() const {
  // An invalid spec gives an empty list here, while `default_config` reports an error. A valid
  // 48000 Hz stereo device gives two entries, both with 2 channels and a range from 48000 to
  // 48000.
  if (!pa_sample_spec_valid(&info_.spec)) return std::vector<capture::ConfigRange>{};
  const auto channels = static_cast<std::uint16_t>(info_.spec.channels);
  const std::uint32_t rate = info_.spec.rate;
  return std::vector<capture::ConfigRange>{
      {channels, rate, rate, std::nullopt, capture::SampleFormat::F32},
      {channels, rate, rate, std::nullopt, capture::SampleFormat::I16},
  };
}

Result<capture::StreamConfig> PulseDevice::default_config() const {
  if (!pa_sample_spec_valid(&info_.spec)) {
    return fail("PulseAudio: the device reports no valid sample format, rate or channel count");
  }
  return capture::StreamConfig{static_cast<std::uint16_t>(info_.spec.channels), info_.spec.rate,
                               std::nullopt, capture::SampleFormat::F32};
}

Result<capture::StreamHandle> PulseDevice::build_input_stream(
    const capture::StreamConfig& config, capture::DataCallback on_data,
    capture::ErrorCallback on_error) const {
  // The callbacks are moved into the stream; the endpoint is only read, so one device can build
  // several streams.
  return PulseStream::open(server_, info_, config, std::move(on_data), std::move(on_error));
}

}  // namespace rara::platform::pulse
