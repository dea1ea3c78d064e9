/*
 * Turns hardware findings into a model suggestion with its reasons. from_inventory reduces the raw
 * readings to coarse bands and a hardware class; choose_bucket then walks bucket_table from the
 * top, and the first row whose predicate accepts the profile supplies the models and the expected
 * speed. The predicates share small helpers that split a class by memory or cores, so changing one
 * helper moves machines between several rows. The suggestion is finally fitted to the free disk,
 * and the reasons draw on both the inventory and the profile.
 */
#include "probe/bucket.hpp"

namespace rara::probe {

// A band whose reading is unknown keeps the default from HardwareProfile, so one missing reading
// does not spoil the rest of the profile.
HardwareProfile HardwareProfile::from_inventory(const HardwareInventory& inv) {
  HardwareProfile p;
  // A count of zero is treated like a missing reading, so it does not land in Few.
  if (inv.physical_cores.known() && *inv.physical_cores.value != 0) {
    const std::uint32_t n = *inv.physical_cores.value;
    p.cores = n <= 3 ? CoreBand::Few : n <= 7 ? CoreBand::Modest : CoreBand::Many;
  }
  if (inv.installed_ram_bytes.known()) {
    // The shift drops any partial unit, so the limits lie at 7.5, 11.5 and 23.5 GiB, a little
    // below the round sizes. A machine reporting 7.7 GiB gives 15 units and is Constrained; 16 GiB
    // gives 32 and is Adequate.
    const std::uint64_t halves = *inv.installed_ram_bytes.value >> 29;  // whole 512 MiB units
    p.ram = halves < 15   ? MemoryBand::Minimal
            : halves < 23 ? MemoryBand::Constrained
            : halves < 47 ? MemoryBand::Adequate
                          : MemoryBand::Ample;
  }
  if (inv.free_disk_bytes.known()) {
    const std::uint64_t free = *inv.free_disk_bytes.value;
    // Both comparisons are strict, so a disk with exactly the needed bytes passes. With
    // 1,500,000,000 bytes free the first test fails and the second holds, which gives SmallOnly.
    p.disk = free < runner::DISK_NEEDED_LIGHTEST      ? DiskBand::Insufficient
             : free < runner::DISK_NEEDED_LARGE_TURBO ? DiskBand::SmallOnly
                                                      : DiskBand::Ample;
  }
  if (inv.os_family == "windows" || inv.os_family == "linux") {
    if (inv.isa.known()) {
      bool avx2 = false;
      // A known list without avx2, even an empty one, means PcLegacy; an unread list gives
      // Unidentified instead.
      for (std::string_view name : *inv.isa.value) avx2 = avx2 || name == "avx2";
      p.hardware_class = avx2 ? HardwareClass::PcAvx2 : HardwareClass::PcLegacy;
    } else {
      p.hardware_class = HardwareClass::Unidentified;
    }
  } else if (inv.os_family == "macos") {
    p.hardware_class = HardwareClass::IntelMac;
  } else {
    p.hardware_class = HardwareClass::Unidentified;
  }
  return p;
}

}  // namespace rara::probe

