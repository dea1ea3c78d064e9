#include "core/ticker.hpp"

namespace rara::core {

Ticker::Ticker(SteadyDuration period, Clock& clock)
    : period_(period), clock_(&clock), next_(clock.monotonic()) {}

bool Ticker::tick(std::stop_token stop) {
  if (!clock_->sleep_until(next_, stop)) return false;
  SteadyTime now = clock_->monotonic();
  // On time: keep the grid. Late: the next tick is a full period after this
  // one, not an immediate catch-up.
  next_ = now > next_ ? now + period_ : next_ + period_;
  return true;
}

void Ticker::reset() { next_ = clock_->monotonic() + period_; }

}  // namespace rara::core
