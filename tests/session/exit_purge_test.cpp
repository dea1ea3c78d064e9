// The program's exit and a purge on its way: an objection, a page reload's
// or a failed capture's discarding teardown, or a saved meeting's delete
// that has been admitted is let finish by the exit hold, also when the hold
// comes after the purge was admitted but before its job could start. One
// asked for after the hold has begun is refused and says so.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <vector>

#include "session/commands.hpp"
#include "session/harness.hpp"
#include "session/objection.hpp"
#include "session/orphans.hpp"
#include "session/stop.hpp"
#include "store/commands.hpp"
#include "support/eventually.hpp"
#include "support/slow_storage.hpp"

namespace rara::session::testing {
namespace {

using namespace std::chrono_literals;

// A store held for the exit is never destroyed: its lock stays taken.
void keep_for_good(std::shared_ptr<store::SharedStore> store) {
  static auto* kept = new std::vector<std::shared_ptr<store::SharedStore>>();
  kept->push_back(std::move(store));
}

bool a_purge_is_admitted(store::SharedStore& store) {
  return !store.wait_for_purges(std::chrono::steady_clock::now());
}

struct PurgeRoad {
  const char* name;
  // Run on a thread of their own; each ends with the meeting purged.
  std::function<void(Harness&, const std::string& id)> run;
  // Whether the meeting's session is still live when the road begins.
  bool live;
};

TEST(ExitDuringAPurge, TheHoldThatComesBeforeThePurgeJobStartsWaitsForIt) {
  const PurgeRoad roads[] = {
      {"objection",
       [](Harness& h, const std::string& id) {
         auto r = object_session(h.env(), id);
         ASSERT_TRUE(r) << r.error();
         EXPECT_EQ(r->transcript, PurgeVerdict::Destroyed);
       },
       true},
      {"page reload",
       [](Harness& h, const std::string&) { end_session_on_window_close(h.env(), false); }, true},
      {"capture failure",
       [](Harness& h, const std::string&) {
         ASSERT_TRUE(h.audio->raise_error("Fake Microphone", "device unplugged"));
         // The failed state follows the teardown, purge included.
         ASSERT_TRUE(h.events.wait_for(kSessionStateEvent, 2, 60s));
       },
       true},
      {"delete",
       [](Harness& h, const std::string& id) {
         auto r =
             store::commands::purge_meeting(store::StoreSlot{h.store}, Json{{"meetingId", id}});
         ASSERT_TRUE(r) << r.error();
       },
       false},
  };
  for (const PurgeRoad& road : roads) {
    SCOPED_TRACE(road.name);
    // Left behind, with its purge, when an exit took the store from under
    // the purge: that purge never ends.
    auto* h = new Harness;
    keep_for_good(h->store);
    const std::string id = h->start();
    if (!road.live) {
      ASSERT_TRUE(stop_session(h->env(), id));
    }

    // A store job ahead of the purge keeps its job from starting.
    std::optional<store::SharedStore::Guard> ahead(h->store->lock());
    auto* purging =
        new std::future<void>(std::async(std::launch::async, [h, &road, id] { road.run(*h, id); }));
    ASSERT_TRUE(rara::testing::eventually([&] { return a_purge_is_admitted(*h->store); }));

    // The exit comes now, with a bound far shorter than the job ahead.
    auto exit = std::async(std::launch::async, [h] { return h->store->hold_until_exit(1ms); });
    ASSERT_TRUE(rara::testing::eventually([&] { return !h->store->admit_purge().has_value(); }));
    // However long the job ahead takes, the exit does not end before the
    // purge it admitted, and it cannot take the store from under it.
    EXPECT_EQ(exit.wait_for(200ms), std::future_status::timeout);
    ahead.reset();
    exit.wait();
    EXPECT_FALSE(rara::testing::committed_meeting(h->dir / "transcripts.db", id).has_value());
    ASSERT_EQ(purging->wait_for(60s), std::future_status::ready) << "the purge never ended";
    purging->get();
    delete purging;
    delete h;
  }
}

// Too late for a purge: the objection leaves the session running and its
// stored copy as it was, the delete leaves the meeting, and each says why.
TEST(ExitDuringAPurge, AnObjectionOrADeleteAfterTheHoldBeganIsRefusedWithItsReason) {
  Harness h;
  keep_for_good(h.store);
  const std::string ended = h.start();
  ASSERT_TRUE(stop_session(h.env(), ended));
  const std::string live = h.start();
  ASSERT_TRUE(h.store->hold_until_exit(60s));

  auto objection = commands::object_session(h.env(), Json{{"sessionId", live}});
  ASSERT_FALSE(objection);
  EXPECT_EQ(objection.error(),
            "the program is ending \u2014 the objection came too late to be honored");
  auto deletion =
      store::commands::purge_meeting(store::StoreSlot{h.store}, Json{{"meetingId", ended}});
  ASSERT_FALSE(deletion);
  EXPECT_EQ(deletion.error(),
            "the program is ending \u2014 meeting `" + ended + "` was not deleted");

  {
    auto guard = h.slot.mutex.lock();
    ASSERT_NE(h.slot.active, nullptr);
    EXPECT_EQ(h.slot.active->session_id, live);
  }
  EXPECT_EQ(h.states(live), (std::vector<std::string>{"running"}));
  for (const std::string& id : {ended, live})
    EXPECT_TRUE(rara::testing::committed_meeting(h.dir / "transcripts.db", id).has_value()) << id;
}

}  // namespace
}  // namespace rara::session::testing
