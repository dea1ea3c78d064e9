#pragma once
// Bodies of the three store commands of the web interface. Each reads the
// store slot; when it holds the open error it fails at once, otherwise it
// runs one job on the blocking pool that holds the store lock for all of
// its SQL, and waits for it. They block the calling thread (a command-pool
// thread), never the main thread.
//
//   rara_list_meetings:   list_meetings(slot, args)
//   rara_load_transcript: load_transcript(slot, args), args {"meetingId": string}
//   rara_purge_meeting:   purge_meeting(slot, args), args {"meetingId": string}
//
// Each answers Result<Json, std::string>; the error is the sentence for
// the page. The typed forms below give the same answers before they are
// turned into JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "store/shared_store.hpp"
#include "store/transcript_store.hpp"

namespace rara::store::commands {

// One item of the meeting list; starts and ends carry the stored signed
// values' bits.
struct MeetingSummary {
  std::string id;
  std::uint64_t started_at = 0;
  std::optional<std::uint64_t> ended_at;
  std::int64_t segment_count = 0;
  bool complete = false;
};

// The answer of a purge.
struct PurgeOutcome {
  bool existed = false;
  bool bytes_destroyed = false;
  std::optional<std::string> residue_reason;
};

// {"id","startedAtMs","endedAtMs","segmentCount","complete"}
Json to_json(MeetingSummary summary);
// {"seq","startMs","endMs","channel","text","kind","reason"}
Json to_json(StoredSegment segment);
// {"existed","bytesDestroyed","residueReason"}
Json to_json(const PurgeOutcome& outcome);

Result<std::vector<MeetingSummary>, std::string> list_meeting_summaries(const StoreSlot& slot);
// Rows sorted by start (unsigned), equal starts in seq order.
Result<std::vector<StoredSegment>, std::string> load_stored_transcript(const StoreSlot& slot,
                                                                       std::string meeting_id);
// Refused, with nothing deleted, while the meeting's session can still write
// it (live, finishing or closing): the objection is the way to destroy a
// running meeting's transcript.
Result<PurgeOutcome, std::string> purge_stored_meeting(const StoreSlot& slot,
                                                       std::string meeting_id);

Result<Json, std::string> list_meetings(const StoreSlot& slot, const Json& args);
Result<Json, std::string> load_transcript(const StoreSlot& slot, const Json& args);
Result<Json, std::string> purge_meeting(const StoreSlot& slot, const Json& args);

}  // namespace rara::store::commands
