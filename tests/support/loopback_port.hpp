#pragma once
// Loopback addresses for tests that need a peer which is not there.

#include <cstdint>

namespace rara::testing {

// A port on 127.0.0.1 that nobody listens on: bound, read back, released.
// A connection to it is refused at once.
std::uint16_t closed_loopback_port();

}  // namespace rara::testing
