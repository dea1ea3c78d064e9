/*
 * Loads a whisper.cpp model and runs decodes on it, one at a time. Loading builds a context, then
 * a state that shares ownership of it, and hands the state to the engine. A transcription prepares
 * its parameters and input first, then holds state_mutex_ while it decodes and copies the segments
 * out, because the results live in the state. An engine whose state is lost answers later calls
 * with an error.
 */
#include "stt/engine.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/log.hpp"
#include "core/unicode.hpp"
#include "stt/decode_params.hpp"
#include "stt/load_fit.hpp"
#include "stt/openmp_wait.hpp"

namespace rara::stt {

namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::stt::engine";

// whisper.cpp and ggml narrate every load and decode on stderr; their lines
// go to our log at debug (problems) and trace (narration) instead.
void forward_library_log(ggml_log_level level, const char* text, void*) {
  // A string_view cannot be built from a null pointer. A line holding nothing but line breaks is
  // dropped after the trim.
  if (text == nullptr) return;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  const bool problem = level == GGML_LOG_LEVEL_ERROR || level == GGML_LOG_LEVEL_WARN;
  rara::log::log(problem ? rara::log::Level::Debug : rara::log::Level::Trace, kTarget,
                 "stt: whisper.cpp: {}", line);
}

// The callback is global to the process, so it is installed once, however many engines are loaded.
// load calls this first so that the model's own loading messages are caught.
void route_library_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(forward_library_log, nullptr);
    rara::log::debug(kTarget, "stt: compute threads spin before they sleep: {}",
                     openmp_wait_setting());
  });
}

// C strings end at the first NUL, so text containing one would reach the library cut short without
// any error. Callers use the position to refuse it instead.
std::optional<std::size_t> first_nul(std::string_view text) {
  const auto at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

}  // namespace

std::expected<std::shared_ptr<SttEngine>, SttError> SttEngine::load(std::string_view model_path,
                                                                    EngineConfig config,
                                                                    const WhisperApi& api) {
  route_library_log();
  if (auto nul = first_nul(model_path)) {
    return std::unexpected(SttError::load(WhisperBackendError::null_byte(*nul).text()));
  }
  // The view need not be NUL-terminated, so c_str() is taken from an owned copy.
  const std::string path(model_path);

  whisper_context* raw_ctx =
      api.init_from_file_no_state(path.c_str(), build_context_params(config));
  if (raw_ctx == nullptr)
    return std::unexpected(SttError::load(WhisperBackendError::init_error().text()));
  auto ctx = std::make_shared<WhisperContextHandle>(raw_ctx, api);

  whisper_state* raw_state = api.init_state(ctx->get());
  if (raw_state == nullptr) {
    // Dropping the only context reference frees the context.
    return std::unexpected(SttError::backend(WhisperBackendError::init_error()));
  }
  // The state handle takes over the context reference, so the context lives at least as long as
  // the state made from it.
  auto state = std::make_unique<WhisperStateHandle>(raw_state, std::move(ctx), api);

  rara::log::info(
      kTarget,
      "stt: whisper context + state ready (gpu={}, flash_attn={}, n_threads={}, decoding={})",
      config.use_gpu, config.flash_attn, config.n_threads, kDecoding.debug());
  return std::make_shared<SttEngine>(std::move(config), std::move(state), api);
}

SttEngine::SttEngine(EngineConfig config, std::unique_ptr<WhisperStateHandle> state,
                     const WhisperApi& api)
    : config_(std::move(config)), api_(&api), state_(std::move(state)) {
  // Reads config_, since the parameter has been moved from by now. Load is watched only when the
  // config asks for it and the count is above the floor, so otherwise load_ stays null and
  // decode_threads returns its argument unchanged.
  const auto chosen = static_cast<std::size_t>(decode_thread_count(config_.n_threads));
  // hardware_concurrency may answer 0 when the count is unknown, so at least one processor is
  // assumed.
  if (config_.fit_threads_to_load && chosen > kFitFloor)
    load_ = std::make_unique<LoadWatch>(std::max(1u, std::thread::hardware_concurrency()));
}

