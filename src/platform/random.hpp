#pragma once
// The system's random source (getrandom), for identifiers and keys.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.hpp"

namespace rara::platform {

// Fills the buffer from the kernel's random source; the error names the
// failure (in practice it does not fail).
Result<Unit> fill_random(std::span<std::byte> out);
// A random 64-bit value; aborts the process if the kernel gives no
// randomness at all, since every caller needs unpredictable values.
std::uint64_t random_u64();

}  // namespace rara::platform
