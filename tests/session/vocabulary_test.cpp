// Argument readers, answer writers, titles and identifiers of a session.
#include <gtest/gtest.h>

#include "session/vocabulary.hpp"

namespace rara::session {
namespace {

Json parse(std::string_view text) { return Json::parse(text); }

// Success is turned into "ok", so a case that is accepted by mistake shows up as a plain mismatch
// of strings.
std::string read_error(std::string_view args) {
  auto r = read_start_session_args(parse(args));
  return r ? std::string("ok") : r.error();
}

// Times of 1 and 2 ms pass because the reader checks the shape of the consent. Its age is judged
// later, when a session is started.
constexpr const char* kConsent =
    R"({"announceVersion":"local-v1","announceShownAtMs":1,"acknowledgedAtMs":2})";

// The unknown key "extra" is ignored, and the language keeps its surrounding spaces: trimming is
// not done by the reader.
TEST(StartSessionArgs, ReadsTheObjectForm) {
  auto r = read_start_session_args(parse(
      std::string(
          R"({"microphone":"Mic","systemAudio":true,"modelId":"tiny","language":" de ","extra":[1],"consent":)") +
      kConsent + "}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->microphone, "Mic");
  EXPECT_TRUE(r->system_audio);
  EXPECT_EQ(r->model_id, "tiny");
  EXPECT_EQ(r->language, " de ");
  EXPECT_EQ(r->consent.announce_version, "local-v1");
  EXPECT_EQ(r->consent.acknowledged_at_ms, 2u);
}

TEST(StartSessionArgs, NullOptionalsAreAbsent) {
  auto r = read_start_session_args(parse(
      std::string(
          R"({"microphone":null,"language":null,"systemAudio":false,"modelId":"x","consent":)") +
      kConsent + "}"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->microphone);
  EXPECT_FALSE(r->language);
}

// One row of the table below: the JSON text handed to the reader and the complete message expected
// back.
struct ErrorCase {
  std::string args;
  std::string error;
};

class StartSessionArgsErrors : public ::testing::TestWithParam<ErrorCase> {};

// Present keys are read in sorted order, not as written: with modelId 5 and consent 3 the error is
// about consent, and with microphone 7 it is about microphone, since "mi" sorts before "mo". A
// wrong type is reported before a missing field. Missing fields follow a different order:
// systemAudio, then modelId, then consent.
TEST_P(StartSessionArgsErrors, ReportsTheFirstFailureInByteOrder) {
  EXPECT_EQ(read_error(GetParam().args), GetParam().error);
}

// The array cases run from left to right, so [null,"no"] fails on the type of its second element
// before its length matters. An array that is too short names the struct and its size, as with 4
// of 5 elements, while one that is too long asks for fewer elements. The nested consent array
// follows the same rule with 3 elements.
INSTANTIATE_TEST_SUITE_P(
    Table, StartSessionArgsErrors,
    ::testing::Values(
        ErrorCase{"{}", "missing field `systemAudio`"},
        ErrorCase{std::string(R"({"systemAudio":true,"consent":)") + kConsent + "}",
                  "missing field `modelId`"},
        ErrorCase{R"({"systemAudio":true,"modelId":"m"})", "missing field `consent`"},
        ErrorCase{R"({"systemAudio":"true","modelId":"m"})",
                  "invalid type: string \"true\", expected a boolean"},
        ErrorCase{R"({"systemAudio":null})", "invalid type: null, expected a boolean"},
        ErrorCase{R"({"modelId":5,"consent":3})",
                  "invalid type: integer `3`, expected struct ConsentAck"},
        ErrorCase{R"({"modelId":5,"microphone":7})",
                  "invalid type: integer `7`, expected a string"},
        ErrorCase{R"("args")", "invalid type: string \"args\", expected struct StartSessionArgs"},
        ErrorCase{"12", "invalid type: integer `12`, expected struct StartSessionArgs"},
        ErrorCase{R"({"systemAudio":true,"modelId":"m","consent":{"announceShownAtMs":"5"}})",
                  "invalid type: string \"5\", expected u64"},
        ErrorCase{R"({"systemAudio":true,"modelId":"m","consent":{"announceShownAtMs":1.5}})",
                  "invalid type: floating point `1.5`, expected u64"},
        ErrorCase{R"({"systemAudio":true,"modelId":"m","consent":{"announceShownAtMs":-1}})",
                  "invalid value: integer `-1`, expected u64"},
        ErrorCase{R"({"systemAudio":true,"modelId":"m","consent":{}})",
                  "missing field `announceVersion`"},
        ErrorCase{
            R"({"systemAudio":true,"modelId":"m","consent":{"announceVersion":"v","acknowledgedAtMs":1}})",
            "missing field `announceShownAtMs`"},
        ErrorCase{R"([null,false,"m",null])",
                  "invalid length 4, expected struct StartSessionArgs with 5 elements"},
        ErrorCase{R"([null,false,"m",null,["local-v1",1,2],6])",
                  "invalid length 6, expected fewer elements in array"},
        ErrorCase{R"([null,"no"])", "invalid type: string \"no\", expected a boolean"},
        ErrorCase{R"([null,false,"m",null,["local-v1",1]])",
                  "invalid length 2, expected struct ConsentAck with 3 elements"},
        ErrorCase{R"([null,false,"m",null,["local-v1",1,2,3]])",
                  "invalid length 4, expected fewer elements in array"}));

// Position stands for the key here: microphone, systemAudio, modelId, language, consent. Within
// consent the version comes first, then the time shown, 10, and the time acknowledged, 20.
TEST(StartSessionArgs, AcceptsTheArrayForm) {
  auto r = read_start_session_args(parse(R"([null,false,"tiny",null,["local-v1",10,20]])"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->model_id, "tiny");
  EXPECT_EQ(r->consent.announce_shown_at_ms, 10u);
}

TEST(Answers, KeepKeyOrderAndWriteAbsentValuesAsNull) {
  EXPECT_EQ(
      json::dump(to_json(StartSessionResult{"rara-1-0", true, false, true, std::nullopt})),
      R"({"sessionId":"rara-1-0","micActive":true,"systemActive":false,"persistenceAvailable":true,"persistenceError":null})");
  // The initialisers follow the struct, where channel and text come before the times. The JSON
  // puts the times first, so the two orders must not be mixed up. The quotes in the text check the
  // escaping.
  TranscriptSegment speech{"s", "self", "hallo \"x\"", 10, 20, SegmentKind::Speech, std::nullopt};
  TranscriptSegment gap{"s", "mixed", "", 20, 30, SegmentKind::Gap, GapReason::SttFailed};
  EXPECT_EQ(
      json::dump(to_json(StopSessionResult{{speech, gap}, false})),
      R"({"segments":[{"sessionId":"s","startMs":10,"endMs":20,"channel":"self","text":"hallo \"x\"","kind":"speech","reason":null},)"
      R"({"sessionId":"s","startMs":20,"endMs":30,"channel":"mixed","text":"","kind":"gap","reason":"sttFailed"}],"complete":false})");
  // A default result counts as incomplete, so an answer nobody filled in does not claim a whole
  // transcript.
  EXPECT_EQ(json::dump(to_json(StopSessionResult{})), R"({"segments":[],"complete":false})");
  EXPECT_EQ(json::dump(to_json(ObjectionResult{PurgeVerdict::BytesRemain, "wal"})),
            R"({"transcript":"bytesRemain","reason":"wal"})");
  EXPECT_EQ(json::dump(session_state_payload("s", kRunning, true, false)),
            R"({"sessionId":"s","state":"running","micActive":true,"systemActive":false})");
}

// Milliseconds are rounded down to the second, also before the epoch: 999 stays in second 0, and
// -1 belongs to the last second of 1969, where cutting towards zero would give 1970. The leap day
// covers a century year divisible by 400. A time too large for a calendar date comes back as its
// plain number.
TEST(MeetingTitle, IsTheUtcSecondOfTheStart) {
  EXPECT_EQ(format_meeting_title(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_meeting_title(999), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_meeting_title(1746091815250), "2025-05-01T09:30:15Z");
  EXPECT_EQ(format_meeting_title(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format_meeting_title(951782400000), "2000-02-29T00:00:00Z");
  EXPECT_EQ(format_meeting_title(INT64_MAX), std::to_string(INT64_MAX));
}

TEST(SessionId, CounterMakesIdentifiersDistinctWithinOneMillisecond) {
  // The clock is never advanced, so both identifiers carry the same millisecond and differ in the
  // counter alone.
  core::ManualClock clock(1767225600000);
  const auto a = make_session_id(clock);
  const auto b = make_session_id(clock);
  EXPECT_NE(a, b);
  // The check stops before the counter, whose value the test does not set: make_session_id is
  // given nothing but the clock.
  EXPECT_EQ(a.rfind("rara-1767225600000-", 0), 0u);
  EXPECT_EQ(format_session_id(1767225600000, 0), "rara-1767225600000-0");
}

}  // namespace
}  // namespace rara::session
