/*
 * Fills buffers from getrandom, looping because one call may deliver fewer bytes than asked, and
 * draws 64-bit values through the same loop.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/format.hpp"

namespace rara::platform {

Result<Unit> fill_random(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // A signal interrupted the call before any byte arrived, so the same range is requested
      // again.
      if (errno == EINTR) continue;
      return fail(rara::format("the system random source failed: {}", std::strerror(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  return Unit{};
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  if (!fill_random(std::as_writable_bytes(std::span(&value, 1)))) std::abort();
  return value;
}

}  // namespace rara::platform
