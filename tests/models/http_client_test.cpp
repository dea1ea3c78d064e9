// The shared HTTP client against the loopback server.
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_server.hpp"
#include "temp_dir.hpp"

namespace rara::platform {
namespace {

// A client that may ask the plain-HTTP loopback server.
HttpClientOptions plain_http_to_loopback(HttpClientOptions options = {}) {
  // Only this flag is changed, so a caller may pass in options it has already filled, or add more
  // to the result, as the timeout case below does.
  options.test_only_plain_http_to_loopback = true;
  return options;
}

// A client as the program builds it, trusting the HTTPS loopback server.
HttpClientOptions trusting(const testing::HttpServer& https, HttpClientOptions options = {}) {
  options.test_only_trusted_certificate_pem = https.certificate_pem();
  return options;
}

// A file of this machine, as a file:// address.
std::string local_file_url(const models::test::TempDir& dir) {
  const auto file = dir.path() / "local.txt";
  // The stream is a temporary that is closed at the end of this statement, so the text is on disk
  // before the address is handed out.
  std::ofstream(file) << "a local file";
  return "file://" + file.string();
}

TEST(HttpClient, GetSendsHeadersAndReturnsStatusHeadersAndBody) {
  testing::HttpServer server;
  // 201 instead of the usual 200 shows that the status is taken from the reply and not assumed.
  auto reply = testing::HttpReply::with_body("hello world", 201);
  reply.headers.push_back({"X-Answer", "42"});
  server.route("/a", reply);
  HttpClient client(plain_http_to_loopback());
  auto got = client.get(
      {server.base_url() + "/a?q=1", {{"X-Zuna-Install-Id", "abc"}, {"Range", "bytes=0-"}}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->head.status, 201u);
  // The header went out as `X-Answer` and is asked for in lower case, so the lookup has to ignore
  // case.
  EXPECT_EQ(got->head.header("x-answer"), "42");
  EXPECT_EQ(got->head.content_length(), 11u);
  EXPECT_EQ(got->body, "hello world");
  // The route was registered as `/a`, yet the recorded target keeps `?q=1`: the query must reach
  // the server unchanged.
  auto req = server.requests().at(0);
  EXPECT_EQ(req.target, "/a?q=1");
  EXPECT_EQ(req.header("X-Zuna-Install-Id"), "abc");
  EXPECT_EQ(req.header_count("Range"), 1u);
  EXPECT_EQ(req.header_count("User-Agent"), 0u);  // none unless asked for
}

TEST(HttpClient, BodyLimitAndStopAtHead) {
  testing::HttpServer server;
  server.route("/big", testing::HttpReply::with_body(std::string(100'000, 'b')));
  HttpClient client(plain_http_to_loopback());
  // Reaching the limit is not an error: of 100,000 bytes the caller gets the first 10 and a
  // successful result.
  auto limited = client.get({server.base_url() + "/big", {}}, 10);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->body, std::string(10, 'b'));

  // The body callback sets this flag and returns true in one expression, so a chunk delivered in
  // spite of `Stop` would be recorded without ending the transfer as aborted.
  bool saw_chunk = false;
  HttpStreamHandler handler{[](const HttpResponseHead&) { return BodyDecision::Stop; },
                            [&](std::span<const std::byte>) { return saw_chunk = true; }};
  // `Stop` from the head callback counts as success. The caller gets the head with its status, and
  // the body callback must not run at all.
  auto head = client.get_streaming({server.base_url() + "/big", {}}, handler);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200u);
  EXPECT_FALSE(saw_chunk);
}

TEST(HttpClient, ChunkedBodyHasNoDeclaredLength) {
  testing::HttpServer server;
  auto reply = testing::HttpReply::with_body(std::string(200'000, 'c'));
  reply.chunked = true;
  server.route("/c", reply);
  // The limit of 1 << 20 is 1,048,576 bytes, well above the 200,000 sent, so the size check below
  // measures the whole body and not a cut one.
  auto got = HttpClient(plain_http_to_loopback()).get({server.base_url() + "/c", {}}, 1 << 20);
  ASSERT_TRUE(got);
  // A length that was not declared is `nullopt`, not 0, which keeps it apart from a body declared
  // empty.
  EXPECT_EQ(got->head.content_length(), std::nullopt);
  EXPECT_EQ(got->body.size(), 200'000u);
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalHead) {
  testing::HttpServer server(testing::HttpServer::Transport::Https);
  auto moved = testing::HttpReply::with_body("", 302);
  moved.headers.push_back({"Location", "/final"});
  server.route("/start", moved);
  server.route("/final", testing::HttpReply::with_body("there"));
  // Two heads come over the wire, the 302 and the 200, but the callback may see only the last one.
  // A caller that sets up its output there would otherwise start twice.
  int heads = 0;
  std::string body;
  HttpStreamHandler handler{[&](const HttpResponseHead&) {
                              ++heads;
                              return BodyDecision::Read;
                            },
                            [&](std::span<const std::byte> c) {
                              // A body can come in several chunks, so each one is appended to what
                              // is already there.
                              body.append(reinterpret_cast<const char*>(c.data()), c.size());
                              return true;
                            }};
  auto head =
      HttpClient(trusting(server)).get_streaming({server.base_url() + "/start", {}}, handler);
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(body, "there");
}

TEST(HttpClient, FailuresCarryTheirKind) {
  testing::HttpServer server;
  auto dropped = testing::HttpReply::with_body(std::string(50'000, 'd'));
  // The connection breaks after 1,000 of 50,000 bytes, when the head has already arrived. That is
  // why the kind below is `Body` and not `Request`.
  dropped.drop_after = 1000;
  server.route("/drop", dropped);
  auto held = testing::HttpReply::with_body("slow");
  held.hold_after = 0;
  server.route("/hold", held);
  server.route("/ok", testing::HttpReply::with_body("fine"));

  HttpClient client(plain_http_to_loopback());
  // Nothing is expected to listen on port 1, so the connection itself fails, before there is any
  // head.
  auto refused = client.get({"http://127.0.0.1:1/", {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Request);

  auto cut = client.get({server.base_url() + "/drop", {}});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, HttpErrorKind::Body);

  HttpClientOptions quick = plain_http_to_loopback();
  // The short limit is set on a separate client, so the other cases here keep the default and
  // cannot time out by accident.
  quick.total_timeout = std::chrono::milliseconds(300);
  auto timed_out = HttpClient(quick).get({server.base_url() + "/hold", {}});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, HttpErrorKind::TimedOut);

  // The head callback is left empty, which the client must accept and read on. The body callback
  // then returns false on the first chunk of "fine", and that alone makes the result `Aborted`.
  HttpStreamHandler refuse{{}, [](std::span<const std::byte>) { return false; }};
  auto aborted = client.get_streaming({server.base_url() + "/ok", {}}, refuse);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, HttpErrorKind::Aborted);

  std::stop_source stop;
  // The stop is requested before the call, so a token that is already stopped must be noticed too,
  // not just one that changes during the transfer.
  stop.request_stop();
  auto cancelled = client.get({server.base_url() + "/hold", {}}, 100, stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, HttpErrorKind::Cancelled);

  auto other_scheme = client.get({"file:///etc/hostname", {}});
  ASSERT_FALSE(other_scheme);

  // The first two headers carry a line break, one in the value and one in the name. Sent as they
  // are, each would end its own line and start a second header, `X-B: 2`. The third has no name.
  for (HttpHeader bad :
       {HttpHeader{"X-A", "1\r\nX-B: 2"}, HttpHeader{"X-A: 1\r\nX-B", "2"}, HttpHeader{"", "v"}}) {
    auto refused_header = client.get({server.base_url() + "/ok", {bad}});
    ASSERT_FALSE(refused_header);
    // The same address answers other requests, so the `Request` kind here comes from the header.
    EXPECT_EQ(refused_header.error().kind, HttpErrorKind::Request);
  }
  // The server's own record is checked as well: an error returned to the caller would not prove
  // that the extra header never went out.
  for (const auto& req : server.requests()) EXPECT_EQ(req.header_count("X-B"), 0u);
  // The timeout case needs its reply still held back, so the release comes after the last request.
  server.release();
}

// A setting libcurl refuses (here values it rejects; on an older libcurl, an
// option it does not know) ends the request before it is made: the client
// never runs without a rule it was meant to keep.
TEST(HttpClient, ARefusedSettingMakesNoRequest) {
  testing::HttpServer server;
  server.route("/ok", testing::HttpReply::with_body("fine"));
  struct Case {
    std::string_view option;
    HttpClientOptions options;
  };
  // Each case starts from options that permit the loopback address, so the one bad value is the
  // only reason left for a refusal.
  std::vector<Case> cases(2);
  cases[0] = {"CURLOPT_MAXREDIRS", plain_http_to_loopback()};
  // For libcurl -1 is a valid value that means no limit, so it takes -2 to be refused.
  cases[0].options.max_redirects = -2;
  cases[1] = {"CURLOPT_LOW_SPEED_TIME", plain_http_to_loopback()};
  cases[1].options.low_speed_window = std::chrono::seconds(-1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    auto refused = HttpClient(c.options).get({server.base_url() + "/ok", {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Request);
    // The `Request` kind also covers a failed connection. The option's name in the message shows
    // that this setting was the cause.
    EXPECT_NE(refused.error().message.find(c.option), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find("the request was not made"), std::string::npos);
  }
  // This has to be checked before the good request below, which then brings the count to exactly
  // 1.
  EXPECT_TRUE(server.requests().empty());
  // The same client shape with sound values reaches the server.
  ASSERT_TRUE(HttpClient(plain_http_to_loopback()).get({server.base_url() + "/ok", {}}));
  EXPECT_EQ(server.requests().size(), 1u);
}

// The program's client speaks only HTTPS: an address of any other scheme is
// refused before anything is asked, and the tests' option opens plain HTTP
// to the loopback address alone.
TEST(HttpClientHttpsOnly, AFirstAddressThatIsNotHttpsIsNeverAsked) {
  testing::HttpServer plain;
  plain.route("/ok", testing::HttpReply::with_body("plain"));
  testing::HttpServer https(testing::HttpServer::Transport::Https);
  https.route("/ok", testing::HttpReply::with_body("private"));
  models::test::TempDir dir;
  // The refused addresses use the port of a running server where they can, so a client that did
  // connect would be counted and not just fail.
  const std::string port = std::to_string(plain.port());

  struct Case {
    std::string url;
    bool plain_http_to_loopback;
  };
  // The third host lies in a range reserved for documentation, so no real machine is meant to
  // answer there. It shows that the option looks at the host and not just at the scheme.
  const std::vector<Case> cases{
      {plain.base_url() + "/ok", false},            // the program's client
      {"http://localhost:" + port + "/ok", false},  // the same by name
      {"http://192.0.2.1:" + port + "/ok", true},   // not the loopback address
      {"ftp://127.0.0.1:" + port + "/ok", true},    // the option is for http:// only
      {local_file_url(dir), true},                  // the option is for http:// only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HttpClientOptions options = trusting(https);
    // Set for each case: false gives the program's own client, true shows how little the tests'
    // option opens.
    options.test_only_plain_http_to_loopback = c.plain_http_to_loopback;
    auto refused = HttpClient(options).get({c.url, {{"X-Zuna-Install-Id", "abc"}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Request);
    // The whole text is compared, with the address quoted as it was given, so a connection error
    // of the same kind cannot pass for this refusal.
    EXPECT_EQ(refused.error().message,
              "`" + c.url + "` was not requested: the HTTP client speaks only HTTPS");
  }
  // Connections are counted instead of requests, so even one that was opened and sent nothing
  // would show. The file and foreign-host cases cannot show up here and rest on the message check.
  EXPECT_EQ(plain.connections(), 0u);

  // The same client asks an https:// address.
  auto answered = HttpClient(trusting(https)).get({https.base_url() + "/ok", {}});
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(answered->body, "private");
}

// A redirect is followed only to another https:// address, also when the
// tests' option let the first address be plain HTTP: a redirect to http://
// would carry the request's headers in clear, and one to file:// or ftp://
// would read what was never meant to be asked.
TEST(HttpClientHttpsOnly, ARedirectAwayFromHttpsIsNotFollowedAndTheTargetHearsNothing) {
  testing::HttpServer target;
  // This text would end up in `body` if a redirect were followed.
  target.route("/model.bin", testing::HttpReply::with_body("swapped"));
  models::test::TempDir dir;
  const std::string port = std::to_string(target.port());

  struct Target {
    std::string location;
    std::string scheme;
  };
  const std::vector<Target> targets{
      {target.base_url() + "/model.bin", "http"},
      {"HTTP://localhost:" + port + "/model.bin", "http"},
      {local_file_url(dir), "file"},
      {"ftp://127.0.0.1:" + port + "/model.bin", "ftp"},
  };
  testing::HttpServer https(testing::HttpServer::Transport::Https);
  testing::HttpServer plain;
  struct Origin {
    // A pointer, so that the routes and the request count belong to the one server declared above,
    // which outlives this list.
    testing::HttpServer* server;
    HttpClientOptions options;
  };
  const std::vector<Origin> origins{{&https, trusting(https)}, {&plain, plain_http_to_loopback()}};
  // Two origins times four targets make eight redirects, and each is asked by a fresh client.
  for (const Origin& origin : origins) {
    for (const Target& t : targets) {
      SCOPED_TRACE(origin.server->base_url() + " \u2192 " + t.location);
      auto moved = testing::HttpReply::with_body("", 302);
      moved.headers.push_back({"Location", t.location});
      // The same path is routed again for each target, so the loop relies on the newest reply
      // taking the place of the one before.
      origin.server->route("/model.bin", moved);
      std::string body;
      HttpStreamHandler handler{{}, [&](std::span<const std::byte> c) {
                                  body.append(reinterpret_cast<const char*>(c.data()), c.size());
                                  return true;
                                }};
      auto refused = HttpClient(origin.options)
                         .get_streaming({origin.server->base_url() + "/model.bin",
                                         {{"X-Zuna-Install-Id", "abc"}}},
                                        handler);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind, HttpErrorKind::Request);
      EXPECT_EQ(refused.error().message,
                "a redirect to a " + t.scheme +
                    ":// address was not followed: the HTTP client speaks only HTTPS \u2014 "
                    "nothing was requested there");
      EXPECT_EQ(body, "");
    }
    // One request for each target, four in all: the origin was asked, and the refused redirect led
    // to no second try.
    EXPECT_EQ(origin.server->requests().size(), targets.size());
  }
  EXPECT_EQ(target.connections(), 0u);
}

}  // namespace
}  // namespace rara::platform
