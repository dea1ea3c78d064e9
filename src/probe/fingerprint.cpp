/*
 * Renders the stable hardware findings as text and hashes them, in a fixed order, into a hex
 * string. The exact wording, the order of the parts and the separators all feed the hash, so
 * changing one of them makes stored fingerprints stop matching and verdicts get measured again.
 */
#include "probe/fingerprint.hpp"

#include <cstdint>
#include <string_view>

#include "core/unicode.hpp"

namespace rara::probe::sysinfo {
namespace {

std::string debug_value(const std::string& text) { return unicode::escape_debug(text); }
std::string debug_value(std::uint32_t n) { return std::to_string(n); }
std::string debug_value(std::uint64_t n) { return std::to_string(n); }
std::string debug_value(const IsaList& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += unicode::escape_debug(names[i]);
  }
  return out + "]";
}

// Measured and Estimated findings must carry a value, because it is dereferenced without a check.
template <class T>
std::string debug_text(const Finding<T>& f) {
  switch (f.provenance) {
    case Provenance::Measured:
      return "Measured { value: " + debug_value(*f.value) + " }";
    case Provenance::Estimated:
      return "Estimated { value: " + debug_value(*f.value) +
             ", why: " + unicode::escape_debug(f.why) + " }";
    case Provenance::Unavailable:
      break;
  }
  return "Unavailable { why: " + unicode::escape_debug(f.why) + " }";
}

class Fnv1a {
 public:
  void bytes(std::string_view data) {
    for (unsigned char b : data) byte(b);
  }
  // The order matters for FNV-1a: first the exclusive or, then the multiplication, which wraps
  // modulo 2^64.
  void byte(unsigned char b) { h_ = (h_ ^ b) * 0x100000001b3ull; }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

}  // namespace

std::string finding_debug_text(const Finding<std::string>& f) { return debug_text(f); }
std::string finding_debug_text(const Finding<std::uint32_t>& f) { return debug_text(f); }
std::string finding_debug_text(const Finding<std::uint64_t>& f) { return debug_text(f); }
std::string finding_debug_text(const Finding<IsaList>& f) { return debug_text(f); }

std::string hardware_fingerprint(const HardwareInventory& inv) {
  // Marks where each part ends; without it, "ab" followed by "c" would hash the same as "a"
  // followed by "bc".
  constexpr unsigned char kSeparator = 0xFF;  // never occurs in UTF-8
  Fnv1a h;
  // Feeds the version in as four bytes, lowest first, so the result does not depend on the
  // machine's byte order.
  for (int shift = 0; shift < 32; shift += 8)
    h.byte(static_cast<unsigned char>(inv.probe_version >> shift));
  h.byte(kSeparator);
  h.bytes(inv.os_family);
  h.byte(kSeparator);
  const std::string parts[] = {
      debug_text(inv.os_version),
      debug_text(inv.chip),
      debug_text(inv.physical_cores),
      debug_text(inv.performance_cores),
      debug_text(inv.logical_cpus),
      debug_text(inv.installed_ram_bytes),
      debug_text(inv.gpu_name),
      debug_text(inv.gpu_cores),
      debug_text(inv.gpu_free_vram_bytes),
      debug_text(inv.isa),
  };
  for (const std::string& part : parts) {
    h.bytes(part);
    h.byte(kSeparator);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  std::uint64_t v = h.value();
  // Writes from the last digit backwards, four bits at a time, which keeps leading zeros: a hash
  // of 0x2a becomes fourteen zeros followed by 2a.
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kHex[v & 0xF];
  return out;
}

}  // namespace rara::probe::sysinfo
