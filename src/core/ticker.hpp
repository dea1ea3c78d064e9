#pragma once
// A periodic tick. The first tick fires at once; a late tick fires as soon
// as it can and the schedule moves on from there, so missed ticks are never
// made up in a burst.

#include <cstdint>
#include <stop_token>

#include "core/clock.hpp"

namespace rara::core {

class Ticker {
 public:
  Ticker(SteadyDuration period, Clock& clock = system_clock());

  // Waits for the next tick; false when the stop was requested first.
  bool tick(std::stop_token stop = {});

  // The instant the next tick is due.
  SteadyTime next_due() const { return next_; }
  SteadyDuration period() const { return period_; }
  // Restarts the schedule: the next tick is one period from now.
  void reset();

 private:
  SteadyDuration period_;
  Clock* clock_;
  SteadyTime next_;
};

}  // namespace rara::core
