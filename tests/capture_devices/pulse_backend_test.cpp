// The PulseAudio device layer against a private server with a null-sink
// speaker and a microphone remapped from a second null sink's monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>

#include "capture/device_list.hpp"
#include "capture/devices.hpp"
#include "platform/pulse/pulse_backend.hpp"
#include "support/pulse_server.hpp"

namespace rara::capture {
namespace {

using namespace std::chrono_literals;
using platform::pulse::PulseBackend;
using rara::testing::PulseServer;

// Yields rate * seconds mono samples, so 0.5 s at 48000 Hz gives 24000. The peak of 12000 is about
// 0.37 once scaled to float, well over the 0.1 that Recording counts as loud, while silence stays
// below it.
std::vector<std::int16_t> tone(double freq, std::uint32_t rate, double seconds) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(
        12000.0 * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  }
  return out;
}

// What a stream's callbacks saw, for tests to wait on.
struct Recording {
  // Guards all the fields below. The callbacks and wait() take it; tests read fields without it
  // only after they have reset the stream.
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t samples = 0;
  std::size_t loud_samples = 0;
  std::size_t misaligned_buffers = 0;
  std::vector<std::string> errors;

  // The callback captures `this`, so a Recording must outlive its stream. Tests declare the
  // Recording first, and the stream is then destroyed before it even when an assertion returns
  // early. `channels` must not be zero, as it is a divisor.
  DataCallback on_data(std::uint16_t channels) {
    return [this, channels](const InputBuffer& buffer) {
      std::lock_guard lock(mutex);
      // A buffer must hold whole frames: 480 samples pass for two channels, 481 would split a
      // frame and be counted.
      if (buffer.format != SampleFormat::F32 || buffer.samples % channels != 0)
        ++misaligned_buffers;
      for (float x : buffer.as<float>()) {
        if (std::fabs(x) > 0.1f) ++loud_samples;
      }
      samples += buffer.samples;
      cv.notify_all();
    };
  }
  ErrorCallback on_error() {
    return [this](const std::string& error) {
      std::lock_guard lock(mutex);
      errors.push_back(error);
      cv.notify_all();
    };
  }
  // The predicate runs under the lock and is tested before the first sleep, so a condition that
  // already holds returns at once. The timeout is an upper limit, not a delay; when it runs out
  // the result is whatever the predicate says then.
  template <class Pred>
  bool wait(Pred pred, std::chrono::seconds timeout = 30s) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return pred(*this); });
  }
};

// Selects the device, builds a stream recording into `rec` and starts it.
Result<StreamHandle> record(AudioBackend& backend, std::string_view name, DeviceKind kind,
                            Recording& rec) {
  // Each step's error goes back to the caller unchanged, so a test can print why selecting,
  // building or starting failed. The returned handle keeps the recording going; the caller decides
  // when to reset it.
  auto selected = devices::select_device(backend, name, kind);
  if (!selected) return fail(selected.error());
  auto stream = selected->device->build_input_stream(
      selected->config, rec.on_data(selected->config.channels), rec.on_error());
  if (!stream) return fail(stream.error());
  if (auto played = (*stream)->play(); !played) return fail(played.error());
  return stream;
}

class PulseBackendTest : public ::testing::Test {
 protected:
  // Starts one server for the whole suite. A test that changes the server has to undo it, because
  // the device list test expects an exact set of devices in whatever order the tests run.
  static void SetUpTestSuite() {
    auto started = PulseServer::start();
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }
  static void TearDownTestSuite() { server_.reset(); }

  static std::unique_ptr<PulseServer> server_;
};
std::unique_ptr<PulseServer> PulseBackendTest::server_;

TEST_F(PulseBackendTest, DeviceListShowsOutputsThenMicrophonesAndNoMonitors) {
  PulseBackend backend(server_->server());
  // The sink that feeds the microphone is an ordinary output and is listed as such. The comparison
  // is exact and ordered, so a monitor source of either sink would show up as an extra entry and
  // fail it.
  const std::vector<devices::DeviceInfo> expected{
      {PulseServer::kSpeakerName, DeviceKind::Output},
      {PulseServer::kMicFeedName, DeviceKind::Output},
      {PulseServer::kMicName, DeviceKind::Input},
  };
  EXPECT_EQ(devices::enumerate_devices(backend), expected);
}

