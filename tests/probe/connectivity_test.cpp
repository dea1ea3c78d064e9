// The connectivity check against real sockets on the loopback interface.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "probe/connectivity.hpp"
#include "support/http_server.hpp"
#include "support/loopback_port.hpp"

namespace rara::probe::runner {
namespace {

TEST(Connectivity, AListeningHostIsOnlineAndHearsNothing) {
  testing::HttpServer server;
  const auto took = check_network({"127.0.0.1", server.port()}, core::system_clock());
  ASSERT_TRUE(took) << took.error();
  const NetworkFinding finding = network_finding(took);
  EXPECT_TRUE(std::holds_alternative<network::Online>(finding));
  EXPECT_FALSE(std::get<network::Online>(finding).upload);
  EXPECT_TRUE(server.requests().empty());
}

TEST(Connectivity, ARefusedConnectionIsOfflineWithNoRoute) {
  const auto took = check_network({"127.0.0.1", testing::closed_loopback_port()}, core::system_clock());
  ASSERT_FALSE(took);
  EXPECT_EQ(took.error(), "no route: Connection refused");
  EXPECT_EQ(network_finding(took), NetworkFinding(network::Offline{"no route: Connection refused"}));
}

TEST(Connectivity, AnUnknownNameCannotBeResolved) {
  // ".invalid" never resolves.
  const auto took = check_network({"no-such-host.invalid", 443}, core::system_clock());
  ASSERT_FALSE(took);
  EXPECT_EQ(took.error().rfind("the name could not be resolved: ", 0), 0u) << took.error();
}

TEST(Connectivity, FindingRoundsDownToWholeMilliseconds) {
  using namespace std::chrono_literals;
  EXPECT_EQ(network_finding(23700us), NetworkFinding(network::Online{23, std::nullopt}));
  EXPECT_FALSE(measure_upload());
}

TEST(Connectivity, TheTargetIsTheModelRepositorysHost) {
  const NetworkTarget target = model_repository_target();
  EXPECT_EQ(target.host, "huggingface.co");
  EXPECT_EQ(target.port, 443);
  EXPECT_EQ(target.timeout, std::chrono::seconds(5));
}

}  // namespace
}  // namespace rara::probe::runner
