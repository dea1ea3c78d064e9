#include "store/shared_store.hpp"

#include <future>
#include <thread>

#include "core/log.hpp"
#include "core/thread_name.hpp"

namespace rara::store {

std::optional<SharedStore::PurgeAdmission> SharedStore::admit_purge() {
  std::lock_guard lock(admissions_mutex_);
  if (exiting_) return std::nullopt;
  return purges_.enter();
}

bool SharedStore::wait_for_purges(std::chrono::steady_clock::time_point deadline) const {
  return purges_.wait_until(deadline);
}

bool SharedStore::hold_until_exit(std::chrono::milliseconds bound) {
  {
    std::lock_guard lock(admissions_mutex_);
    exiting_ = true;
  }
  // A purge is the one job the exit never cuts: cut after its deletion it
  // leaves the text in the write-ahead log, cut before it the whole meeting
  // the user was promised would go. It is bounded by its own work (one
  // meeting's rows and a checkpoint of the log) and by whatever store job
  // is ahead of it, never by the page, the network or the sound server.
  if (!purges_.idle()) {
    log::info(kStoreLogTarget,
              "store: a purge is under way \u2014 the program ends once it has ended");
  }
  purges_.wait();
  auto had = std::make_shared<std::promise<void>>();
  std::future<void> taken = had->get_future();
  // The wait for the lock runs on a thread of its own so that it can be
  // given up; that thread keeps the lock until the process is gone.
  std::thread([this, had] {
    core::set_thread_name("store-exit-hold");
    mutex_.lock();
    had->set_value();
    std::promise<void> never;
    never.get_future().wait();
  }).detach();
  return taken.wait_for(bound) == std::future_status::ready;
}

}  // namespace rara::store
