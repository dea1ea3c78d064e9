/*
 * Translates between the page's JSON and the session's types, and makes the session's ids and
 * titles. The two readers accept an argument struct either as an array in fixed order or as an
 * object with named keys, and stop at the first error; the start arguments hand their nested
 * consent to the consent reader. The writers build objects with a fixed set of keys, where a
 * missing value becomes null instead of being left out. The id counter is the only state kept
 * between calls.
 */
#include "session/vocabulary.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace rara::session {
namespace {

using json::ArgError;

// Visits the keys of an object in ascending byte order, as a derived
// deserializer of the page's arguments would see them after sorting.
std::vector<std::pair<std::string, const Json*>> sorted_members(const Json& object) {
  // The pointers lead into `object`, which must outlive the list and stay unchanged. The order
  // decides which error is answered: if both `consent` and `systemAudio` are bad, the one for
  // `consent` comes first.
  std::vector<std::pair<std::string, const Json*>> members;
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), &*it);
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return members;
}

}  // namespace

Result<ConsentAck, ArgError> read_consent_ack(const Json& value) {
  static constexpr std::string_view kStruct = "struct ConsentAck";
  ConsentAck ack;
  // The array order is version, shown, acknowledged. Each length check stands just before its
  // element is read, so a wrong element is reported ahead of a later missing one: [5] fails on the
  // type of 5, while ["1"] fails with length 1.
  if (value.is_array()) {
    static constexpr std::string_view kLen = "struct ConsentAck with 3 elements";
    if (value.size() < 1) return fail(json::invalid_length(0, kLen));
    auto version = json::read_string(value[0]);
    if (!version) return fail(version.error());
    if (value.size() < 2) return fail(json::invalid_length(1, kLen));
    auto shown = json::read_u64(value[1]);
    if (!shown) return fail(shown.error());
    if (value.size() < 3) return fail(json::invalid_length(2, kLen));
    auto acked = json::read_u64(value[2]);
    if (!acked) return fail(acked.error());
    // Surplus elements are refused only after the three expected ones have been read without
    // error.
    if (value.size() > 3)
      return fail(json::invalid_length(value.size(), "fewer elements in array"));
    return ConsentAck{std::move(*version), *shown, *acked};
  }
  if (!value.is_object()) return fail(json::invalid_type(value, kStruct));
  bool have_version = false, have_shown = false, have_acked = false;
  // Keys matching none of the three names are ignored, whatever their value.
  for (const auto& [key, v] : sorted_members(value)) {
    if (key == "acknowledgedAtMs") {
      auto r = json::read_u64(*v);
      if (!r) return fail(r.error());
      ack.acknowledged_at_ms = *r;
      have_acked = true;
    } else if (key == "announceShownAtMs") {
      auto r = json::read_u64(*v);
      if (!r) return fail(r.error());
      ack.announce_shown_at_ms = *r;
      have_shown = true;
    } else if (key == "announceVersion") {
      auto r = json::read_string(*v);
      if (!r) return fail(r.error());
      ack.announce_version = std::move(*r);
      have_version = true;
    }
  }
  // Missing keys are looked for only after the present ones were read, and in this order, not the
  // sorted one: an empty object is told about announceVersion.
  if (!have_version) return fail(json::missing_field("announceVersion"));
  if (!have_shown) return fail(json::missing_field("announceShownAtMs"));
  if (!have_acked) return fail(json::missing_field("acknowledgedAtMs"));
  return ack;
}

// Works like the consent reader, with five positions: microphone, system audio, model, language,
// consent. An array must fill all five, even the two optional ones, while an object may leave
// those two out.
Result<StartSessionArgs, ArgError> read_start_session_args(const Json& value) {
  static constexpr std::string_view kStruct = "struct StartSessionArgs";
  StartSessionArgs args;
  if (value.is_array()) {
    static constexpr std::string_view kLen = "struct StartSessionArgs with 5 elements";
    const std::size_t n = value.size();
    if (n < 1) return fail(json::invalid_length(0, kLen));
    auto mic = json::read_optional_string(value[0]);
    if (!mic) return fail(mic.error());
    if (n < 2) return fail(json::invalid_length(1, kLen));
    auto sys = json::read_bool(value[1]);
    if (!sys) return fail(sys.error());
    if (n < 3) return fail(json::invalid_length(2, kLen));
    auto model = json::read_string(value[2]);
    if (!model) return fail(model.error());
    if (n < 4) return fail(json::invalid_length(3, kLen));
    auto lang = json::read_optional_string(value[3]);
    if (!lang) return fail(lang.error());
    if (n < 5) return fail(json::invalid_length(4, kLen));
    // The nested consent may itself be an array or an object, whichever form the outer value has.
    auto consent = read_consent_ack(value[4]);
    if (!consent) return fail(consent.error());
    if (n > 5) return fail(json::invalid_length(n, "fewer elements in array"));
    return StartSessionArgs{std::move(*mic), *sys, std::move(*model), std::move(*lang),
                            std::move(*consent)};
  }
  if (!value.is_object()) return fail(json::invalid_type(value, kStruct));
  // Microphone and language have no flag here: if their key is absent, the field keeps its default
  // and no error follows.
  bool have_system = false, have_model = false, have_consent = false;
  for (const auto& [key, v] : sorted_members(value)) {
    if (key == "consent") {
      auto r = read_consent_ack(*v);
      if (!r) return fail(r.error());
      args.consent = std::move(*r);
      have_consent = true;
    } else if (key == "language") {
      auto r = json::read_optional_string(*v);
      if (!r) return fail(r.error());
      args.language = std::move(*r);
    } else if (key == "microphone") {
      auto r = json::read_optional_string(*v);
      if (!r) return fail(r.error());
      args.microphone = std::move(*r);
    } else if (key == "modelId") {
      auto r = json::read_string(*v);
      if (!r) return fail(r.error());
      args.model_id = std::move(*r);
      have_model = true;
    } else if (key == "systemAudio") {
      auto r = json::read_bool(*v);
      if (!r) return fail(r.error());
      args.system_audio = *r;
      have_system = true;
    }
  }
  // With several keys missing, only the first in this order is named, so {} is answered with
  // systemAudio.
  if (!have_system) return fail(json::missing_field("systemAudio"));
  if (!have_model) return fail(json::missing_field("modelId"));
  if (!have_consent) return fail(json::missing_field("consent"));
  return args;
}

