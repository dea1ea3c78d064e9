/*
 * Moves speech windows from the intake thread to the worker and keeps the figures from which
 * progress is estimated. A window enters through push, is taken and marked in flight by
 * next_window, and leaves through finish_window or fail_window, one of which must follow before
 * the next is taken. The members share state_ under mutex_, while the arithmetic sits in free
 * functions that take no lock. Closing the input lets the queue drain; abandoning drops it.
 */
#include "stt/backlog.hpp"

#include <cmath>
#include <limits>

namespace rara::stt {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr double kSmoothingBase = 0.8;
constexpr double kSmoothingStepMs = 7000.0;
constexpr double kSmoothingMaxExponent = 4.0;

std::optional<MsRange> widen(std::optional<MsRange> span, MsRange range) {
  if (!span) return range;
  return MsRange{std::min(span->first, range.first), std::max(span->second, range.second)};
}

}  // namespace

// Comparing against the room left above b avoids the overflow it tests for: with a at the maximum
// and b = 1, a exceeds max - 1 and the result stays at the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kU64Max - b ? kU64Max : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  // The zero test also guards the division. For a = 2^33 and b = 2^32 the limit is 2^31 - 1, so
  // the product saturates.
  if (a != 0 && b > kU64Max / a) return kU64Max;
  return a * b;
}

std::uint64_t range_ms(std::uint64_t start_ms, std::uint64_t end_ms) {
  return end_ms < start_ms ? 0 : end_ms - start_ms;
}

// Longer windows count for more, up to a cap: 7000 ms gives 1 - 0.8 = 0.2, and 28000 ms or more
// gives 1 - 0.8^4 = 0.5904.
double smoothing_weight(std::uint64_t audio_ms) {
  const double exponent =
      std::min(static_cast<double>(audio_ms) / kSmoothingStepMs, kSmoothingMaxExponent);
  return 1.0 - std::pow(kSmoothingBase, exponent);
}

std::optional<double> updated_speed(std::optional<double> speed, std::uint64_t start_ms,
                                    std::uint64_t end_ms, double elapsed_ms) {
  if (end_ms <= start_ms || elapsed_ms == 0.0 || std::isinf(elapsed_ms)) return speed;
  const std::uint64_t audio_ms = end_ms - start_ms;
  const double sample = static_cast<double>(audio_ms) / elapsed_ms;
  if (!speed) return sample;
  const double alpha = smoothing_weight(audio_ms);
  // From a speed of 2.0, a 7000 ms window decoded in 1750 ms is a sample of 4.0 with weight 0.2,
  // so the new speed is 0.8 * 2.0 + 0.2 * 4.0 = 2.4.
  return (1.0 - alpha) * *speed + alpha * sample;
}

// Only the last entry is compared, which relies on ranges arriving in time order. After (0, 5000),
// a loss of (5000, 9000) extends it to (0, 9000), while one starting at 5001 opens a new entry.
void merge_lost(std::vector<MsRange>& lost, MsRange range) {
  if (!lost.empty() && range.first <= lost.back().second) {
    lost.back() = MsRange{std::min(lost.back().first, range.first),
                          std::max(lost.back().second, range.second)};
  } else {
    lost.push_back(range);
  }
}

std::optional<std::uint64_t> eta_for(std::uint64_t pending_audio_ms, std::optional<double> speed) {
  // Written as a negated comparison so that a NaN speed is refused too.
  if (!speed || !(*speed > 0.0)) return std::nullopt;
  const double eta = std::round(static_cast<double>(pending_audio_ms) / *speed);
  // 2^64 is exactly representable; anything at or above it saturates.
  if (!(eta < 18446744073709551616.0)) return kU64Max;
  return static_cast<std::uint64_t>(eta);
}

BacklogProgress progress_of(const BacklogState& state) {
  BacklogProgress p;
  p.pending_windows = state.queue.size() + (state.in_flight ? 1 : 0);
  std::uint64_t pending = 0;
  for (const auto& w : state.queue)
    pending = saturating_add(pending, range_ms(w.start_ms, w.end_ms));
  if (state.in_flight)
    pending = saturating_add(pending, range_ms(state.in_flight->first, state.in_flight->second));
  p.pending_audio_ms = pending;
  p.eta_ms = eta_for(pending, state.speed);
  // An eta exists only when a speed does, so the dereference is reached only with a value. Once
  // the input is closed any positive speed will finish the queue; before that it must beat real
  // time.
  p.converging = p.eta_ms.has_value() && (state.input_closed || *state.speed > 1.0);
  p.lost = state.lost;
  p.windows_done = state.windows_done;
  p.windows_failed = state.windows_failed;
  p.input_closed = state.input_closed;
  return p;
}

std::optional<MsRange> SttBacklog::abandon() {
  std::optional<MsRange> span;
  std::deque<capture::SpeechWindow> dropped;
  {
    std::lock_guard lock(mutex_);
    state_.abandoned = true;
    // Emptying in_flight here, with the queue swapped out below, is what makes a second call
    // answer absent.
    span = std::exchange(state_.in_flight, std::nullopt);
    for (const auto& w : state_.queue) span = widen(span, MsRange{w.start_ms, w.end_ms});
    dropped.swap(state_.queue);  // releases the queue's storage, not just its windows
    cv_.notify_all();
  }
  return span;  // the dropped windows' samples are freed here, outside the lock
}

BacklogProgress SttBacklog::progress() const {
  std::lock_guard lock(mutex_);
  return progress_of(state_);
}

bool SttBacklog::push(capture::SpeechWindow window) {
  std::lock_guard lock(mutex_);
  if (state_.abandoned) return false;
  state_.queue.push_back(std::move(window));
  cv_.notify_one();
  return true;
}

void SttBacklog::close_input() {
  std::lock_guard lock(mutex_);
  state_.input_closed = true;
  cv_.notify_all();
}

// The loop rechecks the state after each wake, as a wait may return without cause. The queue is
// tested before input_closed, so windows queued before the close are still handed out.
std::optional<capture::SpeechWindow> SttBacklog::next_window() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (state_.abandoned) return std::nullopt;
    if (!state_.queue.empty()) {
      capture::SpeechWindow w = std::move(state_.queue.front());
      state_.queue.pop_front();
      // Set under the same lock as the pop, so a snapshot never misses the window between queue
      // and decode.
      state_.in_flight = MsRange{w.start_ms, w.end_ms};
      return w;
    }
    if (state_.input_closed) return std::nullopt;
    cv_.wait(lock);
  }
}

void SttBacklog::finish_window(std::uint64_t start_ms, std::uint64_t end_ms, double elapsed_ms) {
  std::lock_guard lock(mutex_);
  state_.windows_done = saturating_add(state_.windows_done, 1);
  state_.in_flight.reset();
  state_.speed = updated_speed(state_.speed, start_ms, end_ms, elapsed_ms);
}

void SttBacklog::fail_window(std::uint64_t start_ms, std::uint64_t end_ms) {
  std::lock_guard lock(mutex_);
  state_.in_flight.reset();
  // windows_done counts failures as well as successes.
  state_.windows_done = saturating_add(state_.windows_done, 1);
  // The span abandon() answered already covers this window, so it is not recorded as lost a second
  // time.
  if (state_.abandoned) return;
  state_.windows_failed = saturating_add(state_.windows_failed, 1);
  merge_lost(state_.lost, MsRange{start_ms, end_ms});
}

}  // namespace rara::stt
