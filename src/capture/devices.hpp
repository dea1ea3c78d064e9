#pragma once
// Finding an endpoint by the name the user picked and choosing its stream
// configuration.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/backend.hpp"
#include "core/result.hpp"

namespace rara::capture {

// The outcome of device selection: the endpoint and how to open it.
struct SelectedDevice {
  DeviceHandle device;
  StreamConfig config;
};

namespace devices {

// Drops every trailing " (input)", then every trailing " (output)".
std::string clean_device_name(std::string_view wanted);

// The best of a list of ranges: the first F32 stereo one, else the first F32
// one, else the first one; at its highest rate. None for an empty list.
std::optional<StreamConfig> best_config(std::span<const ConfigRange> ranges);

// The first endpoint of `kind` whose name equals or contains the cleaned
// wanted name and that has a usable configuration; else the system default
// of that direction. Errors: the listing's own error (no fall-back), or
// "device not found or no compatible configuration: {wanted}".
Result<SelectedDevice> select_device(AudioBackend& backend, std::string_view wanted,
                                     DeviceKind kind);

}  // namespace devices

namespace backend {

// The name of the default input endpoint. Errors: "no default input device
// found", or the layer's error reading the name.
Result<std::string> default_input_device_name(AudioBackend& backend);

}  // namespace backend
}  // namespace rara::capture
