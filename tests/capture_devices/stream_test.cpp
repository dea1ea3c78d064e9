// Opening, starting and stopping streams against the scripted device layer.
#include <gtest/gtest.h>

#include <atomic>

#include "capture/capture_session.hpp"
#include "capture/stream.hpp"
#include "core/log.hpp"
#include "support/fake_audio_backend.hpp"

namespace rara::capture {
namespace {

using testing::FakeAudioBackend;

// Both flags are shared pointers, so a copy handed to a StreamState refers to the same atomics and
// a test sees what the stream sets. They start as live and not failed.
struct Flags {
  SharedFlag live = std::make_shared<std::atomic<bool>>(true);
  SharedFlag failed = std::make_shared<std::atomic<bool>>(false);
};

// The source defaults to System even for streams opened on an input device, which is why a chunk
// from a microphone is expected to carry System below.
StreamState state_for(const Flags& flags, const core::Sender<SourceChunk>& tx,
                      const StreamConfig& config, CaptureSource source = CaptureSource::System) {
  return StreamState::create(source, flags.live, flags.failed, tx, config.sample_rate,
                             config.channels);
}

// One device of the scripted layer, selected by its name and opened through
// open_stream, with the channel its chunks go to.
struct Opened {
  Flags flags;
  // A sender of the test's own, beside those the stream holds. The channel counts as closed only
  // when all are gone, so tests that expect Closed reset this one first.
  core::Sender<SourceChunk> tx;
  core::Receiver<SourceChunk> rx;
  // Holds a placeholder error until open_named replaces it on either path. Being the last member,
  // the stream is destroyed before the channel ends it uses.
  Result<CaptureStream> stream = fail("not opened");
};

// Failure to select and failure to open both end up in `stream`, so callers check one place. The
// name passed to open_stream is the wanted text, not the name of the device found.
Opened open_named(FakeAudioBackend& backend, const std::string& wanted) {
  Opened o;
  auto [tx, rx] = core::channel<SourceChunk>();
  o.tx = std::move(tx);
  o.rx = std::move(rx);
  auto selected = devices::select_device(backend, wanted, DeviceKind::Input);
  if (!selected) {
    o.stream = fail(selected.error());
    return o;
  }
  o.stream = stream::open_stream(wanted, selected->device, selected->config,
                                 state_for(o.flags, o.tx, selected->config));
  return o;
}

TEST(OpenStream, RefusesFormatsAndRatesTheSignalPathCannotTake) {
  const std::pair<StreamConfig, const char*> cases[] = {
      {{2, 48000, std::nullopt, SampleFormat::U16}, "unsupported sample format: U16"},
      {{2, 48000, std::nullopt, SampleFormat::I64}, "unsupported sample format: I64"},
      {{2, 48000, std::nullopt, SampleFormat::F64}, "unsupported sample format: F64"},
      {{2, 48000, std::nullopt, SampleFormat::U8}, "unsupported sample format: U8"},
      {{2, 0, std::nullopt, SampleFormat::F32}, "unsupported sample rate: 0"},
      {{1, 0, std::nullopt, SampleFormat::I16}, "unsupported sample rate: 0"},
  };
  // A new backend per case keeps the final check honest: no stream may be recorded, so the refusal
  // has to come before the device is asked to build one.
  for (const auto& [config, error] : cases) {
    FakeAudioBackend backend;
    backend.add({.name = "Odd", .kind = DeviceKind::Input, .default_config = config});
    auto opened = open_named(backend, "Odd");
    ASSERT_FALSE(opened.stream);
    EXPECT_EQ(opened.stream.error(), error);
    EXPECT_TRUE(backend.streams().empty());
  }
}

TEST(OpenStream, StartsTheStreamAndDeliversConvertedChunks) {
  FakeAudioBackend backend;
  const StreamConfig config{2, 48000, std::nullopt, SampleFormat::I16};
  backend.add({.name = "Desk Mic", .kind = DeviceKind::Input, .default_config = config});
  // Part of a name is enough to select "Desk Mic", and the stream reports the text it was asked
  // for. Delivering through the backend below uses the full device name.
  auto opened = open_named(backend, "Desk");
  ASSERT_TRUE(opened.stream) << opened.stream.error();
  EXPECT_EQ(opened.stream->device_name(), "Desk");
  ASSERT_EQ(backend.streams().size(), 1u);
  EXPECT_TRUE(backend.streams()[0].playing);

  // Two stereo frames become two mono samples, each the mean of its channels: (32767, 32767) gives
  // 1.0 and (-32767, 32767) gives 0.0. Full scale is 32767, since dividing by 32768 would miss 1.0
  // by more than the comparison allows.
  const std::int16_t frames[] = {32767, 32767, -32767, 32767};
  ASSERT_TRUE(backend.deliver("Desk Mic", {SampleFormat::I16, frames, 4}));
  auto chunk = opened.rx.try_recv();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->source, CaptureSource::System);
  ASSERT_EQ(chunk->samples.size(), 2u);
  EXPECT_FLOAT_EQ(chunk->samples[0], 1.0f);
  EXPECT_FLOAT_EQ(chunk->samples[1], 0.0f);
}

TEST(OpenStream, AStreamThatCannotStartIsDropped) {
  FakeAudioBackend backend;
  backend.add({.name = "Mic", .kind = DeviceKind::Input, .play_fails = true});
  auto opened = open_named(backend, "Mic");
  ASSERT_FALSE(opened.stream);
  EXPECT_EQ(opened.stream.error(), "fake: the stream cannot start");
  // The stream was built before play() failed, so an open one left here would mean the error path
  // had leaked it.
  EXPECT_EQ(backend.open_streams(), 0u);
  // The dropped stream took its copies of the sender with it.
  opened.tx.reset();
  EXPECT_EQ(opened.rx.try_recv().error(), core::RecvError::Closed);
}

TEST(CaptureStreamStop, LogsPausesAndClosesEvenWhenPausingFails) {
  for (bool pause_fails : {false, true}) {
    FakeAudioBackend backend;
    backend.add({.name = "Mic", .kind = DeviceKind::Input, .pause_fails = pause_fails});
    auto opened = open_named(backend, "Mic");
    ASSERT_TRUE(opened.stream);
    // Leaves the stream with the last senders, so the Closed result at the end shows that stop()
    // let go of them.
    opened.tx.reset();

    // Installed after opening, so that only the lines written while stopping are compared.
    log::CaptureSink sink(log::Level::Debug);
    std::move(*opened.stream).stop();
    std::vector<std::string> expected{"stopping audio stream", "stopping audio stream for 'Mic'"};
    if (pause_fails) {
      expected.push_back("failed to pause stream before drop: fake: the stream cannot pause");
    }
    EXPECT_EQ(sink.messages(), expected);
    // Pausing is tried once and not repeated on failure; the failure adds a warning line but does
    // not keep the stream from closing.
    EXPECT_EQ(backend.streams()[0].pause_calls, 1);
    EXPECT_TRUE(backend.streams()[0].closed);
    EXPECT_EQ(opened.rx.try_recv().error(), core::RecvError::Closed);
  }
}

TEST(CaptureStreamRelease, ClosesWithoutALogLine) {
  FakeAudioBackend backend;
  // A pause that fails would be logged by stop(), so with this setting any such path taken by
  // release() would show up in the sink.
  backend.add({.name = "Mic", .kind = DeviceKind::Input, .pause_fails = true});
  auto opened = open_named(backend, "Mic");
  ASSERT_TRUE(opened.stream);
  log::CaptureSink sink(log::Level::Trace);
  std::move(*opened.stream).release();
  EXPECT_TRUE(sink.lines().empty());
  EXPECT_TRUE(backend.streams()[0].closed);
}

TEST(OpenSystemAudio, RecordsTheDefaultOutputOrANamedOne) {
  auto backend = FakeAudioBackend::with_mic_and_speaker("Mic", "Speakers");
  backend->add({.name = "HDMI Output", .kind = DeviceKind::Output});
  Flags flags;
  auto [tx, rx] = core::channel<SourceChunk>();

  CaptureConfig config;
  // With no system_device in the configuration the default output is used; the name set further
  // down overrides it, and again a part of the name is enough.
  auto opened = backend::open_system_audio(*backend, config, flags.live, flags.failed, tx);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->device_name(), "Speakers");

