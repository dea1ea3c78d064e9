// The JSON form of phases, findings and verdicts: member order, tags,
// nulls and number forms.
#include <gtest/gtest.h>

#include <limits>

#include "core/json.hpp"
#include "probe/bucket.hpp"
#include "probe/inventory_fixture.hpp"
#include "probe/model_json.hpp"
#include "probe/projection.hpp"

namespace rara::probe {
namespace {

// Checks the JSON writers in two ways. Whole texts from dump() pin down member order, tags and
// number forms at once, while keys() compares just the member names where the full text would be
// unwieldy. Inputs are small literals, the shared sample inventory, or a verdict from
// sample_verdict, which runs the real bucket choice and projections. An absent optional is written
// as null, but a finding omits the member that does not apply to its provenance.
std::string dump(const Json& j) { return json::dump(j); }

// Names are collected in iteration order, so comparing against a vector catches a missing, extra
// or moved member of this object; nested objects are not entered.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(PhaseJson, EveryVariantHasItsExactForm) {
  // Expected texts are raw strings, so a backslash in them is a real character of the JSON. The
  // last phase holds actual quotes and a line feed, which must come out as \" and \n.
  const struct {
    ProbePhase phase;
    std::string_view text;
  } cases[] = {
      {phase::Idle{}, R"({"phase":"idle"})"},
      {phase::ReadingMachine{}, R"({"phase":"readingMachine"})"},
      {phase::WaitingForQuiet{15000}, R"({"phase":"waitingForQuiet","waitedMs":15000})"},
      {phase::Measuring{2, 4}, R"({"phase":"measuring","pass":2,"of":4})"},
      {phase::CheckingNetwork{}, R"({"phase":"checkingNetwork"})"},
      {phase::Done{}, R"({"phase":"done"})"},
      {phase::Failed{"say \"no\"\n"}, R"({"phase":"failed","why":"say \"no\"\n"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(to_json(c.phase)), c.text);
}

TEST(StateViewJson, BeforeAnyRunIsIdleWithoutVerdict) {
  // A null verdict pointer still produces the member, with the value null.
  EXPECT_EQ(dump(state_view_json(phase::Idle{}, nullptr)),
            R"({"phase":{"phase":"idle"},"verdict":null})");
}

TEST(FindingJson, CarriesExactlyTheMembersOfItsProvenance) {
  const HardwareInventory inv = test::sample_inventory();
  const Json j = to_json(inv);
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{
                "probeVersion", "osFamily", "osVersion", "chip", "physicalCores",
                "performanceCores", "logicalCpus", "installedRamBytes", "memoryPressure",
                "loadAverage", "gpuName", "gpuCores", "gpuFreeVramBytes", "isa", "freeDiskBytes"}));
  EXPECT_EQ(dump(j.at("logicalCpus")), R"({"provenance":"measured","value":8})");
  // An estimated finding has both value and why; the unavailable one on the next line has no value
  // member at all, not even a null.
  EXPECT_EQ(keys(j.at("chip")), (std::vector<std::string>{"provenance", "value", "why"}));
  EXPECT_EQ(keys(j.at("gpuName")), (std::vector<std::string>{"provenance", "why"}));
  EXPECT_EQ(j.at("memoryPressure").at("value"), "normal");
  EXPECT_EQ(dump(j.at("isa")), R"({"provenance":"measured","value":["avx","avx2","fma","f16c"]})");
  // The sample has a non-empty instruction list and no load average, so a copy is altered to reach
  // the other two forms.
  HardwareInventory other = inv;
  other.isa = Finding<IsaList>::measured({});
  other.load_average = Finding<LoadAverage>::measured({1.0, 0.5, 2.25});
  EXPECT_EQ(dump(to_json(other).at("isa")), R"({"provenance":"measured","value":[]})");
  const Json load = to_json(other);
  // The three averages become named members, not an array, and 1.0 keeps its decimal point.
  EXPECT_EQ(dump(load.at("loadAverage").at("value")), R"({"one":1.0,"five":0.5,"fifteen":2.25})");
}

TEST(ReasonJson, AbsentCountsAreNull) {
  // Unlike a finding, a reason keeps the member for a count that is not known and writes null.
  EXPECT_EQ(dump(to_json(BucketReason(reason::Cores{6, std::nullopt}))),
            R"({"reason":"cores","physical":6,"performance":null})");
  // Tags such as disk_insufficient use underscores, while member names use camel case.
  EXPECT_EQ(dump(to_json(BucketReason(reason::DiskInsufficient{1263534080, std::nullopt}))),
            R"({"reason":"disk_insufficient","neededBytes":1263534080,"freeBytes":null})");
  EXPECT_EQ(
      dump(to_json(BucketReason(reason::AccuracyFloor{"base-q5_1", 17.9, 10.2}))),
      R"({"reason":"accuracy_floor","offered":"base-q5_1","germanWerPercent":17.9,"suggestedWerPercent":10.2})");
  EXPECT_EQ(dump(to_json(BucketReason(reason::Memory{1, MemoryBand::Minimal}))),
            R"({"reason":"memory","bytes":1,"band":"minimal"})");
}

TEST(ConditionsJson, UnderLoadWithoutLoudSampleHasNullBusy) {
  // JSON has no NaN, so a busy share without a usable sample must be written as null. A default
  // MemoryLoud carries the Normal pressure, as the expected text shows.
  const QuietConditions c = conditions::UnderLoad{
      300000, {CpuLoud{std::numeric_limits<double>::quiet_NaN(), 0.35}, MemoryLoud{}}};
  EXPECT_EQ(
      dump(to_json(c)),
      R"({"conditions":"under_load","waitedMs":300000,"why":[{"loud":"cpu","busy":null,"ceiling":0.35},)"
      R"({"loud":"memory","pressure":"normal"}]})");
  EXPECT_EQ(dump(to_json(QuietConditions(conditions::Quiet{15000}))),
            R"({"conditions":"quiet","waitedMs":15000})");
}

