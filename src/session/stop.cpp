/*
 * Ends a session in two phases around one drain. Admission, under the slot's lock, moves the
 * capture and forwarder out and leaves the session in the slot as finishing, so a start is still
 * refused and an objection can still find it. The drain then waits without the lock until the
 * forwarder ends or recognition stalls, and reports what is missing as gaps. Only afterwards is
 * the session taken from the slot, the live rows handed to the answer, the final events sent and
 * the stored meeting closed.
 */
#include "session/stop.hpp"

#include "core/log.hpp"
#include "core/pool.hpp"
#include "core/ticker.hpp"
#include "session/events.hpp"
#include "session/forwarder.hpp"
#include "session/objection.hpp"
#include "session/times.hpp"

namespace rara::session {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::commands";

// What the stop holds of the session while it drains.
struct Draining {
  // Given back last, once the meeting is closed.
  core::TaskScope::Lease under_way;
  // Moved out of the session; its absence there is what marks the session as finishing.
  capture::CaptureSession capture;
  core::Task<Unit> forwarder;
  std::shared_ptr<ForwarderControl> control;
  std::shared_ptr<stt::SttBacklog> backlog;
  std::shared_ptr<LiveTranscript> live;
  // The same flag the session holds, so an objection raised during the drain is seen here
  // afterwards.
  SharedFlag objected;
  std::shared_ptr<store::SessionPersistence> persistence;
  // A copy of the record made at the start. The end time and completeness are filled in on a
  // further copy at the close.
  store::MeetingRecord meeting;
};

// Checks and takes over in one hold of the lock, so of two stops for the same session only the
// first gets the capture; the second is told that it is finishing.
Result<Draining> admit(SessionSlot& slot, const std::string& session_id) {
  auto guard = slot.mutex.lock();
  if (!slot.active) return fail("no active capture session");
  ActiveSession& s = *slot.active;
  if (s.session_id != session_id) return fail("unknown session `" + session_id + "`");
  if (!s.capture)
    return fail("session `" + session_id + "` is finishing — wait for it to end, or object to it");
  // Braced initialisers run from left to right, so the stop is counted before anything is moved
  // out of the session.
  Draining d{slot.stops.enter(),
             std::move(*s.capture),
             std::move(*s.forwarder),
             s.forwarder_control,
             s.backlog,
             s.live,
             s.objected,
             s.persistence,
             s.meeting};
  // Moving out of an optional leaves it non-empty with a moved-from value. Without the reset, both
  // admission checks would still take the session for a live one.
  s.capture.reset();
  s.forwarder.reset();
  // The watcher is told to end now; stop_watcher deals with it after the drain, once the session
  // has left the slot.
  s.watcher.abort();
  return d;
}

// Zero windows waiting is not enough: while the input is open, more may still arrive.
bool has_pending(const stt::BacklogProgress& p) { return p.pending_windows > 0 || !p.input_closed; }

void append_lost(std::vector<TranscriptGap>& gaps, const stt::BacklogProgress& p) {
  for (const auto& [start, end] : p.lost) gaps.push_back({start, end, GapReason::SttFailed});
}

// Gives up the rest of the backlog as a side effect and records it as at most one gap, however
// many windows were waiting.
void append_abandoned(std::vector<TranscriptGap>& gaps, stt::SttBacklog& backlog) {
  if (auto span = backlog.abandon())
    gaps.push_back({span->first, span->second, GapReason::SttStalled});
}

}  // namespace

// Asks the forwarder to finish (stop reading, flush what it holds) and
// waits a bounded time before aborting it, so rows already shown to the
// page are not lost just because recognition stalled.
void finish_forwarder(const SessionEnv& env, core::Task<Unit>& forwarder,
                      ForwarderControl& control) {
  control.finish.request_stop();
  const auto deadline = env.clock.monotonic() + env.timings.forwarder_finish_bound;
  if (forwarder.join_until(deadline, {}, env.clock)) return;
  // This second join has no deadline, so on return the forwarder is over in either case and adds
  // no more rows.
  forwarder.abort();
  forwarder.join();
}

