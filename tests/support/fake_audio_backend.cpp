/*
 * Stands in for the audio layer with devices and streams that a test scripts. A listing or a
 * default lookup hands out FakeDevice objects; building a stream on one creates a Slot, which the
 * stream and the backend share. Through that slot the test delivers buffers and errors and later
 * reads what became of the stream. The backend's mutex_ guards the device list, the defaults and
 * the slot list, while each slot has its own mutex for its record and callbacks.
 */
#include "support/fake_audio_backend.hpp"

#include <algorithm>

namespace rara::testing {

using capture::DeviceKind;

// Owned jointly by the stream and the backend's list, so streams() can still report a stream after
// it has been destroyed.
struct FakeAudioBackend::Slot {
  std::mutex mutex;  // held while a callback runs and while the stream closes
  StreamInfo info;
  capture::DataCallback on_data;
  capture::ErrorCallback on_error;
};

namespace {

// Its destructor waits for a running callback through the slot's mutex, so no callback starts once
// the stream is gone. A callback must therefore not destroy its own stream.
class FakeStream final : public capture::AudioStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioBackend::Slot> slot, bool play_fails, bool pause_fails)
      : slot_(std::move(slot)), play_fails_(play_fails), pause_fails_(pause_fails) {}
  ~FakeStream() override {
    // Declared outside the locked block so that the callbacks are destroyed after the mutex is
    // released; a captured object whose destructor came back to this slot would otherwise
    // deadlock.
    capture::DataCallback data;
    capture::ErrorCallback error;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->info.closed = true;
      slot_->info.playing = false;
      data = std::move(slot_->on_data);
      error = std::move(slot_->on_error);
    }
    // The callbacks (and the state they own) go here, as with a real stream.
  }
  Result<Unit> play() override {
    if (play_fails_) return fail("fake: the stream cannot start");
    std::lock_guard lock(slot_->mutex);
    slot_->info.playing = true;
    return ok();
  }
  Result<Unit> pause() override {
    std::lock_guard lock(slot_->mutex);
    // Counted before the scripted failure, so failed pauses are included; after one, playing keeps
    // its value.
    ++slot_->info.pause_calls;
    if (pause_fails_) return fail("fake: the stream cannot pause");
    slot_->info.playing = false;
    return ok();
  }

 private:
  std::shared_ptr<FakeAudioBackend::Slot> slot_;
  bool play_fails_;
  bool pause_fails_;
};

// Holds a copy of the device description, so the handle does not follow later changes in the
// backend. The record_ callback points back to the backend without owning it, so the backend must
// still exist when a stream is built.
class FakeDevice final : public capture::AudioDevice {
 public:
  FakeDevice(FakeAudioBackend::Device spec,
             std::function<void(std::shared_ptr<FakeAudioBackend::Slot>)> record)
      : spec_(std::move(spec)), record_(std::move(record)) {}

  DeviceKind kind() const override { return spec_.kind; }
  Result<std::string> name() const override {
    if (spec_.name_fails) return fail("fake: the name cannot be read");
    return spec_.name;
  }
  Result<std::vector<capture::ConfigRange>> supported_configs() const override {
    // An unset optional makes the query fail, whereas the default, an empty list, is a successful
    // answer with no ranges.
    if (!spec_.ranges) return fail("fake: the configuration ranges cannot be read");
    return *spec_.ranges;
  }
  Result<capture::StreamConfig> default_config() const override {
    if (!spec_.default_config) return fail("fake: the default configuration cannot be read");
    return *spec_.default_config;
  }
  Result<capture::StreamHandle> build_input_stream(const capture::StreamConfig& config,
                                                   capture::DataCallback on_data,
                                                   capture::ErrorCallback on_error) const override {
    // Returns before anything is recorded, so a failed build never appears in streams().
    if (spec_.build_fails) return fail("fake: the stream cannot be built");
    auto slot = std::make_shared<FakeAudioBackend::Slot>();
    // Uses the scripted name even when name_fails is set, so a test can still address the stream
    // by it.
    slot->info.device = spec_.name;
    slot->info.config = config;
    slot->on_data = std::move(on_data);
    slot->on_error = std::move(on_error);
    record_(slot);
    return capture::StreamHandle(
        std::make_unique<FakeStream>(slot, spec_.play_fails, spec_.pause_fails));
  }

 private:
  FakeAudioBackend::Device spec_;
  std::function<void(std::shared_ptr<FakeAudioBackend::Slot>)> record_;
};

}  // namespace

std::shared_ptr<FakeAudioBackend> FakeAudioBackend::with_mic_and_speaker(std::string mic,
                                                                         std::string speaker) {
  auto backend = std::make_shared<FakeAudioBackend>();
  backend->add({.name = speaker, .kind = DeviceKind::Output});
  backend->add({.name = mic, .kind = DeviceKind::Input});
  backend->set_default(DeviceKind::Output, speaker);
  backend->set_default(DeviceKind::Input, mic);
  return backend;
}

