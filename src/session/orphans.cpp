/*
 * Ends sessions that were not stopped by request: after a capture failure, a window close or a
 * reload. A path first takes the session out of the slot under its lock, so no other path can tear
 * it down, and then runs the shared teardown. Retain lets the forwarder finish and closes the
 * meeting as incomplete; Discard purges the stored copy, which is why those paths get the purge
 * admitted before the session leaves the slot. The closing state event follows the teardown.
 */
#include "session/orphans.hpp"

#include "core/log.hpp"
#include "core/pool.hpp"
#include "session/events.hpp"
#include "session/objection.hpp"
#include "session/stop.hpp"
#include "session/times.hpp"

namespace rara::session {
namespace {
constexpr std::string_view kTarget = "zuna_rara_lib::commands";
}

std::string_view teardown_mode_name(TeardownMode mode) {
  return mode == TeardownMode::Retain ? "Retain" : "Discard";
}

void end_orphaned_session(const SessionEnv& env, ActiveSession& session, TeardownMode mode,
                          bool by_watcher) {
  const std::string& id = session.session_id;
  // A kept copy gets the rows the page has already shown: the forwarder
  // writes what it holds before the flag below makes the store refuse it.
  if (mode == TeardownMode::Retain && session.forwarder) {
    finish_forwarder(env, *session.forwarder, *session.forwarder_control);
    session.forwarder.reset();
  }
  // Raised in both modes, so here it shuts off further work and does not prove that anyone
  // objected. Raising it before the forwarder has finished would cost a kept meeting its last
  // rows.
  session.objected->store(true);
  const std::size_t dropped = discard_session_work(session);

  if (session.persistence) {
    if (mode == TeardownMode::Discard) {
      const ObjectionResult purged = purge_objected_session(session);
      if (purged.transcript != PurgeVerdict::Destroyed) {
        log::error(kTarget,
                   "session {}: the orphaned session's stored transcript was NOT destroyed ({}) "
                   "and there is "
                   "no UI left to say so: {}",
                   id, verdict_log_name(purged.transcript),
                   purged.reason.value_or("no reason given"));
      }
    } else {
      // A copy of the record is closed with the current time and marked incomplete, since the
      // session did not reach its regular stop.
      store::MeetingRecord closing = session.meeting;
      closing.ended_at = wall_ms_since_epoch(env.clock);
      closing.complete = false;
      auto job = core::spawn_blocking(
          [closing = std::move(closing), persistence = session.persistence]() mutable {
            return store::store_meeting_at_teardown_job(std::move(closing), *persistence);
          });
      auto outcome = job.join();
      // The outer error is the task failing, the inner one the store refusing. Either way the
      // meeting keeps looking as if it were running.
      if (outcome.is_error()) {
        log::error(kTarget,
                   "session {}: the task closing the kept meeting failed — it stays in the list as "
                   "if it were "
                   "still running: {}",
                   id, outcome.error_text());
      } else if (!outcome.value()) {
        log::error(
            kTarget,
            "session {}: the kept meeting could not be closed — it stays in the list as if it were "
            "still running: {}",
            id, outcome.value().error().display());
      } else {
        log::info(kTarget, "session {}: stored meeting kept and closed as short", id);
      }
    }
    // The order matters: writes are ended while the persistence is still held, and the purge
    // admission goes back last, so an ending program waits until the store work is over.
    session.persistence->end_writes();
    session.persistence.reset();
    session.purge.reset();
  }
  if (session.capture) {
    std::move(*session.capture).stop();
    session.capture.reset();
  }
  // The watcher cannot wait for its own end, so when it runs this teardown it is only asked to
  // stop; other callers also join it.
  stop_watcher(session, !by_watcher);
  log::info(kTarget, "session {}: ended ({} stored copy), {} in-memory transcript segments dropped",
            id, teardown_mode_name(mode), dropped);
}

void watch_capture_failure(const SharedEnv& shared_env, std::string session_id,
                           std::stop_token stop) {
  const SessionEnv& env = *shared_env;
  std::shared_ptr<ActiveSession> session;
  while (!session) {
    // The sleep and the lock below both give up on a stop request, so a path that aborts this
    // watcher and joins it is not left waiting.
    if (!env.clock.sleep_for(env.timings.watcher_period, stop)) return;
    auto guard = env.slot.mutex.lock(stop);
    if (!guard) return;
    // An empty slot or another id means that some other path has taken the session, and this
    // watcher has nothing left to do.
    if (!env.slot.active || env.slot.active->session_id != session_id) return;
    if (env.slot.active->capture && env.slot.active->capture->failed()) {
      // Without admission the session stays in the slot and the watcher ends. A session that is
      // draining has no capture, so it is merely polled again.
      if (!admit_purge(*env.slot.active)) return;
      session = std::move(env.slot.active);
    }
  }
  log::warn(kTarget, "session {}: capture failure detected — ending session", session_id);
  // Read before the teardown, which empties the capture; the failed event still reports which
  // sources were active.
  const bool mic = session->capture->mic_active();
  const bool system = session->capture->system_active();
  end_orphaned_session(env, *session, TeardownMode::Discard, /*by_watcher=*/true);
  emit_session_state(env.events, session_id, kFailed, mic, system);
}

void end_session_on_window_close(const SharedEnv& shared_env, bool window_closed) {
  const SessionEnv& env = *shared_env;
  // A reload purges the stored copy: its purge is admitted as the session
  // is taken, so a quit that comes meanwhile waits for it.
  std::shared_ptr<ActiveSession> session =
      window_closed ? take_session(env.slot) : take_session_to_purge(env.slot);
  // Nothing is emitted for an empty slot, nor for a reload whose purge was not admitted, where the
  // session stays in the slot.
  if (!session) return;
  const std::string id = session->session_id;
  if (window_closed)
    log::warn(kTarget, "the window was closed while session {} was live — ending it", id);
  else
    log::warn(kTarget, "webview reloaded while session {} was live — ending it", id);
  // Closing the window keeps the stored copy; a reload discards it, matching the way the session
  // was taken above.
  end_orphaned_session(env, *session, window_closed ? TeardownMode::Retain : TeardownMode::Discard);
  emit_session_state(env.events, id, kStopped, false, false);
}

}  // namespace rara::session
