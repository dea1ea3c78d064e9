/*
 * Checks how work on another thread reports back. spawn() and Pool::submit() return a Task, and
 * join() turns what the body did into one outcome: finished with a value, failed with the
 * exception's text, or cancelled. Stopping is cooperative, so a body that takes the stop_token
 * ends at a wait or a check that looks at it. Latches fix the order between threads where a result
 * depends on it.
 */
#include "core/task.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <latch>
#include <stdexcept>

#include "core/pool.hpp"
#include "core/thread_name.hpp"

namespace {

using namespace rara::core;

// Asks the system for the calling thread's name, so it has to run inside the thread being tested.
// The buffer starts zeroed, so a failed call gives an empty string.
std::string current_thread_name() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

TEST(Task, FinishesWithItsValue) {
  auto task = spawn("adder", [] { return 40 + 2; });
  auto outcome = task.join();
  ASSERT_TRUE(outcome.is_finished());
  EXPECT_EQ(outcome.value(), 42);
  EXPECT_EQ(outcome.error_text(), "");
  // A body may take a stop_token or leave it out, and may return nothing.
  auto unit = spawn("void", [](std::stop_token) {}).join();
  EXPECT_TRUE(unit.is_finished());
}

TEST(Task, ExceptionsBecomeFailuresWithTheRuntimeText) {
  auto std_error = spawn("thrower", []() -> int { throw std::runtime_error("disk on fire"); });
  std::uint64_t id = std_error.id();
  auto outcome = std_error.join();
  ASSERT_TRUE(outcome.is_failed());
  EXPECT_EQ(outcome.message(), "disk on fire");
  EXPECT_EQ(outcome.error_text(),
            rara::format("task {} panicked with message \"disk on fire\"", id));
  auto result = std::move(outcome).into_result();
  ASSERT_FALSE(result);

  // The error text escapes quotes and line breaks, so the message cannot end its own quoting or
  // spill onto a second line.
  auto quoted = spawn("quoted", []() -> int { throw std::runtime_error("say \"hi\"\n"); }).join();
  EXPECT_EQ(quoted.error_text(),
            rara::format("task {} panicked with message \"say \\\"hi\\\"\\n\"", quoted.task_id()));

  // An int has no what(), so a fixed text stands in for the message.
  auto odd = spawn("odd", [] { throw 17; }).join();
  EXPECT_TRUE(odd.is_failed());
  EXPECT_EQ(odd.message(), "unknown panic");
}

TEST(Task, StopEndsAWaitingBodyAsCancelled) {
  std::latch started(1);
  auto task = spawn("sleeper", [&](std::stop_token stop) {
    started.count_down();
    // A stop ends the sleep early and the body goes on to return 1. The outcome is still
    // cancelled, because a value returned after a stop does not count.
    system_clock().sleep_for(std::chrono::hours(1), stop);
    return 1;
  });
  started.wait();
  AbortHandle abort = task.abort_handle();
  EXPECT_FALSE(abort.is_finished());
  abort.abort();
  auto outcome = task.join();
  EXPECT_TRUE(outcome.is_cancelled());
  EXPECT_EQ(outcome.error_text(), rara::format("task {} was cancelled", outcome.task_id()));
  // The abort handle keeps answering after the task has been joined.
  EXPECT_TRUE(abort.is_finished());
}

TEST(Task, ThrowIfStoppedCancels) {
  std::latch started(1);
  auto task = spawn("poller", [&](std::stop_token stop) {
    started.count_down();
    for (;;) {
      // The loop has no other exit. The exception thrown here must be taken as a cancellation, not
      // as a failure.
      throw_if_stopped(stop);
      std::this_thread::yield();
    }
  });
  started.wait();
  task.request_stop();
  EXPECT_TRUE(task.join().is_cancelled());
}

TEST(Task, JoinWithStopTokenGivesUpWithoutEndingTheTask) {
  std::latch release(1);
  auto task = spawn("held", [&] {
    release.wait();
    return 5;
  });
  std::stop_source waiter;
  waiter.request_stop();
  // The token belongs to the one who waits, not to the task. It is already stopped, so join()
  // gives up at once and leaves the handle usable for the later join.
  EXPECT_FALSE(task.join(waiter.get_token()).has_value());
  EXPECT_FALSE(task.is_finished());
  release.count_down();
  auto outcome = task.join(std::stop_token{});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->value(), 5);
}

