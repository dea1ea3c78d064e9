#pragma once
// The audio device layer as capture sees it: endpoints of both directions,
// their names, configurations and input streams. The PulseAudio layer in
// platform/pulse implements it for the product; tests script a fake one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace rara::capture {

// Direction of an endpoint. An output is recorded through loopback: the input
// stream records what the endpoint plays.
enum class DeviceKind : std::uint8_t { Input = 0, Output = 1 };

// "input" / "output", the text the device list answers.
std::string_view device_kind_text(DeviceKind kind);

// The layer's sample formats in its own order; capture accepts I8, I16, I32
// and F32 only.
enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ... "F64".
std::string_view sample_format_name(SampleFormat format);

// Bytes of one sample of the format.
std::size_t sample_format_bytes(SampleFormat format);

struct BufferSizeRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool operator==(const BufferSizeRange&) const = default;
};

// A configuration a stream can be opened with.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<BufferSizeRange> buffer_size;  // none when the layer reports none
  SampleFormat sample_format = SampleFormat::F32;
  bool operator==(const StreamConfig&) const = default;
};

// A range of configurations a device supports.
struct ConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  std::optional<BufferSizeRange> buffer_size;
  SampleFormat sample_format = SampleFormat::F32;

  // The stream configuration this range stands for: its highest rate.
  StreamConfig with_max_sample_rate() const {
    return StreamConfig{channels, max_sample_rate, buffer_size, sample_format};
  }
};

// One delivered buffer of interleaved samples, always a whole number of
// frames, in the stream's sample format. Valid only during the callback.
struct InputBuffer {
  SampleFormat format = SampleFormat::F32;
  const void* data = nullptr;
  std::size_t samples = 0;  // count of samples, not frames

  template <class T>
  std::span<const T> as() const {
    return {static_cast<const T*>(data), samples};
  }
};

// Called on the stream's own capture thread for every buffer.
using DataCallback = std::function<void(const InputBuffer&)>;
// Called on the stream's capture thread, at most once per stream, when the
// stream fails or its server goes away. The text is the layer's own.
using ErrorCallback = std::function<void(const std::string&)>;

// An open input stream. It starts paused; dropping it closes the endpoint,
// ends its capture thread and frees the callbacks (and whatever they own).
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual Result<Unit> play() = 0;
  virtual Result<Unit> pause() = 0;
};
using StreamHandle = std::unique_ptr<AudioStream>;

// One active endpoint. A handle lives only while a device is chosen and opened.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual DeviceKind kind() const = 0;
  // The name users see; reading it can fail for one device.
  virtual Result<std::string> name() const = 0;
  // Supported configuration ranges for the device's direction, possibly empty.
  virtual Result<std::vector<ConfigRange>> supported_configs() const = 0;
  // The endpoint's own (shared-mode) configuration.
  virtual Result<StreamConfig> default_config() const = 0;
  // An unstarted input stream in the configuration's sample format. An input
  // records the endpoint; an output records what it plays (loopback).
  virtual Result<StreamHandle> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                  ErrorCallback on_error) const = 0;
};
using DeviceHandle = std::shared_ptr<AudioDevice>;

// The device layer itself. Every call is synchronous and safe from any thread.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // The active endpoints of both directions in the system's order.
  virtual Result<std::vector<DeviceHandle>> devices() = 0;
  // The system's default endpoint of a direction, or null when there is none.
  virtual DeviceHandle default_device(DeviceKind kind) = 0;
};

}  // namespace rara::capture
