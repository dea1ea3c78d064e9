/*
 * Turns errno values and error codes into one IoError form, with a coarse kind to branch on and a
 * message for people.
 */
#include "models/io_error.hpp"

#include <cerrno>
#include <cstring>

#include "core/format.hpp"

namespace rara::models {

namespace {

IoKind kind_of(int code) {
  switch (code) {
    case ENOENT:
      return IoKind::NotFound;
    case EACCES:
    case EPERM:
      return IoKind::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
      // An exhausted quota counts as a full disk.
      return IoKind::StorageFull;
    case EINVAL:
      return IoKind::InvalidInput;
    default:
      return IoKind::Other;
  }
}

}  // namespace

IoError IoError::from_errno(int code) {
  return IoError{kind_of(code), code, rara::format("{} (os error {})", std::strerror(code), code)};
}

IoError IoError::from_error_code(const std::error_code& ec) {
  // Only these two categories hold errno numbers on this platform; another category's value would
  // be misread as one, so its code becomes 0.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return from_errno(ec.value());
  return IoError{IoKind::Other, 0, ec.message()};
}

}  // namespace rara::models
