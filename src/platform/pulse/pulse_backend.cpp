/*
 * Lists the server's sinks and sources and picks its default device, using a short-lived
 * connection for each request. The query callbacks run on the loop thread and fill a struct on the
 * caller's stack, while the caller sleeps in `Connection::finish`. Both public methods share
 * `list_endpoints`, so a default device is always one that `devices` would list as well. The
 * resulting devices keep the server name and a snapshot of the endpoint, not the connection.
 */
#include "platform/pulse/pulse_backend.hpp"

#include <vector>

#include "core/log.hpp"
#include "platform/pulse/connection.hpp"
#include "platform/pulse/pulse_device.hpp"

namespace rara::platform::pulse {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::platform::pulse";

// Shared by both list callbacks. It has to outlive the operation it is passed to, which `finish`
// ensures by waiting or cancelling.
struct Listing {
  Connection* conn;
  std::vector<EndpointInfo> endpoints;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* listing = static_cast<Listing*>(data);
  // Called once per sink with `eol` 0, then once more with `eol` nonzero and no sink. The info
  // belongs to the library and is valid only during the call, so its fields are copied out.
  if (eol == 0 && info != nullptr) listing->endpoints.push_back(endpoint_from_sink(*info));
  if (eol != 0) pa_threaded_mainloop_signal(listing->conn->loop(), 0);
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* listing = static_cast<Listing*>(data);
  // A monitor records a sink; it is reached through its output, never listed
  // as a microphone.
  if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
    listing->endpoints.push_back(endpoint_from_source(*info));
  }
  if (eol != 0) pa_threaded_mainloop_signal(listing->conn->loop(), 0);
}

Result<std::vector<EndpointInfo>> list_endpoints(Connection& conn) {
  Listing listing{&conn, {}};
  Connection::Lock lock(conn);
  // Sinks are queried first, so outputs come before inputs in the result. Either query failing
  // discards the whole list.
  auto sinks = conn.finish(pa_context_get_sink_info_list(conn.context(), on_sink, &listing),
                           "listing the output devices");
  if (!sinks) return fail(sinks.error());
  auto sources = conn.finish(pa_context_get_source_info_list(conn.context(), on_source, &listing),
                             "listing the input devices");
  if (!sources) return fail(sources.error());
  return std::move(listing.endpoints);
}

struct Defaults {
  Connection* conn;
  std::string sink;
  std::string source;
};

Result<Defaults> read_defaults(Connection& conn) {
  Defaults defaults{&conn, {}, {}};
  Connection::Lock lock(conn);
  auto done = conn.finish(pa_context_get_server_info(
                              conn.context(),
                              [](pa_context*, const pa_server_info* info, void* data) {
                                auto* d = static_cast<Defaults*>(data);
                                // Strings left empty here mean that the server named no default;
                                // `default_device` then answers null.
                                if (info != nullptr) {
                                  if (info->default_sink_name != nullptr)
                                    d->sink = info->default_sink_name;
                                  if (info->default_source_name != nullptr)
                                    d->source = info->default_source_name;
                                }
                                pa_threaded_mainloop_signal(d->conn->loop(), 0);
                              },
                              &defaults),
                          "reading the server defaults");
  if (!done) return fail(done.error());
  return defaults;
}

}  // namespace

PulseBackend::PulseBackend(std::optional<std::string> server) : server_(std::move(server)) {}

Result<std::vector<capture::DeviceHandle>> PulseBackend::devices() {
  auto conn = Connection::open(server_, "zuna-audio-ctl");
  if (!conn) return fail(conn.error());
  auto endpoints = list_endpoints(**conn);
  if (!endpoints) return fail(endpoints.error());
  std::vector<capture::DeviceHandle> devices;
  devices.reserve(endpoints->size());
  for (auto& info : *endpoints) {
    // Each device gets its own copy of the server name, as it opens a new connection when a stream
    // is built.
    devices.push_back(std::make_shared<PulseDevice>(server_, std::move(info)));
  }
  return devices;
}

capture::DeviceHandle PulseBackend::default_device(capture::DeviceKind kind) {
  auto conn = Connection::open(server_, "zuna-audio-ctl");
  if (!conn) {
    // The return type carries no error, so the reason goes to the log and the caller sees the same
    // null as for a missing default.
    log::debug(kTarget, "no default device: {}", conn.error());
    return nullptr;
  }
  auto defaults = read_defaults(**conn);
  if (!defaults) {
    log::debug(kTarget, "no default device: {}", defaults.error());
    return nullptr;
  }
  const std::string& wanted =
      kind == capture::DeviceKind::Input ? defaults->source : defaults->sink;
  if (wanted.empty()) return nullptr;
  // The default source may be a sink's monitor (a server with no microphone
  // falls back to one); that is not a microphone, so there is no default.
  auto endpoints = list_endpoints(**conn);
  if (!endpoints) {
    log::debug(kTarget, "no default device: {}", endpoints.error());
    return nullptr;
  }
  for (auto& info : *endpoints) {
    // The list mixes both directions, so the kind has to match too. A default that vanished
    // between the two queries matches nothing and gives null.
    if (info.kind == kind && info.name == wanted) {
      return std::make_shared<PulseDevice>(server_, std::move(info));
    }
  }
  return nullptr;
}

}  // namespace rara::platform::pulse
