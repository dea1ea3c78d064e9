/*
 * Runs one loop that takes recognised segments off a channel, adds them to the live transcript,
 * sends them to the page and gathers rows until a full batch or a tick hands them to the store.
 * The end of the stream, a finish request and an objection still flush the held rows, while a hard
 * abort drops them. The loop waits for each store job before it reads on, so batches are handed
 * over one at a time and in order.
 */
#include "session/forwarder.hpp"

#include "core/log.hpp"
#include "core/pool.hpp"
#include "core/ticker.hpp"
#include "session/events.hpp"
#include "session/times.hpp"

namespace rara::session {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::commands";

// Hands the batch to the store (or drops it without a store). False when the
// hard abort came while the store job ran.
bool flush(std::vector<store::SegmentRow>& batch, const ForwarderInputs& in, std::stop_token stop) {
  if (batch.empty()) return true;
  // A moved-from vector has no guaranteed content, so it is cleared before the loop fills it
  // again.
  std::vector<store::SegmentRow> rows = std::move(batch);
  batch.clear();
  if (!in.persistence) return true;
  return persist_segments(in.env->events, in.session_id, in.persistence, std::move(rows),
                          std::move(stop));
}

}  // namespace

std::optional<store::SegmentRow> segment_row_from(const TranscriptSegment& segment) {
  if (segment.kind == SegmentKind::Gap) {
    // A gap belongs to neither speaker: its row has empty text and the Mixed channel whatever the
    // record says, and a missing reason becomes SttStalled.
    return store::SegmentRow{"",
                             to_stored_ms(segment.start_ms),
                             to_stored_ms(segment.end_ms),
                             SegmentKind::Gap,
                             store::SegmentChannel::Mixed,
                             segment.reason.value_or(GapReason::SttStalled)};
  }
  store::SegmentChannel channel;
  if (segment.channel == "self") {
    channel = store::SegmentChannel::Self_;
  } else if (segment.channel == "remote") {
    channel = store::SegmentChannel::Remote;
  } else {
    // Speech on another channel gets no row. The forwarder has by then kept it live and sent it to
    // the page, so only the stored copy lacks it.
    return std::nullopt;
  }
  return store::SegmentRow{segment.text,
                           to_stored_ms(segment.start_ms),
                           to_stored_ms(segment.end_ms),
                           SegmentKind::Speech,
                           channel,
                           std::nullopt};
}

bool persist_segments(core::EventSink& events, const std::string& session_id,
                      const std::shared_ptr<store::SessionPersistence>& persistence,
                      std::vector<store::SegmentRow> rows, std::stop_token stop) {
  // Counted now because the rows are moved into the job, and the messages below still need the
  // number.
  const std::size_t n = rows.size();
  // Sampled before the job starts, so a flag raised while it runs cannot hide that this batch was
  // the first to fail.
  const bool first_failure = !persistence->write_failed.load();
  // The job owns the rows and shares the persistence, so it can run on after a stop has made this
  // function return.
  auto job = core::spawn_blocking([persistence, rows = std::move(rows)]() mutable {
    return store::append_segments(std::move(rows), *persistence);
  });
  auto outcome = job.join(stop);
  if (!outcome) return false;
  // This is the task itself failing, as opposed to the store answering with an error below. It
  // returns true, because false is reserved for the hard abort; the rows are not tried again.
  if (outcome->is_error()) {
    persistence->write_failed = true;
    report_write_failure(
        events, session_id, first_failure,
        format("the store task for a segment batch failed: {}", outcome->error_text()));
    return true;
  }
  const store::JobResult& result = outcome->value();
  if (!result) {
    report_write_failure(events, session_id, first_failure,
                         format("{} transcript segment(s) could not be stored — the saved "
                                "transcript is now short: {}",
                                n, result.error().display()));
  } else if (result->status == store::JobStatus::Skipped) {
    log::debug(kTarget,
               "session {}: {} transcript segment(s) dropped — the session was objected to",
               session_id, n);
  } else {
    log::debug(kTarget, "session {}: checkpointed {} transcript segment(s)", session_id,
               result->rows);
  }
  return true;
}

void forward_transcript(ForwarderInputs in, std::stop_token stop) {
  const SessionEnv& env = *in.env;
  // A hard abort also ends the cooperative wait below; afterwards `stop`
  // tells the two apart.
  std::stop_callback abort_reading(stop,
                                   [control = in.control] { control->finish.request_stop(); });
  // The reading waits on this token alone. The callback above passes a hard abort into it, even
  // one requested earlier, since a stop callback then runs at once.
  const std::stop_token finish = in.control->finish.get_token();

  std::vector<store::SegmentRow> batch;
  std::uint64_t forwarded = 0;
  core::Ticker ticker(env.timings.forwarder_flush_period, env.clock);
  while (true) {
    auto next = in.segments.recv_until(ticker.next_due(), finish, env.clock);
    if (!next) {
      if (next.error() == core::RecvError::Timeout) {
        ticker.tick();
        if (!flush(batch, in, stop)) return;
        continue;
      }
      // Both kinds of stop end the wait, so the hard one is tested first: it leaves without the
      // flush that follows the loop.
      if (stop.stop_requested()) return;
      break;  // stream ended, or asked to finish
    }
    // A segment that arrives after the flag is raised is dropped before it becomes live or reaches
    // the page.
    if (in.objected->load()) break;
    const stt::TranscribedSegment& s = *next;
    TranscriptSegment record{in.session_id, s.remote ? "remote" : "self", s.text,      s.start_ms,
                             s.end_ms,      SegmentKind::Speech,          std::nullopt};
    {
      // The stop and the teardown use the same vector from other threads. The lock covers only the
      // append and is released before the event is sent.
      std::lock_guard lock(in.live->mutex);
      in.live->segments.push_back(record);
    }
    auto sent = env.events.try_emit(kTranscriptSegmentEvent, to_json(record));
    if (!sent)
      log::warn(kTarget, "session {}: failed to emit transcript segment: {}", in.session_id,
                sent.error());
    if (auto row = segment_row_from(record)) batch.push_back(std::move(*row));
    ++forwarded;
    // With seven rows held, the batch waits for a tick or another segment; the eighth row flushes
    // it at once.
    if (batch.size() >= kBatchRows && !flush(batch, in, stop)) return;
  }
  if (!flush(batch, in, stop)) return;
  log::info(kTarget, "session {}: transcript stream ended after {} segments", in.session_id,
            forwarded);
}

}  // namespace rara::session
