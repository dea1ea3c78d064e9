#pragma once
// A session environment of fakes around a real database file: scripted
// audio devices, a scriptable engine, a pipeline that hands on the speech
// windows a test queues, and recorded events.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/events.hpp"
#include "session/active_session.hpp"
#include "store/shared_store.hpp"
#include "support/fake_audio_backend.hpp"
#include "support/fake_engine.hpp"

namespace rara::session::testing {

// Speech windows queued by the test reach the recognition intake as if the
// voice-activity detector had cut them; the pipeline ends (closing the
// window channel) once every stream is gone.
class ScriptedPipeline {
 public:
  ScriptedPipeline();
  capture::PipelineFactory factory();
  void push(std::uint64_t start_ms, std::uint64_t end_ms, bool remote = false);

 private:
  core::Sender<capture::SpeechWindow> script_tx_;
  std::shared_ptr<core::Receiver<capture::SpeechWindow>> script_rx_;
};

struct Harness {
  explicit Harness(bool with_store = true);
  ~Harness();

  SharedEnv env() const { return env_; }
  Json start_args(std::string model = "tiny", bool system_audio = false) const;
  // Starts a session through the command body; the session id.
  std::string start(bool system_audio = false);

  std::vector<store::MeetingListRow> meetings();
  std::vector<store::StoredSegment> rows(const std::string& meeting_id);
  std::vector<std::string> states(const std::string& session_id) const;
  // The same without "finishing": whether a stop still finds the
  // recognition input open depends on when the intake thread notices that
  // capture ended, so tests that do not queue work cannot rely on it.
  std::vector<std::string> settled_states(const std::string& session_id) const;

  std::filesystem::path dir;
  std::shared_ptr<store::SharedStore> store;
  std::shared_ptr<rara::testing::FakeAudioBackend> audio;
  std::shared_ptr<rara::testing::FakeEngine> engine;
  ScriptedPipeline pipeline;
  core::RecordingEventSink events;
  SessionSlot slot;
  // Timings of the paths; change them before the session starts.
  SessionTimings& timings() { return env_->timings; }

 private:
  std::shared_ptr<SessionEnv> env_;
};

}  // namespace rara::session::testing
