/*
 * Sorts whisper return codes into error kinds and words them for users: SttError::display puts a
 * prefix before the load text or before the text() of the backend error it carries.
 */
#include "stt/error.hpp"

#include "core/format.hpp"

namespace rara::stt {

// Meant for failures only: 0 has no case here and would come out as Generic with code 0.
WhisperBackendError WhisperBackendError::from_code(int code) {
  switch (code) {
    case -1:
      return {Kind::SpectrogramFailed, code};
    case 7:
      return {Kind::EncoderFailed, code};
    case 8:
      return {Kind::DecoderFailed, code};
    default:
      return {Kind::Generic, code};
  }
}

std::string WhisperBackendError::text() const {
  switch (kind) {
    case Kind::InitError:
      return "Failed to create a new whisper context.";
    case Kind::NullByteInString:
      return rara::format("A null byte was detected in a user-provided string. Index: {}", value);
    case Kind::SpectrogramFailed:
      return "Failed to calculate the spectrogram for some reason.";
    case Kind::EncoderFailed:
      return "Failed to run the encoder.";
    case Kind::DecoderFailed:
      return "Failed to run the decoder.";
    case Kind::Generic:
      return rara::format("Generic whisper error. Varies depending on the function. Error code: {}",
                          value);
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can point
  // out a kind that was added without a text.
  return {};
}

std::string SttError::display() const {
  switch (kind_) {
    case Kind::Load:
      return rara::format("failed to load whisper model: {}", load_text_);
    case Kind::Backend:
      return rara::format("whisper backend error: {}", backend_.text());
    case Kind::StateLost:
      return "whisper decoding state was destroyed by the backend";
  }
  return {};
}

}  // namespace rara::stt
