#pragma once
// The shared handle of the one opened store: reference-counted
// (std::shared_ptr<SharedStore>) with one mutex around the store. Every
// store job holds the lock for all of its SQL, so no two jobs ever
// interleave their statements on the connection.

#include <memory>
#include <mutex>
#include <string>
#include <variant>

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

 private:
  std::mutex mutex_;
  TranscriptStore store_;
};

// The store slot of the application state: the opened store, or the
// display text of the error that opening it gave.
using StoreSlot = std::variant<std::shared_ptr<SharedStore>, std::string>;

}  // namespace rara::store
