// A capture session on a private PulseAudio server: speech played into the
// speaker comes out as speech windows marked remote. The server's timing is
// bursty, so the test waits for what arrives, never for a moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "capture/capture_session.hpp"
#include "capture/speech.hpp"
#include "platform/pulse/pulse_backend.hpp"
#include "support/pulse_server.hpp"

namespace rara::capture {
namespace {

using namespace std::chrono_literals;
using rara::testing::PulseServer;

std::vector<std::int16_t> to_i16(const std::vector<float>& samples) {
  std::vector<std::int16_t> out;
  out.reserve(samples.size());
  for (float x : samples) {
    out.push_back(static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
  }
  return out;
}

TEST(PulseCaptureSession, SpeechPlayedIntoTheSpeakerArrivesAsRemoteWindows) {
  auto server = PulseServer::start();
  ASSERT_TRUE(server) << server.error();
  auto speech =
      capture::testing::speak("Good morning everyone, let us look at the quarterly numbers.");
  ASSERT_GT(speech.rate, 0u) << "espeak-ng made no audio";
  // Silence after the speech lets the detector close the segment.
  std::vector<float> played = speech.samples;
  played.resize(played.size() + speech.rate * 2, 0.0f);

  platform::pulse::PulseBackend backend((*server)->server());
  auto session = CaptureSession::start(backend, CaptureConfig{.system_audio = true});
  ASSERT_TRUE(session) << session.error();
  EXPECT_TRUE(session->mic_active());
  EXPECT_TRUE(session->system_active());
  auto segments = session->take_segment_rx();
  ASSERT_TRUE(segments);

  auto result = (*server)->play(PulseServer::kSpeakerSink, to_i16(played), speech.rate);
  ASSERT_TRUE(result) << result.error();

  auto first = segments->recv_for(60s);
  ASSERT_TRUE(first) << "no speech window arrived";
  EXPECT_TRUE(first->remote);
  EXPECT_GE(first->samples.size(), 800u);
  EXPECT_GT(first->end_ms, first->start_ms);
  EXPECT_FALSE(session->failed());

  std::move(*session).stop();
  // Whatever else the flush handed off is remote speech as well.
  while (auto more = segments->recv_for(10s)) EXPECT_TRUE(more->remote);
}

}  // namespace
}  // namespace rara::capture
