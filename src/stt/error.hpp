#pragma once
// Errors of the Whisper engine and of the whisper.cpp calls beneath it.

#include <cstdint>
#include <ostream>
#include <string>

namespace rara::stt {

// An error of the whisper.cpp calls, with the texts users see.
struct WhisperBackendError {
  enum class Kind {
    InitError,          // context or state creation failed
    NullByteInString,   // a text argument holds a NUL; value = its byte index
    SpectrogramFailed,  // library code -1
    EncoderFailed,      // library code 7
    DecoderFailed,      // library code 8
    Generic,            // any other non-zero code; value = the code
  };
  Kind kind = Kind::InitError;
  std::int64_t value = 0;

  static WhisperBackendError init_error() { return {Kind::InitError, 0}; }
  static WhisperBackendError null_byte(std::size_t index) {
    return {Kind::NullByteInString, static_cast<std::int64_t>(index)};
  }
  // The error for a non-zero return code of whisper_full_with_state.
  static WhisperBackendError from_code(int code);

  std::string text() const;
  bool operator==(const WhisperBackendError&) const = default;
};

class SttError {
 public:
  enum class Kind { Load, Backend, StateLost };

  static SttError load(std::string text) { return SttError(Kind::Load, std::move(text), {}); }
  static SttError backend(WhisperBackendError error) { return SttError(Kind::Backend, {}, error); }
  static SttError state_lost() { return SttError(Kind::StateLost, {}, {}); }

  Kind kind() const { return kind_; }

  // "failed to load whisper model: {}", "whisper backend error: {}" or
  // "whisper decoding state was destroyed by the backend".
  std::string display() const;

  bool operator==(const SttError&) const = default;

 private:
  SttError(Kind kind, std::string text, WhisperBackendError backend)
      : kind_(kind), load_text_(std::move(text)), backend_(backend) {}

  Kind kind_;
  std::string load_text_;
  WhisperBackendError backend_;
};

inline std::ostream& operator<<(std::ostream& os, const SttError& e) { return os << e.display(); }

}  // namespace rara::stt
