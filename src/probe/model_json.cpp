/*
 * Turns the values of the probe's model into JSON, from the whole verdict down to a single
 * reading. Each to_json overload builds an object and hands nested parts to their own overload or
 * helper; nothing is kept between calls and the input is only read. Variants are opened with
 * std::visit and written as an object whose tag names the alternative, beside that alternative's
 * fields. Findings share one form through finding_json and value_json. Empty optionals become
 * null, apart from a finding's value, which is left out.
 */
#include "probe/model_json.hpp"

#include <type_traits>

namespace rara::probe {
namespace {

// Joins several lambdas into one object and brings their call operators into a single overload
// set, from which std::visit picks by the type held. The calls below have no catch-all, so a new
// variant alternative stops the build until it gets its own lambda.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Lets Overloaded{...} take its base types from the lambdas, whose types have no name to write
// out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Builds a string by length from the view, so no terminating NUL is needed and the JSON does not
// refer to the viewed text.
Json text(std::string_view s) { return Json(std::string(s)); }

// The type test runs at compile time, so only the fitting branch is built: a string_view goes
// through text(), while types such as PassTimings and Projection go to their to_json overload.
template <class T>
Json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, std::string_view>)
    return text(*value);
  else
    return to_json(*value);
}

// Converts the T of a Finding<T>. Only the matching branch is compiled, so the last one sees just
// the integer types of HardwareInventory. A new reading type that Json cannot take directly needs
// a branch of its own here.
template <class T>
Json value_json(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, IsaList>) {
    Json list = Json::array();
    for (std::string_view name : value) list.push_back(text(name));
    return list;
  } else if constexpr (std::is_same_v<T, MemoryPressure>) {
    return text(text_of(value));
  } else if constexpr (std::is_same_v<T, LoadAverage>) {
    Json o = Json::object();
    o["one"] = json::f64(value.one);
    o["five"] = json::f64(value.five);
    o["fifteen"] = json::f64(value.fifteen);
    return o;
  } else {
    return Json(value);  // counts and byte figures
  }
}

// An estimated count of 8 becomes an object with provenance "estimated", value 8 and a why.
// Measured findings carry no why and unavailable ones no value; the key is left out, not set to
// null, so a reader has to look at the provenance first.
template <class T>
Json finding_json(const Finding<T>& finding) {
  Json o = Json::object();
  switch (finding.provenance) {
    case Provenance::Measured:
      o["provenance"] = "measured";
      o["value"] = value_json(*finding.value);
      break;
    case Provenance::Estimated:
      o["provenance"] = "estimated";
      // Dereferenced without a test, which holds as long as the finding was built by
      // Finding::estimated.
      o["value"] = value_json(*finding.value);
      o["why"] = text(finding.why);
      break;
    case Provenance::Unavailable:
      o["provenance"] = "unavailable";
      o["why"] = text(finding.why);
      break;
  }
  return o;
}

// Starts the object for one variant alternative, and the caller adds the fields. The key differs
// per variant (phase, reason, loud, conditions, network), so the tag also shows which variant was
// written.
Json tagged(std::string_view key, std::string_view tag) {
  Json o = Json::object();
  o[std::string(key)] = text(tag);
  return o;
}

// Starts from an array, so an empty list is written as an empty array and not as null.
Json text_list(const std::vector<std::string_view>& items) {
  Json list = Json::array();
  for (std::string_view item : items) list.push_back(text(item));
  return list;
}

Json profile_json(const HardwareProfile& p) {
  Json o = Json::object();
  // The member hardware_class goes out under the shorter key "class". Keys are not tied to member
  // names, so renaming a member leaves the JSON as it is.
  o["class"] = text(text_of(p.hardware_class));
  o["cores"] = text(text_of(p.cores));
  o["ram"] = text(text_of(p.ram));
  o["disk"] = text(text_of(p.disk));
  return o;
}

Json throughput_json(const ExpectedThroughput& t) {
  Json o = Json::object();
  o["low"] = json::f64(t.low);
  o["high"] = json::f64(t.high);
  o["provenance"] = text(t.provenance);
  o["source"] = text(t.source);
  return o;
}

