/*
 * Tests whether a host can be reached by resolving its name and timing one TCP connection with a
 * deadline. check_network does the lookup and the timing, connect_with_timeout does the socket
 * work, and network_finding turns the result into an online or offline finding. Failures travel as
 * text, so the offline finding can show the cause.
 */
#include "probe/connectivity.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/format.hpp"
#include "models/settings.hpp"
#include "probe/quiet_wait.hpp"

namespace rara::probe::runner {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

// Closes the descriptor on each return path of the connection attempt. It must not be copied,
// because both copies would close the same descriptor.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

std::string system_error(int err) { return std::string(std::strerror(err)); }

// Connects with a deadline; empty on success, else the error text.
std::optional<std::string> connect_with_timeout(const addrinfo& addr,
                                                std::chrono::milliseconds timeout) {
  Socket sock{::socket(addr.ai_family, addr.ai_socktype | SOCK_CLOEXEC, addr.ai_protocol)};
  if (sock.fd < 0) return system_error(errno);
  const int flags = ::fcntl(sock.fd, F_GETFL);
  // In blocking mode connect could wait far longer than the deadline; non-blocking, it returns at
  // once and poll does the waiting.
  if (flags < 0 || ::fcntl(sock.fd, F_SETFL, flags | O_NONBLOCK) < 0) return system_error(errno);
  if (::connect(sock.fd, addr.ai_addr, addr.ai_addrlen) == 0) return std::nullopt;
  if (errno != EINPROGRESS) return system_error(errno);
  pollfd pfd{sock.fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return system_error(errno);
  if (ready == 0) return std::string("connection timed out");
  // A socket also becomes writable when the connection fails, so readiness alone proves nothing.
  // SO_ERROR holds the real outcome: zero when connected, otherwise an error number such as
  // ECONNREFUSED.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return system_error(errno);
  if (err != 0) return system_error(err);
  return std::nullopt;
}

}  // namespace

NetworkTarget model_repository_target() {
  NetworkTarget target;
  target.host = models::url_host(models::MODEL_BASE_URL).value_or("");
  return target;
}

Result<std::chrono::nanoseconds> check_network(const NetworkTarget& target, core::Clock& clock) {
  addrinfo hints{};
  // Allows IPv4 and IPv6 alike, so the resolver's ordering decides which family is tested.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  const int rc = ::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    // For EAI_SYSTEM the actual cause is in errno; the other codes have their own texts from
    // gai_strerror.
    const std::string why =
        rc == EAI_SYSTEM ? system_error(errno) : std::string(::gai_strerror(rc));
    return fail(rara::format("the name could not be resolved: {}", why));
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
  if (!found) return fail(std::string("the name resolved to no address"));
  // Only the first address counts; the others are never tried.
  const core::SteadyTime start = clock.monotonic();
  if (auto error = connect_with_timeout(*found, target.timeout))
    return fail(rara::format("no route: {}", *error));
  const auto took = clock.monotonic() - start;
  return took.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(took)
                          : std::chrono::nanoseconds(0);
}

Result<UploadTiming> measure_upload() {
  return fail(std::string(
      "upload speed is not measured: nothing in this release of the application uploads a meeting, "
      "so sending "
      "bytes anywhere only to time an upload would spend the user's connection for nothing"));
}

NetworkFinding network_finding(const Result<std::chrono::nanoseconds>& check) {
  if (!check) return network::Offline{check.error()};
  network::Online online{whole_ms(*check), std::nullopt};
  // Since measure_upload returns an error, the upload field stays empty, and that does not turn an
  // online finding into an offline one.
  if (auto upload = measure_upload()) online.upload = *upload;
  return online;
}

}  // namespace rara::probe::runner