namespace {

void close_stored_meeting(core::EventSink& events,
                          const std::shared_ptr<store::SessionPersistence>& persistence,
                          store::MeetingRecord closing, const std::string& session_id) {
  // Read before the job starts, since the job shares `persistence` and could change the flag. The
  // reports below need to know whether an earlier write had already failed.
  const bool first_failure = !persistence->write_failed.load();
  auto job = core::spawn_blocking([persistence, closing = std::move(closing)]() mutable {
    return store::store_meeting_at_stop_job(std::move(closing), *persistence);
  });
  auto outcome = job.join();
  if (outcome.is_error()) {
    report_write_failure(events, session_id, first_failure,
                         format("the store task for the close failed: {}", outcome.error_text()));
    return;
  }
  const store::JobResult& result = outcome.value();
  if (!result) {
    report_write_failure(
        events, session_id, first_failure,
        format("the stored meeting could not be closed: {}", result.error().display()));
  } else if (result->status == store::JobStatus::Written) {
    log::info(kTarget, "session {}: stored meeting closed", session_id);
  }
}

}  // namespace

std::vector<store::SegmentRow> collect_gap_rows(const std::vector<TranscriptSegment>& segments) {
  std::vector<store::SegmentRow> rows;
  for (const auto& s : segments) {
    if (s.kind != SegmentKind::Gap) continue;
    // A gap for which no row can be formed is skipped.
    if (auto row = segment_row_from(s)) rows.push_back(std::move(*row));
  }
  return rows;
}

// Each round waits for the forwarder until the next tick, then looks at the backlog. A returned
// list, even an empty one, means an incomplete transcript; nullopt means a complete one.
std::optional<std::vector<TranscriptGap>> drain_transcript(const SessionEnv& env,
                                                           const std::string& session_id,
                                                           stt::SttBacklog& backlog,
                                                           core::Task<Unit> forwarder,
                                                           ForwarderControl& control) {
  stt::BacklogProgress snapshot = backlog.progress();
  std::uint64_t last_done = snapshot.windows_done;
  core::SteadyTime last_change = env.clock.monotonic();
  bool progress_sent = false;
  core::Ticker ticker(env.timings.drain_tick, env.clock);
  // Sends a last count only to a page that has already been shown progress, so a drain that ends
  // before its first report stays silent.
  auto report_final = [&] {
    if (progress_sent) emit_drain_progress(env.events, session_id, backlog.progress());
  };

  while (true) {
    // This timed join is also the loop's sleep: it returns early when the forwarder ends and
    // otherwise at the next tick.
    if (auto ended = forwarder.join_until(ticker.next_due(), {}, env.clock)) {
      const bool panicked = ended->is_failed();
      if (ended->is_error())
        log::warn(kTarget, "session {}: transcript forward task ended: {} (panic: {})", session_id,
                  ended->error_text(), panicked);
      const stt::BacklogProgress s = backlog.progress();
      std::vector<TranscriptGap> gaps;
      append_lost(gaps, s);
      const bool pending = has_pending(s);
      if (pending) {
        log::warn(kTarget,
                  "session {}: the transcript stream ended with {} window(s) / {} ms of audio "
                  "still in the "
                  "backlog (input closed: {}) — reporting an incomplete transcript",
                  session_id, s.pending_windows, s.pending_audio_ms, s.input_closed);
        append_abandoned(gaps, backlog);
      }
      report_final();
      // A panic with no lost or pending audio returns an empty list, which still marks the
      // transcript incomplete although there is no span to name.
      if (pending || panicked || !gaps.empty()) return gaps;
      return std::nullopt;
    }
    ticker.tick();
    const stt::BacklogProgress s = backlog.progress();
    // Once reporting has begun it goes on at each tick, also after the waiting count has reached
    // zero.
    if (s.pending_windows > 0 || progress_sent) {
      emit_drain_progress(env.events, session_id, s);
      progress_sent = true;
    }
    // Only finished windows count as progress; newly queued ones do not reset the timer. With a
    // limit of 30 s, say, and the last change at 10 s, the first tick at or after 40 s with the
    // same count ends the drain.
    if (s.windows_done != last_done) {
      last_done = s.windows_done;
      last_change = env.clock.monotonic();
    } else if (env.clock.monotonic() - last_change >= env.timings.drain_stall_limit) {
      log::warn(
          kTarget,
          "session {}: no window completed in {} s ({} pending, {} ms of audio) — declaring the "
          "drain "
          "stalled",
          session_id,
          std::chrono::duration_cast<std::chrono::seconds>(env.timings.drain_stall_limit).count(),
          s.pending_windows, s.pending_audio_ms);
      // The forwarder closes its stream by itself once the backlog is
      // abandoned and the worker ends; asking it to finish keeps the
      // rows it already showed.
      std::vector<TranscriptGap> gaps;
      append_lost(gaps, s);
      append_abandoned(gaps, backlog);
      // Must come before the return: stop_session takes the live rows next, and the forwarder may
      // still be adding to them.
      finish_forwarder(env, forwarder, control);
      report_final();
      return gaps;
    }
  }
}