Json meeting_json(const MeetingProjection& m) {
  Json o = Json::object();
  o["meetingSeconds"] = json::f64(m.meeting_seconds);
  // May be +inf for a stalled projection, a value that JSON has no number for. It goes through
  // json::f64 like the other doubles, while the byte count and the flags are assigned directly.
  o["lagSeconds"] = json::f64(m.lag_seconds);
  o["peakBacklogAudioSeconds"] = json::f64(m.peak_backlog_audio_seconds);
  o["peakBacklogBytes"] = m.peak_backlog_bytes;
  o["reachesDesignBacklogCap"] = m.reaches_design_backlog_cap;
  o["lagExceedsTheMeeting"] = m.lag_exceeds_the_meeting;
  return o;
}

}  // namespace

// The phase tags are camelCase, unlike the snake_case tags of the reasons, conditions and network
// states, so keep the style of the variant when adding one. Every lambda returns Json, because
// std::visit needs one result type.
Json to_json(const ProbePhase& phase) {
  return std::visit(
      Overloaded{
          [](const phase::Idle&) { return tagged("phase", "idle"); },
          [](const phase::ReadingMachine&) { return tagged("phase", "readingMachine"); },
          [](const phase::WaitingForQuiet& p) {
            Json o = tagged("phase", "waitingForQuiet");
            o["waitedMs"] = p.waited_ms;
            return o;
          },
          [](const phase::Measuring& p) {
            Json o = tagged("phase", "measuring");
            o["pass"] = p.pass;
            o["of"] = p.of;
            return o;
          },
          [](const phase::CheckingNetwork&) { return tagged("phase", "checkingNetwork"); },
          [](const phase::Done&) { return tagged("phase", "done"); },
          [](const phase::Failed& p) {
            Json o = tagged("phase", "failed");
            o["why"] = p.why;
            return o;
          },
      },
      phase);
}

// Only the version and the family are plain values; each of the other members is an object with
// its own provenance, so one unavailable reading does not affect its neighbours.
Json to_json(const HardwareInventory& inv) {
  Json o = Json::object();
  o["probeVersion"] = inv.probe_version;
  o["osFamily"] = text(inv.os_family);
  o["osVersion"] = finding_json(inv.os_version);
  o["chip"] = finding_json(inv.chip);
  o["physicalCores"] = finding_json(inv.physical_cores);
  o["performanceCores"] = finding_json(inv.performance_cores);
  o["logicalCpus"] = finding_json(inv.logical_cpus);
  o["installedRamBytes"] = finding_json(inv.installed_ram_bytes);
  o["memoryPressure"] = finding_json(inv.memory_pressure);
  o["loadAverage"] = finding_json(inv.load_average);
  o["gpuName"] = finding_json(inv.gpu_name);
  o["gpuCores"] = finding_json(inv.gpu_cores);
  o["gpuFreeVramBytes"] = finding_json(inv.gpu_free_vram_bytes);
  o["isa"] = finding_json(inv.isa);
  o["freeDiskBytes"] = finding_json(inv.free_disk_bytes);
  return o;
}

