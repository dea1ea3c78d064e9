#pragma once
// A capture stream on its own PulseAudio connection: the connection's loop
// thread is the stream's capture thread. It starts corked; a failed stream,
// a removed device or a lost server is reported once through the error
// callback. The stream never follows its device elsewhere.
#include <pulse/pulseaudio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/backend.hpp"
#include "platform/pulse/connection.hpp"
#include "platform/pulse/pulse_device.hpp"

namespace rara::platform::pulse {

// The PulseAudio sample format for one of the layer's formats, if it has one.
std::optional<pa_sample_format_t> pulse_format(capture::SampleFormat format);

class PulseStream final : public capture::AudioStream {
 public:
  static Result<capture::StreamHandle> open(const std::optional<std::string>& server,
                                            const EndpointInfo& endpoint,
                                            const capture::StreamConfig& config,
                                            capture::DataCallback on_data,
                                            capture::ErrorCallback on_error);
  ~PulseStream() override;

  Result<Unit> play() override { return cork(false); }
  Result<Unit> pause() override { return cork(true); }

 private:
  PulseStream(capture::DataCallback on_data, capture::ErrorCallback on_error,
              capture::SampleFormat format, std::size_t frame_bytes)
      : on_data_(std::move(on_data)),
        on_error_(std::move(on_error)),
        format_(format),
        frame_bytes_(frame_bytes) {}

  Result<Unit> cork(bool paused);
  void report(const std::string& error);
  void read_available();
  void deliver(const std::byte* data, std::size_t bytes);
  static void on_read(pa_stream* s, std::size_t bytes, void* self);
  static void on_state(pa_stream* s, void* self);

  capture::DataCallback on_data_;
  capture::ErrorCallback on_error_;
  capture::SampleFormat format_;
  std::size_t frame_bytes_;
  std::vector<std::byte> staging_;  // a partial frame, or bytes being aligned
  bool established_ = false;
  bool closing_ = false;
  bool reported_ = false;
  std::unique_ptr<Connection> conn_;
  pa_stream* stream_ = nullptr;
};

}  // namespace rara::platform::pulse
