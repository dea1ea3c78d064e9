// The connectivity check against real sockets on the loopback interface.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/clock.hpp"
#include "probe/connectivity.hpp"
#include "support/http_server.hpp"
#include "support/loopback_port.hpp"

namespace rara::probe::runner {
namespace {

// Points check_network at sockets on the loopback interface and checks what network_finding makes
// of its result: a success becomes Online with a round-trip time, an error becomes Offline with
// the same text. Each outcome gets its own peer: a server that accepts, a port with nothing
// listening, and a FullListener whose constructor fills the queue so that a later attempt hangs.
// The closing tests check the rounding of the time and the default target's values.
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
  const auto took =
      check_network({"127.0.0.1", testing::closed_loopback_port()}, core::system_clock());
  ASSERT_FALSE(took);
  // The part after the colon is the system's own wording for ECONNREFUSED, so this text depends on
  // the platform.
  EXPECT_EQ(took.error(), "no route: Connection refused");
  EXPECT_EQ(network_finding(took),
            NetworkFinding(network::Offline{"no route: Connection refused"}));
}

// A listener that never accepts: once its queue is full the kernel drops
// further connection attempts, which then hang like an unanswering host.
class FullListener {
 public:
  FullListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves the port at 0, which lets bind pick a free one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 0);
    // This must follow bind: it writes the chosen port into addr, which the connects below reuse.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Fill the queue until a connection attempt stays pending.
    for (int i = 0; i < 8; ++i) {
      // Non-blocking, so that connect returns at once with EINPROGRESS instead of hanging the
      // constructor. The descriptors stay open until the destructor, which keeps the pending
      // attempt alive during the test.
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      clients_.push_back(c);
      if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
          errno == EINPROGRESS) {
        // POLLOUT is reported once a connect has finished, so a result of 0 means 100 ms passed
        // without an answer.
        pollfd pfd{c, POLLOUT, 0};
        if (::poll(&pfd, 1, 100) == 0) {  // this one hangs: the queue is full
          full_ = true;
          break;
        }
      }
    }
  }
  ~FullListener() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  bool full() const { return full_; }

 private:
  // Stays false when none of the eight attempts was left pending; the timeout test then skips
  // itself.
  bool full_ = false;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> clients_;
};

TEST(Connectivity, AHostThatDoesNotAnswerTimesOut) {
  FullListener listener;
  if (!listener.full()) GTEST_SKIP() << "this kernel answered every queued connection";
  const auto took = check_network({"127.0.0.1", listener.port(), std::chrono::milliseconds(300)},
                                  core::system_clock());
  ASSERT_FALSE(took);
  EXPECT_EQ(took.error(), "no route: connection timed out");
}

TEST(Connectivity, ANameThatCannotBeResolvedIsOffline) {
  // An empty name fails inside the resolver, without asking any server.
  const auto took = check_network({"", 443}, core::system_clock());
  ASSERT_FALSE(took);
  // rfind with position 0 is a prefix test. The resolver's own wording follows the prefix and
  // varies, so the next check asks just that there is some.
  EXPECT_EQ(took.error().rfind("the name could not be resolved: ", 0), 0u) << took.error();
  EXPECT_GT(took.error().size(), std::string_view("the name could not be resolved: ").size());
}

TEST(Connectivity, FindingRoundsDownToWholeMilliseconds) {
  using namespace std::chrono_literals;
  // 23700 us is 23.7 ms, which must become 23 and not 24.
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
