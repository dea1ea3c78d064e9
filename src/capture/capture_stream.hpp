#pragma once
// One open and started input stream, with the name it was asked for.
#include <string>

#include "capture/backend.hpp"

namespace rara::capture {

class CaptureStream {
 public:
  CaptureStream(StreamHandle stream, std::string device_name)
      : stream_(std::move(stream)), device_name_(std::move(device_name)) {}
  CaptureStream(CaptureStream&&) noexcept = default;
  CaptureStream& operator=(CaptureStream&&) noexcept = default;

  // The name asked for at opening (not necessarily the endpoint's own name,
  // after a fall-back to the default device).
  const std::string& device_name() const { return device_name_; }

  // Pauses (a failure is logged and passed over) and closes the stream:
  // its capture thread ends and its callbacks with their state are freed.
  void stop() &&;
  // The same without any log line.
  void release() &&;

 private:
  StreamHandle stream_;
  std::string device_name_;
};

}  // namespace rara::capture
