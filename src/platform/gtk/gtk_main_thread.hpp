#pragma once
// The main thread over the GTK main loop: posted work runs in order from one
// idle source of the default main context. A wait on the main thread drains
// only this queue, so a hook that waits never re-enters other GTK handlers.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/main_thread.hpp"

namespace rara::platform::gtk {

class GtkMainThread final : public core::MainThread {
 public:
  // The constructing thread is the main thread (the one that runs the loop).
  GtkMainThread();
  ~GtkMainThread() override;

  void post(Work work) override;
  bool is_main_thread() const override;
  void pump_until(const std::function<bool()>& done) override;

  // Drops work posted from now on (the loop has ended).
  void shut_down();

 private:
  static int dispatch(void* self);
  // Runs queued work until the queue is empty; answers whether any ran.
  bool run_pending();

  const std::thread::id main_id_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Work> queue_;
  unsigned source_id_ = 0;
  bool shut_down_ = false;
};

}  // namespace rara::platform::gtk
