/*
 * Copies values out and swaps new ones in under one mutex per slot, so a reader gets a whole
 * value.
 */
#include "probe/state.hpp"

namespace rara::probe {

ProbePhase ProbeState::phase() const {
  std::lock_guard lock(phase_mutex_);
  return phase_;
}

void ProbeState::store_phase(ProbePhase phase) {
  // The old value is released after the lock.
  std::unique_lock lock(phase_mutex_);
  std::swap(phase_, phase);
}

std::optional<CachedVerdict> ProbeState::cached_verdict() const {
  std::lock_guard lock(verdict_mutex_);
  return verdict_;
}

void ProbeState::store_verdict(CachedVerdict verdict) {
  // Declared before the lock, so the replaced verdict is destroyed after unlocking.
  std::optional<CachedVerdict> replaced(std::move(verdict));
  std::lock_guard lock(verdict_mutex_);
  std::swap(verdict_, replaced);
}

}  // namespace rara::probe
