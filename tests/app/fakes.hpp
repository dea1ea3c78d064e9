/*
 * In-memory doubles that record what the application asks of them and fail on demand through
 * public flags or callbacks. Work posted to FakeHost's main thread waits in a queue until a test,
 * or run, drains it. FakeHost's records, RecordingResponder and FakeSessions may be reached from
 * task threads, so a mutex guards what they record and their readers return copies. FakeTray has
 * no lock and belongs on one thread. Set flags and callbacks before starting the work that reads
 * them, since no lock covers them.
 */
#pragma once
// Stand-ins for the desktop shell, the tray and the meeting session, so the
// application shell runs headless in tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/session_control.hpp"
#include "app/tray_backend.hpp"
#include "app/webview_host.hpp"
#include "core/json.hpp"
#include "core/main_thread.hpp"
#include "support/background_process.hpp"

namespace rara::app::testing {

struct SentEvent {
  std::string name;
  Json payload;
};

class FakeHost : public WebViewHost {
 public:
  core::QueueMainThread main;  // the constructing (test) thread is the main thread
  std::set<std::string> windows{"main"};
  // Kept apart from windows, so a test can have a window that is gone but can still be created
  // from its configuration.
  std::set<std::string> window_configs{"main"};
  bool fail_emit = false;
  bool fail_create_window = false;

  core::MainThread& main_thread() override { return main; }

  Result<Unit> emit_to_pages(std::string_view event, const Json& payload) override {
    // A refused event is not recorded, so events() holds just those that were delivered.
    if (fail_emit) return fail("web view gone");
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    return ok();
  }

  std::vector<SentEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Filters the copy that events() returns and takes no lock itself; holding mutex_ across that
  // call would deadlock.
  std::vector<SentEvent> events_named(std::string_view name) const {
    std::vector<SentEvent> out;
    for (auto& e : events()) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }

  bool has_window(std::string_view label) override { return windows.contains(std::string(label)); }
  Result<Unit> show_window(std::string_view label) override { return record("show", label); }
  Result<Unit> unminimize_window(std::string_view label) override {
    return record("unminimize", label);
  }
  Result<Unit> focus_window(std::string_view label) override { return record("focus", label); }
  Result<Unit> destroy_window(std::string_view label) override {
    // Raises no window event: a test that wants the Destroyed notification sends it itself.
    // Destroying an absent window still succeeds and is recorded.
    windows.erase(std::string(label));
    return record("destroy", label);
  }
  bool has_window_config(std::string_view label) override {
    return window_configs.contains(std::string(label));
  }
  Result<Unit> create_window_from_config(std::string_view label) override {
    // A failed creation leaves no window and no entry in window_calls().
    if (fail_create_window) return fail("no display");
    windows.insert(std::string(label));
    return record("create", label);
  }

  // The empty label leaves a trailing space in the record, so tests compare with "quit ".
  void quit() override {
    windows.clear();
    (void)record("quit", "");
  }

  // What happens while the loop runs (nothing: it ends at once), with the
  // loop's own thread.
  std::function<void(const ShellHooks&)> while_running;

  // Like the real host: setup first; a setup error is fatal.
  int run(ShellHooks hooks) override {
    // Setup runs before the hooks are stored; when it fails, hooks() stays empty and while_running
    // is not called.
    if (auto r = hooks.setup(); !r) {
      std::cerr << "setup failed: " << r.error() << '\n';
      return 101;
    }
    // Stored in the host so that tests can still dispatch through hooks() after run has returned.
    hooks_ = std::move(hooks);
    if (while_running) while_running(hooks_);
    // Runs what setup or while_running left queued, which would otherwise be lost when the loop
    // ends.
    main.drain();
    return 0;
  }

  std::vector<std::string> window_calls() const {
    std::lock_guard lock(mutex_);
    return window_calls_;
  }
  const ShellHooks& hooks() const { return hooks_; }

 private:
  Result<Unit> record(std::string_view what, std::string_view label) {
    std::lock_guard lock(mutex_);
    window_calls_.push_back(std::string(what) + " " + std::string(label));
    return ok();
  }

  // Guards events_ and window_calls_; mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<SentEvent> events_;
  std::vector<std::string> window_calls_;
  ShellHooks hooks_;
};

// Each setter notes its call before looking at its failure flag, so a refused update shows in
// calls while the stored value keeps its last accepted state. Creation is not listed in calls.
class FakeTray : public TrayBackend {
 public:
  bool fail_create = false;
  bool fail_icon = false;
  bool fail_tooltip = false;
  bool fail_menu = false;
  // Set to false to make a created tray look gone; exists() then answers no for its id too.
  bool present = true;