  config.system_device = "HDMI";
  auto named = backend::open_system_audio(*backend, config, flags.live, flags.failed, tx);
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(backend->streams().back().device, "HDMI Output");

  // Both streams are open and share one sender. The chunk comes from the first, which opening the
  // second must not have disturbed.
  ASSERT_TRUE(backend->deliver_f32("Speakers", {0.5f, 0.5f}));
  EXPECT_EQ(rx.try_recv()->source, CaptureSource::System);
}

TEST(OpenSystemAudio, NoDefaultOutputIsAnError) {
  FakeAudioBackend backend;
  // The only device is an input, which must not be taken in place of the missing output.
  backend.add({.name = "Mic", .kind = DeviceKind::Input});
  Flags flags;
  auto [tx, rx] = core::channel<SourceChunk>();
  auto opened = backend::open_system_audio(backend, CaptureConfig{}, flags.live, flags.failed, tx);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no default output device found");
}

TEST(StreamError, RaisesTheFailedFlag) {
  auto backend = FakeAudioBackend::with_mic_and_speaker("Mic", "Speakers");
  Flags flags;
  auto [tx, rx] = core::channel<SourceChunk>();
  auto opened = backend::open_system_audio(*backend, CaptureConfig{}, flags.live, flags.failed, tx);
  ASSERT_TRUE(opened);
  log::CaptureSink sink(log::Level::Error);
  // The error callback has two effects, checked in turn: it raises the shared flag that the opener
  // passed in, and it logs the message together with the name of the source.
  ASSERT_TRUE(backend->raise_error("Speakers", "device unplugged"));
  EXPECT_TRUE(flags.failed->load());
  EXPECT_TRUE(sink.contains(log::Level::Error, "audio stream error on System: device unplugged"));
}

}  // namespace
}  // namespace rara::capture
