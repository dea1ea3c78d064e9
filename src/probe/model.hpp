/*
 * Holds the data a probe run builds up: readings in a HardwareInventory, a BucketVerdict with its
 * reasons, the quiet conditions, timings, projections and the network state, gathered in
 * ProbeVerdict. Results that exclude each other are std::variant over small structs, so a field
 * exists only in the state it belongs to. Optional members stand for results that may be absent. A
 * string_view member does not own its text, so only text that outlives the value may be put there.
 */
#pragma once
// The probe's result: the verdict of one run, the phase a run reports, the
// machine inventory and the readings inside it. Plain values without locks;
// the JSON form is in probe/model_json.hpp.
//
// Fixed texts (why-texts, bucket ids, model ids of the table, isa names) are
// std::string_view into the program's constants; everything else is owned.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rara::probe {

// Format version of the inventory and the verdict.
inline constexpr std::uint32_t PROBE_VERSION = 1;

// ---- Findings ---------------------------------------------------------------

enum class Provenance { Measured, Estimated, Unavailable };

// A reading tagged with its provenance: measured (value), estimated (value
// and why) or unavailable (why).
template <class T>
struct Finding {
  // The three members depend on each other, so build findings with the functions below.
  // finding_json dereferences `value` for measured and estimated findings without a test, so those
  // two must hold one.
  Provenance provenance = Provenance::Unavailable;
  std::optional<T> value;
  // Empty for a measured finding. As a view it must be given a constant, not a temporary string.
  std::string_view why;

  static Finding measured(T v) { return {Provenance::Measured, std::move(v), {}}; }
  static Finding estimated(T v, std::string_view why) {
    return {Provenance::Estimated, std::move(v), why};
  }
  static Finding unavailable(std::string_view why) {
    return {Provenance::Unavailable, std::nullopt, why};
  }

  // Measured or estimated.
  bool known() const { return provenance != Provenance::Unavailable; }
  // Compares provenance and why along with the value, so a measured 8 and an estimated 8 are
  // unequal.
  bool operator==(const Finding&) const = default;
};

enum class MemoryPressure { Normal, Warning, Critical };

// Compared member by member as doubles, so a NaN makes the whole value unequal to itself.
struct LoadAverage {
  double one = 0.0;
  double five = 0.0;
  double fifteen = 0.0;
  bool operator==(const LoadAverage&) const = default;
};

using IsaList = std::vector<std::string_view>;

// Built by default, the findings are unavailable with an empty why until read_inventory sets them.
// A new member also needs a line in to_json, or it will be missing from the JSON without an error.
struct HardwareInventory {
  std::uint32_t probe_version = PROBE_VERSION;
  std::string_view os_family;
  Finding<std::string> os_version;
  Finding<std::string> chip;
  Finding<std::uint32_t> physical_cores;
  Finding<std::uint32_t> performance_cores;
  Finding<std::uint32_t> logical_cpus;
  Finding<std::uint64_t> installed_ram_bytes;
  Finding<MemoryPressure> memory_pressure;
  Finding<LoadAverage> load_average;
  Finding<std::string> gpu_name;
  Finding<std::uint32_t> gpu_cores;
  Finding<std::uint64_t> gpu_free_vram_bytes;
  Finding<IsaList> isa;
  Finding<std::uint64_t> free_disk_bytes;
  bool operator==(const HardwareInventory&) const = default;
};

// ---- Profile and bucket -----------------------------------------------------

enum class HardwareClass {
  AppleAccelerated,
  AppleBaseline,
  AppleUnidentified,
  IntelMac,
  PcAvx2,
  PcLegacy,
  PcArm,
  Unidentified,
};
// Unknown is an enumerator of its own in all three bands and their default in HardwareProfile, so
// a band that was not set does not read as a low one.
enum class CoreBand { Unknown, Few, Modest, Many };
enum class MemoryBand { Unknown, Minimal, Constrained, Adequate, Ample };
enum class DiskBand { Unknown, Insufficient, SmallOnly, Ample };

struct HardwareProfile {
  HardwareClass hardware_class = HardwareClass::Unidentified;
  CoreBand cores = CoreBand::Unknown;
  MemoryBand ram = MemoryBand::Unknown;
  DiskBand disk = DiskBand::Unknown;

  // Static, because it returns a whole new profile derived from the inventory instead of changing
  // an existing one.
  static HardwareProfile from_inventory(const HardwareInventory& inventory);
  bool operator==(const HardwareProfile&) const = default;
};

struct ExpectedThroughput {
  double low = 0.0;
  double high = 0.0;
  std::string_view provenance;
  std::string_view source;
  bool operator==(const ExpectedThroughput&) const = default;
};

