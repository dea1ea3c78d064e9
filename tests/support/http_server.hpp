#pragma once
// A small threaded HTTP/1.1 server on 127.0.0.1 with a port chosen by the
// kernel, for tests that need a real peer: downloads, resumes, check-ins.
// Each path answers with an HttpReply (fixed, or computed per request);
// every request is logged with its headers. Connections are kept alive.
// It speaks plain HTTP, or HTTPS with a self-signed certificate made for it
// (tests/support/tls_identity.hpp).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/tls_identity.hpp"

namespace rara::testing {

struct Peer;

struct LoggedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct HttpReply {
  unsigned status = 200;
  // Shared so that a large body is kept once for many requests.
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  // A "Range: bytes=N-" (or N-M) on a 200 reply is answered with 206 and the
  // slice, or 416 when N lies at or past the end. False answers the whole
  // body with the reply's status.
  bool honour_range = true;
  // Replaces the Content-Range the server would compute for a 206 (a faulty
  // peer); on a reply whose status is 206 without a Range, it is sent as is.
  std::optional<std::string> content_range;
  // Chunked transfer coding: no Content-Length.
  bool chunked = false;
  // Close the connection once this many body bytes are out.
  std::optional<std::size_t> drop_after;
  // Stop after this many body bytes until release() is called.
  std::optional<std::size_t> hold_after;
  std::vector<std::pair<std::string, std::string>> headers;

  static HttpReply with_body(std::string body, unsigned status = 200);
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const LoggedRequest&)>;
  enum class Transport { Http, Https };

  explicit HttpServer(Transport transport = Transport::Http);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https://), no trailing slash.
  std::string base_url() const;
  // The certificate an HTTPS server presents, for the client to trust;
  // empty for plain HTTP.
  std::string certificate_pem() const;

  // Paths not routed answer 404.
  void route(const std::string& path, HttpReply reply);
  void route(const std::string& path, Handler handler);

  // Lets every held reply go on (also those held later).
  void release();
  // Waits until at least one reply is held at its hold point.
  bool wait_until_held(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  std::vector<LoggedRequest> requests() const;
  // Connections accepted so far, whether or not a request came on them.
  std::size_t connections() const;
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  void accept_loop();
  void serve(int fd);
  void serve_requests(Peer& peer);
  HttpReply reply_for(const LoggedRequest& request);
  // Sends the reply; false when the connection must be closed.
  bool send_reply(Peer& peer, const LoggedRequest& request, const HttpReply& reply);
  bool send_body(Peer& peer, std::string_view body, const HttpReply& reply);
  void hold();

  std::unique_ptr<TlsIdentity> tls_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool released_ = false;
  std::size_t held_ = 0;
  std::size_t accepted_ = 0;
  std::map<std::string, Handler> routes_;
  std::vector<LoggedRequest> log_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace rara::testing