TEST_F(PulseBackendTest, DefaultsAreTheServersDefaultSourceAndSink) {
  PulseBackend backend(server_->server());
  // `backend::` still names the namespace although a local variable is also called backend: lookup
  // of a name before `::` ignores variables.
  EXPECT_EQ(backend::default_input_device_name(backend).value(), PulseServer::kMicName);
  auto speaker = backend.default_device(DeviceKind::Output);
  ASSERT_NE(speaker, nullptr);
  EXPECT_EQ(speaker->name().value(), PulseServer::kSpeakerName);
}

TEST_F(PulseBackendTest, SelectionOffersFloatAtTheDevicesOwnRate) {
  PulseBackend backend(server_->server());
  // The microphone is asked for with its kind as a suffix and the speaker below by its bare name;
  // both spellings must resolve.
  auto mic = devices::select_device(backend, std::string(PulseServer::kMicName) + " (input)",
                                    DeviceKind::Input);
  ASSERT_TRUE(mic) << mic.error();
  EXPECT_EQ(mic->device->kind(), DeviceKind::Input);
  EXPECT_EQ(mic->config.sample_format, SampleFormat::F32);
  EXPECT_EQ(mic->config.sample_rate, 48000u);
  auto speaker = devices::select_device(backend, "Test Speaker", DeviceKind::Output);
  ASSERT_TRUE(speaker) << speaker.error();
  EXPECT_EQ(speaker->device->name().value(), PulseServer::kSpeakerName);
  EXPECT_EQ(speaker->config.channels, 2);
}

TEST_F(PulseBackendTest, StreamsRecordTheMicrophoneAndTheSpeakerByLoopback) {
  PulseBackend backend(server_->server());
  struct Case {
    const char* device;
    DeviceKind kind;
    const char* sink;  // where the test plays
  };
  // The microphone hears what is played into its feed sink, while the speaker is recorded from the
  // sink it plays on. Both cases run the same steps.
  for (const Case& c :
       {Case{PulseServer::kMicName, DeviceKind::Input, PulseServer::kMicFeedSink},
        Case{PulseServer::kSpeakerName, DeviceKind::Output, PulseServer::kSpeakerSink}}) {
    Recording rec;
    auto stream = record(backend, c.device, c.kind, rec);
    ASSERT_TRUE(stream) << stream.error();
    auto played = server_->play(c.sink, tone(440.0, 48000, 0.5), 48000);
    ASSERT_TRUE(played) << played.error();
    // The tone has 24000 samples, of which roughly four fifths exceed the loudness limit. Asking
    // for just over 4800 proves that real sound came through and leaves room for a part lost at
    // the start.
    EXPECT_TRUE(rec.wait([](Recording& r) { return r.loud_samples > 4800; })) << c.device;
    ASSERT_TRUE((*stream)->pause());
    // Closes the stream before the counters are read without the lock. The reset acts on the
    // handle inside the Result, not on the Result itself.
    stream->reset();
    EXPECT_EQ(rec.misaligned_buffers, 0u);
    EXPECT_TRUE(rec.errors.empty());
  }
}

TEST_F(PulseBackendTest, AStreamDeliversNothingUntilItPlays) {
  PulseBackend backend(server_->server());
  auto selected = devices::select_device(backend, PulseServer::kMicName, DeviceKind::Input);
  ASSERT_TRUE(selected) << selected.error();
  Recording idle;
  // Built exactly as record() does it, but play() is not called, which is the one difference
  // between the two streams.
  auto unstarted = selected->device->build_input_stream(
      selected->config, idle.on_data(selected->config.channels), idle.on_error());
  ASSERT_TRUE(unstarted) << unstarted.error();
  // A second stream on the same microphone shows when the tone has arrived.
  Recording heard;
  auto started = record(backend, PulseServer::kMicName, DeviceKind::Input, heard);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(server_->play(PulseServer::kMicFeedSink, tone(440.0, 48000, 0.3), 48000));
  // Without this wait a count of zero on the idle stream would prove nothing, since the tone might
  // simply not have arrived yet.
  ASSERT_TRUE(heard.wait([](Recording& r) { return r.loud_samples > 4800; }));
  unstarted->reset();
  EXPECT_EQ(idle.samples, 0u);
}

