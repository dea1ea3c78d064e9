#pragma once
// From the inventory to a model suggestion: the coarse hardware profile,
// the first matching row of the bucket table, the suggestion adjusted to
// the free disk, and the reasons behind it, in a fixed order. Pure.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "probe/model.hpp"

namespace rara::probe::runner {

// Disk a suggestion needs: the lightest one, and "large-v3-turbo-q5_0".
inline constexpr std::uint64_t DISK_NEEDED_LIGHTEST = 1263534080;     // 1205 MiB
inline constexpr std::uint64_t DISK_NEEDED_LARGE_TURBO = 1647312896;  // 1571 MiB

struct BucketRow {
  std::string_view id;
  bool (*predicate)(const HardwareProfile&);
  std::optional<std::string_view> suggested;
  std::optional<std::string_view> faster_alternative;
  std::optional<ExpectedThroughput> expected_throughput;
};

bool matches_disk_insufficient(const HardwareProfile& p);
bool matches_apple_accelerated(const HardwareProfile& p);
bool matches_apple_accelerated_memory_bound(const HardwareProfile& p);
bool matches_apple_baseline(const HardwareProfile& p);
bool matches_apple_baseline_memory_bound(const HardwareProfile& p);
bool matches_apple_unidentified(const HardwareProfile& p);
bool matches_intel_mac(const HardwareProfile& p);
bool matches_intel_mac_limited(const HardwareProfile& p);
bool matches_pc_avx2(const HardwareProfile& p);
bool matches_pc_avx2_limited(const HardwareProfile& p);
bool matches_pc_legacy(const HardwareProfile& p);
bool matches_pc_arm(const HardwareProfile& p);
bool matches_unidentified(const HardwareProfile& p);

// The 13 rows, tried in order; every profile matches exactly one.
const std::array<BucketRow, 13>& bucket_table();

// Labels ("chip", "physical cores", "memory", "GPU cores", "free disk") of
// the inputs whose finding has the given provenance, in that order.
std::vector<std::string_view> inputs_with_provenance(const HardwareInventory& inventory,
                                                     Provenance provenance);

BucketVerdict choose_bucket(const HardwareInventory& inventory);
// The same for a profile already derived from the inventory. (No reading of
// this build yields an Apple class, so only this form reaches the rows that
// suggest the large model.)
BucketVerdict choose_bucket(const HardwareInventory& inventory, const HardwareProfile& profile);

}  // namespace rara::probe::runner
