#pragma once
// The devices the interface offers before a session starts: outputs (whose
// sound can be recorded) and microphones, by the names the session start
// later looks for.
#include <string>
#include <vector>

#include "capture/backend.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace rara::capture::devices {

struct DeviceInfo {
  std::string name;
  DeviceKind kind = DeviceKind::Input;
  bool operator==(const DeviceInfo&) const = default;
};

// Outputs, then inputs; when both give nothing a silent retry (inputs
// first) and then the defaults; finally a sweep that adds every endpoint
// not yet named, with its own direction. Never fails as a whole.
std::vector<DeviceInfo> enumerate_devices(AudioBackend& backend);

// [{"name": ..., "kind": "input"|"output"}, ...]
Json device_list_json(const std::vector<DeviceInfo>& devices);

// The body of the device-list command: the enumeration runs on the blocking
// pool and is answered as JSON. Error: "device enumeration task failed: {}".
Result<Json> list_devices(AudioBackend& backend);

}  // namespace rara::capture::devices