namespace reason {
// The type itself states the reason and the members carry its figures, which is why several
// structs here are empty. A new struct must join BucketReason below and get a lambda in to_json,
// where std::visit will not compile without it.
struct Chip {
  std::string name;
  bool operator==(const Chip&) const = default;
};
struct ChipUnknown {
  bool operator==(const ChipUnknown&) const = default;
};
struct GpuCores {
  std::uint32_t cores = 0;
  bool operator==(const GpuCores&) const = default;
};
struct Cores {
  std::uint32_t physical = 0;
  // Empty when there is no performance count, which JSON shows as null; `physical` has no such
  // state.
  std::optional<std::uint32_t> performance;
  bool operator==(const Cores&) const = default;
};
struct CoresUnknown {
  bool operator==(const CoresUnknown&) const = default;
};
struct Memory {
  std::uint64_t bytes = 0;
  MemoryBand band = MemoryBand::Unknown;
  bool operator==(const Memory&) const = default;
};
struct MemoryUnknown {
  bool operator==(const MemoryUnknown&) const = default;
};
struct FreeDisk {
  std::uint64_t bytes = 0;
  bool operator==(const FreeDisk&) const = default;
};
struct FreeDiskUnknown {
  bool operator==(const FreeDiskUnknown&) const = default;
};
struct DiskLimitedSuggestion {
  std::string_view wanted;
  std::uint64_t needed_bytes = 0;
  std::uint64_t free_bytes = 0;
  bool operator==(const DiskLimitedSuggestion&) const = default;
};
struct DiskInsufficient {
  std::uint64_t needed_bytes = 0;
  // Optional, unlike in DiskLimitedSuggestion, so this reason can stand without a free-space
  // figure.
  std::optional<std::uint64_t> free_bytes;
  bool operator==(const DiskInsufficient&) const = default;
};
struct Avx2 {
  bool operator==(const Avx2&) const = default;
};
struct NoAvx2 {
  bool operator==(const NoAvx2&) const = default;
};
struct NeverMeasuredOnThisClass {
  bool operator==(const NeverMeasuredOnThisClass&) const = default;
};
struct AccuracyFloor {
  std::string_view offered;
  double german_wer_percent = 0.0;
  double suggested_wer_percent = 0.0;
  bool operator==(const AccuracyFloor&) const = default;
};
struct EstimatedInputs {
  // The vector owns its list but not the names in it, so those must be constants.
  std::vector<std::string_view> fields;
  bool operator==(const EstimatedInputs&) const = default;
};
struct UnreadInputs {
  std::vector<std::string_view> fields;
  bool operator==(const UnreadInputs&) const = default;
};
}  // namespace reason

using BucketReason =
    std::variant<reason::Chip, reason::ChipUnknown, reason::GpuCores, reason::Cores,
                 reason::CoresUnknown, reason::Memory, reason::MemoryUnknown, reason::FreeDisk,
                 reason::FreeDiskUnknown, reason::DiskLimitedSuggestion, reason::DiskInsufficient,
                 reason::Avx2, reason::NoAvx2, reason::NeverMeasuredOnThisClass,
                 reason::AccuracyFloor, reason::EstimatedInputs, reason::UnreadInputs>;

struct BucketVerdict {
  std::string_view bucket_id;
  HardwareProfile profile;
  std::optional<std::string_view> suggested_model;
  std::optional<std::string_view> faster_alternative;
  std::optional<ExpectedThroughput> expected_throughput;
  // The order counts: it decides equality and is kept in the JSON array.
  std::vector<BucketReason> reasons;
  bool operator==(const BucketVerdict&) const = default;
};

// ---- Conditions, passes, projections, network ------------------------------

struct CpuLoud {
  // CpuLoud has no operator==, so LoudReason, UnderLoad, QuietConditions and ProbeVerdict cannot
  // be compared with == either. A NaN here would not equal itself in any case.
  double busy = 0.0;  // NaN when the wait ended without a loud last sample
  double ceiling = 0.0;
};
struct MemoryLoud {
  MemoryPressure pressure = MemoryPressure::Normal;
  bool operator==(const MemoryLoud&) const = default;
};
using LoudReason = std::variant<CpuLoud, MemoryLoud>;

namespace conditions {
struct Quiet {
  std::uint64_t waited_ms = 0;
  bool operator==(const Quiet&) const = default;
};
struct UnderLoad {
  std::uint64_t waited_ms = 0;
  std::vector<LoudReason> why;
};
struct Unknown {
  std::uint64_t waited_ms = 0;
  // A single borrowed text, where UnderLoad has a list of reasons under the same name.
  std::string_view why;
  bool operator==(const Unknown&) const = default;
};
}  // namespace conditions
using QuietConditions = std::variant<conditions::Quiet, conditions::UnderLoad, conditions::Unknown>;