TEST(Task, DroppedHandleLetsTheBodyRunToTheEnd) {
  std::atomic<bool> ran{false};
  std::latch done(1);
  {
    auto task = spawn("detached", [&] {
      ran = true;
      done.count_down();
    });
  }
  // The handle is gone and no longer ties the body to this scope, so this wait also keeps ran in
  // place until the body has written it.
  done.wait();
  EXPECT_TRUE(ran);
}

TEST(ThreadName, CutsToFifteenBytesOnACharacterBoundary) {
  struct Case {
    const char* name;
    const char* kernel_name;
  };
  const Case cases[] = {
      {"short", "short"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"rara-stt-worker-thread", "rara-stt-worker"},
      // Seven two-byte characters then one more: cut before the character
      // that would straddle byte 15.
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
       "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
  };
  for (const auto& c : cases) {
    // The name is read on the spawned thread itself, so this checks what the kernel stored, not
    // what was passed to spawn().
    auto seen = spawn(c.name, [] { return current_thread_name(); }).join();
    EXPECT_EQ(seen.value(), c.kernel_name) << c.name;
  }
}

TEST(Pool, GrowsSoJobsWaitingOnEachOtherNeverDeadlock) {
  // Every job waits until all have started: a pool with fewer threads than
  // jobs would hang here.
  constexpr int kJobs = 48;
  Pool pool("test-pool");
  std::latch all_started(kJobs);
  std::vector<Task<int>> tasks;
  for (int i = 0; i < kJobs; ++i) {
    // The index is captured by value because the loop changes it while jobs are already running.
    // Each task must return its own index, whatever order the jobs finish in.
    tasks.push_back(pool.submit([&, i] {
      all_started.arrive_and_wait();
      return i;
    }));
  }
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(tasks[static_cast<std::size_t>(i)].join().value(), i);
  EXPECT_GE(pool.threads(), 1u);
}

TEST(Pool, StopBeforeTheEndCancelsTheJob) {
  Pool pool("test-pool");
  std::latch gate(1);
  std::atomic<bool> reached_end{false};
  auto job = pool.submit([&] {
    gate.wait();
    reached_end = true;
    return 3;
  });
  // The gate is still closed, so the stop always comes before the body can return. The latch
  // ignores the stop, so a body that has started still runs on to return 3.
  job.request_stop();
  gate.count_down();
  auto outcome = job.join();
  // Whether the body had started or not, its result does not count.
  EXPECT_TRUE(outcome.is_cancelled());
}

TEST(Pool, FailuresStayInsideTheJob) {
  // An exception that escaped a worker thread would end the whole process, so the job has to catch
  // it and keep it in its outcome.
  auto failed = spawn_blocking([]() -> int { throw std::logic_error("bad state"); }).join();
  EXPECT_TRUE(failed.is_failed());
  EXPECT_EQ(failed.message(), "bad state");
  auto fine = command_pool().submit([](std::stop_token) { return std::string("ok"); }).join();
  EXPECT_EQ(fine.value(), "ok");
}

TEST(Pool, DestructorRunsQueuedJobs) {
  // Declared outside the pool's scope because queued jobs still write to it while the destructor
  // runs. A count of 20 shows that none was dropped.
  std::atomic<int> count{0};
  {
    Pool pool("test-pool", std::chrono::milliseconds(5));
    for (int i = 0; i < 20; ++i) pool.post([&] { ++count; });
  }
  EXPECT_EQ(count.load(), 20);
}

}  // namespace