Json to_json(const BucketReason& reason) {
  using namespace probe::reason;
  // Named once because each lambda below passes it to tagged; a misspelt key in one of them would
  // hide that reason from readers.
  constexpr std::string_view key = "reason";
  return std::visit(Overloaded{
                        [&](const Chip& r) {
                          Json o = tagged(key, "chip");
                          o["name"] = r.name;
                          return o;
                        },
                        [&](const ChipUnknown&) { return tagged(key, "chip_unknown"); },
                        [&](const GpuCores& r) {
                          Json o = tagged(key, "gpu_cores");
                          o["cores"] = r.cores;
                          return o;
                        },
                        [&](const Cores& r) {
                          Json o = tagged(key, "cores");
                          o["physical"] = r.physical;
                          // Both sides are made Json because the conditional operator needs a
                          // common type, which an integer and nullptr lack. Null says that there
                          // is no performance count, which is not the same as 0.
                          o["performance"] = r.performance ? Json(*r.performance) : Json(nullptr);
                          return o;
                        },
                        [&](const CoresUnknown&) { return tagged(key, "cores_unknown"); },
                        [&](const Memory& r) {
                          Json o = tagged(key, "memory");
                          o["bytes"] = r.bytes;
                          o["band"] = text(text_of(r.band));
                          return o;
                        },
                        [&](const MemoryUnknown&) { return tagged(key, "memory_unknown"); },
                        [&](const FreeDisk& r) {
                          Json o = tagged(key, "free_disk");
                          o["bytes"] = r.bytes;
                          return o;
                        },
                        [&](const FreeDiskUnknown&) { return tagged(key, "free_disk_unknown"); },
                        [&](const DiskLimitedSuggestion& r) {
                          Json o = tagged(key, "disk_limited_suggestion");
                          o["wanted"] = text(r.wanted);
                          o["neededBytes"] = r.needed_bytes;
                          o["freeBytes"] = r.free_bytes;
                          return o;
                        },
                        [&](const DiskInsufficient& r) {
                          Json o = tagged(key, "disk_insufficient");
                          o["neededBytes"] = r.needed_bytes;
                          // Null when there is no free-space figure, while disk_limited_suggestion
                          // above writes a number under the same key.
                          o["freeBytes"] = r.free_bytes ? Json(*r.free_bytes) : Json(nullptr);
                          return o;
                        },
                        [&](const Avx2&) { return tagged(key, "avx2"); },
                        [&](const NoAvx2&) { return tagged(key, "no_avx2"); },
                        [&](const NeverMeasuredOnThisClass&) {
                          return tagged(key, "never_measured_on_this_class");
                        },
                        [&](const AccuracyFloor& r) {
                          Json o = tagged(key, "accuracy_floor");
                          o["offered"] = text(r.offered);
                          o["germanWerPercent"] = json::f64(r.german_wer_percent);
                          o["suggestedWerPercent"] = json::f64(r.suggested_wer_percent);
                          return o;
                        },
                        [&](const EstimatedInputs& r) {
                          Json o = tagged(key, "estimated_inputs");
                          o["fields"] = text_list(r.fields);
                          return o;
                        },
                        [&](const UnreadInputs& r) {
                          Json o = tagged(key, "unread_inputs");
                          o["fields"] = text_list(r.fields);
                          return o;
                        },
                    },
                    reason);
}

// The keys are the same for every bucket: a missing model, alternative or throughput is written as
// null, and no reasons as an empty array.
Json to_json(const BucketVerdict& bucket) {
  Json o = Json::object();
  o["bucketId"] = text(bucket.bucket_id);
  o["profile"] = profile_json(bucket.profile);
  o["suggestedModel"] = optional_json(bucket.suggested_model);
  o["fasterAlternative"] = optional_json(bucket.faster_alternative);
  // optional_json would look for a to_json overload, but this type is converted by
  // throughput_json, so the empty case is spelled out here.
  o["expectedThroughput"] =
      bucket.expected_throughput ? throughput_json(*bucket.expected_throughput) : Json(nullptr);
  Json reasons = Json::array();
  // Appended in the order of the vector, so the order chosen by whoever filled it reaches the
  // reader.
  for (const BucketReason& r : bucket.reasons) reasons.push_back(to_json(r));
  o["reasons"] = std::move(reasons);
  return o;
}

Json to_json(const LoudReason& reason) {
  return std::visit(Overloaded{
                        [](const CpuLoud& r) {
                          Json o = tagged("loud", "cpu");
                          // May be NaN when the wait ended without a loud last sample. JSON has no
                          // number for that either, so do not replace json::f64 by a direct
                          // assignment.
                          o["busy"] = json::f64(r.busy);
                          o["ceiling"] = json::f64(r.ceiling);
                          return o;
                        },
                        [](const MemoryLoud& r) {
                          Json o = tagged("loud", "memory");
                          o["pressure"] = text(text_of(r.pressure));
                          return o;
                        },
                    },
                    reason);
}

// The key "why" takes two shapes: an array of objects for under_load and a plain string for
// unknown. For quiet it is absent, so a reader must check the tag before using it.
Json to_json(const QuietConditions& conditions) {
  return std::visit(Overloaded{
                        [](const conditions::Quiet& c) {
                          Json o = tagged("conditions", "quiet");
                          o["waitedMs"] = c.waited_ms;
                          return o;
                        },
                        [](const conditions::UnderLoad& c) {
                          Json o = tagged("conditions", "under_load");
                          o["waitedMs"] = c.waited_ms;
                          Json why = Json::array();
                          for (const LoudReason& r : c.why) why.push_back(to_json(r));
                          // Moved, since the local array is not needed again and a copy would
                          // duplicate every entry.
                          o["why"] = std::move(why);
                          return o;
                        },
                        [](const conditions::Unknown& c) {
                          Json o = tagged("conditions", "unknown");
                          o["waitedMs"] = c.waited_ms;
                          o["why"] = text(c.why);
                          return o;
                        },
                    },
                    conditions);
}

