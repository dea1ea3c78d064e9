#pragma once
// Finding an endpoint by the name the user picked, choosing its stream
// configuration, and the list of devices the interface offers.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/backend.hpp"
#include "core/json.hpp"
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

// One entry of the device list.
struct DeviceInfo {
  std::string name;
  DeviceKind kind = DeviceKind::Input;
  bool operator==(const DeviceInfo&) const = default;
};

// Outputs, then inputs; when both give nothing a silent retry (inputs
// first) and then the defaults; finally a sweep that adds any endpoint not
// yet named. Never fails as a whole.
std::vector<DeviceInfo> enumerate_devices(AudioBackend& backend);

// [{"name": ..., "kind": "input"|"output"}, ...]
Json device_list_json(const std::vector<DeviceInfo>& devices);

// The body of the device-list command: the enumeration on the blocking pool,
// answered as JSON. Error: "device enumeration task failed: {}".
Result<Json> list_devices(AudioBackend& backend);

}  // namespace devices

namespace backend {

// The name of the default input endpoint. Errors: "no default input device
// found", or the layer's error reading the name.
Result<std::string> default_input_device_name(AudioBackend& backend);

}  // namespace backend
}  // namespace rara::capture
