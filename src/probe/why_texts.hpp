/*
 * Compile-time sentences that accompany a machine reading, saying why it is missing or how far it
 * can be relied on. They are views over string literals with static storage, so a holder can keep
 * one without copying its text. Changing a word, a space or a dash here changes the fingerprint's
 * input in the next build.
 */
#pragma once
// The fixed why-texts of the machine readings. The hardware fingerprint
// hashes them, so each stays byte-identical for the life of a process.

#include <string_view>

namespace rara::probe::sysinfo {

// Caveat of every estimated reading of this build.
inline constexpr std::string_view LINUX_READER_CAVEAT =
    "the Linux reader takes this from what the kernel publishes in /proc and /sys (free space "
    "through statvfs, "
    "the processor's CPUID brand where /proc names none) and has not checked it against the "
    "hardware";

// Adjacent literals are joined with nothing between them, so every piece but the last has to carry
// its own trailing space.
inline constexpr std::string_view OS_VERSION_UNAVAILABLE =
    "linux: uname names the running kernel, not the distribution, and this codebase reads no "
    "release file "
    "\u2014 an OS version that misleads is worse than none";
inline constexpr std::string_view CHIP_UNAVAILABLE =
    "no chip name available on this platform/architecture (macOS reads machdep.cpu.brand_string; "
    "x86 reads "
    "the CPUID brand leaves; an ARM Linux kernel publishes a Model line)";
inline constexpr std::string_view PHYSICAL_CORES_UNAVAILABLE =
    "this platform publishes no physical core count";
inline constexpr std::string_view PERFORMANCE_CORES_UNAVAILABLE =
    "this platform publishes no performance-core count";
// Worded as a reading that failed, unlike the neighbouring texts that say the platform publishes
// no such value.
inline constexpr std::string_view LOGICAL_CPUS_UNAVAILABLE =
    "the kernel did not report which logical processors are online";
inline constexpr std::string_view MEMORY_SIZE_UNAVAILABLE =
    "this platform publishes no memory size";
inline constexpr std::string_view MEMORY_PRESSURE_UNAVAILABLE =
    "this platform publishes no memory-pressure signal";
inline constexpr std::string_view LOAD_AVERAGE_UNAVAILABLE =
    "the inventory does not report the load average on this build; the probe's quiet wait samples "
    "processor "
    "time from /proc/stat instead";
inline constexpr std::string_view GPU_UNAVAILABLE =
    "no portable enumeration of graphics devices is available to this system";
// Gives a design rule as its reason: video memory may appear as a finding but must not decide
// whether something runs.
inline constexpr std::string_view GPU_VRAM_UNAVAILABLE =
    "free video memory is not quantified in the design, so it is reported as a finding where an "
    "interface "
    "for it exists and is never used as a gate";
inline constexpr std::string_view ISA_UNAVAILABLE = "no ISA detection exists for this architecture";
inline constexpr std::string_view FREE_DISK_UNAVAILABLE =
    "the volume holding the app-data directory could not be interrogated";

}  // namespace rara::probe::sysinfo