TEST(NetworkJson, TagsAndNullUpload) {
  // Without an upload timing the member remains as null; with one it becomes a nested object.
  EXPECT_EQ(dump(to_json(NetworkFinding(network::Online{23, std::nullopt}))),
            R"({"network":"online","rttMs":23,"upload":null})");
  EXPECT_EQ(dump(to_json(NetworkFinding(network::Online{23, UploadTiming{10, 2}}))),
            R"({"network":"online","rttMs":23,"upload":{"bytes":10,"elapsedMs":2}})");
  EXPECT_EQ(dump(to_json(NetworkFinding(network::Offline{"no route: x"}))),
            R"({"network":"offline","why":"no route: x"})");
  EXPECT_EQ(dump(to_json(NetworkFinding(network::NotMeasured{"skipped"}))),
            R"({"network":"not_measured","why":"skipped"})");
}

// with_passes decides whether the timings and both projections are filled in; without it they stay
// empty and the verdict must write three nulls.
ProbeVerdict sample_verdict(bool with_passes) {
  ProbeVerdict v;
  v.hardware_fingerprint = "0123456789abcdef";
  v.model_id = "base-q5_1";
  // Larger than 32 bits can hold, so a narrowed timestamp would be noticed.
  v.measured_at_ms = 1700000000123;
  v.inventory = test::sample_inventory();
  v.bucket = runner::choose_bucket(v.inventory);
  v.conditions = conditions::Unknown{0, "no signal"};
  if (with_passes) {
    // The order is median, worst, best, number of timed passes, cold pass in ms, audio seconds and
    // the upper-bound flag. The first three share a type, so a swap would compile. A higher factor
    // is faster here, which makes 2.0 the worst and 3.0 the best.
    v.passes = PassTimings{2.5, 2.0, 3.0, 3, 3999, 30.0, true};
    v.projection_median = runner::project_meetings(2.5);
    v.projection_worst = runner::project_meetings(2.0);
  }
  v.network = network::Online{23, std::nullopt};
  return v;
}

TEST(VerdictJson, MembersComeInDeclarationOrder) {
  const Json j = to_json(sample_verdict(true));
  EXPECT_EQ(keys(j), (std::vector<std::string>{
                         "probeVersion", "hardwareFingerprint", "modelId", "measuredAtMs",
                         "inventory", "bucket", "conditions", "passes", "projectionMedian",
                         "projectionWorst", "network", "isUpperBound", "speechRatioIsEstimated"}));
  EXPECT_EQ(keys(j.at("bucket")),
            (std::vector<std::string>{"bucketId", "profile", "suggestedModel", "fasterAlternative",
                                      "expectedThroughput", "reasons"}));
  // Follows from the sample inventory: 4 cores are modest, 8 GiB is constrained, 50 GiB free is
  // ample, and AVX2 sets the class.
  EXPECT_EQ(dump(j.at("bucket").at("profile")),
            R"({"class":"pc_avx2","cores":"modest","ram":"constrained","disk":"ample"})");
  EXPECT_EQ(dump(j.at("passes")),
            R"({"medianRtf":2.5,"worstRtf":2.0,"bestRtf":3.0,"timedPasses":3,"coldPassMs":3999,)"
            R"("audioSeconds":30.0,"isUpperBound":true})");
  EXPECT_EQ(keys(j.at("projectionMedian")),
            (std::vector<std::string>{"rtf", "rtfProvenance", "speechRatio",
                                      "speechRatioProvenance", "sustain", "outcome", "meetings"}));
  // Index 1 is the one-hour meeting. Even the worst speed of 2.0 is above the speech ratio of 0.7,
  // so nothing queues up. Seconds are written as 0.0 but the byte count as a plain 0.
  EXPECT_EQ(
      dump(j.at("projectionWorst").at("meetings").at(1)),
      R"({"meetingSeconds":3600.0,"lagSeconds":0.0,"peakBacklogAudioSeconds":0.0,"peakBacklogBytes":0,)"
      R"("reachesDesignBacklogCap":false,"lagExceedsTheMeeting":false})");
  EXPECT_EQ(dump(j.at("bucket").at("expectedThroughput").at("low")), "2.0");
  EXPECT_EQ(j.at("measuredAtMs"), 1700000000123u);
}

TEST(VerdictJson, WithoutPassesStillWritesTheirMembers) {
  const ProbeVerdict verdict = sample_verdict(false);
  const std::string text = dump(state_view_json(phase::Done{}, &verdict));
  // One search for the three neighbouring members proves that they are null and that they stand
  // side by side.
  EXPECT_NE(text.find(R"("passes":null,"projectionMedian":null,"projectionWorst":null,)"),
            std::string::npos);
  // Searching from position 0 with rfind checks the start of the text; ends_with below checks its
  // end, including the closing braces of both verdict and view.
  EXPECT_EQ(text.rfind(R"({"phase":{"phase":"done"},"verdict":{"probeVersion":1,)", 0), 0u);
  EXPECT_TRUE(text.ends_with(R"(,"isUpperBound":true,"speechRatioIsEstimated":true}})")) << text;
  ProbeVerdict empty_reasons = sample_verdict(false);
  // An empty list must stay an array; readers would otherwise have to handle null as well.
  empty_reasons.bucket.reasons.clear();
  EXPECT_EQ(dump(to_json(empty_reasons).at("bucket").at("reasons")), "[]");
}

}  // namespace
}  // namespace rara::probe
