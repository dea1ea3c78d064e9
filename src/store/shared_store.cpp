#include "store/shared_store.hpp"

#include <future>
#include <thread>

#include "core/thread_name.hpp"

namespace rara::store {

bool SharedStore::hold_until_exit(std::chrono::milliseconds bound) {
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
