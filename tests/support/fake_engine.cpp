/*
 * Answers transcription calls from a script instead of a model. Each call is logged, waits while
 * the engine is blocked, takes its answer and its delay under the lock, then sleeps and replies
 * without it. A queued reply comes first, then the reply function, then the built-in segment.
 */
#include "support/fake_engine.hpp"

#include <thread>

namespace rara::testing {

stt::TranscribeResult FakeEngine::transcribe(std::span<const float> samples,
                                             std::optional<std::string_view> language) {
  std::unique_lock lock(mutex_);
  const std::size_t number = ++entered_;
  log_.push_back({samples.size(), language ? std::optional<std::string>(*language) : std::nullopt});
  // Callers of wait_for_calls() and blocked calls share cv_, so every waiter is woken to test its
  // own condition.
  cv_.notify_all();
  cv_.wait(lock, [&] { return !blocked_; });

  std::optional<stt::TranscribeResult> answer;
  // Looked at after the wait, so a reply pushed while the call is blocked can still reach it.
  if (!queued_.empty()) {
    answer = std::move(queued_.front());
    queued_.pop_front();
  }
  const Reply reply = reply_;
  std::chrono::milliseconds pause{0};
  if (speed_ > 0.0) {
    // At 16 samples per millisecond, 16000 samples with speed 0.5 give 1000 / 0.5 = 2000 ms.
    pause += std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(samples.size()) / 16.0 / speed_));
  }
  // Sleeping and replying unlocked lets other calls proceed and lets the reply function use this
  // engine.
  lock.unlock();

  if (pause.count() > 0) std::this_thread::sleep_for(pause);
  if (!answer) {
    if (reply) {
      answer = reply(number, samples);
    } else {
      answer = std::vector<stt::WhisperSegment>{
          {"window " + std::to_string(number), 0, static_cast<std::int64_t>(samples.size() / 160)}};
    }
  }
  return std::move(*answer);
}

void FakeEngine::set_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

void FakeEngine::push_reply(stt::TranscribeResult reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

void FakeEngine::set_speed(double times_real_time) {
  std::lock_guard lock(mutex_);
  speed_ = times_real_time;
}

void FakeEngine::block() {
  std::lock_guard lock(mutex_);
  blocked_ = true;
}

void FakeEngine::release() {
  std::lock_guard lock(mutex_);
  blocked_ = false;
  cv_.notify_all();
}

std::size_t FakeEngine::calls() const {
  std::lock_guard lock(mutex_);
  return entered_;
}

std::vector<FakeEngine::Call> FakeEngine::call_log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

bool FakeEngine::wait_for_calls(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return entered_ >= n; });
}

}  // namespace rara::testing
