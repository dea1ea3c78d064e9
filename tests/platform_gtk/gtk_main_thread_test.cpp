// The main thread over the GLib main loop (no display needed).
#include "platform/gtk/gtk_main_thread.hpp"

#include <glib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rara::platform::gtk {
namespace {

// Iterates the default main context until `done` (bounded, as a safety net).
bool iterate_until(const std::function<bool()>& done) {
  // A steady clock keeps the limit at 20 seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE makes the iteration return at once when nothing is ready, so the condition and the
    // deadline are both checked again.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
  return true;
}

TEST(GtkMainThread, WorkFromManyThreadsRunsOnTheLoopInPostingOrder) {
  GtkMainThread main;
  constexpr int kThreads = 4, kEach = 500;
  // One list per posting thread. They need no lock, because the posted closures are what fills
  // them and those run on the loop. Only the order within a thread is checked, not how the threads
  // interleave.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> ran{0};
  std::atomic<bool> off_main{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        main.post([&, t, i] {
          if (!main.is_main_thread()) off_main = true;
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  // Waits for all 4 * 500 = 2000 closures.
  ASSERT_TRUE(iterate_until([&] { return ran == kThreads * kEach; }));
  for (auto& th : threads) th.join();
  EXPECT_FALSE(off_main);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(GtkMainThread, InvokeFromAWorkerWaitsForTheLoopAndOnTheMainThreadRunsAtOnce) {
  GtkMainThread main;
  EXPECT_EQ(main.invoke([] { return 7; }), 7);  // main thread: at once, no loop needed
  std::atomic<bool> done{false};
  std::thread::id ran_on;
  int answer = 0;
  std::thread worker([&] {
    answer = main.invoke([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
    done = true;
  });
  // The loop has to turn before the join: the worker is blocked in invoke until its closure has
  // run here, so joining first would deadlock.
  ASSERT_TRUE(iterate_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(GtkMainThread, AWaitOnTheMainThreadDrainsPostedWorkButNoOtherLoopSources) {
  GtkMainThread main;
  bool foreign_ran = false;
  // An idle source on the default context runs in any ordinary iteration that finds nothing more
  // urgent, so it shows whether pump_until iterates that context.
  const guint foreign = g_idle_add(
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &foreign_ran);
  std::atomic<bool> posted_ran{false};
  std::thread worker([&] { main.post([&] { posted_ran = true; }); });
  main.pump_until([&] { return posted_ran.load(); });
  worker.join();
  EXPECT_TRUE(posted_ran);
  EXPECT_FALSE(foreign_ran);  // a waiting hook does not re-enter other handlers
  // The source has not run, so it is still attached and holds a pointer to a local variable; it
  // must go before that variable does.
  g_source_remove(foreign);
}

TEST(GtkMainThread, WorkPostedAfterShutDownIsDropped) {
  GtkMainThread main;
  main.shut_down();
  bool ran = false;
  main.post([&] { ran = true; });
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace rara::platform::gtk
