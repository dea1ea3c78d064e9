#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/unicode.hpp"

namespace rara::platform {

namespace {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_followed_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An address as libcurl reads it, a missing scheme guessed as libcurl
// guesses it. A relative reference set after an address is resolved
// against it, as a redirect's Location is.
class ParsedUrl {
 public:
  ParsedUrl() = default;
  ~ParsedUrl() {
    if (url_) curl_url_cleanup(url_);
  }
  ParsedUrl(const ParsedUrl&) = delete;
  ParsedUrl& operator=(const ParsedUrl&) = delete;

  bool set(const char* url) {
    return url_ && curl_url_set(url_, CURLUPART_URL, url,
                                CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) == CURLUE_OK;
  }
  // Empty when the part is missing.
  std::string part(CURLUPart which) const {
    char* value = nullptr;
    if (!url_ || curl_url_get(url_, which, &value, 0) != CURLUE_OK) return {};
    std::string text(value);
    curl_free(value);
    return text;
  }

 private:
  CURLU* url_ = curl_url();
};

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

// Why the first address is not asked at all, or nothing when it may be. An
// address libcurl cannot read is left to libcurl, which reports it (and
// speaks no other protocol either).
std::optional<std::string> refusal_of_address(const std::string& url, bool plain_http_to_loopback) {
  ParsedUrl parsed;
  if (!parsed.set(url.c_str())) return std::nullopt;
  const std::string scheme = parsed.part(CURLUPART_SCHEME);
  if (scheme == "https") return std::nullopt;
  if (scheme == "http" && plain_http_to_loopback && is_loopback_host(parsed.part(CURLUPART_HOST)))
    return std::nullopt;
  return "`" + url + "` was not requested: the HTTP client speaks only HTTPS";
}

// The error of a redirect libcurl refused to follow, naming the scheme its
// Location led to (read against the address that answered with it).
std::string refused_redirect(CURL* handle, const std::string& location) {
  ParsedUrl parsed;
  char* answered = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &answered) == CURLE_OK && answered)
    parsed.set(answered);
  std::string scheme = parsed.set(location.c_str()) ? parsed.part(CURLUPART_SCHEME) : "";
  std::string target = scheme.empty() ? "another address" : "a " + scheme + ":// address";
  return "a redirect to " + target +
         " was not followed: the HTTP client speaks only HTTPS \u2014 nothing was requested "
         "there";
}

}  // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  for (const auto& h : headers)
    if (unicode::equals_ignoring_ascii_case(h.name, name)) return h.value;
  return std::nullopt;
}

std::optional<std::uint64_t> HttpResponseHead::content_length() const {
  if (auto te = header("Transfer-Encoding");
      te && !te->empty() && !unicode::equals_ignoring_ascii_case(*te, "identity"))
    return std::nullopt;
  auto cl = header("Content-Length");
  if (!cl) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), value);
  if (ec != std::errc() || end != cl->data() + cl->size() || cl->empty()) return std::nullopt;
  return value;
}

// The share handle behind every copy of one client: connection cache, DNS
// cache and TLS sessions, each under its own lock as libcurl requires.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Shared() {
    global_init_once();
    share = curl_share_init();
    if (!share) return;
    // Without its locks the share is not safe across threads, and without
    // its caches it is not what the client's copies promise: a share that
    // refuses any of these settings is not used at all.
    const bool ready =
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
    if (!ready) {
      curl_share_cleanup(share);
      share = nullptr;
    }
  }
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)
        ->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST]
        .unlock();
  }
};

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(const HttpClient&) = default;
HttpClient& HttpClient::operator=(const HttpClient&) = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

namespace {

// Every option set on a transfer carries a rule the request must keep:
// which protocols it may speak, where it may be redirected, how long it may
// take, where the answer goes. libcurl answers an option it does not know
// (an older release) or a value it refuses with an error and would go on
// without it, so the first refusal ends the request before it is made.
class EasyOptions {
 public:
  explicit EasyOptions(CURL* handle) : handle_(handle) {}

  template <typename Value>
  void set(CURLoption option, std::string_view name, Value value) {
    if (refusal_) return;
    if (CURLcode rc = curl_easy_setopt(handle_, option, value); rc != CURLE_OK)
      refusal_ = "the HTTP client could not set " + std::string(name) + " (" +
                 curl_easy_strerror(rc) + ") \u2014 the request was not made";
  }