TEST_F(PulseBackendTest, LosingTheDeviceFailsTheStreamOnce) {
  // A sink of its own lets this test remove a device without touching those the rest of the suite
  // relies on. The returned value is needed to unload it again.
  auto added = server_->load_module(
      {"module-null-sink", "sink_name=zuna_doomed", "sink_properties=device.description=Doomed"});
  ASSERT_TRUE(added) << added.error();
  PulseBackend backend(server_->server());
  Recording rec;
  auto stream = record(backend, "Doomed", DeviceKind::Output, rec);
  ASSERT_TRUE(stream) << stream.error();

  // Removing the sink also removes the monitor that the loopback stream records from, while the
  // server itself keeps running.
  ASSERT_TRUE(server_->unload_module(*added));
  EXPECT_TRUE(rec.wait([](Recording& r) { return !r.errors.empty(); }));
  EXPECT_FALSE((*stream)->pause());  // the stream is gone; stopping must still work
  stream->reset();
  // Counted after both the failed pause and the close, so an error reported a second time by
  // either of them would be caught here.
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_NE(rec.errors[0].find("PulseAudio"), std::string::npos) << rec.errors[0];
}

TEST(PulseBackendServerLoss, ALostServerFailsTheStreamOnce) {
  // Uses its own server instead of the suite's, because the test kills it.
  auto server = PulseServer::start();
  ASSERT_TRUE(server) << server.error();
  PulseBackend backend((*server)->server());
  Recording rec;
  auto stream = record(backend, PulseServer::kMicName, DeviceKind::Input, rec);
  ASSERT_TRUE(stream) << stream.error();

  server->reset();  // the server is killed
  EXPECT_TRUE(rec.wait([](Recording& r) { return !r.errors.empty(); }));
  stream->reset();
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_NE(rec.errors[0].find("PulseAudio"), std::string::npos) << rec.errors[0];
}

TEST(PulseBackendNoServer, EverythingFailsCleanly) {
  PulseBackend backend("unix:/nonexistent/zuna/native");
  // The same missing server shows differently by call: listing devices fails, the default device
  // is null, the JSON list is empty rather than an error, and selecting a device passes on the
  // PulseAudio message.
  EXPECT_FALSE(backend.devices());
  EXPECT_EQ(backend.default_device(DeviceKind::Input), nullptr);
  EXPECT_EQ(backend::default_input_device_name(backend).error(), "no default input device found");
  EXPECT_EQ(json::dump(devices::list_devices(backend).value()), "[]");
  auto selected = devices::select_device(backend, "Mic", DeviceKind::Input);
  ASSERT_FALSE(selected);
  EXPECT_NE(selected.error().find("PulseAudio"), std::string::npos) << selected.error();
}

TEST(PulseBackendNoMicrophone, AMonitorNeverStandsInForAMicrophone) {
  auto server = PulseServer::start(/*devices=*/false);
  ASSERT_TRUE(server) << server.error();
  PulseBackend backend((*server)->server());
  EXPECT_TRUE(devices::enumerate_devices(backend).empty());
  EXPECT_EQ(backend::default_input_device_name(backend).error(), "no default input device found");

  // A server whose only device is a speaker makes that speaker's monitor its
  // default source; that is the machine's sound, not the user's voice.
  ASSERT_TRUE((*server)->load_module({"module-null-sink", "sink_name=lonely"}));
  // Names the monitor as default explicitly, so the next check does not depend on when the server
  // picks a default by itself.
  ASSERT_TRUE((*server)->pactl({"set-default-source", "lonely.monitor"}));
  EXPECT_EQ(backend::default_input_device_name(backend).error(), "no default input device found");
  auto list = devices::enumerate_devices(backend);
  // The single entry is the sink. Its monitor must not appear as an input, even as the server's
  // default source.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, DeviceKind::Output);
}

}  // namespace
}  // namespace rara::capture
