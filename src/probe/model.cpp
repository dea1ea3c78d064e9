/*
 * Maps each enumeration of the probe's model to its fixed text. The overloads share one name and
 * are told apart by the argument type. Each switch lists its enumerators without a default, so
 * compilers can warn when a new one has no case, and the return behind it serves values that match
 * none. The returned views point at string literals and stay valid for the whole run.
 */
#include "probe/model.hpp"

namespace rara::probe {

std::string_view text_of(MemoryPressure value) {
  switch (value) {
    case MemoryPressure::Normal:
      return "normal";
    case MemoryPressure::Warning:
      return "warning";
    case MemoryPressure::Critical:
      return "critical";
  }
  // Reached only by a value that matches no case, which then reads like Normal.
  return "normal";
}

std::string_view text_of(HardwareClass value) {
  switch (value) {
    case HardwareClass::AppleAccelerated:
      return "apple_accelerated";
    case HardwareClass::AppleBaseline:
      return "apple_baseline";
    case HardwareClass::AppleUnidentified:
      return "apple_unidentified";
    case HardwareClass::IntelMac:
      return "intel_mac";
    case HardwareClass::PcAvx2:
      return "pc_avx2";
    case HardwareClass::PcLegacy:
      return "pc_legacy";
    case HardwareClass::PcArm:
      return "pc_arm";
    case HardwareClass::Unidentified:
      return "unidentified";
  }
  // The same text as Unidentified, so a value without a case does not pass for a known class.
  return "unidentified";
}

std::string_view text_of(CoreBand value) {
  switch (value) {
    case CoreBand::Unknown:
      return "unknown";
    case CoreBand::Few:
      return "few";
    case CoreBand::Modest:
      return "modest";
    case CoreBand::Many:
      return "many";
  }
  return "unknown";
}

std::string_view text_of(MemoryBand value) {
  switch (value) {
    case MemoryBand::Unknown:
      return "unknown";
    case MemoryBand::Minimal:
      return "minimal";
    case MemoryBand::Constrained:
      return "constrained";
    case MemoryBand::Adequate:
      return "adequate";
    case MemoryBand::Ample:
      return "ample";
  }
  return "unknown";
}

std::string_view text_of(DiskBand value) {
  switch (value) {
    case DiskBand::Unknown:
      return "unknown";
    case DiskBand::Insufficient:
      return "insufficient";
    case DiskBand::SmallOnly:
      return "small_only";
    case DiskBand::Ample:
      return "ample";
  }
  return "unknown";
}

std::string_view text_of(SustainOutcome value) {
  switch (value) {
    case SustainOutcome::Stalled:
      return "stalled";
    case SustainOutcome::FallsBehind:
      return "falls_behind";
    case SustainOutcome::KeepsUpExactly:
      return "keeps_up_exactly";
    case SustainOutcome::KeepsUp:
      return "keeps_up";
  }
  // Falls back to the text of Stalled, which is also the default outcome of a Projection.
  return "stalled";
}

}  // namespace rara::probe
