// Choosing a device by the name the user picked, and its configuration.
#include <gtest/gtest.h>

#include "capture/devices.hpp"
#include "core/log.hpp"
#include "support/fake_audio_backend.hpp"

namespace rara::capture {
namespace {

using testing::FakeAudioBackend;
using Device = FakeAudioBackend::Device;

// Defaults to 8000-96000 Hz, so a case that expects 96000 is taking the upper end of this range.
ConfigRange range(SampleFormat format, std::uint16_t channels, std::uint32_t min_rate = 8000,
                  std::uint32_t max_rate = 96000) {
  return ConfigRange{channels, min_rate, max_rate, std::nullopt, format};
}

TEST(CleanDeviceName, DropsTrailingSuffixesInFixedOrder) {
  // The cleaning makes one pass per suffix. For "Mic (input) (output)" the input pass finds
  // nothing at the end, the output pass cuts, and the " (input)" it uncovers stays. In the reverse
  // order both go. Case must match, and the space before the bracket is part of the suffix.
  const std::pair<const char*, const char*> cases[] = {
      {"Headset (input)", "Headset"},
      {"Headset (input) (input)", "Headset"},
      {"Speakers (output)", "Speakers"},
      {"Mic (input) (output)", "Mic (input)"},  // " (input)" goes first, then " (output)"
      {"Mic (output) (input)", "Mic"},
      {"(input) Mic", "(input) Mic"},
      {" (input)", ""},
      {"Mic (Input)", "Mic (Input)"},
      {"", ""},
  };
  for (const auto& [wanted, cleaned] : cases) {
    EXPECT_EQ(devices::clean_device_name(wanted), cleaned) << wanted;
  }
}

TEST(BestConfig, PrefersF32StereoThenF32ThenTheFirstAtItsHighestRate) {
  struct Case {
    std::vector<ConfigRange> ranges;
    std::optional<StreamConfig> best;
  };
  // Format outweighs channel count: in the second case mono F32 beats the stereo I16 listed before
  // it. Without F32 the first range is taken, at 44100 in the third case. A U16 range is also
  // returned although the session refuses that format, so a result here does not promise that the
  // stream will open.
  const Case cases[] = {
      {{range(SampleFormat::I16, 2), range(SampleFormat::F32, 1), range(SampleFormat::F32, 2)},
       StreamConfig{2, 96000, std::nullopt, SampleFormat::F32}},
      {{range(SampleFormat::I16, 2), range(SampleFormat::F32, 1)},
       StreamConfig{1, 96000, std::nullopt, SampleFormat::F32}},
      {{range(SampleFormat::I16, 2, 8000, 44100)},
       StreamConfig{2, 44100, std::nullopt, SampleFormat::I16}},
      {{range(SampleFormat::U16, 2)}, StreamConfig{2, 96000, std::nullopt, SampleFormat::U16}},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // No ranges give an empty optional, which callers must handle before using a configuration.
    EXPECT_EQ(devices::best_config(c.ranges), c.best);
  }
}

TEST(SelectDevice, MatchesBySuffixCleanedNameOrContainment) {
  FakeAudioBackend backend;
  backend.add({.name = "Built-in Speakers", .kind = DeviceKind::Output});
  backend.add({.name = "USB Headset Microphone", .kind = DeviceKind::Input});
  backend.add({.name = "Webcam Mic", .kind = DeviceKind::Input});

  // "Headset" matches because the device name contains it, so a part of a name is enough. Built-in
  // Speakers is added first but is an output, so it is not a candidate in any of these rows.
  const std::pair<const char*, const char*> cases[] = {
      {"Webcam Mic (input)", "Webcam Mic"},
      {"Headset", "USB Headset Microphone"},
      {"Webcam Mic", "Webcam Mic"},
      {" (input)", "USB Headset Microphone"},  // empty after cleaning: the first input
  };
  for (const auto& [wanted, found] : cases) {
    auto selected = devices::select_device(backend, wanted, DeviceKind::Input);
    ASSERT_TRUE(selected) << wanted << ": " << selected.error();
    EXPECT_EQ(selected->device->name().value(), found) << wanted;
  }
}

TEST(SelectDevice, FirstMatchingDeviceWithAUsableConfigurationWins) {
  FakeAudioBackend backend;
  // Matches by containment but has no configuration at all.
  backend.add({.name = "Mic Pro",
               .kind = DeviceKind::Input,
               .default_config = std::nullopt,
               .ranges = std::nullopt});
  backend.add({.name = "Mic Pro 2", .kind = DeviceKind::Input});
  backend.add({.name = "Mic", .kind = DeviceKind::Input});

  log::CaptureSink sink(log::Level::Debug);
  // Candidates are tried in listing order and all three contain "Mic". Mic Pro is passed over for
  // want of a configuration, Mic Pro 2 is taken, and the exact match "Mic" further down is not
  // preferred.
  auto selected = devices::select_device(backend, "Mic", DeviceKind::Input);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->device->name().value(), "Mic Pro 2");
  // A skipped candidate leaves only a debug line, since the search goes on and may still succeed.
  EXPECT_TRUE(
      sink.contains(log::Level::Debug, "no compatible input configuration for device: Mic Pro"));
}

TEST(SelectDevice, IsCaseSensitiveAndFallsBackToTheDefaultSilently) {
  FakeAudioBackend backend;
  backend.add({.name = "Headset",
               .kind = DeviceKind::Input,
               .default_config = StreamConfig{1, 16000, std::nullopt, SampleFormat::I16}});
  backend.add({.name = "Laptop Mic", .kind = DeviceKind::Input});
  backend.set_default(DeviceKind::Input, "Laptop Mic");

  log::CaptureSink sink(log::Level::Trace);
  // Lower-case "headset" is not contained in "Headset", so nothing matches and the default is
  // used.
  auto selected = devices::select_device(backend, "headset", DeviceKind::Input);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->device->name().value(), "Laptop Mic");
  // Even at Trace the fall-back leaves no line. A caller that needs to know whether it got the
  // requested device has to compare the names itself.
  EXPECT_TRUE(sink.lines().empty());
}

