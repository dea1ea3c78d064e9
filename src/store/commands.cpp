/*
 * Answers the page's requests to list, load and purge stored meetings. A JSON entry point calls
 * its typed form and converts the answer; the typed form checks the store slot, runs one job on
 * the blocking pool and waits for it. Failures arrive in two layers: the outer result tells
 * whether the job completed, the inner one whether the store did its work. Purging has two more
 * gates before its job is queued: the meeting must not be held by a session, and the shared store
 * must admit the purge.
 */
#include "store/commands.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/pool.hpp"
#include "store/jobs.hpp"

namespace rara::store::commands {

namespace {

constexpr std::string_view kCommandsTarget = "zuna_rara_lib::commands";

// The opened store, or the page's sentence for a store that could not be
// opened at start-up.
Result<std::shared_ptr<SharedStore>, std::string> opened_store(const StoreSlot& slot) {
  if (const auto* error = std::get_if<std::string>(&slot)) {
    return fail(format(
        "saved meetings are not available \u2014 the local store could not be opened: {}", *error));
  }
  const auto& store = std::get<std::shared_ptr<SharedStore>>(slot);
  // The slot can also hold an empty pointer. It is refused here because the callers use the
  // returned store without testing it again.
  if (!store) {
    return fail(std::string(
        "saved meetings are not available \u2014 the local store could not be opened: no store "
        "was opened"));
  }
  return store;
}

// Runs job on the blocking pool and waits. A job that did not complete
// gives `failed_prefix` with the runtime's description.
template <class T, class Job>
Result<T, std::string> run_store_job(std::string_view failed_prefix, Job job) {
  // The callers here pass a Result type as T, so success at this level means only that the job ran
  // to its end; they still have to look at the value inside.
  auto outcome = core::spawn_blocking(std::move(job)).join();
  if (outcome.is_error()) return fail(format("{}{}", failed_prefix, outcome.error_text()));
  return std::move(outcome).value();
}

// The rows as one JSON array, their text moved rather than copied.
template <class Row>
Json json_array(std::vector<Row> rows) {
  Json out = Json::array();
  // Reaches the array inside the JSON value, so that room for all rows is reserved once and each
  // row is moved straight in.
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(rows.size());
  for (Row& row : rows) items.push_back(to_json(std::move(row)));
  return out;
}

}  // namespace

Json to_json(MeetingSummary s) {
  Json j = Json::object();
  j["id"] = std::move(s.id);
  j["startedAtMs"] = s.started_at;
  // A missing end is written as null rather than left out, so every object carries the same keys.
  j["endedAtMs"] = s.ended_at ? Json(*s.ended_at) : Json(nullptr);
  j["segmentCount"] = s.segment_count;
  j["complete"] = s.complete;
  return j;
}

Json to_json(StoredSegment s) {
  Json j = Json::object();
  j["seq"] = s.seq;
  j["startMs"] = s.start_ms;
  j["endMs"] = s.end_ms;
  j["channel"] = std::string(to_text(s.channel));
  j["text"] = std::move(s.text);
  j["kind"] = std::string(to_text(s.kind));
  j["reason"] = s.reason ? Json(std::string(to_text(*s.reason))) : Json(nullptr);
  return j;
}

Json to_json(const PurgeOutcome& o) {
  Json j = Json::object();
  j["existed"] = o.existed;
  j["bytesDestroyed"] = o.bytes_destroyed;
  j["residueReason"] = o.residue_reason ? Json(*o.residue_reason) : Json(nullptr);
  return j;
}

Result<std::vector<MeetingSummary>, std::string> list_meeting_summaries(const StoreSlot& slot) {
  auto store = opened_store(slot);
  if (!store) return fail(std::move(store.error()));
  using Rows = Result<std::vector<MeetingListRow>, std::string>;
  auto rows = run_store_job<Rows>(
      "the store task for the meeting list failed: ", [store = *store]() -> Rows {
        // The lock is a temporary of this statement: it covers the whole query and is released
        // before the rows are handed on. The store error is turned into its sentence inside the
        // job, which leaves the caller with plain strings.
        auto listed = store->lock()->list_meetings();
        if (!listed) return fail(listed.error().display());
        return std::move(*listed);
      });
  // The job's own failure is tested first, since the inner result exists only when the job
  // completed.
  if (!rows) return fail(std::move(rows.error()));
  if (!*rows) return fail(std::move(rows->error()));
  std::vector<MeetingSummary> out;
  out.reserve((*rows)->size());
  for (const MeetingListRow& row : **rows) {
    // The casts keep the bits of the signed columns: a stored -1 comes out as
    // 18446744073709551615.
    out.push_back(MeetingSummary{
        row.id, static_cast<std::uint64_t>(row.started_at),
        row.ended_at ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*row.ended_at))
                     : std::nullopt,
        row.segment_count, row.complete});
  }
  return out;
}

