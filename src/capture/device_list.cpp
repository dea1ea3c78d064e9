/*
 * Builds the list of audio endpoints and turns it into JSON. Enumeration goes from the plain
 * listings to the fallbacks and ends with a sweep, and each step appends to one shared list, so an
 * early failure costs a warning and not the result. The JSON entry point runs that enumeration on
 * another thread and waits for it.
 */
#include "capture/device_list.hpp"

#include <algorithm>

#include "core/format.hpp"
#include "core/log.hpp"
#include "core/pool.hpp"

namespace rara::capture::devices {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::capture::devices";

// Appends the readable names of the listed endpoints of one direction.
// False when the listing failed.
bool append_kind(AudioBackend& backend, DeviceKind kind, std::vector<DeviceInfo>& out) {
  // Each call asks the backend afresh, so one direction can fail while the other succeeds. True
  // means only that the listing worked: it may still have added nothing.
  auto listed = backend.devices();
  if (!listed) return false;
  for (const auto& device : *listed) {
    if (device == nullptr || device->kind() != kind) continue;
    // An endpoint whose name cannot be read is skipped, since sessions find devices by name.
    if (auto name = device->name()) out.push_back({std::move(*name), kind});
  }
  return true;
}

void append_default(AudioBackend& backend, DeviceKind kind, std::vector<DeviceInfo>& out) {
  if (auto device = backend.default_device(kind)) {
    if (auto name = device->name()) out.push_back({std::move(*name), kind});
  }
}

}  // namespace

std::vector<DeviceInfo> enumerate_devices(AudioBackend& backend) {
  std::vector<DeviceInfo> list;
  if (!append_kind(backend, DeviceKind::Output, list)) {
    log::warn(kTarget, "failed to enumerate PulseAudio output devices");
  }
  if (!append_kind(backend, DeviceKind::Input, list)) {
    log::warn(kTarget, "failed to enumerate PulseAudio input devices");
  }
  if (list.empty()) {
    // The results are ignored here because a failure was already logged above.
    append_kind(backend, DeviceKind::Input, list);
    append_kind(backend, DeviceKind::Output, list);
  }
  if (list.empty()) {
    append_default(backend, DeviceKind::Input, list);
    append_default(backend, DeviceKind::Output, list);
  }
  // A last look catches endpoints a failed listing above missed. Each keeps
  // its own direction, so a microphone found only here is still offered as
  // a microphone.
  if (auto listed = backend.devices()) {
    for (const auto& device : *listed) {
      if (device == nullptr) continue;
      auto name = device->name();
      if (!name) continue;
      // Only the name is compared, not the direction: an endpoint that shares its name with a
      // listed one of the other kind is not added by this sweep.
      const bool known = std::any_of(list.begin(), list.end(),
                                     [&](const DeviceInfo& d) { return d.name == *name; });
      if (!known) list.push_back({std::move(*name), device->kind()});
    }
  }
  return list;
}

Json device_list_json(const std::vector<DeviceInfo>& devices) {
  Json list = Json::array();
  for (const auto& d : devices) {
    Json entry = Json::object();
    entry["name"] = d.name;
    entry["kind"] = std::string(device_kind_text(d.kind));
    list.push_back(std::move(entry));
  }
  return list;
}

Result<Json> list_devices(AudioBackend& backend) {
  // The lambda holds the backend by reference, which is sound because join() waits here until the
  // task has ended.
  auto outcome = core::spawn_blocking([&backend] { return enumerate_devices(backend); }).join();
  if (outcome.is_error()) {
    return fail(rara::format("device enumeration task failed: {}", outcome.error_text()));
  }
  return device_list_json(outcome.value());
}

}  // namespace rara::capture::devices
