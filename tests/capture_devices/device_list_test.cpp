// The device list the interface offers: order, retries, defaults, the final
// sweep and the JSON answer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "capture/device_list.hpp"
#include "core/log.hpp"
#include "support/fake_audio_backend.hpp"

namespace rara::capture::devices {
namespace {

using testing::FakeAudioBackend;
constexpr auto In = DeviceKind::Input;
constexpr auto Out = DeviceKind::Output;

TEST(EnumerateDevices, OutputsFirstThenInputsWithDuplicatesKept) {
  FakeAudioBackend backend;
  backend.add({.name = "Mic", .kind = In});
  backend.add({.name = "Speakers", .kind = Out});
  backend.add({.name = "Speakers", .kind = Out});
  backend.add({.name = "Headset", .kind = In});
  backend.add({.name = "Headset", .kind = Out});
  backend.add({.name = "Broken", .kind = Out, .name_fails = true});

  // Within each direction the order is that of the backend. Headset appears twice because it
  // exists in both directions, and Broken is left out because its name cannot be read.
  const std::vector<DeviceInfo> expected{
      {"Speakers", Out}, {"Speakers", Out}, {"Headset", Out}, {"Mic", In}, {"Headset", In}};
  EXPECT_EQ(enumerate_devices(backend), expected);
}

TEST(EnumerateDevices, RetryAfterTwoFailedListingsCarriesInputsFirst) {
  auto backend = FakeAudioBackend::with_mic_and_speaker("Mic", "Speakers");
  // The two failures use up the first output listing and the first input listing, so the retry is
  // what succeeds. Its result has inputs first, the reverse of the normal order, and callers must
  // not rely on one fixed order.
  backend->fail_listings(2);
  log::CaptureSink sink(log::Level::Warn);
  const std::vector<DeviceInfo> expected{{"Mic", In}, {"Speakers", Out}};
  EXPECT_EQ(enumerate_devices(*backend), expected);
  // The order of the warnings shows that outputs are listed before inputs on the first attempt.
  // The retry that succeeds adds no line.
  EXPECT_EQ(sink.messages(log::Level::Warn, "zuna_rara_lib::capture::devices"),
            (std::vector<std::string>{"failed to enumerate PulseAudio output devices",
                                      "failed to enumerate PulseAudio input devices"}));
}

TEST(EnumerateDevices, FallsBackToTheDefaultsWhenEveryListingFails) {
  auto backend = FakeAudioBackend::with_mic_and_speaker("Mic", "Speakers");
  // With no listing available, the names can only come from the default-device lookup, which
  // fail_all_listings leaves working.
  backend->fail_all_listings(true);
  const std::vector<DeviceInfo> expected{{"Mic", In}, {"Speakers", Out}};
  EXPECT_EQ(enumerate_devices(*backend), expected);
}

TEST(EnumerateDevices, FinalSweepKeepsEachDevicesOwnDirection) {
  // The output listing fails; the input listing gives only the microphone
  // whose name reads, and the sweep finds the rest.
  FakeAudioBackend backend;
  backend.add({.name = "Speakers", .kind = Out});
  backend.add({.name = "Mic", .kind = In});
  backend.add({.name = "Line In", .kind = In});
  // Only the first listing, the one for outputs, fails. The second gives Mic and Line In, and the
  // sweep then adds Speakers at the end as an output, without repeating the two inputs already
  // found.
  backend.fail_listings(1);
  auto list = enumerate_devices(backend);
  const std::vector<DeviceInfo> expected{{"Mic", In}, {"Line In", In}, {"Speakers", Out}};
  EXPECT_EQ(list, expected);
}

TEST(EnumerateDevices, SweepFindsAMicrophoneTheFirstListingsMissed) {
  // Listings 1-2 fail, the retry (3-4) fails too, the defaults are missing;
  // only the sweep sees the devices, and a microphone stays a microphone.
  FakeAudioBackend backend;
  backend.add({.name = "Mic", .kind = In});
  backend.add({.name = "Speakers", .kind = Out});
  backend.fail_listings(4);
  const std::vector<DeviceInfo> expected{{"Mic", In}, {"Speakers", Out}};
  EXPECT_EQ(enumerate_devices(backend), expected);
  // Four failed calls plus one sweep make five. That single last listing serves both directions,
  // so each entry has to take its direction from the device.
  EXPECT_EQ(backend.listing_calls(), 5u);
}

TEST(EnumerateDevices, NoDeviceAtAllIsAnEmptyList) {
  FakeAudioBackend backend;
  // A listing that succeeds with no devices and listings that all fail look the same to the
  // caller: an empty list with no error.
  EXPECT_TRUE(enumerate_devices(backend).empty());
  backend.fail_all_listings(true);
  EXPECT_TRUE(enumerate_devices(backend).empty());
}

TEST(ListDevices, AnswersTheJsonArrayWithEscapedNames) {
  auto backend = FakeAudioBackend::with_mic_and_speaker(R"(Mic "Pro" \ 2)", "Speakers");
  auto answer = list_devices(*backend);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::dump(*answer),
            R"([{"name":"Speakers","kind":"output"},{"name":"Mic \"Pro\" \\ 2","kind":"input"}])");

  FakeAudioBackend empty;
  EXPECT_EQ(json::dump(list_devices(empty).value()), "[]");
}

TEST(ListDevices, AFailedEnumerationJobIsAnError) {
  // This backend throws where the fake returns a failed Result. Failed listings are absorbed by
  // the fall-backs, while an exception ends the job and becomes the error of list_devices, with
  // its text kept.
  struct ThrowingBackend final : AudioBackend {
    Result<std::vector<DeviceHandle>> devices() override { throw std::runtime_error("boom"); }
    DeviceHandle default_device(DeviceKind) override { return nullptr; }
  } backend;
  auto answer = list_devices(backend);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("device enumeration task failed: ")) << answer.error();
  EXPECT_NE(answer.error().find("boom"), std::string::npos) << answer.error();
}

}  // namespace
}  // namespace rara::capture::devices