  // Stays empty until create succeeds, so a failed creation also makes exists() answer no.
  std::optional<std::string> created_id;
  std::optional<tray::IconImage> icon;
  std::string tooltip;
  std::optional<tray::TrayMenu> menu;
  MenuHandler handler;
  // "icon", "tooltip", "menu" in the order applied.
  std::vector<std::string> calls;

  Result<Unit> create(std::string_view id, const tray::IconImage& i, std::string_view t,
                      const tray::TrayMenu& m, MenuHandler on_menu) override {
    if (fail_create) return fail("no status notifier host");
    created_id = std::string(id);
    icon = i;
    tooltip = std::string(t);
    menu = m;
    // Kept so that a test can choose a menu item by calling it.
    handler = std::move(on_menu);
    return ok();
  }
  bool exists(std::string_view id) override { return present && created_id && *created_id == id; }
  Result<Unit> set_icon(std::string_view, const tray::IconImage& i) override {
    calls.push_back("icon");
    if (fail_icon) return fail("icon refused");
    icon = i;
    return ok();
  }
  Result<Unit> set_tooltip(std::string_view, std::string_view t) override {
    calls.push_back("tooltip");
    if (fail_tooltip) return fail("tooltip refused");
    tooltip = std::string(t);
    return ok();
  }
  Result<Unit> set_menu(std::string_view, const tray::TrayMenu& m) override {
    calls.push_back("menu");
    if (fail_menu) return fail("menu refused");
    menu = m;
    return ok();
  }
};

// Records the one answer of a command request.
class RecordingResponder : public Responder {
 public:
  void resolve(Json value) override { set(true, std::move(value)); }
  void reject(Json value) override { set(false, std::move(value)); }

  // Waits for the first answer (safety timeout only).
  bool wait() {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so an answer given before wait() returns at once.
    // False means that none came within 30 seconds.
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return answers_ > 0; });
  }
  int answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  // Also false before any answer, so check answers() or wait() first to tell a rejection from
  // silence.
  bool resolved() const {
    std::lock_guard lock(mutex_);
    return resolved_;
  }
  Json value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  void set(bool resolved, Json value) {
    std::lock_guard lock(mutex_);
    // The first answer is kept and later ones are just counted: resolve(1) followed by reject(2)
    // leaves answers() at 2, resolved() true and value() at 1.
    if (answers_++ == 0) {
      resolved_ = resolved;
      value_ = std::move(value);
    }
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int answers_ = 0;
  bool resolved_ = false;
  Json value_;
};

// The meeting session as the shell reaches it.
class FakeSessions : public SessionControl {
 public:
  // Runs on the caller's thread and may block, which is how a test plays a teardown that is stuck.
  std::function<void(bool)> on_end;
  // Replaces the default outcome, in which the objection succeeds as "destroyed".
  std::function<Result<ObjectionOutcome>(const std::string&)> on_object;
  // A stop under way: answers whether it ended by the deadline.
  std::function<bool(std::chrono::steady_clock::time_point)> on_wait_for_stops;

  // Recorded after on_end has run, so a test that saw the record never
  // races the rest of the call.
  void end_session_on_window_close(bool window_closed) override {
    // Called without the lock, so ends() and calls() stay readable while the callback blocks.
    if (on_end) on_end(window_closed);
    std::lock_guard lock(mutex_);
    ends_.push_back(window_closed);
    calls_.push_back(window_closed ? "end, window closed" : "end, page loaded");
    cv_.notify_all();
  }
  bool wait_for_stops(std::chrono::steady_clock::time_point deadline) override {
    {
      // Recorded before the wait starts, unlike an end, and the lock is dropped first because the
      // callback may sleep until the deadline.
      std::lock_guard lock(mutex_);
      calls_.push_back("wait for stops");
    }
    // Without a callback no stop is pending, so the wait succeeds at once.
    return on_wait_for_stops ? on_wait_for_stops(deadline) : true;
  }
  Result<ObjectionOutcome> object_session(const std::string& session_id) override {
    {
      std::lock_guard lock(mutex_);
      // Recorded before on_object runs, so seeing the id here does not mean that the call has
      // finished.
      objected_.push_back(session_id);
    }
    cv_.notify_all();
    if (on_object) return on_object(session_id);
    return ObjectionOutcome{"destroyed", "Destroyed", std::nullopt};
  }

  std::vector<bool> ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  // Ends and waits for stops, in the order they were asked for.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> objected() const {
    std::lock_guard lock(mutex_);
    return objected_;
  }
  // Counts ends since construction, not since this call: after one end, waiting for the next takes
  // n = 2.
  bool wait_for_ends(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return ends_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<bool> ends_;
  std::vector<std::string> calls_;
  std::vector<std::string> objected_;
};

// A temporary folder removed at the end of the test.
using rara::testing::TempDir;

// No environment variables at all.
inline const char* no_env(const char*) { return nullptr; }

}  // namespace rara::app::testing
