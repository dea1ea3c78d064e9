#pragma once
// The hardware fingerprint: 16 lower-case hex digits of the 64-bit FNV-1a
// hash over the inventory's stable findings (memory pressure, load average
// and free disk change from minute to minute and are left out). Decides
// whether a cached verdict still describes this machine.

#include <string>

#include "probe/model.hpp"

namespace rara::probe::sysinfo {

std::string hardware_fingerprint(const HardwareInventory& inventory);

// The single-line debug text of a finding that the fingerprint hashes, e.g.
// `Measured { value: 16 }` or `Unavailable { why: "..." }`.
std::string finding_debug_text(const Finding<std::string>& finding);
std::string finding_debug_text(const Finding<std::uint32_t>& finding);
std::string finding_debug_text(const Finding<std::uint64_t>& finding);
std::string finding_debug_text(const Finding<IsaList>& finding);

}  // namespace rara::probe::sysinfo
