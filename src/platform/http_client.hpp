#pragma once
// One HTTPS client over libcurl, shared by everything that talks to the
// network. Copies of a client share its connection cache, DNS cache and TLS
// sessions, so the model downloads reuse connections.
//
// Only https:// is spoken, for the first address and for every redirect: a
// redirect elsewhere (http://, file://, ftp://, ...) is not followed, so the
// request's headers never travel in clear and a download cannot be swapped
// on the way.
//
// Time-outs: a connect time-out and a low-speed abort (a transfer that moves
// fewer than `low_speed_limit_bytes` per second for `low_speed_window` is
// ended), so a stalled server cannot hold a caller for ever. There is no
// total time-out unless one is asked for: a 3 GB model download may take
// hours on a slow line and that is fine as long as bytes keep coming.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace rara::platform {

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer slower than this for the whole window is aborted; a limit of
  // 0 turns the abort off.
  std::uint32_t low_speed_limit_bytes = 1;
  std::chrono::seconds low_speed_window{60};
  // Whole-request limit (connection, request and response together); none
  // by default.
  std::optional<std::chrono::milliseconds> total_timeout;
  bool follow_redirects = true;
  long max_redirects = 10;
  // Empty: the client sends no User-Agent header of its own.
  std::string user_agent;

  // Tests only; the program never sets these. The first address may also be
  // plain http:// when its host is the loopback address (the tests' private
  // HTTP server); redirects stay HTTPS-only all the same.
  bool test_only_plain_http_to_loopback = false;
  // A certificate (PEM) trusted as an authority, replacing the system's
  // bundle (the tests' private HTTPS server); empty: the system's bundle.
  std::string test_only_trusted_certificate_pem;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string url;
  std::vector<HttpHeader> headers;
};

// Status line and headers of the final response (after redirects).
struct HttpResponseHead {
  unsigned status = 0;
  std::vector<HttpHeader> headers;

  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  // The declared body length; absent for a chunked or close-delimited body.
  std::optional<std::uint64_t> content_length() const;
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

enum class HttpErrorKind {
  Request,    // the request could not be sent or answered (URL, DNS, connect, TLS)
  Body,       // the connection failed while the body was arriving
  TimedOut,   // connect time-out, low-speed abort or total time-out
  Aborted,    // the caller's head or chunk handler asked to stop
  Cancelled,  // the stop token was triggered
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Request;
  std::string message;
};

// What a head handler wants done with the body.
enum class BodyDecision { Read, Stop };

struct HttpStreamHandler {
  // Called once with the final response's head, before any body byte.
  // Stop ends the transfer without reading the body; the call then succeeds.
  std::function<BodyDecision(const HttpResponseHead&)> on_head;
  // Called for each body chunk in order; false aborts the transfer with
  // HttpErrorKind::Aborted.
  std::function<bool(std::span<const std::byte>)> on_chunk;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&);
  HttpClient& operator=(const HttpClient&);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  const HttpClientOptions& options() const { return options_; }

  // Streaming GET: the head handler runs when the final response's headers
  // are in, then the chunk handler for each piece of the body. Succeeds with
  // the head once the body has ended (or the head handler said Stop).
  std::expected<HttpResponseHead, HttpError> get_streaming(const HttpRequest& request,
                                                           const HttpStreamHandler& handler,
                                                           std::stop_token stop = {}) const;

  // GET that keeps up to `max_body_bytes` of the body in memory (the rest is
  // read and dropped). Meant for small answers: check-ins, manifests.
  std::expected<HttpResponse, HttpError> get(const HttpRequest& request,
                                             std::size_t max_body_bytes = 1 << 20,
                                             std::stop_token stop = {}) const;

 private:
  struct Shared;
  HttpClientOptions options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace rara::platform
