// The shared HTTP client against the loopback server.
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "support/http_server.hpp"

namespace rara::platform {
namespace {

TEST(HttpClient, GetSendsHeadersAndReturnsStatusHeadersAndBody) {
  testing::HttpServer server;
  auto reply = testing::HttpReply::with_body("hello world", 201);
  reply.headers.push_back({"X-Answer", "42"});
  server.route("/a", reply);
  HttpClient client;
  auto got = client.get(
      {server.base_url() + "/a?q=1", {{"X-Zuna-Install-Id", "abc"}, {"Range", "bytes=0-"}}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->head.status, 201u);
  EXPECT_EQ(got->head.header("x-answer"), "42");
  EXPECT_EQ(got->head.content_length(), 11u);
  EXPECT_EQ(got->body, "hello world");
  auto req = server.requests().at(0);
  EXPECT_EQ(req.target, "/a?q=1");
  EXPECT_EQ(req.header("X-Zuna-Install-Id"), "abc");
  EXPECT_EQ(req.header_count("Range"), 1u);
  EXPECT_EQ(req.header_count("User-Agent"), 0u);  // none unless asked for
}

TEST(HttpClient, BodyLimitAndStopAtHead) {
  testing::HttpServer server;
  server.route("/big", testing::HttpReply::with_body(std::string(100'000, 'b')));
  HttpClient client;
  auto limited = client.get({server.base_url() + "/big", {}}, 10);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->body, std::string(10, 'b'));

  bool saw_chunk = false;
  HttpStreamHandler handler{[](const HttpResponseHead&) { return BodyDecision::Stop; },
                            [&](std::span<const std::byte>) { return saw_chunk = true; }};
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
  auto got = HttpClient().get({server.base_url() + "/c", {}}, 1 << 20);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->head.content_length(), std::nullopt);
  EXPECT_EQ(got->body.size(), 200'000u);
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalHead) {
  testing::HttpServer server;
  auto moved = testing::HttpReply::with_body("", 302);
  moved.headers.push_back({"Location", "/final"});
  server.route("/start", moved);
  server.route("/final", testing::HttpReply::with_body("there"));
  int heads = 0;
  std::string body;
  HttpStreamHandler handler{[&](const HttpResponseHead&) {
                              ++heads;
                              return BodyDecision::Read;
                            },
                            [&](std::span<const std::byte> c) {
                              body.append(reinterpret_cast<const char*>(c.data()), c.size());
                              return true;
                            }};
  auto head = HttpClient().get_streaming({server.base_url() + "/start", {}}, handler);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(body, "there");
}

TEST(HttpClient, FailuresCarryTheirKind) {
  testing::HttpServer server;
  auto dropped = testing::HttpReply::with_body(std::string(50'000, 'd'));
  dropped.drop_after = 1000;
  server.route("/drop", dropped);
  auto held = testing::HttpReply::with_body("slow");
  held.hold_after = 0;
  server.route("/hold", held);
  server.route("/ok", testing::HttpReply::with_body("fine"));

  HttpClient client;
  auto refused = client.get({"http://127.0.0.1:1/", {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Request);

  auto cut = client.get({server.base_url() + "/drop", {}});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, HttpErrorKind::Body);

  HttpClientOptions quick;
  quick.total_timeout = std::chrono::milliseconds(300);
  auto timed_out = HttpClient(quick).get({server.base_url() + "/hold", {}});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, HttpErrorKind::TimedOut);

  HttpStreamHandler refuse{{}, [](std::span<const std::byte>) { return false; }};
  auto aborted = client.get_streaming({server.base_url() + "/ok", {}}, refuse);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, HttpErrorKind::Aborted);

  std::stop_source stop;
  stop.request_stop();
  auto cancelled = client.get({server.base_url() + "/hold", {}}, 100, stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, HttpErrorKind::Cancelled);

  auto other_scheme = client.get({"file:///etc/hostname", {}});
  ASSERT_FALSE(other_scheme);

  for (HttpHeader bad :
       {HttpHeader{"X-A", "1\r\nX-B: 2"}, HttpHeader{"X-A: 1\r\nX-B", "2"}, HttpHeader{"", "v"}}) {
    auto refused_header = client.get({server.base_url() + "/ok", {bad}});
    ASSERT_FALSE(refused_header);
    EXPECT_EQ(refused_header.error().kind, HttpErrorKind::Request);
  }
  for (const auto& req : server.requests()) EXPECT_EQ(req.header_count("X-B"), 0u);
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
  std::vector<Case> cases(2);
  cases[0] = {"CURLOPT_MAXREDIRS", {}};
  cases[0].options.max_redirects = -2;
  cases[1] = {"CURLOPT_LOW_SPEED_TIME", {}};
  cases[1].options.low_speed_window = std::chrono::seconds(-1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    auto refused = HttpClient(c.options).get({server.base_url() + "/ok", {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Request);
    EXPECT_NE(refused.error().message.find(c.option), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find("the request was not made"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
  // The same client shape with sound values reaches the server.
  ASSERT_TRUE(HttpClient().get({server.base_url() + "/ok", {}}));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace rara::platform