  std::optional<std::string> refusal() const { return refusal_; }

 private:
  CURL* handle_;
  std::optional<std::string> refusal_;
};

// The option's own name goes into the error, so a refusal says what is missing.
#define ZUNA_CURL_SET(options, option, value) (options).set(option, #option, value)

// State of one transfer, reached from libcurl's callbacks.
struct Transfer {
  const HttpStreamHandler* handler = nullptr;
  std::stop_token stop;
  bool follow_redirects = true;

  HttpResponseHead pending;  // the head being read
  HttpResponseHead head;     // the final head, once delivered
  bool head_delivered = false;
  bool stopped_by_head = false;
  bool aborted_by_chunk = false;

  bool deliver_head() {
    head = pending;
    head_delivered = true;
    if (handler->on_head && handler->on_head(head) == BodyDecision::Stop) {
      stopped_by_head = true;
      return false;
    }
    return true;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      t->pending = {};
      auto space = line.find(' ');
      if (space != std::string_view::npos) {
        auto rest = line.substr(space + 1);
        unsigned status = 0;
        std::from_chars(rest.data(), rest.data() + rest.size(), status);
        t->pending.status = status;
      }
      return n;
    }
    if (trim_ows(line).empty()) {
      // End of one response head: skip interim answers and redirects that
      // libcurl is about to follow; hand over the final one.
      unsigned s = t->pending.status;
      if (t->head_delivered || s < 200) return n;
      if (t->follow_redirects && is_followed_redirect(s) && t->pending.header("Location")) return n;
      return t->deliver_head() ? n : 0;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->pending.headers.push_back({std::string(trim_ows(line.substr(0, colon))),
                                    std::string(trim_ows(line.substr(colon + 1)))});
    }
    return n;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (!t->head_delivered && !t->deliver_head()) return 0;
    if (t->handler->on_chunk && !t->handler->on_chunk(std::span<const std::byte>(
                                    reinterpret_cast<const std::byte*>(data), n))) {
      t->aborted_by_chunk = true;
      return 0;
    }
    return n;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->stop.stop_requested() ? 1 : 0;
  }
};