SttEngine::~SttEngine() = default;

int SttEngine::decode_threads(int chosen) const {
  if (!load_) return chosen;
  const auto others = load_->others_busy();
  const auto fitted = static_cast<int>(
      fit_decode_threads(static_cast<std::size_t>(chosen), load_->processors(), others));
  if (fitted != chosen)
    rara::log::debug(kTarget, "stt: {:.1f} of {} processors busy with other programs — {} threads",
                     *others, load_->processors(), fitted);
  return fitted;
}

// Takes the mutex that transcribe holds while decoding, so a call made during a decode waits for
// it to end.
bool SttEngine::has_state() const {
  std::lock_guard lock(state_mutex_);
  return state_ != nullptr;
}

TranscribeResult SttEngine::transcribe(std::span<const float> samples,
                                       std::optional<std::string_view> language) {
  // This local must outlive the decode: params.language points into its code.
  const LanguageChoice choice = choose_language(config_.language, language);
  if (choice.code) {
    // A language the library cannot take as a C string costs this call only.
    if (auto nul = first_nul(*choice.code))
      return std::unexpected(SttError::backend(WhisperBackendError::null_byte(*nul)));
  }
  whisper_full_params params = build_full_params(*api_, config_, choice);
  // Replaces the configured count with one fitted to the current load, measured afresh for each
  // call before the lock is taken.
  params.n_threads = decode_threads(params.n_threads);
  last_decode_threads_ = params.n_threads;
  // Declared at this level because input may be a view of it until the decode returns.
  std::vector<float> padding;
  const std::span<const float> input = padded_input(samples, padding);

  std::vector<WhisperSegment> segments;
  {
    std::lock_guard lock(state_mutex_);
    // An earlier decode may have lost the state, and that can only be known once the lock is held.
    if (!state_) return std::unexpected(SttError::state_lost());

    const int code = api_->full_with_state(state_->context(), state_->get(), params, input.data(),
                                           static_cast<int>(input.size()));
    if (code != 0) {
      if (code == -7) {
        // The library freed the state itself: never touch it again. The
        // context reference goes with the handle.
        state_->forget_state();
        // With the pointer empty, has_state answers false and later transcriptions stop at the
        // check above. Other error codes keep the state, so the engine remains usable after them.
        state_.reset();
      }
      return std::unexpected(SttError::backend(WhisperBackendError::from_code(code)));
    }

    whisper_state* st = state_->get();
    const int n = api_->full_n_segments_from_state(st);
    // A negative count cast to size_t would ask for an enormous reservation.
    segments.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
      const char* text = api_->full_get_segment_text_from_state(st, i);
      // Segments without text are skipped, so the result can hold fewer than n entries.
      if (text == nullptr) continue;
      segments.push_back({rara::unicode::decode_lossy(text),
                          api_->full_get_segment_t0_from_state(st, i),
                          api_->full_get_segment_t1_from_state(st, i)});
    }
  }

  // Counts the caller's samples, not the padded input: 8000 samples are logged as 500 ms even
  // though 17600 were decoded.
  rara::log::debug(kTarget, "stt: {} samples ({} ms) -> {} whisper segments", samples.size(),
                   samples.size() * 1000 / kSampleRate, segments.size());
  return segments;
}

// Takes its arguments by value, so a job can own them for the whole load. The path is released
// afterwards because load works from its own copy.
std::expected<std::shared_ptr<SttEngine>, SttError> load_engine_job(std::string weights_path,
                                                                    EngineConfig config) {
  auto result = SttEngine::load(weights_path, std::move(config));
  weights_path.clear();
  weights_path.shrink_to_fit();
  return result;
}

}  // namespace rara::stt
