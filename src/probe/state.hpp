#pragma once
// The probe's shared slots: the phase last reported, the latest verdict and
// the running flag. Each slot has its own lock, held only to copy or replace
// a value; nothing holds both. Lives as long as the application state.

#include <atomic>
#include <mutex>
#include <optional>

#include "probe/model.hpp"

namespace rara::probe {

class ProbeState {
 public:
  ProbePhase phase() const;
  void store_phase(ProbePhase phase);

  // A copy of the cached verdict, if any.
  std::optional<CachedVerdict> cached_verdict() const;
  // Replaces the whole slot.
  void store_verdict(CachedVerdict verdict);

  // A run is admitted by exchanging false for true; at most one runs.
  std::atomic<bool> running{false};

 private:
  mutable std::mutex phase_mutex_;
  ProbePhase phase_ = phase::Idle{};
  mutable std::mutex verdict_mutex_;
  std::optional<CachedVerdict> verdict_;
};

}  // namespace rara::probe
