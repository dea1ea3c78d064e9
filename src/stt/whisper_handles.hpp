#pragma once
// RAII owners of whisper.cpp's model context and decoding state. The rest of
// the code never sees a raw handle.

#include <memory>

#include "stt/whisper_api.hpp"

namespace rara::stt {

// Owns one whisper_context; shared by reference count, freed with the last
// reference.
class WhisperContextHandle {
 public:
  WhisperContextHandle(whisper_context* ctx, const WhisperApi& api) : ctx_(ctx), api_(&api) {}
  ~WhisperContextHandle();
  WhisperContextHandle(const WhisperContextHandle&) = delete;
  WhisperContextHandle& operator=(const WhisperContextHandle&) = delete;

  whisper_context* get() const { return ctx_; }

 private:
  whisper_context* ctx_;
  const WhisperApi* api_;
};

// Owns one whisper_state and one reference to the context it was made from;
// the state is freed before that reference goes, so it never outlives its
// context.
class WhisperStateHandle {
 public:
  WhisperStateHandle(whisper_state* state, std::shared_ptr<WhisperContextHandle> ctx,
                     const WhisperApi& api)
      : ctx_(std::move(ctx)), state_(state), api_(&api) {}
  ~WhisperStateHandle();
  WhisperStateHandle(const WhisperStateHandle&) = delete;
  WhisperStateHandle& operator=(const WhisperStateHandle&) = delete;

  whisper_state* get() const { return state_; }
  whisper_context* context() const { return ctx_->get(); }

  // The library has already freed the state: forget it without freeing.
  void forget_state() { state_ = nullptr; }

 private:
  std::shared_ptr<WhisperContextHandle> ctx_;  // declared first: released last
  whisper_state* state_;
  const WhisperApi* api_;
};

}  // namespace rara::stt
