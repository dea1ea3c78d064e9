#pragma once
// A scripted audio device layer for tests: devices with names, directions
// and configurations (each query can be made to fail), the defaults, failing
// listings, and streams whose buffers and errors the test delivers.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/backend.hpp"

namespace rara::testing {

class FakeAudioBackend final : public capture::AudioBackend {
 public:
  struct Device {
    std::string name;
    capture::DeviceKind kind = capture::DeviceKind::Input;
    bool name_fails = false;
    // None: the query fails.
    std::optional<capture::StreamConfig> default_config =
        capture::StreamConfig{2, 48000, std::nullopt, capture::SampleFormat::F32};
    std::optional<std::vector<capture::ConfigRange>> ranges = std::vector<capture::ConfigRange>{};
    bool build_fails = false;
    bool play_fails = false;
    bool pause_fails = false;
  };

  // What became of one built stream.
  struct StreamInfo {
    std::string device;
    capture::StreamConfig config;
    bool playing = false;
    bool closed = false;
    int pause_calls = 0;
  };

  // The common machine: one microphone and one speaker, both defaults, F32
  // stereo at 48 kHz.
  static std::shared_ptr<FakeAudioBackend> with_mic_and_speaker(
      std::string mic = "Fake Microphone", std::string speaker = "Fake Speaker");

  void add(Device device);
  // The default of a direction, by device name (none: no default).
  void set_default(capture::DeviceKind kind, std::optional<std::string> name);
  // The next `count` listings fail.
  void fail_listings(std::size_t count);
  // Every listing fails (or stops failing).
  void fail_all_listings(bool fail);

  Result<std::vector<capture::DeviceHandle>> devices() override;
  capture::DeviceHandle default_device(capture::DeviceKind kind) override;

  std::size_t listing_calls() const;
  std::vector<StreamInfo> streams() const;
  // Streams built and not yet dropped.
  std::size_t open_streams() const;

  // Hands a buffer to the data callback of the newest open stream of the
  // device, on the calling thread. False when there is none.
  bool deliver(std::string_view device, const capture::InputBuffer& buffer);
  bool deliver_f32(std::string_view device, const std::vector<float>& interleaved);
  // Raises the stream error callback of the newest open stream of the device.
  bool raise_error(std::string_view device, const std::string& error);

  struct Slot;  // one stream's shared record

 private:
  std::shared_ptr<Slot> newest_open(std::string_view device) const;

  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::optional<std::string> default_input_;
  std::optional<std::string> default_output_;
  std::size_t failing_listings_ = 0;
  bool fail_all_ = false;
  std::size_t listing_calls_ = 0;
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace rara::testing
