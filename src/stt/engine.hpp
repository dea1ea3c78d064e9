#pragma once
// The Whisper engine: one model context and one decoding state, decoded with
// one fixed set of greedy parameters. Log target zuna_rara_lib::stt::engine.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "stt/engine_config.hpp"
#include "stt/transcriber.hpp"
#include "stt/whisper_api.hpp"
#include "stt/whisper_handles.hpp"

namespace rara::stt {

class LoadWatch;

class SttEngine final : public Transcriber {
 public:
  // Reads the whole model file (blocking; run it on the blocking pool).
  static std::expected<std::shared_ptr<SttEngine>, SttError> load(
      std::string_view model_path, EngineConfig config, const WhisperApi& api = real_whisper_api());

  TranscribeResult transcribe(std::span<const float> samples,
                              std::optional<std::string_view> language = std::nullopt) override;

  const EngineConfig& config() const { return config_; }
  // False once the library has destroyed the decoding state.
  bool has_state() const;
  // The thread count of the last decode (0 before the first).
  int last_decode_threads() const { return last_decode_threads_.load(); }

  SttEngine(EngineConfig config, std::unique_ptr<WhisperStateHandle> state, const WhisperApi& api);
  ~SttEngine() override;

 private:
  int decode_threads(int chosen) const;

  EngineConfig config_;
  const WhisperApi* api_;
  std::unique_ptr<LoadWatch> load_;  // only where a fit can change the count
  std::atomic<int> last_decode_threads_{0};
  mutable std::mutex state_mutex_;             // held for each whole decode
  std::unique_ptr<WhisperStateHandle> state_;  // empty once the library freed it
};

// The body of the blocking-pool job a session start spawns: loads with the
// given path and config and yields the result.
std::expected<std::shared_ptr<SttEngine>, SttError> load_engine_job(std::string weights_path,
                                                                    EngineConfig config);

}  // namespace rara::stt
