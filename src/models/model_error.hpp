#pragma once
// The error of model management. Its display text is what every model
// command answers the window with.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "models/io_error.hpp"
#include "platform/http_client.hpp"

namespace rara::models {

struct ModelError {
  enum class Kind {
    UnknownModel,        // text: the id asked for
    DownloadInProgress,  // text: the key already being downloaded
    Cancelled,
    HttpStatus,  // status
    Validation,  // text: the reason
    CoreMl,      // text: the reason
    Http,        // http: the client's error
    Io,          // io: the file-system error
  };

  Kind kind = Kind::Io;
  std::string text;
  std::uint16_t status = 0;
  std::optional<IoError> io;
  std::optional<platform::HttpError> http;

  static ModelError unknown_model(std::string id) {
    return make(Kind::UnknownModel, std::move(id));
  }
  static ModelError download_in_progress(std::string key) {
    return make(Kind::DownloadInProgress, std::move(key));
  }
  static ModelError cancelled() { return make(Kind::Cancelled); }
  static ModelError http_status(std::uint16_t code) {
    ModelError e = make(Kind::HttpStatus);
    e.status = code;
    return e;
  }
  static ModelError validation(std::string reason) {
    return make(Kind::Validation, std::move(reason));
  }
  static ModelError core_ml(std::string reason) { return make(Kind::CoreMl, std::move(reason)); }
  static ModelError from_http(platform::HttpError error) {
    ModelError e = make(Kind::Http);
    e.http = std::move(error);
    return e;
  }
  static ModelError from_io(IoError error) {
    ModelError e = make(Kind::Io);
    e.io = std::move(error);
    return e;
  }

  std::string display() const;

 private:
  static ModelError make(Kind kind, std::string text = {}) {
    ModelError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }
};

inline std::ostream& operator<<(std::ostream& os, const ModelError& e) { return os << e.display(); }

}  // namespace rara::models
