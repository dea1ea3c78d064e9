// The hardware profile, the bucket table and the reasons of a suggestion.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "probe/bucket.hpp"
#include "probe/inventory_fixture.hpp"
#include "probe/model_json.hpp"

namespace rara::probe::runner {
namespace {

using sysinfo::LINUX_READER_CAVEAT;
using test::GiB;
using test::sample_inventory;

// Turning each reason into JSON and keeping only its "reason" string lets a test compare the kinds
// of reasons and their order in one vector, without the figures they carry. A reason whose JSON
// lacks that key makes at() throw, which fails the test.
std::vector<std::string> reason_tags(const BucketVerdict& v) {
  std::vector<std::string> tags;
  for (const BucketReason& r : v.reasons)
    tags.push_back(to_json(r).at("reason").get<std::string>());
  return tags;
}

// Each threshold is tried with the value itself and with the value one below it, because the lower
// end of a band is inclusive. Moving a bound in from_inventory() means moving both of its cases
// here.
TEST(Profile, BandsFollowTheReadings) {
  // The bounds are 7.5, 11.5 and 23.5 GiB, so a reading of exactly 8 GiB lands in Constrained and
  // 7 GiB in Minimal. A reading of 0 counts as a real, very small amount and gives Minimal;
  // Unknown is kept for a finding that is unavailable.
  const struct {
    std::uint64_t ram;
    MemoryBand band;
  } ram_cases[] = {{8053063680 - 1, MemoryBand::Minimal},
                   {8053063680, MemoryBand::Constrained},
                   {12348030976 - 1, MemoryBand::Constrained},
                   {12348030976, MemoryBand::Adequate},
                   {25232932864 - 1, MemoryBand::Adequate},
                   {25232932864, MemoryBand::Ample},
                   {0, MemoryBand::Minimal}};
  for (const auto& c : ram_cases) {
    HardwareInventory inv = sample_inventory();
    // Only the value is overwritten; the rest of the finding stays as the sample set it, so the
    // band is seen to depend on the number alone.
    inv.installed_ram_bytes.value = c.ram;
    EXPECT_EQ(HardwareProfile::from_inventory(inv).ram, c.band) << c.ram;
  }
  // Zero cores is treated differently from zero memory: it gives Unknown, not Few.
  const struct {
    std::uint32_t cores;
    CoreBand band;
  } core_cases[] = {{0, CoreBand::Unknown}, {1, CoreBand::Few},    {3, CoreBand::Few},
                    {4, CoreBand::Modest},  {7, CoreBand::Modest}, {8, CoreBand::Many}};
  for (const auto& c : core_cases) {
    HardwareInventory inv = sample_inventory();
    inv.physical_cores.value = c.cores;
    EXPECT_EQ(HardwareProfile::from_inventory(inv).cores, c.band) << c.cores;
  }
  // These two bounds, 1263534080 and 1647312896, come back as the required bytes in the
  // DiskInsufficient and DiskLimitedSuggestion reasons checked further down, so the bands and the
  // reasons have to change together.
  const struct {
    std::uint64_t free;
    DiskBand band;
  } disk_cases[] = {{0, DiskBand::Insufficient},
                    {1263534079, DiskBand::Insufficient},
                    {1263534080, DiskBand::SmallOnly},
                    {1647312895, DiskBand::SmallOnly},
                    {1647312896, DiskBand::Ample}};
  for (const auto& c : disk_cases) {
    HardwareInventory inv = sample_inventory();
    inv.free_disk_bytes.value = c.free;
    EXPECT_EQ(HardwareProfile::from_inventory(inv).disk, c.band) << c.free;
  }

  // Every band needs its own answer for a reading that is missing. The class falls to Unidentified
  // because the instruction list is gone, even though the operating system family is still the
  // sample's.
  HardwareInventory unknown = sample_inventory();
  unknown.physical_cores = Finding<std::uint32_t>::unavailable("x");
  unknown.installed_ram_bytes = Finding<std::uint64_t>::unavailable("x");
  unknown.free_disk_bytes = Finding<std::uint64_t>::unavailable("x");
  unknown.isa = Finding<IsaList>::unavailable("x");
  EXPECT_EQ(HardwareProfile::from_inventory(unknown),
            (HardwareProfile{HardwareClass::Unidentified, CoreBand::Unknown, MemoryBand::Unknown,
                             DiskBand::Unknown}));
}

// The family is looked at first and the instruction list then splits the PCs: "linux" with avx2 is
// PcAvx2, "linux" with only avx and fma is PcLegacy. On "macos" avx2 leads to IntelMac, and an
// unfamiliar family stays Unidentified even with avx2.
TEST(Profile, ClassFollowsTheFamilyAndAvx2) {
  const struct {
    std::string_view family;
    // An empty list and no list are different inputs. An empty list was read and holds no avx2, so
    // it gives PcLegacy; no list says nothing about the processor, so it gives Unidentified.
    std::optional<IsaList> isa;  // none: unavailable
    HardwareClass cls;
  } cases[] = {
      {"linux", IsaList{"avx", "avx2"}, HardwareClass::PcAvx2},
      {"windows", IsaList{"avx2"}, HardwareClass::PcAvx2},
      {"linux", IsaList{"avx", "fma"}, HardwareClass::PcLegacy},
      {"linux", IsaList{}, HardwareClass::PcLegacy},
      {"linux", std::nullopt, HardwareClass::Unidentified},
      {"macos", IsaList{"avx2"}, HardwareClass::IntelMac},
      {"plan9", IsaList{"avx2"}, HardwareClass::Unidentified},
  };
  for (const auto& c : cases) {
    HardwareInventory inv = sample_inventory();
    inv.os_family = c.family;
    inv.isa = c.isa ? Finding<IsaList>::measured(*c.isa) : Finding<IsaList>::unavailable("none");
    EXPECT_EQ(HardwareProfile::from_inventory(inv).hardware_class, c.cls) << c.family;
  }
}

// Walks all 8 x 4 x 5 x 4 = 640 combinations. No match would leave a profile without a bucket, and
// two matches would make the result depend on the order of the rows.
TEST(BucketTable, EveryProfileMatchesExactlyOneRow) {
  // The classes are listed by hand, so a new HardwareClass is covered only once it is added here.
  const HardwareClass classes[] = {HardwareClass::AppleAccelerated,
                                   HardwareClass::AppleBaseline,
                                   HardwareClass::AppleUnidentified,
                                   HardwareClass::IntelMac,
                                   HardwareClass::PcAvx2,
                                   HardwareClass::PcLegacy,
                                   HardwareClass::PcArm,
                                   HardwareClass::Unidentified};
  for (HardwareClass cls : classes)
    for (int cores = 0; cores < 4; ++cores)
      for (int ram = 0; ram < 5; ++ram)
        for (int disk = 0; disk < 4; ++disk) {
          // The casts reach each band only while the enumerators are numbered from 0 without gaps.
          // A band added to one of the enums also needs a higher loop bound above.
          const HardwareProfile p{cls, CoreBand(cores), MemoryBand(ram), DiskBand(disk)};
          int matches = 0;
          for (const BucketRow& row : bucket_table()) matches += row.predicate(p) ? 1 : 0;
          EXPECT_EQ(matches, 1) << text_of(cls) << " " << cores << " " << ram << " " << disk;
        }
}

// Looks up the row for a typical profile of each bucket. A short disk outranks the hardware:
// PcAvx2 with many cores and ample memory still lands in "disk-insufficient". Too few cores or too
// little memory moves a PcAvx2 or IntelMac profile to the "-limited" row, which carries no
// throughput.
TEST(BucketTable, RowsChooseTheirSuggestion) {
  const struct {
    HardwareProfile profile;
    std::string_view id;
    std::optional<std::string_view> suggested, faster;
    std::optional<double> low;
  } cases[] = {
      {{HardwareClass::PcAvx2, CoreBand::Many, MemoryBand::Ample, DiskBand::Insufficient},
       "disk-insufficient",
       {},
       {},
       {}},
      {{HardwareClass::AppleAccelerated, CoreBand::Many, MemoryBand::Ample, DiskBand::Ample},
       "apple-accelerated",
       "large-v3-turbo-q5_0",
       "small-q5_1",
       11.0},
      {{HardwareClass::AppleAccelerated, CoreBand::Many, MemoryBand::Constrained, DiskBand::Ample},
       "apple-accelerated-memory-bound",
       "small-q5_1",
       "base-q5_1",
       15.49},
      {{HardwareClass::AppleBaseline, CoreBand::Few, MemoryBand::Adequate, DiskBand::Unknown},
       "apple-baseline",
       "small-q5_1",
       "base-q5_1",
       10.0},  // disk not known to be ample: the smaller model
      {{HardwareClass::AppleBaseline, CoreBand::Few, MemoryBand::Unknown, DiskBand::Ample},
       "apple-baseline-memory-bound",
       "small-q5_1",
       "base-q5_1",
       15.49},
      {{HardwareClass::AppleUnidentified, CoreBand::Few, MemoryBand::Unknown, DiskBand::Ample},
       "apple-unidentified",
       "small-q5_1",
       "base-q5_1",
       {}},
      {{HardwareClass::IntelMac, CoreBand::Modest, MemoryBand::Constrained, DiskBand::Ample},
       "intel-mac",
       "small-q5_1",
       "base-q5_1",
       3.0},
      {{HardwareClass::IntelMac, CoreBand::Many, MemoryBand::Minimal, DiskBand::Ample},
       "intel-mac-limited",
       "small-q5_1",
       "base-q5_1",
       {}},
      {{HardwareClass::PcAvx2, CoreBand::Modest, MemoryBand::Constrained, DiskBand::SmallOnly},
       "pc-avx2",
       "small-q5_1",
       "base-q5_1",
       2.0},
      {{HardwareClass::PcAvx2, CoreBand::Few, MemoryBand::Ample, DiskBand::Ample},
       "pc-avx2-limited",
       "small-q5_1",
       "base-q5_1",
       {}},
      {{HardwareClass::PcLegacy, CoreBand::Many, MemoryBand::Ample, DiskBand::Ample},
       "pc-legacy",
       "small-q5_1",
       "base-q5_1",
       {}},
      {{HardwareClass::PcArm, CoreBand::Many, MemoryBand::Ample, DiskBand::Ample},
       "pc-arm",
       "small-q5_1",
       "base-q5_1",
       {}},
      {{HardwareClass::Unidentified, CoreBand::Many, MemoryBand::Ample, DiskBand::Ample},
       "unidentified",
       "small-q5_1",
       "base-q5_1",
       {}},
  };
  for (const auto& c : cases) {
    const BucketRow* row = nullptr;
    // The loop keeps the last match, which is also the only one as long as the test above holds.
    // The pointer is used after the loop, so the rows must live longer than the call that returned
    // them.
    for (const BucketRow& r : bucket_table())
      if (r.predicate(c.profile)) row = &r;
    // Stops here when no row matched, since the lines below dereference the pointer.
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->id, c.id);
    // Presence is compared on its own because the next check is skipped when either side is empty;
    // without this line a missing or surplus throughput would go unnoticed.
    EXPECT_EQ(row->expected_throughput.has_value(), c.low.has_value()) << c.id;
    // The doubles are compared exactly, which works for figures written as the same literal in
    // both places, such as 15.49.
    if (row->expected_throughput && c.low) EXPECT_EQ(row->expected_throughput->low, *c.low) << c.id;
  }
}

TEST(ChooseBucket, AnAvx2MachineWithEveryReadingGetsSmallWithReasonsInOrder) {
  const BucketVerdict v = choose_bucket(sample_inventory());
  EXPECT_EQ(v.bucket_id, "pc-avx2");
  EXPECT_EQ(v.suggested_model, "small-q5_1");
  EXPECT_EQ(v.faster_alternative, "base-q5_1");
  ASSERT_TRUE(v.expected_throughput);
  EXPECT_EQ(v.expected_throughput->low, 2.0);
  EXPECT_EQ(v.expected_throughput->high, 4.0);
  EXPECT_EQ(v.expected_throughput->provenance, "estimated");
  // The positions used below follow this order: 0 is the chip, 5 the accuracy floor, 6 the
  // estimated inputs and 7 the unread ones. A reason inserted earlier shifts them all.
  EXPECT_EQ(reason_tags(v),
            (std::vector<std::string>{"chip", "cores", "memory", "free_disk", "avx2",
                                      "accuracy_floor", "estimated_inputs", "unread_inputs"}));
  EXPECT_EQ(v.reasons[0], BucketReason(reason::Chip{"Test CPU 3000"}));
  EXPECT_EQ(v.reasons[1], BucketReason(reason::Cores{4, 4}));
  // The reason carries the band beside the bytes: 8 GiB is 8589934592, which lies between
  // 8053063680 and 12348030976 and is therefore Constrained.
  EXPECT_EQ(v.reasons[2], BucketReason(reason::Memory{8 * GiB, MemoryBand::Constrained}));
  EXPECT_EQ(v.reasons[5], BucketReason(reason::AccuracyFloor{"base-q5_1", 17.9, 10.2}));
  EXPECT_EQ(
      v.reasons[6],
      BucketReason(reason::EstimatedInputs{{"chip", "physical cores", "memory", "free disk"}}));
  // The sample has no GPU core count. That shows up only in this list and not as a reason of its
  // own, unlike an unread chip or memory.
  EXPECT_EQ(v.reasons[7], BucketReason(reason::UnreadInputs{{"GPU cores"}}));
}

// An unread input keeps its place in the list under an "_unknown" tag. A bucket without
// measurements adds "never_measured_on_this_class" before the accuracy floor, and a short disk
// puts "disk_insufficient" where the accuracy floor would stand.
TEST(ChooseBucket, ReasonsFollowTheReadings) {
  const struct {
    std::string_view name;
    std::function<void(HardwareInventory&)> change;
    std::string_view bucket;
    std::vector<std::string> tags;
  } cases[] = {
      {"two cores",
       [](HardwareInventory& i) { i.physical_cores.value = 2; },
       "pc-avx2-limited",
       {"chip", "cores", "memory", "free_disk", "avx2", "never_measured_on_this_class",
        "accuracy_floor", "estimated_inputs", "unread_inputs"}},
      {"7 GiB",
       [](HardwareInventory& i) { i.installed_ram_bytes.value = 7 * GiB; },
       "pc-avx2-limited",
       {"chip", "cores", "memory", "free_disk", "avx2", "never_measured_on_this_class",
        "accuracy_floor", "estimated_inputs", "unread_inputs"}},
      {"no avx2",
       [](HardwareInventory& i) { i.isa.value = IsaList{"avx"}; },
       "pc-legacy",
       {"chip", "cores", "memory", "free_disk", "no_avx2", "never_measured_on_this_class",
        "accuracy_floor", "estimated_inputs", "unread_inputs"}},
      {"disk short",
       [](HardwareInventory& i) { i.free_disk_bytes.value = 1263534079; },
       "disk-insufficient",
       {"chip", "cores", "memory", "free_disk", "avx2", "disk_insufficient", "estimated_inputs",
        "unread_inputs"}},
      {"disk unknown",
       [](HardwareInventory& i) { i.free_disk_bytes = Finding<std::uint64_t>::unavailable("x"); },
       "pc-avx2",
       {"chip", "cores", "memory", "free_disk_unknown", "avx2", "accuracy_floor",
        "estimated_inputs", "unread_inputs"}},
      {"nothing read",
       [](HardwareInventory& i) {
         // With these five gone, no estimated reading is left, so "estimated_inputs" drops out
         // altogether. Neither "avx2" nor "no_avx2" appears, because nothing is known either way.
         i.chip = Finding<std::string>::unavailable("x");
         i.physical_cores = Finding<std::uint32_t>::unavailable("x");
         i.installed_ram_bytes = Finding<std::uint64_t>::unavailable("x");
         i.free_disk_bytes = Finding<std::uint64_t>::unavailable("x");
         i.isa = Finding<IsaList>::unavailable("x");
       },
       "unidentified",
       {"chip_unknown", "cores_unknown", "memory_unknown", "free_disk_unknown",
        "never_measured_on_this_class", "accuracy_floor", "unread_inputs"}},
  };
  for (const auto& c : cases) {
    // A fresh sample for each case keeps one change from leaking into the next.
    HardwareInventory inv = sample_inventory();
    c.change(inv);
    const BucketVerdict v = choose_bucket(inv);
    EXPECT_EQ(v.bucket_id, c.bucket) << c.name;
    EXPECT_EQ(reason_tags(v), c.tags) << c.name;
  }
}

// The free space is one byte under the 1263534080 needed, so this is the largest disk that still
// gets no suggestion.
TEST(ChooseBucket, AShortDiskSuggestsNothing) {
  HardwareInventory inv = sample_inventory();
  inv.free_disk_bytes.value = 1263534079;
  const BucketVerdict v = choose_bucket(inv);
  EXPECT_FALSE(v.suggested_model);
  EXPECT_FALSE(v.faster_alternative);
  EXPECT_FALSE(v.expected_throughput);
  // Five reasons about the readings come first, which puts this one at index 5. It holds the bytes
  // needed, then the bytes free.
  EXPECT_EQ(v.reasons[5], BucketReason(reason::DiskInsufficient{1263534080, 1263534079}));
  const Json j = to_json(v);
  // at() throws on a missing key, so the JSON must write an explicit null for an absent suggestion
  // instead of leaving the field out.
  EXPECT_TRUE(j.at("suggestedModel").is_null());
  EXPECT_TRUE(j.at("expectedThroughput").is_null());
}

// With less than 1647312896 bytes free, or an unknown amount, the large model gives way to the
// small one, and the faster alternative moves down a step as well. The reason records the model
// given up, the bytes it needs and the bytes free, with 0 standing in for an unread disk.
TEST(ChooseBucket, TheLargeSuggestionShrinksToTheDisk) {
  const struct {
    DiskBand disk;
    std::optional<std::uint64_t> free;  // none: unread
    std::string_view suggested, faster;
    std::optional<reason::DiskLimitedSuggestion> limited;
  } cases[] = {
      {DiskBand::Ample, 1647312896, "large-v3-turbo-q5_0", "small-q5_1", std::nullopt},
      {DiskBand::SmallOnly, 1647312895, "small-q5_1", "base-q5_1",
       reason::DiskLimitedSuggestion{"large-v3-turbo-q5_0", 1647312896, 1647312895}},
      {DiskBand::Unknown, std::nullopt, "small-q5_1", "base-q5_1",
       reason::DiskLimitedSuggestion{"large-v3-turbo-q5_0", 1647312896, 0}},
  };
  for (const auto& c : cases) {
    HardwareInventory inv = sample_inventory();
    inv.free_disk_bytes = c.free ? Finding<std::uint64_t>::estimated(*c.free, LINUX_READER_CAVEAT)
                                 : Finding<std::uint64_t>::unavailable("x");
    // The sample describes a PC, so the Apple profile is handed in directly. The disk then arrives
    // twice, as a band here and as bytes in the inventory, and each case must keep the two in
    // agreement: 1647312895 goes with SmallOnly.
    const HardwareProfile profile{HardwareClass::AppleAccelerated, CoreBand::Many,
                                  MemoryBand::Ample, c.disk};
    const BucketVerdict v = choose_bucket(inv, profile);
    EXPECT_EQ(v.bucket_id, "apple-accelerated");
    EXPECT_EQ(v.suggested_model, c.suggested);
    EXPECT_EQ(v.faster_alternative, c.faster);
    ASSERT_TRUE(v.expected_throughput);  // the row's own figures stay
    EXPECT_EQ(v.expected_throughput->high, 20.0);
    std::optional<reason::DiskLimitedSuggestion> found;
    bool floor = false;
    // The reasons are searched by type and not by index, because the disk reason is present in
    // only some of the cases.
    for (const BucketReason& r : v.reasons) {
      if (auto* d = std::get_if<reason::DiskLimitedSuggestion>(&r)) found = *d;
      floor = floor || std::holds_alternative<reason::AccuracyFloor>(r);
    }
    EXPECT_EQ(found, c.limited);
    // The accuracy floor is mentioned only when the faster alternative is "base-q5_1"; with
    // "small-q5_1" in that role the reason is absent.
    EXPECT_EQ(floor, c.faster == "base-q5_1");
  }
}

// Changing the provenance of two findings moves their labels between the lists: the chip leaves
// the estimated ones for the unavailable ones, and the GPU cores become the only measured label.
// The remaining labels keep their order.
TEST(InputsWithProvenance, ListsLabelsInFixedOrder) {
  HardwareInventory inv = sample_inventory();
  inv.chip = Finding<std::string>::unavailable("x");
  inv.gpu_cores = Finding<std::uint32_t>::measured(10);
  EXPECT_EQ(inputs_with_provenance(inv, Provenance::Estimated),
            (std::vector<std::string_view>{"physical cores", "memory", "free disk"}));
  EXPECT_EQ(inputs_with_provenance(inv, Provenance::Unavailable),
            (std::vector<std::string_view>{"chip"}));
  EXPECT_EQ(inputs_with_provenance(inv, Provenance::Measured),
            (std::vector<std::string_view>{"GPU cores"}));
  // A known GPU core count is a reason of its own, after the chip.
  const BucketVerdict v = choose_bucket(inv);
  // The chip is unread here, yet its reason still takes index 0, so the GPU cores come second.
  EXPECT_EQ(reason_tags(v)[1], "gpu_cores");
}

}  // namespace
}  // namespace rara::probe::runner
