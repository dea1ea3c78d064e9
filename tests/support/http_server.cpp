/*
 * Serves canned or computed replies over HTTP/1.1 on the loopback address, in plain text or TLS,
 * and can stall or cut a body at a chosen byte. One thread accepts connections and starts a worker
 * for each, which reads requests, looks up a route, logs the request and sends the reply until the
 * connection ends. The routes, log, counters, open sockets and flags are shared under mutex_, and
 * changed_ wakes those waiting on them. Shutting down relies on the order in the destructor.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <stdexcept>

#include "core/unicode.hpp"

namespace rara::testing {

namespace {

// Returns a view into the caller's text. The carriage return is stripped at the end because
// getline splits header lines at the newline alone.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string reason(unsigned status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Start (and optional end) of "bytes=N-" / "bytes=N-M".
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(
    std::string_view v) {
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  auto dash = v.find('-');
  // The suffix form "bytes=-500" has no start and counts as no range, so the client gets the full
  // body. So does a number too large for 64 bits.
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::uint64_t start = 0;
  auto first = v.substr(0, dash);
  if (std::from_chars(first.data(), first.data() + first.size(), start).ec != std::errc())
    return std::nullopt;
  auto rest = v.substr(dash + 1);
  if (rest.empty()) return std::make_pair(start, std::optional<std::uint64_t>{});
  std::uint64_t end = 0;
  if (std::from_chars(rest.data(), rest.data() + rest.size(), end).ec != std::errc())
    return std::nullopt;
  return std::make_pair(start, std::optional<std::uint64_t>{end});
}

}  // namespace

// One accepted connection, in plain text or under TLS.
struct Peer {
  // The descriptor belongs to HttpServer::serve, which closes it; a null ssl means plain text.
  int fd = -1;
  SSL* ssl = nullptr;

  // Bytes read, or 0 once the connection has ended or failed.
  std::size_t receive(char* into, std::size_t size) {
    if (ssl) {
      std::size_t read = 0;
      return SSL_read_ex(ssl, into, size, &read) == 1 ? read : 0;
    }
    for (;;) {
      ssize_t n = ::recv(fd, into, size, 0);
      // A signal that interrupts the call is not the end of the connection, so the read is tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }

  bool send_all(std::string_view data) {
    while (!data.empty()) {
      std::size_t sent = 0;
      if (ssl) {
        if (SSL_write_ex(ssl, data.data(), data.size(), &sent) != 1) return false;
      } else {
        // Without MSG_NOSIGNAL, a client that has hung up would end the process with SIGPIPE
        // instead of failing this call. The call may also take just part of the data, hence the
        // loop.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent = static_cast<std::size_t>(n);
      }
      data.remove_prefix(sent);
    }
    return true;
  }
};

// Gives the first match; a header sent twice shows up in header_count.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (unicode::equals_ignoring_ascii_case(k, name)) return v;
  return std::nullopt;
}

std::size_t LoggedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
    return unicode::equals_ignoring_ascii_case(h.first, name);
  }));
}

HttpReply HttpReply::with_body(std::string body, unsigned status) {
  HttpReply r;
  r.status = status;
  // Copies of the reply share this one immutable string, so answering many requests does not copy
  // a large body.
  r.body = std::make_shared<const std::string>(std::move(body));
  return r;
}

HttpServer::HttpServer(Transport transport) {
  // The identity must exist before the acceptor starts, since workers take their TLS context from
  // it.
  if (transport == Transport::Https) tls_ = std::make_unique<TlsIdentity>();
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("test http server: socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so servers running side by side do not collide;
  // getsockname then reads back the number.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("test http server: bind/listen failed");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket is listening. A client that connects before the thread runs
  // waits in the backlog.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Wakes everything that may block before joining it: shutting the sockets down ends reads and the
// accept call, and the notification ends holds. The acceptor is joined first, as after that no
// worker can be added.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  // The threads are moved out so that they are joined without the lock, which each worker needs
  // for its own cleanup.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  ::close(listen_fd_);
}

std::string HttpServer::base_url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string HttpServer::certificate_pem() const { return tls_ ? tls_->certificate_pem() : ""; }

void HttpServer::route(const std::string& path, HttpReply reply) {
  // A fixed reply becomes a handler that returns copies of it, so the lookup deals with a single
  // kind of route.
  route(path, Handler([reply = std::move(reply)](const LoggedRequest&) { return reply; }));
}

void HttpServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier route for the same path. A request already being answered keeps the
  // handler it copied.
  routes_[path] = std::move(handler);
}

void HttpServer::release() {
  {
    std::lock_guard lock(mutex_);
    // The flag stays set, so a hold reached after this passes straight through.
    released_ = true;
  }
  changed_.notify_all();
}

// True while at least one reply is stalled at its hold point, so call it before release(); false
// once the timeout has passed.
bool HttpServer::wait_until_held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ > 0; });
}

std::vector<LoggedRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t HttpServer::connections() const {
  std::lock_guard lock(mutex_);
  // Counts accepted sockets, including those whose TLS handshake then fails. Compared with the
  // number of requests, it shows whether a client reused its connections.
  return accepted_;
}

bool HttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

void HttpServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // shut down
    }
    // Checking the flag and registering the socket happen under one lock. Either the destructor
    // finds the socket in open_fds_ and shuts it down, or this thread sees stopping_ and closes
    // it.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++accepted_;
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  Peer peer{fd};
  if (tls_) {
    // OpenSSL writes without MSG_NOSIGNAL: a client that has gone would
    // raise SIGPIPE in this thread and end the whole test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    peer.ssl = SSL_new(tls_->server_context());
  }
  // A failed handshake skips the requests but still goes through the cleanup below.
  if (!tls_ || (peer.ssl && SSL_set_fd(peer.ssl, fd) == 1 && SSL_accept(peer.ssl) == 1))
    serve_requests(peer);
  if (peer.ssl) {
    // OpenSSL allows the closing message only after a completed handshake.
    if (SSL_is_init_finished(peer.ssl)) SSL_shutdown(peer.ssl);
    SSL_free(peer.ssl);
  }
  // Removed and closed under the same lock: otherwise the system could hand the number to a new
  // socket while the destructor still shuts it down as this one.
  std::lock_guard lock(mutex_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

void HttpServer::serve_requests(Peer& peer) {
  // Lives as long as the connection, because one read may bring the start of the next request
  // along with the current one.
  std::string buffer;
  char chunk[4096];
  for (;;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      std::size_t n = peer.receive(chunk, sizeof chunk);
      if (n == 0) return;
      buffer.append(chunk, n);
    }
    {
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      LoggedRequest request;
      std::istringstream lines(head);
      std::string line;
      std::getline(lines, line);
      std::istringstream first(line);
      first >> request.method >> request.target;
      while (std::getline(lines, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(std::string(trim(std::string_view(line).substr(0, colon))),
                                     std::string(trim(std::string_view(line).substr(colon + 1))));
      }
      // The handler runs before its request is logged, so it sees earlier requests in the log but
      // not this one. Logging comes before sending, so a client that has its answer will find its
      // request there.
      HttpReply reply = reply_for(request);
      {
        std::lock_guard lock(mutex_);
        log_.push_back(request);
      }
      changed_.notify_all();
      if (!send_reply(peer, request, reply)) return;
    }
  }
}

HttpReply HttpServer::reply_for(const LoggedRequest& request) {
  // Copied out so that it runs without the lock: it may call requests() or route() itself, and a
  // slow one does not stall other connections.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The query does not take part in the lookup: "/a?b=1" finds "/a". The logged target keeps it.
    auto path = request.target.substr(0, request.target.find('?'));
    auto it = routes_.find(path);
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) return HttpReply::with_body("not found", 404);
  return handler(request);
}

bool HttpServer::send_reply(Peer& peer, const LoggedRequest& request, const HttpReply& reply) {
  const std::string& full = *reply.body;
  unsigned status = reply.status;
  std::string_view body = full;
  std::optional<std::string> content_range = reply.content_range;

  auto range_header = request.header("Range");
  auto range = range_header ? parse_range(*range_header) : std::nullopt;
  // A route that does not honour ranges, or whose status is not 200, sends its body whole despite
  // the header.
  if (range && reply.honour_range && status == 200) {
    auto [start, last] = *range;
    // An empty body ends up here for any start, which also keeps size() - 1 below from wrapping.
    if (start >= full.size()) {
      status = 416;
      body = {};
      if (!content_range) content_range = "bytes */" + std::to_string(full.size());
    } else {
      // The end is inclusive and clamped to the body: for 1000 bytes, "bytes=900-2000" gives a
      // stop of 999 and 100 bytes.
      std::uint64_t stop = last ? std::min<std::uint64_t>(*last, full.size() - 1) : full.size() - 1;
      status = 206;
      body = std::string_view(full).substr(start, stop - start + 1);
      if (!content_range)
        content_range = "bytes " + std::to_string(start) + "-" + std::to_string(stop) + "/" +
                        std::to_string(full.size());
    }
  }

  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  if (reply.chunked)
    head += "Transfer-Encoding: chunked\r\n";
  else
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (content_range && (status == 206 || status == 416))
    head += "Content-Range: " + *content_range + "\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  head += "\r\n";
  if (!peer.send_all(head)) return false;
  // The head still states the length a GET would have; holds and drops are left out, as they
  // belong to the body.
  if (request.method == "HEAD") return true;
  return send_body(peer, body, reply);
}