struct PassTimings {
  double median_rtf = 0.0;
  double worst_rtf = 0.0;
  double best_rtf = 0.0;
  std::uint64_t timed_passes = 0;
  std::uint64_t cold_pass_ms = 0;
  double audio_seconds = 0.0;
  // Starts as true, as does the flag of the same name in ProbeVerdict. The two are separate
  // members and nothing here keeps them equal, so a change must set both.
  bool is_upper_bound = true;
  bool operator==(const PassTimings&) const = default;
};

enum class SustainOutcome { Stalled, FallsBehind, KeepsUpExactly, KeepsUp };

struct MeetingProjection {
  double meeting_seconds = 0.0;
  double lag_seconds = 0.0;  // +inf for a stalled projection
  double peak_backlog_audio_seconds = 0.0;
  std::uint64_t peak_backlog_bytes = 0;
  bool reaches_design_backlog_cap = false;
  bool lag_exceeds_the_meeting = false;
};

struct Projection {
  double rtf = 0.0;
  std::string_view rtf_provenance;
  double speech_ratio = 0.0;
  std::string_view speech_ratio_provenance;
  double sustain = 0.0;
  // A projection that was not filled in reads as stalled, not as keeping up.
  SustainOutcome outcome = SustainOutcome::Stalled;
  std::vector<MeetingProjection> meetings;
};

struct UploadTiming {
  std::uint64_t bytes = 0;
  std::uint64_t elapsed_ms = 0;
  bool operator==(const UploadTiming&) const = default;
};
namespace network {
struct Offline {
  // An owned string, so it may carry a text composed at run time; NotMeasured keeps only a view.
  std::string why;
  bool operator==(const Offline&) const = default;
};
struct Online {
  std::uint64_t rtt_ms = 0;
  // Empty means online without an upload timing, not an upload of 0 bytes.
  std::optional<UploadTiming> upload;
  bool operator==(const Online&) const = default;
};
struct NotMeasured {
  std::string_view why;
  bool operator==(const NotMeasured&) const = default;
};
}  // namespace network
using NetworkFinding = std::variant<network::Offline, network::Online, network::NotMeasured>;

// ---- Verdict and phase ------------------------------------------------------

struct ProbeVerdict {
  std::uint32_t probe_version = PROBE_VERSION;
  std::string hardware_fingerprint;
  std::string model_id;
  std::uint64_t measured_at_ms = 0;
  HardwareInventory inventory;
  BucketVerdict bucket;
  // A variant built by default holds its first alternative: here Quiet with a wait of 0, and for
  // `network` below Offline with an empty why. Neither says that nothing was set, so assign both
  // before the verdict is used.
  QuietConditions conditions;
  std::optional<PassTimings> passes;
  std::optional<Projection> projection_median;
  std::optional<Projection> projection_worst;
  NetworkFinding network;
  bool is_upper_bound = true;
  bool speech_ratio_is_estimated = true;
};

// The latest verdict with copies of its freshness key.
struct CachedVerdict {
  ProbeVerdict verdict;
  std::string fingerprint;
  std::string model_id;
  std::uint32_t probe_version = PROBE_VERSION;

  static CachedVerdict of(ProbeVerdict verdict) {
    // The verdict is moved in first and the key is then read from cached.verdict, because the
    // parameter's strings may be empty after the move. The 0 is replaced by the last assignment.
    CachedVerdict cached{std::move(verdict), {}, {}, 0};
    cached.fingerprint = cached.verdict.hardware_fingerprint;
    cached.model_id = cached.verdict.model_id;
    cached.probe_version = cached.verdict.probe_version;
    return cached;
  }
};

namespace phase {
// First in ProbePhase, so a phase built by default is Idle.
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct ReadingMachine {
  bool operator==(const ReadingMachine&) const = default;
};
struct WaitingForQuiet {
  std::uint64_t waited_ms = 0;
  bool operator==(const WaitingForQuiet&) const = default;
};
struct Measuring {
  std::uint64_t pass = 0;
  std::uint64_t of = 0;
  bool operator==(const Measuring&) const = default;
};
struct CheckingNetwork {
  bool operator==(const CheckingNetwork&) const = default;
};
struct Done {
  bool operator==(const Done&) const = default;
};
struct Failed {
  std::string why;
  bool operator==(const Failed&) const = default;
};
}  // namespace phase
using ProbePhase =
    std::variant<phase::Idle, phase::ReadingMachine, phase::WaitingForQuiet, phase::Measuring,
                 phase::CheckingNetwork, phase::Done, phase::Failed>;

// Enumeration texts as they travel in JSON.
std::string_view text_of(MemoryPressure value);
// A new enumerator needs a case in the matching switch in model.cpp; without one it is written
// with the text of another value.
std::string_view text_of(HardwareClass value);
std::string_view text_of(CoreBand value);
std::string_view text_of(MemoryBand value);
std::string_view text_of(DiskBand value);
std::string_view text_of(SustainOutcome value);

}  // namespace rara::probe
