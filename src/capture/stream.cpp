/*
 * Opens capture streams on audio devices and starts them. For system audio a device name is
 * settled first; open_device() then resolves a name to a device and configuration and creates the
 * StreamState, open_stream() builds and plays the stream, and build_input_stream() picks the
 * callback for the sample format. The state takes its rate and channel count from the same
 * configuration the stream is built with, which down-mixing and resampling depend on. An error at
 * one step is returned at once, so a CaptureStream exists only after play() has succeeded.
 */
#include "capture/stream.hpp"

#include <shared_mutex>

#include "capture/capture_session.hpp"
#include "core/format.hpp"
#include "core/log.hpp"

namespace rara::capture {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::capture::stream";

// The process-wide lock of the audio backend. Only the system-audio opening
// takes it, for reading, and lets go before touching any device; nothing
// takes it for writing.
std::shared_mutex& backend_lock() {
  // Built on first use, and only once even if several threads arrive together.
  static std::shared_mutex lock;
  return lock;
}

// Ties the callback's sample type to the buffer view in build_typed(), so a mismatched pair does
// not compile.
template <class T>
using TypedInput = void (*)(const StreamState&, std::span<const T>);

template <class T>
Result<StreamHandle> build_typed(const AudioDevice& device, const StreamConfig& config,
                                 StreamState state, TypedInput<T> on_input) {
  // Each callback captures its own state, channel sender included, so the pipeline's input cannot
  // end until both callbacks are destroyed.
  auto on_data = [state, on_input](const InputBuffer& buffer) { on_input(state, buffer.as<T>()); };
  auto on_error = [state](const std::string& error) { stream::on_stream_error(state, error); };
  return device.build_input_stream(config, std::move(on_data), std::move(on_error));
}

}  // namespace

namespace stream {

Result<StreamHandle> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                        StreamState state) {
  const SampleFormat format = config.sample_format;
  const bool accepted = format == SampleFormat::I8 || format == SampleFormat::I16 ||
                        format == SampleFormat::I32 || format == SampleFormat::F32;
  if (!accepted) {
    return fail(rara::format("unsupported sample format: {}", sample_format_name(format)));
  }
  // A rate of 0 would make every resampling ratio infinite.
  if (config.sample_rate == 0) return fail("unsupported sample rate: 0");
  switch (format) {
    case SampleFormat::I8:
      return build_typed<std::int8_t>(device, config, std::move(state), &on_input_i8);
    case SampleFormat::I16:
      return build_typed<std::int16_t>(device, config, std::move(state), &on_input_i16);
    case SampleFormat::I32:
      return build_typed<std::int32_t>(device, config, std::move(state), &on_input_i32);
    // Only F32 gets this far, since the test above refused the other formats.
    default:
      return build_typed<float>(device, config, std::move(state), &on_input_f32);
  }
}

Result<CaptureStream> open_stream(std::string device_name, DeviceHandle device,
                                  const StreamConfig& config, StreamState state) {
  log::info(kTarget, "opening audio stream: {} Hz, {} channels, {}", config.sample_rate,
            config.channels, sample_format_name(config.sample_format));
  log::debug(kTarget, "audio stream device: '{}'", device_name);
  auto built = build_input_stream(*device, config, std::move(state));
  if (!built) return fail(built.error());
  StreamHandle handle = std::move(*built);
  // On failure the local handle is dropped on return, so the caller receives the error and no
  // half-started stream.
  if (auto played = handle->play(); !played) return fail(played.error());
  // The stream keeps what it needs of the device.
  device.reset();
  return CaptureStream(std::move(handle), std::move(device_name));
}

Result<CaptureStream> open_device(AudioBackend& backend, const std::string& wanted, DeviceKind kind,
                                  CaptureSource source, const SharedFlag& live,
                                  const SharedFlag& failed, core::Sender<SourceChunk> chunk_tx) {
  auto selected = devices::select_device(backend, wanted, kind);
  if (!selected) return fail(selected.error());
  StreamState state = StreamState::create(source, live, failed, std::move(chunk_tx),
                                          selected->config.sample_rate, selected->config.channels);
  // The stream carries the name that was asked for, not one read back from the selected device.
  return open_stream(wanted, std::move(selected->device), selected->config, std::move(state));
}

}  // namespace stream

namespace backend {

Result<CaptureStream> open_system_audio(AudioBackend& backend, const CaptureConfig& config,
                                        const SharedFlag& live, const SharedFlag& failed,
                                        core::Sender<SourceChunk> chunk_tx) {
  { std::shared_lock lock(backend_lock()); }

  std::string wanted;
  if (config.system_device) {
    wanted = *config.system_device;
  } else {
    // The default output is reduced to its name so that it goes through the same selection as a
    // configured device. Each call asks the backend afresh, so the second attempt does not reuse
    // the first one's device; if both fail, the second error is the one reported.
    auto name_of_default = [&]() -> Result<std::string> {
      auto device = backend.default_device(DeviceKind::Output);
      if (device == nullptr) return fail("no default output device found");
      return device->name();
    };
    auto name = name_of_default();
    if (!name) name = name_of_default();  // a device switching over is caught on a second look
    if (!name) return fail(name.error());
    wanted = std::move(*name);
  }
  // An output device is opened for recording here, to capture what it plays. Marking the source as
  // System leaves the microphone chain empty, so this audio is sent without conditioning.
  return stream::open_device(backend, wanted, DeviceKind::Output, CaptureSource::System, live,
                             failed, std::move(chunk_tx));
}

}  // namespace backend
}  // namespace rara::capture
