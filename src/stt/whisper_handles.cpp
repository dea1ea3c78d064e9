#include "stt/whisper_handles.hpp"

namespace rara::stt {

WhisperContextHandle::~WhisperContextHandle() {
  if (ctx_ != nullptr) api_->free_context(ctx_);
}

WhisperStateHandle::~WhisperStateHandle() {
  if (state_ != nullptr) api_->free_state(state_);
  // ctx_ is released after this body, so the state goes first.
}

}  // namespace rara::stt
