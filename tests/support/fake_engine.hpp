#pragma once
// A scriptable speech recogniser for tests of everything above the Whisper
// engine (recognition threads, sessions, drains). Thread-safe.
//
//   auto engine = std::make_shared<rara::testing::FakeEngine>();
//   engine->push_reply(rara::stt::SttError::state_lost());   // next call fails
//   engine->set_speed(0.5);        // each call takes twice its audio length
//   engine->block();               // calls wait inside transcribe ...
//   engine->wait_for_calls(1);     // ... until one has arrived ...
//   engine->release();             // ... and go on when released
//
// Unless told otherwise every call answers one segment, text "window N"
// (N counting calls from 1), from 0 to the window's length in 10-ms units.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stt/transcriber.hpp"

namespace rara::testing {

class FakeEngine final : public stt::Transcriber {
 public:
  struct Call {
    std::size_t samples = 0;
    std::optional<std::string> language;
  };
  using Reply =
      std::function<stt::TranscribeResult(std::size_t call_number, std::span<const float> samples)>;

  stt::TranscribeResult transcribe(
      std::span<const float> samples,
      std::optional<std::string_view> language = std::nullopt) override;

  // The answer of every call that has no queued reply.
  void set_reply(Reply reply);
  // One-shot answers, used in order before the default.
  void push_reply(stt::TranscribeResult reply);
  // Each call sleeps audio_ms / speed (e.g. 0.5: twice real time); 0 = no sleep.
  void set_speed(double times_real_time);
  // While blocked, calls wait inside transcribe until release().
  void block();
  void release();

  // Calls that have entered transcribe so far.
  std::size_t calls() const;
  std::vector<Call> call_log() const;
  // Waits until `n` calls have entered; false on timeout.
  bool wait_for_calls(std::size_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  Reply reply_;
  std::deque<stt::TranscribeResult> queued_;
  double speed_ = 0.0;
  bool blocked_ = false;
  std::size_t entered_ = 0;
  std::vector<Call> log_;
};

}  // namespace rara::testing