namespace rara::probe::runner {
namespace {

constexpr std::string_view LARGE_TURBO = "large-v3-turbo-q5_0";
constexpr std::string_view SMALL = "small-q5_1";
constexpr std::string_view BASE = "base-q5_1";

// The accuracy floor: word error rates on German of the faster alternative
// and of the suggestion.
constexpr double FLOOR_GERMAN_WER = 17.9;
constexpr double FLOOR_SUGGESTED_WER = 10.2;

bool disk_ok(const HardwareProfile& p) { return p.disk != DiskBand::Insufficient; }
// Unknown memory does not count as roomy, so such a profile goes to a memory-bound row.
bool ram_roomy(const HardwareProfile& p) {
  return p.ram == MemoryBand::Adequate || p.ram == MemoryBand::Ample;
}
bool cores_enough(const HardwareProfile& p) {
  return p.cores == CoreBand::Modest || p.cores == CoreBand::Many;
}
// Compares by enumerator order, so Unknown and Minimal have to be declared before Constrained;
// otherwise this test and limited() could both accept the same profile.
bool ram_enough(const HardwareProfile& p) { return p.ram >= MemoryBand::Constrained; }
// Has to stay the opposite of cores_enough and ram_enough taken together, so that each pair of
// rows covers its class without gap or overlap. A PcAvx2 machine with 6 cores and 16 GiB takes
// pc-avx2; with 2 cores, or with its memory unread, it takes pc-avx2-limited.
bool limited(const HardwareProfile& p) {
  return p.cores == CoreBand::Unknown || p.cores == CoreBand::Few || p.ram == MemoryBand::Unknown ||
         p.ram == MemoryBand::Minimal;
}
// The disk test is built in so that a profile with too little disk matches the disk-insufficient
// row and none of the hardware rows. Unknown free space passes.
bool of(const HardwareProfile& p, HardwareClass c) { return disk_ok(p) && p.hardware_class == c; }

constexpr ExpectedThroughput throughput(double low, double high, std::string_view provenance,
                                        std::string_view source) {
  return ExpectedThroughput{low, high, provenance, source};
}

}  // namespace

bool matches_disk_insufficient(const HardwareProfile& p) {
  return p.disk == DiskBand::Insufficient;
}
bool matches_apple_accelerated(const HardwareProfile& p) {
  return of(p, HardwareClass::AppleAccelerated) && ram_roomy(p);
}
bool matches_apple_accelerated_memory_bound(const HardwareProfile& p) {
  return of(p, HardwareClass::AppleAccelerated) && !ram_roomy(p);
}
bool matches_apple_baseline(const HardwareProfile& p) {
  return of(p, HardwareClass::AppleBaseline) && ram_roomy(p);
}
bool matches_apple_baseline_memory_bound(const HardwareProfile& p) {
  return of(p, HardwareClass::AppleBaseline) && !ram_roomy(p);
}
bool matches_apple_unidentified(const HardwareProfile& p) {
  return of(p, HardwareClass::AppleUnidentified);
}
bool matches_intel_mac(const HardwareProfile& p) {
  return of(p, HardwareClass::IntelMac) && cores_enough(p) && ram_enough(p);
}
bool matches_intel_mac_limited(const HardwareProfile& p) {
  return of(p, HardwareClass::IntelMac) && limited(p);
}
bool matches_pc_avx2(const HardwareProfile& p) {
  return of(p, HardwareClass::PcAvx2) && cores_enough(p) && ram_enough(p);
}
bool matches_pc_avx2_limited(const HardwareProfile& p) {
  return of(p, HardwareClass::PcAvx2) && limited(p);
}
bool matches_pc_legacy(const HardwareProfile& p) { return of(p, HardwareClass::PcLegacy); }
bool matches_pc_arm(const HardwareProfile& p) { return of(p, HardwareClass::PcArm); }
bool matches_unidentified(const HardwareProfile& p) { return of(p, HardwareClass::Unidentified); }

const std::array<BucketRow, 13>& bucket_table() {
  // Built once, on the first call, and its texts are string literals, so the reference and the
  // views in the rows stay valid afterwards. The unidentified row has to remain last, because
  // choose_bucket falls back to the final element.
  static const std::array<BucketRow, 13> table{{
      {"disk-insufficient", matches_disk_insufficient, std::nullopt, std::nullopt, std::nullopt},
      {"apple-accelerated", matches_apple_accelerated, LARGE_TURBO, SMALL,
       throughput(11.0, 20.0, "measured floor, estimated ceiling",
                  "11x real time measured with large-v3-turbo-q5_0 on Apple Silicon Pro, Max and "
                  "Ultra chips; "
                  "15-20x estimated with flash attention")},
      {"apple-accelerated-memory-bound", matches_apple_accelerated_memory_bound, SMALL, BASE,
       throughput(15.49, 15.49, "measured",
                  "15.49x real time measured by another Whisper implementation on an M1 with the "
                  "small model")},
      {"apple-baseline", matches_apple_baseline, LARGE_TURBO, SMALL,
       throughput(
           10.0, 17.0, "estimated",
           "10-17x real time estimated on a base Apple chip with large-v3-turbo-q5_0 and Core ML")},
      {"apple-baseline-memory-bound", matches_apple_baseline_memory_bound, SMALL, BASE,
       throughput(15.49, 15.49, "measured",
                  "15.49x real time measured by another Whisper implementation on an 8 GB M1 with "
                  "the small "
                  "model")},
      {"apple-unidentified", matches_apple_unidentified, SMALL, BASE, std::nullopt},
      {"intel-mac", matches_intel_mac, SMALL, BASE,
       throughput(
           3.0, 4.0, "estimated",
           "3-4x real time estimated for small on the processor alone: the tensor library's Metal "
           "backend refuses an Intel Mac (it needs the MTLGPUFamilyApple7 family)")},
      {"intel-mac-limited", matches_intel_mac_limited, SMALL, BASE, std::nullopt},
      {"pc-avx2", matches_pc_avx2, SMALL, BASE,
       throughput(2.0, 4.0, "estimated",
                  "2-4x real time estimated on the processor with OpenMP and small-q5_1")},
      {"pc-avx2-limited", matches_pc_avx2_limited, SMALL, BASE, std::nullopt},
      {"pc-legacy", matches_pc_legacy, SMALL, BASE, std::nullopt},
      {"pc-arm", matches_pc_arm, SMALL, BASE, std::nullopt},
      {"unidentified", matches_unidentified, SMALL, BASE, std::nullopt},
  }};
  return table;
}

std::vector<std::string_view> inputs_with_provenance(const HardwareInventory& inv,
                                                     Provenance provenance) {
  // The array order is the order of the labels in the result. Performance cores, logical
  // processors and the GPU name are not listed, so gaps in them are not reported.
  const std::pair<std::string_view, Provenance> inputs[] = {
      {"chip", inv.chip.provenance},
      {"physical cores", inv.physical_cores.provenance},
      {"memory", inv.installed_ram_bytes.provenance},
      {"GPU cores", inv.gpu_cores.provenance},
      {"free disk", inv.free_disk_bytes.provenance},
  };
  std::vector<std::string_view> labels;
  for (const auto& [label, p] : inputs)
    if (p == provenance) labels.push_back(label);
  return labels;
}

BucketVerdict choose_bucket(const HardwareInventory& inv) {
  return choose_bucket(inv, HardwareProfile::from_inventory(inv));
}

BucketVerdict choose_bucket(const HardwareInventory& inv, const HardwareProfile& profile) {
  // Starting at the last row keeps the pointer valid even when no predicate accepts the profile.
  const BucketRow* row = &bucket_table().back();
  for (const BucketRow& candidate : bucket_table()) {
    if (candidate.predicate(profile)) {
      row = &candidate;
      break;
    }
  }

  BucketVerdict verdict;
  verdict.bucket_id = row->id;
  verdict.profile = profile;
  verdict.expected_throughput = row->expected_throughput;
  bool disk_limited = false;
  if (!row->suggested) {
    verdict.suggested_model = std::nullopt;
    verdict.faster_alternative = std::nullopt;
  } else if (*row->suggested == LARGE_TURBO && profile.disk != DiskBand::Ample) {
    // Reached for SmallOnly and also for Unknown, since an unread disk does not prove there is
    // room for the large model. An apple-baseline profile with 1,500,000,000 bytes free gets
    // small-q5_1 here, with base-q5_1 as the faster choice.
    verdict.suggested_model = SMALL;
    verdict.faster_alternative = BASE;
    disk_limited = true;
  } else {
    verdict.suggested_model = row->suggested;
    verdict.faster_alternative = row->faster_alternative;
  }

  // An unread chip, core count, memory size or disk gets a reason of its own; missing GPU cores
  // appear only in the list of unread inputs at the end.
  auto& reasons = verdict.reasons;
  if (inv.chip.known())
    reasons.push_back(reason::Chip{*inv.chip.value});
  else
    reasons.push_back(reason::ChipUnknown{});
  if (inv.gpu_cores.known()) reasons.push_back(reason::GpuCores{*inv.gpu_cores.value});
  if (inv.physical_cores.known()) {
    reason::Cores cores{*inv.physical_cores.value, std::nullopt};
    if (inv.performance_cores.known()) cores.performance = *inv.performance_cores.value;
    reasons.push_back(cores);
  } else {
    reasons.push_back(reason::CoresUnknown{});
  }
  if (inv.installed_ram_bytes.known())
    reasons.push_back(reason::Memory{*inv.installed_ram_bytes.value, profile.ram});
  else
    reasons.push_back(reason::MemoryUnknown{});
  if (inv.free_disk_bytes.known())
    reasons.push_back(reason::FreeDisk{*inv.free_disk_bytes.value});
  else
    reasons.push_back(reason::FreeDiskUnknown{});
  if (profile.hardware_class == HardwareClass::PcAvx2) reasons.push_back(reason::Avx2{});
  if (profile.hardware_class == HardwareClass::PcLegacy) reasons.push_back(reason::NoAvx2{});
  // Testing the suggestion first leaves out disk-insufficient, which has no throughput either but
  // also proposes no model.
  if (row->suggested && !row->expected_throughput)
    reasons.push_back(reason::NeverMeasuredOnThisClass{});
  const std::optional<std::uint64_t> free_disk =
      inv.free_disk_bytes.known() ? inv.free_disk_bytes.value : std::nullopt;
  if (profile.disk == DiskBand::Insufficient) {
    reasons.push_back(reason::DiskInsufficient{DISK_NEEDED_LIGHTEST, free_disk});
  } else if (disk_limited) {
    reasons.push_back(
        reason::DiskLimitedSuggestion{LARGE_TURBO, DISK_NEEDED_LARGE_TURBO, free_disk.value_or(0)});
  }
  // The two error rates describe base against small, so the reason is added only when base is the
  // alternative. An unchanged large suggestion offers small as its alternative and skips this.
  if (verdict.suggested_model && verdict.faster_alternative == BASE)
    reasons.push_back(reason::AccuracyFloor{BASE, FLOOR_GERMAN_WER, FLOOR_SUGGESTED_WER});
  if (auto estimated = inputs_with_provenance(inv, Provenance::Estimated); !estimated.empty())
    reasons.push_back(reason::EstimatedInputs{std::move(estimated)});
  if (auto unread = inputs_with_provenance(inv, Provenance::Unavailable); !unread.empty())
    reasons.push_back(reason::UnreadInputs{std::move(unread)});
  return verdict;
}

}  // namespace rara::probe::runner