// Offsets for holding and dropping count body bytes, without chunk framing. False tells
// serve_requests to end the connection.
bool HttpServer::send_body(Peer& peer, std::string_view body, const HttpReply& reply) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t sent = 0;
  std::size_t limit = reply.drop_after ? std::min(*reply.drop_after, body.size()) : body.size();
  bool held = false;
  while (sent < limit) {
    if (reply.hold_after && !held && sent >= *reply.hold_after) {
      held = true;
      hold();
    }
    std::size_t piece = std::min(kPiece, limit - sent);
    // Shortens the piece so that it ends exactly at the hold point. With a hold at 100000, the
    // pieces are 65536 and 34464 bytes, then the wait. No piece is empty, which matters because a
    // zero-sized chunk would end the body.
    if (reply.hold_after && !held && sent < *reply.hold_after)
      piece = std::min(piece, *reply.hold_after - sent);
    auto part = body.substr(sent, piece);
    if (reply.chunked) {
      std::ostringstream size;
      size << std::hex << part.size();
      if (!peer.send_all(size.str() + "\r\n") || !peer.send_all(part) || !peer.send_all("\r\n"))
        return false;
    } else if (!peer.send_all(part)) {
      return false;
    }
    sent += piece;
  }
  // A hold point at the very end of what is sent, or in an empty body, is not reached inside the
  // loop.
  if (reply.hold_after && !held && sent >= *reply.hold_after) hold();
  // The head promised the full length, or a final chunk, so the client can tell that the body was
  // cut.
  if (reply.drop_after && *reply.drop_after < body.size()) return false;  // close mid-body
  if (reply.chunked && !peer.send_all("0\r\n\r\n")) return false;
  return true;
}

void HttpServer::hold() {
  std::unique_lock lock(mutex_);
  // A counter, as several connections can be held at once. Waiting gives up the lock, so other
  // requests go on meanwhile.
  ++held_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return released_ || stopping_; });
  --held_;
}

}  // namespace rara::testing
