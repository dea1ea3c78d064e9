#pragma once
// Building, opening and starting input streams: the microphone by name and
// the system audio through loopback of an output device.
#include <string>

#include "capture/backend.hpp"
#include "capture/capture_stream.hpp"
#include "capture/devices.hpp"
#include "capture/source.hpp"
#include "capture/source_state.hpp"
#include "core/channel.hpp"
#include "core/result.hpp"

namespace rara::capture {

struct CaptureConfig;

namespace stream {

// Asks the device for an unstarted input stream in the configuration's
// sample format, with the data callback of that format and the error
// callback each holding a copy of `state`. Errors: "unsupported sample
// format: {}" (only I8, I16, I32 and F32 are taken), "unsupported sample
// rate: 0", or the layer's own.
Result<StreamHandle> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                        StreamState state);

// Builds and starts the stream; the result keeps `device_name`. A stream
// that cannot start is dropped and the layer's error returned.
Result<CaptureStream> open_stream(std::string device_name, DeviceHandle device,
                                  const StreamConfig& config, StreamState state);

// Selects the device by name and kind, builds its state for `source` and
// opens it.
Result<CaptureStream> open_device(AudioBackend& backend, const std::string& wanted, DeviceKind kind,
                                  CaptureSource source, const SharedFlag& live,
                                  const SharedFlag& failed, core::Sender<SourceChunk> chunk_tx);

}  // namespace stream

namespace backend {

// Opens the loopback stream of the configuration's system device, or of the
// default output when none is named. Error: "no default output device
// found", or a selection or opening error.
Result<CaptureStream> open_system_audio(AudioBackend& backend, const CaptureConfig& config,
                                        const SharedFlag& live, const SharedFlag& failed,
                                        core::Sender<SourceChunk> chunk_tx);

}  // namespace backend
}  // namespace rara::capture
