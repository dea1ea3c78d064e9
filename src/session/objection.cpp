/*
 * Ends a live session on objection and reports what became of its stored copy. The session leaves
 * the slot under the lock once its purge is admitted; then the watcher is ended, the forwarder and
 * backlog are shut down, the live transcript is emptied and the store is purged. Waiting for the
 * forwarder first keeps it from handing over another batch after the purge. The helpers also serve
 * teardowns that no objection caused.
 */
#include "session/objection.hpp"

#include "core/log.hpp"
#include "core/pool.hpp"
#include "session/events.hpp"

namespace rara::session {
namespace {
constexpr std::string_view kTarget = "zuna_rara_lib::commands";
}

std::size_t discard_session_work(ActiveSession& session) {
  // The abort has to come before the join, which would otherwise last until the segment stream
  // ended. It also reaches a forwarder whose handle the stop has already taken, but then there is
  // nothing here to wait on.
  session.forwarder_abort.abort();
  if (session.forwarder) {
    session.forwarder->join();
    session.forwarder.reset();
  }
  session.backlog->abandon();
  std::lock_guard lock(session.live->mutex);
  const std::size_t dropped = session.live->segments.size();
  // Swapping with a temporary gives the memory back; clear() would keep the capacity.
  std::vector<TranscriptSegment>().swap(session.live->segments);
  return dropped;
}

void stop_watcher(ActiveSession& session, bool wait) {
  session.watcher.abort();
  if (wait && session.watcher.valid()) session.watcher.join();
}

ObjectionResult purge_objected_session(ActiveSession& session) {
  const std::string& session_id = session.session_id;
  auto job = core::spawn_blocking([persistence = session.persistence] {
    return store::purge_meeting_job(*persistence->store, persistence->meeting_id);
  });
  auto outcome = job.join();
  // A task that failed says nothing about how far the purge got, so the verdict assumes the
  // meeting is still there.
  if (outcome.is_error()) {
    const std::string reason = outcome.error_text();
    log::error(kTarget,
               "session {}: the purge task failed — an objected meeting may still be on disk: {}",
               session_id, reason);
    return {PurgeVerdict::NotDestroyed, reason};
  }
  const auto& result = outcome.value();
  if (result) {
    log::info(kTarget, "session {}: stored transcript purged", session_id);
    return {PurgeVerdict::Destroyed, std::nullopt};
  }
  const std::string reason = result.error().display();
  // Kept apart from other store errors because the meeting is already deleted and only its bytes
  // may remain.
  if (result.error().kind == store::StoreError::Kind::PurgeIncomplete) {
    log::error(kTarget,
               "session {}: the objected meeting was deleted but its bytes were NOT destroyed — it "
               "may still be "
               "recoverable until a later purge succeeds: {}",
               session_id, reason);
    return {PurgeVerdict::BytesRemain, reason};
  }
  log::error(kTarget,
             "session {}: the stored transcript could NOT be purged — an objected meeting may "
             "still be on disk: {}",
             session_id, reason);
  return {PurgeVerdict::NotDestroyed, reason};
}

Result<ObjectionResult> object_session(const SharedEnv& shared_env, const std::string& session_id) {
  const SessionEnv& env = *shared_env;
  std::shared_ptr<ActiveSession> session;
  {
    auto guard = env.slot.mutex.lock();
    if (!env.slot.active) return fail("no active capture session");
    if (env.slot.active->session_id != session_id)
      return fail("unknown session `" + session_id + "`");
    // The last check before the move: a refusal here or above leaves the session in the slot,
    // still running.
    if (!admit_purge(*env.slot.active))
      return fail("the program is ending \u2014 the objection came too late to be honored");
    session = std::move(env.slot.active);
  }
  // The slot lock is released by now, which the watcher's join needs. Raising the flag first makes
  // the forwarder refuse further segments while the rest is being ended.
  session->objected->store(true);
  stop_watcher(*session, true);
  const std::size_t discarded = discard_session_work(*session);

  // A session without persistence has stored nothing, so its copy counts as destroyed.
  ObjectionResult result{PurgeVerdict::Destroyed, std::nullopt};
  if (session->persistence) {
    result = purge_objected_session(*session);
    session->persistence->end_writes();
    session->purge.reset();
  }

  // Capture is absent while the session drains. Stopping consumes the object, so the optional is
  // emptied afterwards.
  if (session->capture) {
    std::move(*session->capture).stop();
    session->capture.reset();
  }
  emit_session_state(env.events, session_id, kStopped, false, false);
  log::info(kTarget,
            "session {}: objection honored — capture ended, {} transcript segments discarded, "
            "stored copy: {}",
            session_id, discarded, verdict_log_name(result.transcript));
  return result;
}

}  // namespace rara::session