void FakeAudioBackend::add(Device device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(std::move(device));
}

// The name is not checked against the devices here; default_device() returns null if none of that
// direction matches.
void FakeAudioBackend::set_default(DeviceKind kind, std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  (kind == DeviceKind::Input ? default_input_ : default_output_) = std::move(name);
}

void FakeAudioBackend::fail_listings(std::size_t count) {
  std::lock_guard lock(mutex_);
  failing_listings_ = count;
}

void FakeAudioBackend::fail_all_listings(bool fail) {
  std::lock_guard lock(mutex_);
  fail_all_ = fail;
}

Result<std::vector<capture::DeviceHandle>> FakeAudioBackend::devices() {
  std::lock_guard lock(mutex_);
  ++listing_calls_;
  // Comes before the countdown, so listings that fail this way do not use it up. With
  // fail_listings(2) alone, two calls fail, the third succeeds, and listing_calls_ stands at 3.
  if (fail_all_) return fail("fake: the device listing failed");
  if (failing_listings_ > 0) {
    --failing_listings_;
    return fail("fake: the device listing failed");
  }
  std::vector<capture::DeviceHandle> out;
  for (const auto& d : devices_) {
    // Runs later, when a stream is built, and not under the lock held here, so it can take mutex_
    // itself.
    out.push_back(std::make_shared<FakeDevice>(d, [this](std::shared_ptr<Slot> slot) {
      std::lock_guard lock(mutex_);
      slots_.push_back(std::move(slot));
    }));
  }
  return out;
}

capture::DeviceHandle FakeAudioBackend::default_device(DeviceKind kind) {
  std::lock_guard lock(mutex_);
  const auto& wanted = kind == DeviceKind::Input ? default_input_ : default_output_;
  if (!wanted) return nullptr;
  for (const auto& d : devices_) {
    // Direction is compared as well as name, so a microphone and a speaker may share a name.
    if (d.kind == kind && d.name == *wanted) {
      return std::make_shared<FakeDevice>(d, [this](std::shared_ptr<Slot> slot) {
        std::lock_guard lock(mutex_);
        slots_.push_back(std::move(slot));
      });
    }
  }
  return nullptr;
}

std::size_t FakeAudioBackend::listing_calls() const {
  std::lock_guard lock(mutex_);
  return listing_calls_;
}

std::vector<FakeAudioBackend::StreamInfo> FakeAudioBackend::streams() const {
  std::lock_guard lock(mutex_);
  std::vector<StreamInfo> out;
  for (const auto& slot : slots_) {
    // Taken after mutex_, the same order as in newest_open(). A callback already runs under its
    // slot's mutex, so it must not call streams() or open_streams().
    std::lock_guard slot_lock(slot->mutex);
    out.push_back(slot->info);
  }
  return out;
}

// Counts streams that were built but never played, as only closing takes one out.
std::size_t FakeAudioBackend::open_streams() const {
  auto all = streams();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [](const StreamInfo& s) { return !s.closed; }));
}

std::shared_ptr<FakeAudioBackend::Slot> FakeAudioBackend::newest_open(
    std::string_view device) const {
  std::lock_guard lock(mutex_);
  // Slots are appended as streams are built, so walking backwards finds the newest first.
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
    std::lock_guard slot_lock((*it)->mutex);
    if ((*it)->info.device == device && !(*it)->info.closed) return *it;
  }
  return nullptr;
}

bool FakeAudioBackend::deliver(std::string_view device, const capture::InputBuffer& buffer) {
  auto slot = newest_open(device);
  if (slot == nullptr) return false;
  std::lock_guard lock(slot->mutex);
  // Checked again because newest_open() has let go of the slot's mutex, and the stream may have
  // closed in between. The playing flag is not consulted, so a stream that was never started also
  // receives buffers.
  if (slot->info.closed || !slot->on_data) return false;
  slot->on_data(buffer);
  return true;
}

bool FakeAudioBackend::deliver_f32(std::string_view device, const std::vector<float>& interleaved) {
  // The size counts single samples, not frames: 10 ms of stereo at 48 kHz is 960.
  return deliver(device, capture::InputBuffer{capture::SampleFormat::F32, interleaved.data(),
                                              interleaved.size()});
}

bool FakeAudioBackend::raise_error(std::string_view device, const std::string& error) {
  auto slot = newest_open(device);
  if (slot == nullptr) return false;
  // Held during the error callback too, so closing the stream waits for it just as it does for
  // data.
  std::lock_guard lock(slot->mutex);
  if (slot->info.closed || !slot->on_error) return false;
  slot->on_error(error);
  return true;
}

}  // namespace rara::testing
