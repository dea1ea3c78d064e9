/*
 * Checks the queue that brings work from other threads onto one main thread. post() only queues a
 * callable, while invoke() also waits for its result. The work runs when the main thread serves
 * the queue through drain(), join_on() or run(), so a caller on another thread depends on one of
 * these being active.
 */
#include "core/main_thread.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/task.hpp"

namespace {

using namespace rara::core;

TEST(MainThread, PostedWorkRunsInOrderOnDrain) {
  QueueMainThread main;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) main.post([&order, i] { order.push_back(i); });
  // The inner post happens only while draining, so pending() sees 6 but drain() returns 7: it also
  // runs work that its own work adds.
  main.post([&] { main.post([&] { order.push_back(99); }); });
  EXPECT_EQ(main.pending(), 6u);
  EXPECT_EQ(main.drain(), 7u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
}

TEST(MainThread, InvokeOnTheMainThreadRunsInline) {
  QueueMainThread main;
  EXPECT_TRUE(main.is_main_thread());
  // Queueing here would hang, because the thread waiting for the result is the one that has to
  // drain the queue.
  EXPECT_EQ(main.invoke([] { return 7; }), 7);
  EXPECT_EQ(main.pending(), 0u);
}

TEST(MainThread, InvokeFromAnotherThreadWaitsForTheMainLoop) {
  QueueMainThread main;
  std::thread::id ran_on;
  auto caller = spawn("caller", [&] {
    return main.invoke([&] {
      ran_on = std::this_thread::get_id();
      return std::string("done");
    });
  });
  // A plain join() would deadlock: the caller waits for its invoke, which only this thread can
  // run.
  auto outcome = join_on(main, caller);
  EXPECT_EQ(outcome.value(), "done");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainThread, WaitOnTheMainThreadKeepsDrainingSoNothingDeadlocks) {
  // A teardown joined from the main thread that itself needs the main
  // thread twice (once waiting for the answer, once fire-and-forget).
  QueueMainThread main;
  int posted_ran = 0;
  auto teardown = spawn("teardown", [&] {
    int a = main.invoke([] { return 1; });
    main.post([&] { ++posted_ran; });
    int b = main.invoke([] { return 2; });
    return a + b;
  });
  EXPECT_EQ(join_on(main, teardown).value(), 3);
  main.drain();
  EXPECT_EQ(posted_ran, 1);
}

TEST(MainThread, InvokeCarriesExceptionsAndDroppedWork) {
  QueueMainThread main;
  std::promise<void> loop_ready;
  std::thread loop([&] {
    loop_ready.set_value();
    main.run();
  });
  loop_ready.get_future().wait();
  auto thrower = spawn(
      "thrower", [&] { return main.invoke([]() -> int { throw std::runtime_error("ui gone"); }); });
  // A plain join() is enough here because the loop thread serves the queue. The exception travels
  // from there through invoke() into the thrower's outcome.
  auto failed = thrower.join();
  ASSERT_TRUE(failed.is_failed());
  EXPECT_EQ(failed.message(), "ui gone");
  main.quit();
  loop.join();
  // After quit, work is dropped and an invoke learns it instead of hanging.
  auto late = spawn("late", [&] { return main.invoke([] { return 1; }); }).join();
  EXPECT_TRUE(late.is_failed());
}

TEST(MainThread, RunEndsOnStop) {
  QueueMainThread main;
  std::stop_source stop;
  std::thread loop([&] { main.run(stop.get_token()); });
  EXPECT_EQ(main.invoke([] { return 5; }), 5);
  // The stop alone must end run(), without quit(), or the join below would hang.
  stop.request_stop();
  loop.join();
}

}  // namespace
