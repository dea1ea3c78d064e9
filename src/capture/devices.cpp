/*
 * Turns a name the user picked into an endpoint and a stream configuration. Selection cleans the
 * name, walks the backend's listing for a matching endpoint of the right direction, and asks that
 * endpoint for a configuration; one without any is passed over and the search goes on. When the
 * walk yields nothing, the system default is tried. Both paths rank an endpoint's ranges through
 * the same function.
 */
#include "capture/devices.hpp"

#include <algorithm>

#include "core/format.hpp"
#include "core/log.hpp"

namespace rara::capture {
namespace devices {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::capture::devices";

// Repeats until the suffix is gone, so a name that was labelled twice is cleaned as well.
void strip_all(std::string& text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
}

// Inputs: the endpoint's own configuration first, the ranges second.
// Outputs: the ranges first, the endpoint's own configuration second.
std::optional<StreamConfig> choose_config(const AudioDevice& device, DeviceKind kind) {
  auto from_ranges = [&]() -> std::optional<StreamConfig> {
    // A failed query counts as no configuration, so the caller moves on to its second choice
    // rather than giving up.
    auto ranges = device.supported_configs();
    if (!ranges) return std::nullopt;
    return best_config(*ranges);
  };
  auto from_default = [&]() -> std::optional<StreamConfig> {
    auto config = device.default_config();
    if (!config) return std::nullopt;
    return *config;
  };
  if (kind == DeviceKind::Input) {
    if (auto c = from_default()) return c;
    return from_ranges();
  }
  if (auto c = from_ranges()) return c;
  return from_default();
}

// The default endpoint always tries its own configuration first.
std::optional<StreamConfig> default_device_config(const AudioDevice& device) {
  if (auto config = device.default_config()) return *config;
  auto ranges = device.supported_configs();
  if (!ranges) return std::nullopt;
  return best_config(*ranges);
}

}  // namespace

std::string clean_device_name(std::string_view wanted) {
  std::string name(wanted);
  // The order matters: "Mic (output) (input)" becomes "Mic", but "Mic (input) (output)" keeps its
  // " (input)", because that suffix is looked for only once, before the other is removed.
  strip_all(name, " (input)");
  strip_all(name, " (output)");
  return name;
}

std::optional<StreamConfig> best_config(std::span<const ConfigRange> ranges) {
  if (ranges.empty()) return std::nullopt;
  auto it = std::find_if(ranges.begin(), ranges.end(), [](const ConfigRange& r) {
    return r.sample_format == SampleFormat::F32 && r.channels == 2;
  });
  if (it == ranges.end()) {
    it = std::find_if(ranges.begin(), ranges.end(),
                      [](const ConfigRange& r) { return r.sample_format == SampleFormat::F32; });
  }
  // No F32 range at all: the first range is taken in whatever sample format it has, so the code
  // that opens the stream must be ready to convert.
  if (it == ranges.end()) it = ranges.begin();
  return it->with_max_sample_rate();
}

Result<SelectedDevice> select_device(AudioBackend& backend, std::string_view wanted,
                                     DeviceKind kind) {
  const std::string cleaned = clean_device_name(wanted);
  auto listed = backend.devices();
  if (!listed) return fail(listed.error());

  for (const auto& device : *listed) {
    if (device == nullptr || device->kind() != kind) continue;
    auto name = device->name();
    if (!name) continue;
    // An empty cleaned name is contained in every name, so it selects the first usable endpoint of
    // the kind.
    if (name->find(cleaned) == std::string::npos) continue;  // equality is containment too
    if (auto config = choose_config(*device, kind)) {
      return SelectedDevice{device, *config};
    }
    log::debug(kTarget,
               kind == DeviceKind::Input ? "no compatible input configuration for device: {}"
                                         : "no compatible output configuration for device: {}",
               *name);
  }

  if (auto device = backend.default_device(kind)) {
    // Outputs differ here from the walk above: the default endpoint's own configuration comes
    // before its ranges.
    if (auto config = default_device_config(*device)) {
      return SelectedDevice{std::move(device), *config};
    }
  }
  return fail(rara::format("device not found or no compatible configuration: {}", wanted));
}

}  // namespace devices

namespace backend {

Result<std::string> default_input_device_name(AudioBackend& backend) {
  auto device = backend.default_device(DeviceKind::Input);
  if (device == nullptr) return fail("no default input device found");
  return device->name();
}

}  // namespace backend
}  // namespace rara::capture
