// The signals by which a desktop or a terminal ends a program, sent to this
// very process: each reaches the handler by its name on the main loop, and
// none ends the process.
#include "platform/gtk/quit_signals.hpp"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rara::platform::gtk {
namespace {

TEST(QuitSignals, EachArrivesByItsNameOnTheMainLoop) {
  std::vector<std::string> heard;
  catch_quit_signals([&](std::string_view name) { heard.emplace_back(name); });
  const std::vector<std::pair<int, std::string>> signals = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [number, name] : signals) {
    heard.clear();
    ASSERT_EQ(::kill(::getpid(), number), 0) << name;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heard.empty() && std::chrono::steady_clock::now() < limit) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::yield();
    }
    EXPECT_EQ(heard, std::vector<std::string>{name});
  }
  catch_quit_signals({});
}

}  // namespace
}  // namespace rara::platform::gtk
