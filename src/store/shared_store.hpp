#pragma once
// The shared handle of the one opened store: reference-counted
// (std::shared_ptr<SharedStore>) with one mutex around the store. Every
// store job holds the lock for all of its SQL, so no two jobs ever
// interleave their statements on the connection.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/task_scope.hpp"
#include "store/transcript_store.hpp"

namespace rara::store {

class SharedStore {
 public:
  explicit SharedStore(TranscriptStore store) : store_(std::move(store)) {}
  static std::shared_ptr<SharedStore> make(TranscriptStore store) {
    return std::make_shared<SharedStore>(std::move(store));
  }

  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

  // Access to the store while the lock is held.
  class Guard {
   public:
    TranscriptStore* operator->() const { return store_; }
    TranscriptStore& operator*() const { return *store_; }

   private:
    friend class SharedStore;
    Guard(std::mutex& m, TranscriptStore& s) : lock_(m), store_(&s) {}
    std::unique_lock<std::mutex> lock_;
    TranscriptStore* store_;
  };

  // Blocks until the store is free. A job that failed while holding it
  // released it on the way out (RAII), so the store is always usable.
  Guard lock() { return Guard(mutex_, store_); }

  // A purge (an objection's, a discarding teardown's, a delete's) taken on
  // before the program began to end: from its admission until it has ended,
  // whatever ends the program waits for it, so the program never ends
  // between a promise to destroy a meeting and the destruction. Given back
  // when it goes.
  using PurgeAdmission = core::TaskScope::Lease;

  // Nothing once the exit hold has begun: a purge that comes that late is
  // refused rather than left waiting for a store that is never free again.
  std::optional<PurgeAdmission> admit_purge();

  // Waits for every admitted purge, giving up at the deadline; answers
  // whether none is left.
  bool wait_for_purges(std::chrono::steady_clock::time_point deadline) const;

  // For the last moments of the process only: admits no more purges, waits
  // for the admitted ones however long they take, then waits at most
  // `bound` for any other job that holds the store and keeps the store for
  // good, so that the exit that follows cuts no job and no job starts after
  // it. Answers whether the store was had in time; if not, it is kept from
  // whenever that job ends. The store must never be destroyed afterwards.
  bool hold_until_exit(std::chrono::milliseconds bound);

  // Marks a meeting as still written by its session, from before its first
  // write until the hold is released after its last one. A purge from
  // outside the session is refused meanwhile: the session's later writes
  // would bring the meeting back.
  class MeetingHold {
   public:
    MeetingHold(std::shared_ptr<SharedStore> store, std::string meeting_id)
        : store_(std::move(store)), meeting_id_(std::move(meeting_id)) {
      if (!store_) return;
      std::lock_guard lock(store_->held_mutex_);
      store_->held_.insert(meeting_id_);
    }
    ~MeetingHold() { release(); }
    // Lets purges in now; a later call, from any thread, does nothing.
    void release() {
      if (!store_) return;
      std::lock_guard lock(store_->held_mutex_);
      if (released_) return;
      released_ = true;
      store_->held_.erase(store_->held_.find(meeting_id_));
    }
    MeetingHold(const MeetingHold&) = delete;
    MeetingHold& operator=(const MeetingHold&) = delete;

   private:
    const std::shared_ptr<SharedStore> store_;
    const std::string meeting_id_;
    bool released_ = false;  // guarded by the store's held_mutex_
  };

  bool is_held(std::string_view meeting_id) const {
    std::lock_guard lock(held_mutex_);
    return held_.find(meeting_id) != held_.end();
  }

 private:
  std::mutex mutex_;
  TranscriptStore store_;
  // Admissions and the exit's closing of them are one step each under
  // their own lock, so no purge slips in after the exit stopped waiting.
  std::mutex admissions_mutex_;
  bool exiting_ = false;  // guarded by admissions_mutex_
  core::TaskScope purges_;
  // Its own lock: a hold may end on a thread that holds the store lock.
  mutable std::mutex held_mutex_;
  std::multiset<std::string, std::less<>> held_;
};

// The store slot of the application state: the opened store, or the
// display text of the error that opening it gave.
using StoreSlot = std::variant<std::shared_ptr<SharedStore>, std::string>;

}  // namespace rara::store
