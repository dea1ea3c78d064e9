/*
 * Carries work from any thread to the one that built the object. post queues it under the mutex
 * and keeps at most one idle source pending, whose callback empties the queue. pump_until empties
 * the same queue while it waits, so that source may later find nothing to do.
 */
#include "platform/gtk/gtk_main_thread.hpp"

#include <glib.h>

#include <chrono>

namespace rara::platform::gtk {

GtkMainThread::GtkMainThread() : main_id_(std::this_thread::get_id()) {}

GtkMainThread::~GtkMainThread() {
  shut_down();
  std::lock_guard lock(mutex_);
  if (source_id_ != 0) g_source_remove(source_id_);
}

void GtkMainThread::post(Work work) {
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return;
    queue_.push_back(std::move(work));
    // One idle source at a time drains the whole queue, so work runs in the
    // order it was posted whatever thread posted it.
    if (source_id_ == 0) {
      source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkMainThread::dispatch, this, nullptr);
    }
  }
  cv_.notify_all();
}

int GtkMainThread::dispatch(void* self) {
  auto* main = static_cast<GtkMainThread*>(self);
  {
    std::lock_guard lock(main->mutex_);
    // Cleared before draining, so work posted from here on schedules a new source.
    main->source_id_ = 0;
  }
  main->run_pending();
  return G_SOURCE_REMOVE;
}

bool GtkMainThread::run_pending() {
  bool ran = false;
  for (;;) {
    Work work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked, because work may call post, which takes the mutex.
    work();
    ran = true;
  }
}

bool GtkMainThread::is_main_thread() const { return std::this_thread::get_id() == main_id_; }

void GtkMainThread::pump_until(const std::function<bool()>& done) {
  while (!done()) {
    if (run_pending()) continue;
    std::unique_lock lock(mutex_);
    // The 5 ms limit rechecks done even when nothing notifies cv_.
    cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty() || shut_down_; });
  }
}

void GtkMainThread::shut_down() {
  // Declared outside the lock, so dropped work is destroyed after the mutex is released.
  std::deque<Work> dropped;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
}

}  // namespace rara::platform::gtk
