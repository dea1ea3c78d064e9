#pragma once
// A private PulseAudio server for tests: its own runtime folder and socket,
// no configuration of the machine, killed on teardown. It carries a speaker
// (a null sink, the default output) and a microphone (a source remapped from
// the monitor of a second null sink, the default input): what is played into
// the microphone's feed sink comes out of the microphone.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace rara::testing {

class PulseServer {
 public:
  static constexpr const char* kSpeakerSink = "zuna_speaker";
  static constexpr const char* kMicFeedSink = "zuna_mic_feed";
  static constexpr const char* kMicSource = "zuna_mic";
  static constexpr const char* kSpeakerName = "Zuna Test Speaker";
  static constexpr const char* kMicFeedName = "Zuna Microphone Feed";
  static constexpr const char* kMicName = "Zuna Test Microphone";

  // Starts the server and waits until it answers; with `devices` false it
  // has no sink or source of its own (a machine without audio devices).
  static Result<std::unique_ptr<PulseServer>> start(bool devices = true);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // The server string for clients ("unix:/tmp/.../native").
  const std::string& server() const { return server_; }

  // pactl against this server; the result is its standard output.
  Result<std::string> pactl(const std::vector<std::string>& args) const;
  // Loads a module and answers its index.
  Result<std::uint32_t> load_module(const std::vector<std::string>& args) const;
  Result<Unit> unload_module(std::uint32_t index) const;

  // Plays 16-bit mono samples into a sink and waits until they are played.
  Result<Unit> play(const std::string& sink, std::span<const std::int16_t> samples,
                    std::uint32_t rate) const;

  // The server's own log so far (for failure messages).
  std::string log() const;

 private:
  PulseServer() = default;
  Result<Unit> add_devices();

  std::string dir_;
  std::string server_;
  pid_t pid_ = -1;
};

}  // namespace rara::testing
