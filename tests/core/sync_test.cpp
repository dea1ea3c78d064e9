/*
 * Checks what threads share: FairMutex, which serves waiters in arrival order, FairLock, which
 * gives access to its value through a guard, and the channel, whose state follows the lifetime of
 * its two ends. The queueing tests hold the mutex on the test thread and use the queue length to
 * know when each waiter has arrived, so the order is fixed before the release. The channel's
 * deadline test moves a ManualClock, so its five seconds are not really waited for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/channel.hpp"
#include "core/fair_mutex.hpp"
#include "core/task.hpp"

namespace {

using namespace rara::core;
using namespace std::chrono_literals;

// Waits (really) until the mutex has n waiters queued.
void wait_for_waiters(const FairMutex& m, std::size_t n) {
  while (m.waiting() < n) std::this_thread::sleep_for(100us);
}

TEST(FairMutex, ServesWaitersInArrivalOrder) {
  constexpr int kWaiters = 12;
  FairMutex mutex;
  auto held = mutex.lock();
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      auto g = mutex.lock();
      // Guards the vector independently, so it stays intact even if the mutex under test let two
      // threads in at once.
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
    // Starts the next thread only after this one has queued. Otherwise the threads could reach
    // lock() in any order and the expected 0 to 11 would not follow.
    wait_for_waiters(mutex, static_cast<std::size_t>(i + 1));
  }
  // A newcomer cannot jump the queue.
  EXPECT_FALSE(mutex.try_lock().has_value());
  held.unlock();
  for (auto& t : threads) t.join();
  std::vector<int> expected;
  for (int i = 0; i < kWaiters; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(FairMutex, StoppedWaiterLeavesTheQueue) {
  FairMutex mutex;
  auto held = mutex.lock();
  std::stop_source stop;
  // The outer optional tells whether the thread stored an answer, the inner one whether lock()
  // returned a guard or gave up on the stop.
  std::optional<std::optional<FairMutex::Guard>> stopped_result;
  std::thread stopped([&] { stopped_result.emplace(mutex.lock(stop.get_token())); });
  wait_for_waiters(mutex, 1);
  std::atomic<bool> second_got_it{false};
  std::thread second([&] {
    auto g = mutex.lock();
    second_got_it = true;
  });
  // The second thread queues behind the one about to be stopped, which shows that removing the
  // head of the queue keeps those behind it.
  wait_for_waiters(mutex, 2);
  stop.request_stop();
  stopped.join();
  ASSERT_TRUE(stopped_result.has_value());
  EXPECT_FALSE(stopped_result->has_value());
  EXPECT_EQ(mutex.waiting(), 1u);
  held.unlock();
  second.join();
  EXPECT_TRUE(second_got_it);
}

TEST(FairMutex, GuardReleasesOnEveryPath) {
  FairMutex mutex;
  try {
    auto g = mutex.lock();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  // The guard that try_lock() returns is a temporary, so a successful check gives the lock back at
  // the end of the statement.
  EXPECT_TRUE(mutex.try_lock().has_value());
  // A task that fails while holding the lock releases it too.
  auto t = spawn("holder", [&]() -> int {
    auto g = mutex.lock();
    throw std::runtime_error("failed while holding");
  });
  EXPECT_TRUE(t.join().is_failed());
  EXPECT_TRUE(mutex.try_lock().has_value());
  auto moved = mutex.lock();
  FairMutex::Guard other = std::move(moved);
  // Ownership moved along with the guard, so the old one no longer owns the lock and only the new
  // one can release it.
  EXPECT_FALSE(moved.owns_lock());
  EXPECT_FALSE(mutex.try_lock().has_value());
  other.unlock();
  // A second unlock() does nothing, because the guard already gave up the lock.
  other.unlock();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(FairLock, GuardsTheValue) {
  FairLock<std::optional<std::string>> slot;
  {
    auto g = slot.lock();
    EXPECT_FALSE(g->has_value());
    *g = "session";
  }
  auto again = slot.try_lock();
  ASSERT_TRUE(again.has_value());
  // The first star opens the optional from try_lock(), the second reaches through the guard to the
  // value.
  EXPECT_EQ(**again, std::optional<std::string>("session"));
  EXPECT_FALSE(slot.try_lock().has_value());
}

TEST(Channel, DeliversInOrderAndClosesWhenTheLastSenderIsGone) {
  auto [tx, rx] = channel<std::unique_ptr<int>>();
  {
    // A copy counts as a sender of its own. When it ends with this scope, tx still keeps the
    // channel open.
    Sender<std::unique_ptr<int>> tx2 = tx;
    EXPECT_TRUE(tx.send(std::make_unique<int>(1)));
    EXPECT_TRUE(tx2.send(std::make_unique<int>(2)));
  }
  EXPECT_TRUE(tx.send(std::make_unique<int>(3)));
  EXPECT_FALSE(rx.senders_gone());
  tx.reset();
  EXPECT_TRUE(rx.senders_gone());
  // What was sent is still delivered, then the channel reports Closed.
  for (int expected = 1; expected <= 3; ++expected) {
    auto v = rx.recv();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(**v, expected);
  }
  // With no sender left nothing more can arrive, so recv() returns empty instead of waiting.
  EXPECT_FALSE(rx.recv().has_value());
  EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));

  auto [tx2, rx2] = channel<int>();
  EXPECT_TRUE(tx2.send(1));
  rx2.close();
  EXPECT_FALSE(tx2.send(2));
  // close() refuses new values but keeps those already queued. The next read reports Empty rather
  // than Closed because tx2 still exists.
  EXPECT_EQ(*rx2.try_recv(), 1);
  EXPECT_EQ(rx2.try_recv().error(), RecvError::Empty);
}

TEST(Channel, ReceiveWakesForValuesFromOtherThreads) {
  auto [tx, rx] = channel<int>();
  // The only sender moves into the thread and is destroyed with it, which is what ends the receive
  // loop below. A sender left in this scope would keep recv() waiting.
  std::thread producer([tx = std::move(tx)] {
    for (int i = 0; i < 1000; ++i) tx.send(i);
  });
  int expected = 0;
  while (auto v = rx.recv()) EXPECT_EQ(*v, expected++);
  producer.join();
  EXPECT_EQ(expected, 1000);
}

TEST(Channel, DeadlineAndStopEndTheWait) {
  ManualClock clock;
  auto [tx, rx] = channel<int>();
  std::optional<rara::Result<int, RecvError>> result;
  std::thread waiter([&] { result = rx.recv_for(5s, {}, clock); });
  // The receiver must be waiting before the clock moves, or its five seconds would be counted from
  // a later time and the steps of 4s and 1s would not reach the deadline.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(4s);
  // Not due yet: the receiver is still waiting on the clock.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(clock.waiters(), 1u);
  clock.advance(1s);
  waiter.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->error(), RecvError::Timeout);

  std::stop_source stop;
  std::thread stopped([&] { result = rx.recv_until(SteadyTime::max(), stop.get_token()); });
  std::this_thread::sleep_for(1ms);
  stop.request_stop();
  stopped.join();
  EXPECT_EQ(result->error(), RecvError::Stopped);

  tx.send(9);
  // A wait of zero still takes a value that is already queued. The same call on the empty channel
  // times out at once.
  EXPECT_EQ(*rx.recv_for(0s, {}, clock), 9);
  EXPECT_EQ(rx.recv_for(0s, {}, clock).error(), RecvError::Timeout);
}

}  // namespace
