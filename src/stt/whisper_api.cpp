/*
 * Hands every caller the same table of library functions, built on the first call.
 */
#include "stt/whisper_api.hpp"

namespace rara::stt {

const WhisperApi& real_whisper_api() {
  // Filled by position in the order of WhisperApi's fields; swapped t0 and t1 entries would still
  // compile.
  static const WhisperApi api{
      whisper_init_from_file_with_params_no_state,
      whisper_init_state,
      whisper_full_default_params,
      whisper_full_with_state,
      whisper_full_n_segments_from_state,
      whisper_full_get_segment_text_from_state,
      whisper_full_get_segment_t0_from_state,
      whisper_full_get_segment_t1_from_state,
      whisper_free_state,
      whisper_free,
  };
  return api;
}

}  // namespace rara::stt
