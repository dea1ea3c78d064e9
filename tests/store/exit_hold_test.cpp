// The store held for the process's exit: a job under way (here a meeting
// written to slow storage) ends first, a job that outlasts the bound does
// not keep the program from ending, and no purge starts once it has begun.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "store/commands.hpp"
#include "store/shared_store.hpp"
#include "store/store_fixtures.hpp"
#include "support/slow_storage.hpp"

namespace rara::store::testing {
namespace {

using namespace std::chrono_literals;

// A store that is held for good is never destroyed.
std::shared_ptr<SharedStore> kept_store(const fs::path& file) {
  fs::create_directories(file.parent_path());
  auto opened = TranscriptStore::open_unencrypted(file);
  if (!opened) throw std::runtime_error(opened.error().display());
  static auto* kept = new std::vector<std::shared_ptr<SharedStore>>();
  kept->push_back(SharedStore::make(std::move(*opened)));
  return kept->back();
}

TEST(StoreExitHold, WaitsForTheJobUnderWayAndThenKeepsTheStore) {
  TempDir dir;
  rara::testing::SlowStorage slow;
  auto store = kept_store(dir.db());
  slow.set_write_delay(300ms);
  std::promise<void> locked;
  std::thread job([&] {
    auto guard = store->lock();
    locked.set_value();
    ASSERT_TRUE(guard->upsert_meeting(meeting("m1")));
  });
  locked.get_future().wait();
  EXPECT_TRUE(store->hold_until_exit(60s));
  // Read without the store's lock: the write had ended when the hold came.
  const auto committed = rara::testing::committed_meeting(dir.db(), "m1");
  EXPECT_TRUE(committed.has_value());
  job.join();
}

TEST(StoreExitHold, AJobThatOutlastsTheBoundIsNotWaitedForLonger) {
  TempDir dir;
  auto store = kept_store(dir.db());
  std::promise<void> locked;
  std::promise<void> finish;
  std::thread job([&] {
    auto guard = store->lock();
    locked.set_value();
    finish.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_FALSE(store->hold_until_exit(20ms));
  finish.set_value();
  job.join();
}

// Once the exit has begun no purge is taken on: a delete that comes that
// late says so and leaves the meeting as it was.
TEST(StoreExitHold, NoPurgeIsAdmittedOnceTheHoldHasBegun) {
  TempDir dir;
  auto store = kept_store(dir.db());
  ASSERT_TRUE(store->lock()->upsert_meeting(meeting("m1")));
  ASSERT_TRUE(store->admit_purge().has_value());
  EXPECT_TRUE(store->hold_until_exit(60s));
  EXPECT_FALSE(store->admit_purge().has_value());
  auto answer = commands::purge_stored_meeting(StoreSlot{store}, "m1");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the program is ending \u2014 meeting `m1` was not deleted");
  EXPECT_TRUE(rara::testing::committed_meeting(dir.db(), "m1").has_value());
}

}  // namespace
}  // namespace rara::store::testing