Json to_json(const StartSessionResult& r) {
  Json j = Json::object();
  j["sessionId"] = r.session_id;
  j["micActive"] = r.mic_active;
  j["systemActive"] = r.system_active;
  j["persistenceAvailable"] = r.persistence_available;
  // The key is present in both cases: the error text, or null when there is none.
  j["persistenceError"] = json::or_null(r.persistence_error);
  return j;
}

Json to_json(const TranscriptSegment& s) {
  Json j = Json::object();
  j["sessionId"] = s.session_id;
  j["startMs"] = s.start_ms;
  j["endMs"] = s.end_ms;
  j["channel"] = s.channel;
  j["text"] = s.text;
  j["kind"] = store::to_text(s.kind);
  // Both arms have to be Json for the conditional to compile; a segment without a reason carries
  // null.
  j["reason"] = s.reason ? Json(store::to_text(*s.reason)) : Json(nullptr);
  return j;
}

Json to_json(const StopSessionResult& r) {
  Json segments = Json::array();
  // Rows keep the order of the result, so the gaps a stop appended come last.
  for (const auto& s : r.segments) segments.push_back(to_json(s));
  Json j = Json::object();
  j["segments"] = std::move(segments);
  j["complete"] = r.complete;
  return j;
}

// The switch has no default, and NotDestroyed leaves it by break. A value outside the enumeration
// therefore also reads as not destroyed, never as a successful purge.
std::string_view verdict_json_text(PurgeVerdict v) {
  switch (v) {
    case PurgeVerdict::Destroyed:
      return "destroyed";
    case PurgeVerdict::BytesRemain:
      return "bytesRemain";
    case PurgeVerdict::NotDestroyed:
      break;
  }
  return "notDestroyed";
}

// The same cases and the same fallback as the JSON text, but spelled with a capital for the log.
std::string_view verdict_log_name(PurgeVerdict v) {
  switch (v) {
    case PurgeVerdict::Destroyed:
      return "Destroyed";
    case PurgeVerdict::BytesRemain:
      return "BytesRemain";
    case PurgeVerdict::NotDestroyed:
      break;
  }
  return "NotDestroyed";
}

Json to_json(const ObjectionResult& r) {
  Json j = Json::object();
  j["transcript"] = verdict_json_text(r.transcript);
  j["reason"] = json::or_null(r.reason);
  return j;
}

Json session_state_payload(std::string_view session_id, std::string_view state, bool mic_active,
                           bool system_active) {
  Json j = Json::object();
  j["sessionId"] = session_id;
  j["state"] = state;
  j["micActive"] = mic_active;
  j["systemActive"] = system_active;
  return j;
}

// Gives UTC text to the second, such as 1970-01-01T00:00:01Z for 1500 ms, or the plain millisecond
// number when the year does not fit four digits.
std::string format_meeting_title(std::int64_t unix_ms) {
  using namespace std::chrono;
  // Floor division: the title names the whole second that contains the instant.
  std::int64_t secs = unix_ms / 1000;
  // Integer division rounds towards zero, so times before 1970 need one second less: -1 ms gives 0
  // with remainder -1, is corrected to -1 and reads 1969-12-31T23:59:59Z.
  if (unix_ms % 1000 < 0) --secs;
  // Years outside 0..9999 cannot be written with the four-digit pattern.
  constexpr std::int64_t kMin = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kMax = 253402300799;  // 9999-12-31T23:59:59Z
  if (secs < kMin || secs > kMax) return std::to_string(unix_ms);
  // The same floor for days. For -1 s, (-1 - 86399) / 86400 is -1, the day before the epoch; a
  // plain division would give day 0 and a negative time of day.
  const sys_days day{days{secs >= 0 ? secs / 86400 : (secs - 86399) / 86400}};
  // Stays within 0 to 86399 because the day was floored: -1 - (-1 * 86400) is 86399, printed as
  // 23:59:59.
  const std::int64_t tod = secs - static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400;
  const year_month_day ymd{day};
  // The text takes 20 characters and a terminator, and the range check above keeps the year at
  // four digits, so it fits.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod / 3600), static_cast<int>(tod / 60 % 60),
                static_cast<int>(tod % 60));
  return buf;
}

namespace {
// One per process, never reset: identifiers stay distinct within a millisecond.
std::atomic<std::uint64_t> g_session_counter{0};
}  // namespace

// 1700000000000 ms with counter 3 gives rara-1700000000000-3.
std::string format_session_id(std::int64_t unix_ms, std::uint64_t counter) {
  return "rara-" + std::to_string(unix_ms) + "-" + std::to_string(counter);
}

std::string make_session_id(const core::Clock& clock) {
  // fetch_add answers the value before the increment, so the first session gets 0, and calls on
  // several threads get different numbers. After a restart the counter begins at 0 again, and the
  // milliseconds tell the ids apart.
  const std::uint64_t n = g_session_counter.fetch_add(1);
  // Uses the raw clock, not the one held at 0, so a time before 1970 puts a minus sign in the id:
  // -5 ms with counter 0 gives rara--5-0.
  return format_session_id(clock.wall_ms(), n);
}

}  // namespace rara::session