Result<std::vector<StoredSegment>, std::string> load_stored_transcript(const StoreSlot& slot,
                                                                       std::string meeting_id) {
  auto store = opened_store(slot);
  if (!store) return fail(std::move(store.error()));
  using Rows = Result<std::vector<StoredSegment>, std::string>;
  auto rows = run_store_job<Rows>("the store task for the transcript failed: ",
                                  [store = *store, id = std::move(meeting_id)]() -> Rows {
                                    auto loaded = store->lock()->load_transcript(id);
                                    if (!loaded) return fail(loaded.error().display());
                                    return std::move(*loaded);
                                  });
  if (!rows) return fail(std::move(rows.error()));
  if (!*rows) return fail(std::move(rows->error()));
  std::vector<StoredSegment> out = std::move(**rows);
  // Compares starts only and leaves ties to the stable sort, which keeps them in sequence order.
  // Starts 0, 500, 300, 500 for seq 0 to 3 come out as seq 0, 2, 1, 3.
  const auto by_start = [](const StoredSegment& a, const StoredSegment& b) {
    return a.start_ms < b.start_ms;
  };
  // Rows come in sequence order, which is nearly always time order already.
  if (!std::is_sorted(out.begin(), out.end(), by_start))
    std::stable_sort(out.begin(), out.end(), by_start);
  return out;
}

Result<PurgeOutcome, std::string> purge_stored_meeting(const StoreSlot& slot,
                                                       std::string meeting_id) {
  auto store = opened_store(slot);
  if (!store) return fail(std::move(store.error()));
  // The hold belongs to the session's SessionPersistence and lasts until end_writes releases it or
  // the handle is destroyed.
  if ((*store)->is_held(meeting_id)) {
    log::warn(kCommandsTarget, "store: meeting {} was not deleted: its session is still running",
              meeting_id);
    return fail(
        format("meeting `{}` is still being recorded \u2014 it can be deleted once its session has "
               "ended; object to the session to destroy its transcript now",
               meeting_id));
  }
  // Taken before the job is queued and given back once it has ended (the
  // job is waited for below), so a quit that comes meanwhile waits for this
  // delete rather than ending before it begins.
  auto admitted = (*store)->admit_purge();
  if (!admitted) {
    log::warn(kCommandsTarget, "store: meeting {} was not deleted: the program is ending",
              meeting_id);
    return fail(format("the program is ending \u2014 meeting `{}` was not deleted", meeting_id));
  }
  using Answer = Result<PurgeOutcome, std::string>;
  // The id is copied into the job, not moved, because the log lines and refusals below still need
  // it.
  auto answer = run_store_job<Answer>(
      "the purge task failed: ", [store = *store, id = meeting_id]() -> Answer {
        auto purged = purge_meeting_job(*store, id);
        if (purged) return PurgeOutcome{*purged, true, std::nullopt};
        // An incomplete purge is an answer, not an error: the page gets bytes_destroyed false
        // together with the reason. With rows at 3 existed is true, with rows at 0 it is false.
        // Any other store error takes the failure path.
        if (purged.error().kind == StoreError::Kind::PurgeIncomplete) {
          return PurgeOutcome{purged.error().rows != 0, false, std::move(purged.error().text)};
        }
        return fail(purged.error().display());
      });
  // Released before the answer is examined, so the failure returns below give the admission back
  // as early as the successful one does.
  admitted->release();
  if (!answer) return fail(std::move(answer.error()));
  if (!*answer) {
    log::error(kCommandsTarget, "store: meeting {} could not be deleted: {}", meeting_id,
               answer->error());
    return fail(std::move(answer->error()));
  }
  const PurgeOutcome& outcome = **answer;
  if (outcome.bytes_destroyed) {
    log::info(kCommandsTarget, "store: meeting {} deleted (it existed: {})", meeting_id,
              outcome.existed);
  } else {
    log::error(kCommandsTarget,
               "store: meeting {} was deleted but its bytes were NOT destroyed \u2014 it may still "
               "be recoverable until a later delete succeeds: {}",
               meeting_id, outcome.residue_reason.value_or(""));
  }
  // The outcome above is a reference into this answer, so the move has to come after the last log
  // line that reads it.
  return std::move(**answer);
}

Result<Json, std::string> list_meetings(const StoreSlot& slot, const Json& /*args*/) {
  auto summaries = list_meeting_summaries(slot);
  if (!summaries) return fail(std::move(summaries.error()));
  return json_array(std::move(*summaries));
}

Result<Json, std::string> load_transcript(const StoreSlot& slot, const Json& args) {
  // The argument is read before the slot, so a bad meetingId is refused with its own text even
  // when the store could not be opened.
  auto id = json::require<std::string>(args, "rara_load_transcript", "meetingId");
  if (!id) return fail(std::move(id.error()));
  auto rows = load_stored_transcript(slot, std::move(*id));
  if (!rows) return fail(std::move(rows.error()));
  return json_array(std::move(*rows));
}

Result<Json, std::string> purge_meeting(const StoreSlot& slot, const Json& args) {
  auto id = json::require<std::string>(args, "rara_purge_meeting", "meetingId");
  if (!id) return fail(std::move(id.error()));
  auto outcome = purge_stored_meeting(slot, std::move(*id));
  if (!outcome) return fail(std::move(outcome.error()));
  return to_json(*outcome);
}

}  // namespace rara::store::commands
