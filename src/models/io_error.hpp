#pragma once
// A file-system failure with the kind the model code acts on and the
// operating system's own text ("No such file or directory (os error 2)").

#include <ostream>
#include <string>
#include <system_error>

namespace rara::models {

enum class IoKind {
  NotFound,
  PermissionDenied,
  UnexpectedEof,
  InvalidData,
  InvalidInput,
  StorageFull,
  Other,
};

struct IoError {
  IoKind kind = IoKind::Other;
  int os_code = 0;  // 0 when the error did not come from the system
  std::string text;

  static IoError from_errno(int code);
  static IoError from_error_code(const std::error_code& ec);
  static IoError custom(IoKind kind, std::string text) { return IoError{kind, 0, std::move(text)}; }
};

inline std::ostream& operator<<(std::ostream& os, const IoError& e) { return os << e.text; }

}  // namespace rara::models
