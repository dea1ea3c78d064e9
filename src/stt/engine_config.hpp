#pragma once
// Options of one Whisper engine, owned by the engine once it is loaded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace rara::stt {

struct EngineConfig {
  // Absent or "auto": detect the spoken language. "auto-translate": detect it
  // and translate into English. Anything else is handed on as a language code.
  std::optional<std::string> language;
  // Requested decoder threads; clamped to 1..8 at decode time.
  std::size_t n_threads = 1;
  std::int32_t gpu_device = 0;
  bool use_gpu = false;
  bool flash_attn = false;
  // Fit each decode's count to the processors other programs leave free
  // (stt/load_fit.hpp); off, every decode runs n_threads as clamped.
  bool fit_threads_to_load = true;
};

}  // namespace rara::stt
