// The hardware fingerprint: its exact debug texts, what it covers and what
// it leaves out.
#include <gtest/gtest.h>

#include "probe/fingerprint.hpp"
#include "probe/inventory_fixture.hpp"

namespace rara::probe::sysinfo {
namespace {

using test::sample_inventory;

// FNV-1a over the documented byte sequence, spelled out independently.
std::string reference_fingerprint(const HardwareInventory& inv) {
  // The version goes in as four bytes, lowest first, so version 1 gives 01 00 00 00. Each field is
  // then closed by 0xFF, a byte that cannot occur in UTF-8 text, so moving a character from one
  // field to the next changes the sequence.
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((inv.probe_version >> (8 * i)) & 0xFF);
  bytes += '\xFF';
  bytes += inv.os_family;
  bytes += '\xFF';
  for (const std::string& part :
       {finding_debug_text(inv.os_version), finding_debug_text(inv.chip),
        finding_debug_text(inv.physical_cores), finding_debug_text(inv.performance_cores),
        finding_debug_text(inv.logical_cpus), finding_debug_text(inv.installed_ram_bytes),
        finding_debug_text(inv.gpu_name), finding_debug_text(inv.gpu_cores),
        finding_debug_text(inv.gpu_free_vram_bytes), finding_debug_text(inv.isa)}) {
    bytes += part;
    bytes += '\xFF';
  }
  // Iterating as unsigned char matters: a signed char holding 0xFF would be sign-extended and flip
  // all 64 bits in the xor. The product wraps modulo 2^64, as the hash requires.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
  // Sixteen hex digits plus the terminating NUL.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

TEST(FindingDebugText, MatchesTheDocumentedForms) {
  // The text names the provenance as well as the value, which is why the fingerprint reacts when a
  // reading keeps its value but changes how it was obtained.
  EXPECT_EQ(finding_debug_text(Finding<std::uint32_t>::measured(16)), "Measured { value: 16 }");
  EXPECT_EQ(finding_debug_text(
                Finding<std::uint64_t>::unavailable("this platform publishes no memory size")),
            "Unavailable { why: \"this platform publishes no memory size\" }");
  EXPECT_EQ(finding_debug_text(Finding<IsaList>::measured({"avx", "avx2", "fma", "f16c"})),
            "Measured { value: [\"avx\", \"avx2\", \"fma\", \"f16c\"] }");
  EXPECT_EQ(finding_debug_text(Finding<IsaList>::measured({})), "Measured { value: [] }");
  // Quotes inside a text are escaped, so a "b" is written as a \"b\".
  EXPECT_EQ(finding_debug_text(Finding<std::uint32_t>::estimated(8, "a \"b\"")),
            "Estimated { value: 8, why: \"a \\\"b\\\"\" }");
  // A tab becomes \t and a backslash is doubled, while the apostrophe and the non-ASCII dash pass
  // through unchanged.
  EXPECT_EQ(finding_debug_text(Finding<std::string>::estimated("it's\tx\\ \u2014", "w")),
            "Estimated { value: \"it's\\tx\\\\ \u2014\", why: \"w\" }");
}

TEST(Fingerprint, IsSixteenHexDigitsOfTheHashedBytes) {
  const HardwareInventory inv = sample_inventory();
  const std::string fp = hardware_fingerprint(inv);
  EXPECT_EQ(fp, reference_fingerprint(inv));
  EXPECT_EQ(fp.size(), 16u);
  EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A second call on the same inventory must give the same text, since fingerprints are meant to
  // be compared.
  EXPECT_EQ(hardware_fingerprint(inv), fp);
}

TEST(Fingerprint, IgnoresTheReadingsThatChangeFromMinuteToMinute) {
  const HardwareInventory base = sample_inventory();
  HardwareInventory changed = base;
  // All three altered readings get a different provenance or value from the sample's, so their
  // debug texts would differ if they were hashed.
  changed.memory_pressure =
      Finding<MemoryPressure>::estimated(MemoryPressure::Critical, LINUX_READER_CAVEAT);
  changed.load_average = Finding<LoadAverage>::measured({1.0, 2.0, 3.0});
  changed.free_disk_bytes = Finding<std::uint64_t>::unavailable(FREE_DISK_UNAVAILABLE);
  EXPECT_EQ(hardware_fingerprint(changed), hardware_fingerprint(base));
}

TEST(Fingerprint, ChangesWithEveryHashedReading) {
  const std::string base = hardware_fingerprint(sample_inventory());
  const std::function<void(HardwareInventory&)> changes[] = {
      [](HardwareInventory& i) {
        i.physical_cores = Finding<std::uint32_t>::unavailable(PHYSICAL_CORES_UNAVAILABLE);
      },
      [](HardwareInventory& i) {
        // The sample holds an estimated 4. Here just the provenance changes, so the hashed text
        // goes from the Estimated form with its why to "Measured { value: 4 }".
        i.physical_cores = Finding<std::uint32_t>::measured(4);
      },  // same value
      [](HardwareInventory& i) { i.installed_ram_bytes.value = 16 * test::GiB; },
      [](HardwareInventory& i) { i.chip.value = "Other CPU"; },
      [](HardwareInventory& i) { i.isa.value->pop_back(); },
      [](HardwareInventory& i) { i.logical_cpus.value = 16; },
      [](HardwareInventory& i) { i.os_family = "windows"; },
      [](HardwareInventory& i) { i.probe_version = 2; },
  };
  for (std::size_t n = 0; n < std::size(changes); ++n) {
    // A fresh sample for each change keeps the changes from adding up, so a difference can be put
    // down to that one change; the index n names it on failure.
    HardwareInventory inv = sample_inventory();
    changes[n](inv);
    EXPECT_NE(hardware_fingerprint(inv), base) << n;
  }
}

TEST(Fingerprint, SmallHashesKeepTheirLeadingZeros) {
  // Some chip name gives a hash below 2^60; its text still has 16 digits.
  HardwareInventory inv = sample_inventory();
  // About one hash in sixteen starts with a zero digit, so 1000 names are ample. The names are
  // fixed, so the search ends at the same one on each run.
  for (int n = 0; n < 1000; ++n) {
    inv.chip.value = "chip " + std::to_string(n);
    const std::string fp = hardware_fingerprint(inv);
    // Hashes without a leading zero prove nothing about padding and are passed over; the first
    // suitable one settles the test.
    if (fp[0] != '0') continue;
    EXPECT_EQ(fp, reference_fingerprint(inv));
    EXPECT_EQ(fp.size(), 16u);
    return;
  }
  FAIL() << "no small hash among 1000 names";
}

}  // namespace
}  // namespace rara::probe::sysinfo