struct EasyHandle {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    if (headers) curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

std::expected<HttpResponseHead, HttpError> HttpClient::get_streaming(
    const HttpRequest& request, const HttpStreamHandler& handler, std::stop_token stop) const {
  EasyHandle easy;
  if (!easy.h || !shared_->share)
    return std::unexpected(
        HttpError{HttpErrorKind::Request, "the HTTP client could not be initialised"});
  Transfer t;
  t.handler = &handler;
  t.stop = stop;
  t.follow_redirects = options_.follow_redirects;
  char errbuf[CURL_ERROR_SIZE] = {0};

  if (auto refused = refusal_of_address(request.url, options_.test_only_plain_http_to_loopback))
    return std::unexpected(HttpError{HttpErrorKind::Request, std::move(*refused)});

  CURL* h = easy.h;
  EasyOptions options(h);
  ZUNA_CURL_SET(options, CURLOPT_URL, request.url.c_str());
  ZUNA_CURL_SET(options, CURLOPT_HTTPGET, 1L);
  ZUNA_CURL_SET(options, CURLOPT_SHARE, shared_->share);
  ZUNA_CURL_SET(options, CURLOPT_NOSIGNAL, 1L);
  ZUNA_CURL_SET(options, CURLOPT_ERRORBUFFER, errbuf);
  // Only HTTPS, also after a redirect: a redirect to http:// would send the
  // request's headers in clear and let a download be swapped on the way, and
  // one to file:// or ftp:// would reach what was never meant to be asked.
  ZUNA_CURL_SET(options, CURLOPT_PROTOCOLS_STR,
                options_.test_only_plain_http_to_loopback ? "http,https" : "https");
  ZUNA_CURL_SET(options, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_blob trusted{const_cast<char*>(options_.test_only_trusted_certificate_pem.data()),
                    options_.test_only_trusted_certificate_pem.size(), CURL_BLOB_COPY};
  if (trusted.len > 0) ZUNA_CURL_SET(options, CURLOPT_CAINFO_BLOB, &trusted);
  ZUNA_CURL_SET(options, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  ZUNA_CURL_SET(options, CURLOPT_MAXREDIRS, options_.max_redirects);
  ZUNA_CURL_SET(options, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  ZUNA_CURL_SET(options, CURLOPT_CONNECTTIMEOUT_MS,
                static_cast<long>(options_.connect_timeout.count()));
  if (options_.low_speed_limit_bytes > 0) {
    ZUNA_CURL_SET(options, CURLOPT_LOW_SPEED_LIMIT,
                  static_cast<long>(options_.low_speed_limit_bytes));
    ZUNA_CURL_SET(options, CURLOPT_LOW_SPEED_TIME,
                  static_cast<long>(options_.low_speed_window.count()));
  }
  if (options_.total_timeout)
    ZUNA_CURL_SET(options, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout->count()));
  if (!options_.user_agent.empty())
    ZUNA_CURL_SET(options, CURLOPT_USERAGENT, options_.user_agent.c_str());
  for (const auto& hdr : request.headers) {
    // A line break would smuggle extra headers (or a body) into the request.
    if (hdr.name.empty() || hdr.name.find_first_of(":\r\n") != std::string::npos ||
        hdr.value.find_first_of("\r\n") != std::string::npos)
      return std::unexpected(
          HttpError{HttpErrorKind::Request, "invalid header `" + hdr.name + "`"});
    std::string line = hdr.name + ": " + hdr.value;
    if (hdr.value.empty()) line = hdr.name + ";";  // libcurl's form for an empty value
    curl_slist* next = curl_slist_append(easy.headers, line.c_str());
    if (!next)
      return std::unexpected(HttpError{HttpErrorKind::Request, "out of memory building headers"});
    easy.headers = next;
  }
  if (easy.headers) ZUNA_CURL_SET(options, CURLOPT_HTTPHEADER, easy.headers);
  ZUNA_CURL_SET(options, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  ZUNA_CURL_SET(options, CURLOPT_HEADERDATA, &t);
  ZUNA_CURL_SET(options, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  ZUNA_CURL_SET(options, CURLOPT_WRITEDATA, &t);
  ZUNA_CURL_SET(options, CURLOPT_NOPROGRESS, 0L);
  ZUNA_CURL_SET(options, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  ZUNA_CURL_SET(options, CURLOPT_XFERINFODATA, &t);

  if (auto refused = options.refusal())
    return std::unexpected(HttpError{HttpErrorKind::Request, std::move(*refused)});

  CURLcode rc = curl_easy_perform(h);

  if (rc == CURLE_OK) {
    if (!t.head_delivered) {
      // A response without body whose head ended the transfer before our
      // header callback saw its final blank line (or an HTTP/0.9 answer).
      long code = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
      if (t.pending.status == 0) t.pending.status = static_cast<unsigned>(code);
      t.deliver_head();
    }
    return t.head;
  }
  if (t.stopped_by_head) return t.head;
  std::string message = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  HttpErrorKind kind = t.head_delivered ? HttpErrorKind::Body : HttpErrorKind::Request;
  if (t.aborted_by_chunk) {
    kind = HttpErrorKind::Aborted;
    message = "transfer aborted by the receiver";
  } else if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
    kind = HttpErrorKind::Cancelled;
    message = "transfer cancelled";
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    kind = HttpErrorKind::TimedOut;
  } else if (auto location = t.pending.header("Location");
             rc == CURLE_UNSUPPORTED_PROTOCOL && options_.follow_redirects &&
             is_followed_redirect(t.pending.status) && location) {
    message = refused_redirect(h, *location);
  }
  return std::unexpected(HttpError{kind, std::move(message)});
}

std::expected<HttpResponse, HttpError> HttpClient::get(const HttpRequest& request,
                                                       std::size_t max_body_bytes,
                                                       std::stop_token stop) const {
  HttpResponse response;
  HttpStreamHandler handler;
  handler.on_chunk = [&](std::span<const std::byte> chunk) {
    std::size_t room = max_body_bytes - std::min(max_body_bytes, response.body.size());
    std::size_t take = std::min(room, chunk.size());
    response.body.append(reinterpret_cast<const char*>(chunk.data()), take);
    return true;
  };
  auto head = get_streaming(request, handler, stop);
  if (!head) return std::unexpected(head.error());
  response.head = std::move(*head);
  return response;
}

}  // namespace rara::platform
