#pragma once
// The recognition side of a session as the latency benchmarks drive it: the
// real intake and worker threads around a backlog, and the session's
// transcript forwarder emitting rara://transcript-segment events into a sink
// that notes when each one arrives. Windows go in one at a time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

#include "core/task.hpp"
#include "session/forwarder.hpp"
#include "stt/stream.hpp"
#include "support/fake_audio_backend.hpp"
#include "support/ggml_model_writer.hpp"

namespace rara::bench {

using LatencyClock = std::chrono::steady_clock;

// Notes when each segment event arrives, by its start time.
class TimingSink final : public core::EventSink {
 public:
  void emit(std::string_view, Json payload) override {
    std::lock_guard lock(mutex_);
    arrived_[payload["startMs"].get<std::uint64_t>()] = LatencyClock::now();
    cv_.notify_all();
  }
  LatencyClock::time_point wait(std::uint64_t start_ms) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return arrived_.count(start_ms) > 0; });
    return arrived_[start_ms];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::uint64_t, LatencyClock::time_point> arrived_;
};

// A generated model with the "tiny" dimensions in a private temporary
// folder, removed again with the object.
class TinyModel {
 public:
  TinyModel()
      : dir_(std::filesystem::temp_directory_path() /
             ("zuna-latency-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    written_ =
        rara::testing::write_ggml_whisper_model(path(), rara::testing::WhisperDims::tiny(), 1)
            .has_value();
  }
  ~TinyModel() { std::filesystem::remove_all(dir_); }
  TinyModel(const TinyModel&) = delete;
  TinyModel& operator=(const TinyModel&) = delete;

  bool written() const { return written_; }
  std::filesystem::path path() const { return dir_ / "ggml-tiny.bin"; }

 private:
  std::filesystem::path dir_;
  bool written_ = false;
};

// Window `index` of a stream of noise windows `seconds` long; the same seed
// gives the same samples in any process. Events are told apart by the
// window's start, so each index goes in once.
inline capture::SpeechWindow noise_window(int index, int seconds, std::uint32_t seed) {
  capture::SpeechWindow w;
  w.start_ms = static_cast<std::uint64_t>(index) * seconds * 1000;
  w.end_ms = w.start_ms + static_cast<std::uint64_t>(seconds) * 1000;
  w.samples.resize(static_cast<std::size_t>(seconds) * 16000);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  for (auto& s : w.samples) s = noise(rng);
  return w;
}

class RecognitionRig {
 public:
  explicit RecognitionRig(std::shared_ptr<stt::Transcriber> engine) {
    auto [win_tx, win_rx] = core::channel<capture::SpeechWindow>();
    auto [out_tx, out_rx] = core::channel<stt::TranscribedSegment>();
    windows_ = std::move(win_tx);
    auto backlog = std::make_shared<stt::SttBacklog>();
    stt::stream::spawn_recognition_threads({std::move(win_rx), backlog},
                                           {backlog, std::move(engine), std::move(out_tx)});
    forwarder_.emplace(core::spawn(
        "forwarder",
        [in = session::ForwarderInputs{
             env_, "bench", std::make_shared<std::atomic<bool>>(false),
             std::make_shared<session::LiveTranscript>(), std::move(out_rx), nullptr,
             std::make_shared<session::ForwarderControl>()}](std::stop_token stop) mutable {
          session::forward_transcript(std::move(in), stop);
        }));
  }
  ~RecognitionRig() {
    windows_.reset();
    forwarder_->join();
  }
  RecognitionRig(const RecognitionRig&) = delete;
  RecognitionRig& operator=(const RecognitionRig&) = delete;

  // Hands the window in as the pipeline does at the end of speech and waits
  // for its event; returns the time between the two.
  LatencyClock::duration speech_end_to_event(capture::SpeechWindow w) {
    const auto start = w.start_ms;
    const auto sent = LatencyClock::now();
    windows_.send(std::move(w));
    return sink_.wait(start) - sent;
  }

 private:
  TimingSink sink_;
  session::SessionSlot slot_;
  std::shared_ptr<rara::testing::FakeAudioBackend> audio_ =
      rara::testing::FakeAudioBackend::with_mic_and_speaker();
  std::shared_ptr<session::SessionEnv> env_ =
      std::make_shared<session::SessionEnv>(session::SessionEnv{
          slot_, std::string("no store"), sink_, *audio_, {}, {}, [] { return std::size_t{4}; }});
  core::Sender<capture::SpeechWindow> windows_;
  std::optional<core::Task<Unit>> forwarder_;
};

}  // namespace rara::bench
