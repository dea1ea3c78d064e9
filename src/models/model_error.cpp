/*
 * Turns a ModelError into its message, reading for each kind the field that its factory filled.
 */
#include "models/model_error.hpp"

#include "core/format.hpp"

namespace rara::models {

std::string ModelError::display() const {
  switch (kind) {
    case Kind::UnknownModel:
      return rara::format("unknown model `{}` \u2014 not in the ggml catalog", text);
    case Kind::DownloadInProgress:
      return rara::format("download already in progress for model `{}`", text);
    case Kind::Cancelled:
      return "download cancelled \u2014 partial file kept for resume";
    case Kind::HttpStatus:
      return rara::format("download failed with HTTP status {}", status);
    case Kind::Validation:
      return rara::format("model file failed validation: {}", text);
    case Kind::CoreMl:
      return rara::format("Core ML encoder unavailable: {}", text);
    // The fallback to text matters for an error built without a factory: a default ModelError has
    // kind Io but no io value, and displays as an empty string.
    case Kind::Http:
      return http ? http->message : text;
    case Kind::Io:
      return io ? io->text : text;
  }
  return text;
}

}  // namespace rara::models