TEST(SelectDevice, DirectionDecidesWhichConfigurationComesFirst) {
  // Offered at up to 192000 Hz and unlike the device's own mono I16 configuration in each respect,
  // so the result shows which of the two sources was used.
  const ConfigRange f32_stereo = range(SampleFormat::F32, 2, 8000, 192000);
  const StreamConfig own{1, 44100, std::nullopt, SampleFormat::I16};
  FakeAudioBackend backend;
  backend.add({.name = "Mic",
               .kind = DeviceKind::Input,
               .default_config = own,
               .ranges = std::vector{f32_stereo}});
  backend.add({.name = "Speakers",
               .kind = DeviceKind::Output,
               .default_config = own,
               .ranges = std::vector{f32_stereo}});
  backend.add({.name = "HDMI",
               .kind = DeviceKind::Output,
               .default_config = own,
               .ranges = std::vector<ConfigRange>{}});
  backend.add({.name = "Line In",
               .kind = DeviceKind::Input,
               .default_config = std::nullopt,
               .ranges = std::vector{range(SampleFormat::I32, 4, 8000, 48000)}});

  // An input takes its own default configuration first, even though a stereo F32 range is on
  // offer.
  EXPECT_EQ(devices::select_device(backend, "Mic", DeviceKind::Input)->config, own);
  // An output with the same data goes the other way: the best supported range wins, here stereo
  // F32 at 192000 Hz.
  EXPECT_EQ(devices::select_device(backend, "Speakers", DeviceKind::Output)->config,
            f32_stereo.with_max_sample_rate());
  // Each direction falls back to the other source. HDMI lists no ranges and uses its default, and
  // Line In has no default and uses its only range at the top rate of 48000 Hz.
  EXPECT_EQ(devices::select_device(backend, "HDMI", DeviceKind::Output)->config, own);
  EXPECT_EQ(devices::select_device(backend, "Line In", DeviceKind::Input)->config,
            (StreamConfig{4, 48000, std::nullopt, SampleFormat::I32}));
}

TEST(SelectDevice, SkipsOtherDirectionsAndUnreadableNames) {
  FakeAudioBackend backend;
  backend.add({.name = "Headset", .kind = DeviceKind::Output});
  backend.add({.name = "Headset", .kind = DeviceKind::Input, .name_fails = true});
  backend.add({.name = "Headset Mic",
               .kind = DeviceKind::Input,
               .default_config = StreamConfig{1, 16000, std::nullopt, SampleFormat::I16}});

  // All three names contain "Headset". The first is an output and the second cannot give its name,
  // so both are passed over without failing the search, and the third is selected.
  auto selected = devices::select_device(backend, "Headset", DeviceKind::Input);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->device->name().value(), "Headset Mic");
  EXPECT_EQ(selected->device->kind(), DeviceKind::Input);
}

TEST(SelectDevice, Errors) {
  {
    FakeAudioBackend backend;  // a failed listing has no fall-back
    backend.add({.name = "Mic", .kind = DeviceKind::Input});
    backend.set_default(DeviceKind::Input, "Mic");
    // The usable default named "Mic" is also the device asked for, which shows that a failed
    // listing ends the selection at once and passes the backend's error on unchanged.
    backend.fail_listings(1);
    auto selected = devices::select_device(backend, "Mic", DeviceKind::Input);
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error(), "fake: the device listing failed");
  }
  {
    FakeAudioBackend backend;  // no match, no default
    backend.add({.name = "Mic", .kind = DeviceKind::Input});
    auto selected = devices::select_device(backend, "Studio (input)", DeviceKind::Input);
    ASSERT_FALSE(selected);
    // The message repeats the name as it was asked for, suffix included, although the matching
    // works on the cleaned "Studio".
    EXPECT_EQ(selected.error(), "device not found or no compatible configuration: Studio (input)");
  }
  {
    FakeAudioBackend backend;  // the default has no configuration either
    backend.add({.name = "Mic",
                 .kind = DeviceKind::Input,
                 .default_config = std::nullopt,
                 .ranges = std::nullopt});
    backend.set_default(DeviceKind::Input, "Mic");
    // The search falls through to the default, which cannot be configured. The error still names
    // "Other", the requested device, so the message alone does not show that a default was tried.
    auto selected = devices::select_device(backend, "Other", DeviceKind::Input);
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error(), "device not found or no compatible configuration: Other");
  }
}

TEST(DefaultInputDeviceName, NamesTheDefaultOrSaysThereIsNone) {
  FakeAudioBackend backend;
  // No default device and a default whose name cannot be read are separate errors; the second
  // passes on the device's own text.
  EXPECT_EQ(backend::default_input_device_name(backend).error(), "no default input device found");
  backend.add({.name = "Mic", .kind = DeviceKind::Input, .name_fails = true});
  backend.set_default(DeviceKind::Input, "Mic");
  EXPECT_EQ(backend::default_input_device_name(backend).error(), "fake: the name cannot be read");
  backend.add({.name = "Speakers", .kind = DeviceKind::Output});
  // Clears the default while an input and an output both exist. The lookup must fail again, not
  // settle for some other device.
  backend.set_default(DeviceKind::Input, std::nullopt);
  EXPECT_FALSE(backend::default_input_device_name(backend));
}

}  // namespace
}  // namespace rara::capture