Result<StopSessionResult> stop_session(const SharedEnv& shared_env, const std::string& session_id) {
  const SessionEnv& env = *shared_env;
  auto admitted = admit(env.slot, session_id);
  if (!admitted) return fail(admitted.error());
  Draining d = std::move(*admitted);

  // Stopped before the first look at the backlog, and outside the slot's lock, which admission has
  // already released.
  std::move(d.capture).stop();

  const stt::BacklogProgress first = d.backlog->progress();
  // With nothing left to transcribe the finishing state is skipped, and the page goes straight to
  // the final events.
  if (has_pending(first)) {
    emit_session_state(env.events, session_id, kFinishing, false, false);
    log::info(kTarget,
              "session {}: finishing — {} windows / {} ms of audio still to transcribe (backlog "
              "complete: {})",
              session_id, first.pending_windows, first.pending_audio_ms, first.input_closed);
  }

  auto gaps = drain_transcript(env, session_id, *d.backlog, std::move(d.forwarder), *d.control);

  // Looked up by id, and possibly gone if something else ended the session during the drain. Once
  // it is out, a new start can be admitted while this stop is still storing; the lease in `d`
  // keeps the stop counted until then.
  if (auto taken = take_session(env.slot, session_id)) stop_watcher(*taken, true);

  StopSessionResult result;
  {
    // The flag is tested and the rows are taken under one hold of this lock, so no row can be
    // added in between by code that locks it.
    std::lock_guard lock(d.live->mutex);
    if (d.objected->load()) {
      // Swapping with a temporary releases the rows' memory at once, where clear() would keep the
      // capacity.
      std::vector<TranscriptSegment>().swap(d.live->segments);
      return fail("session `" + session_id +
                  "` was objected to while it was finishing — the transcript was discarded");
    }
    result.segments = std::move(d.live->segments);
    d.live->segments.clear();
  }
  result.complete = !gaps.has_value();
  if (gaps) {
    // Gaps are placed after the live rows, not sorted in among them by time.
    for (const auto& g : *gaps)
      result.segments.push_back(TranscriptSegment{session_id, "mixed", "", g.start_ms, g.end_ms,
                                                  SegmentKind::Gap, g.reason});
  }

  if (result.complete) {
    emit_session_state(env.events, session_id, kStopped, false, false);
    log::info(kTarget, "session {}: stopped with {} transcript segments", session_id,
              result.segments.size());
  } else {
    // Stalled is sent in addition to stopped and before it, so stopped is the last state in both
    // branches.
    emit_session_state(env.events, session_id, kStalled, false, false);
    emit_session_state(env.events, session_id, kStopped, false, false);
    log::warn(kTarget, "session {}: stalled — {} rows returned, transcript marked incomplete",
              session_id, result.segments.size());
  }

  if (d.persistence) {
    auto rows = collect_gap_rows(result.segments);
    if (!rows.empty()) persist_segments(env.events, session_id, d.persistence, std::move(rows));
    store::MeetingRecord closing = d.meeting;
    closing.ended_at = wall_ms_since_epoch(env.clock);
    // Read after the gap rows were handed over. The page can thus get a complete transcript while
    // the stored meeting is marked incomplete, because some write failed.
    closing.complete = result.complete && !d.persistence->write_failed.load();
    close_stored_meeting(env.events, d.persistence, std::move(closing), session_id);
    // From the answer on the meeting is the user's to delete. A job of the
    // session still winding down (its handle goes with it) writes nothing
    // from here on.
    d.persistence->end_writes();
  }
  return result;
}

}  // namespace rara::session