// The pass count and the cold pass in milliseconds stay integers; the ratios and the audio length
// are doubles and go through json::f64.
Json to_json(const PassTimings& p) {
  Json o = Json::object();
  o["medianRtf"] = json::f64(p.median_rtf);
  o["worstRtf"] = json::f64(p.worst_rtf);
  o["bestRtf"] = json::f64(p.best_rtf);
  o["timedPasses"] = p.timed_passes;
  o["coldPassMs"] = p.cold_pass_ms;
  o["audioSeconds"] = json::f64(p.audio_seconds);
  o["isUpperBound"] = p.is_upper_bound;
  return o;
}

Json to_json(const Projection& p) {
  Json o = Json::object();
  o["rtf"] = json::f64(p.rtf);
  o["rtfProvenance"] = text(p.rtf_provenance);
  o["speechRatio"] = json::f64(p.speech_ratio);
  o["speechRatioProvenance"] = text(p.speech_ratio_provenance);
  o["sustain"] = json::f64(p.sustain);
  // Written as text and not as the enumerator's number, so reordering SustainOutcome does not
  // change the JSON.
  o["outcome"] = text(text_of(p.outcome));
  Json meetings = Json::array();
  for (const MeetingProjection& m : p.meetings) meetings.push_back(meeting_json(m));
  o["meetings"] = std::move(meetings);
  return o;
}

Json to_json(const NetworkFinding& network) {
  return std::visit(Overloaded{
                        [](const network::Offline& n) {
                          Json o = tagged("network", "offline");
                          o["why"] = n.why;
                          return o;
                        },
                        [](const network::Online& n) {
                          Json o = tagged("network", "online");
                          o["rttMs"] = n.rtt_ms;
                          // Both branches write "upload", as an object or as null, so an online
                          // result has the same keys either way.
                          if (n.upload) {
                            Json u = Json::object();
                            u["bytes"] = n.upload->bytes;
                            u["elapsedMs"] = n.upload->elapsed_ms;
                            o["upload"] = std::move(u);
                          } else {
                            o["upload"] = nullptr;
                          }
                          return o;
                        },
                        [](const network::NotMeasured& n) {
                          Json o = tagged("network", "not_measured");
                          o["why"] = text(n.why);
                          return o;
                        },
                    },
                    network);
}

// Overload resolution picks the converter for each nested member by its type. Passes and the two
// projections go through optional_json, so a verdict without timings still has their keys, set to
// null. The version is written here and once more inside the inventory, from two separate members.
Json to_json(const ProbeVerdict& v) {
  Json o = Json::object();
  o["probeVersion"] = v.probe_version;
  o["hardwareFingerprint"] = v.hardware_fingerprint;
  o["modelId"] = v.model_id;
  o["measuredAtMs"] = v.measured_at_ms;
  o["inventory"] = to_json(v.inventory);
  o["bucket"] = to_json(v.bucket);
  o["conditions"] = to_json(v.conditions);
  o["passes"] = optional_json(v.passes);
  o["projectionMedian"] = optional_json(v.projection_median);
  o["projectionWorst"] = optional_json(v.projection_worst);
  o["network"] = to_json(v.network);
  o["isUpperBound"] = v.is_upper_bound;
  o["speechRatioIsEstimated"] = v.speech_ratio_is_estimated;
  return o;
}

// The verdict pointer may be null, is not kept and is read only during the call. The phase is an
// object of its own, so an idle probe without a verdict has "idle" at phase.phase and null at
// verdict.
Json state_view_json(const ProbePhase& phase, const ProbeVerdict* verdict) {
  Json o = Json::object();
  o["phase"] = to_json(phase);
  o["verdict"] = verdict ? to_json(*verdict) : Json(nullptr);
  return o;
}

}  // namespace rara::probe
