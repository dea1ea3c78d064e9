#pragma once
// Whether the machine reaches the public model repository: one TCP
// connection to port 443 of its host, opened, timed and closed with nothing
// sent. An offline machine is a normal finding, not a fault.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "probe/model.hpp"

namespace rara::probe::runner {

struct NetworkTarget {
  std::string host;
  std::uint16_t port = 443;
  std::chrono::milliseconds timeout{5000};
};

// The host of the models' download address, port 443, 5 s.
NetworkTarget model_repository_target();

// Time the TCP connection to the first resolved address took to open, or
// the error text ("the name could not be resolved: ...", "the name resolved
// to no address", "no route: ..."). Name resolution is not timed.
Result<std::chrono::nanoseconds> check_network(const NetworkTarget& target, core::Clock& clock);

// Always declines: nothing in this release uploads a meeting.
Result<UploadTiming> measure_upload();

// The finding of a check: online with the whole milliseconds (upload not
// measured) or offline with the error text.
NetworkFinding network_finding(const Result<std::chrono::nanoseconds>& check);

}  // namespace rara::probe::runner
