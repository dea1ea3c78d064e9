#pragma once
// The whisper.cpp calls the engine makes, as one table of function pointers.
// Production uses the library itself; tests wrap single entries to inject
// what the library does only under faults (a destroyed state, a null text).

#include <cstdint>

#include "whisper.h"

namespace rara::stt {

struct WhisperApi {
  whisper_context* (*init_from_file_no_state)(const char* path, whisper_context_params params);
  whisper_state* (*init_state)(whisper_context* ctx);
  whisper_full_params (*full_default_params)(whisper_sampling_strategy strategy);
  int (*full_with_state)(whisper_context* ctx, whisper_state* state, whisper_full_params params,
                         const float* samples, int n_samples);
  int (*full_n_segments_from_state)(whisper_state* state);
  const char* (*full_get_segment_text_from_state)(whisper_state* state, int i);
  std::int64_t (*full_get_segment_t0_from_state)(whisper_state* state, int i);
  std::int64_t (*full_get_segment_t1_from_state)(whisper_state* state, int i);
  void (*free_state)(whisper_state* state);
  void (*free_context)(whisper_context* ctx);
};

// The table of the linked whisper.cpp.
const WhisperApi& real_whisper_api();

}  // namespace rara::stt
