#pragma once
// The value of the session slot, what a session's paths share, and the
// environment every session path is run in (the shell builds it once from
// the managed state; tests build it from fakes).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/backend.hpp"
#include "capture/capture_session.hpp"
#include "core/clock.hpp"
#include "core/events.hpp"
#include "core/task.hpp"
#include "session/slot.hpp"
#include "session/vocabulary.hpp"
#include "store/jobs.hpp"
#include "store/records.hpp"
#include "store/shared_store.hpp"
#include "stt/backlog.hpp"
#include "stt/engine_config.hpp"
#include "stt/stream.hpp"
#include "stt/transcriber.hpp"

namespace rara::session {

// The live transcript: appended by the forwarder, read by the stop and
// emptied by an objection or teardown.
struct LiveTranscript {
  std::mutex mutex;
  std::vector<TranscriptSegment> segments;
};

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// Asks the forwarder to stop reading and flush what it holds, as opposed to
// the hard abort through its task, which drops the batch.
struct ForwarderControl {
  std::stop_source finish;
};

struct ActiveSession {
  store::MeetingRecord meeting;
  std::optional<capture::CaptureSession> capture;  // absent: draining
  std::string session_id;
  std::shared_ptr<LiveTranscript> live;
  SharedFlag objected;
  core::AbortHandle forwarder_abort;
  std::shared_ptr<ForwarderControl> forwarder_control;
  core::Task<Unit> watcher;
  std::shared_ptr<stt::SttBacklog> backlog;
  std::optional<core::Task<Unit>> forwarder;  // taken by the stop
  std::shared_ptr<store::SessionPersistence> persistence;
  // Taken under the slot lock by whatever takes the session out of the slot
  // to purge its stored copy, and given back once the purge and the
  // session's last word to the store (end_writes) have ended.
  std::optional<store::SharedStore::PurgeAdmission> purge;
};

// Timings of the session paths; tests shorten them.
struct SessionTimings {
  std::chrono::milliseconds forwarder_flush_period{5000};
  std::chrono::milliseconds drain_tick{1000};
  std::chrono::milliseconds drain_stall_limit{600'000};
  std::chrono::milliseconds watcher_period{500};
  // How long a forwarder asked to finish may take before it is aborted.
  std::chrono::milliseconds forwarder_finish_bound{10'000};
  capture::CaptureTimings capture{};
};

// Model id -> weights file path, or the refusal text of the model check.
using ModelResolver = std::function<Result<std::filesystem::path>(const std::string& model_id)>;
// Loads a recognition engine (blocking); the error is the engine's text.
using EngineLoader = std::function<Result<std::shared_ptr<stt::Transcriber>>(
    const std::filesystem::path& weights, const stt::EngineConfig& config)>;

struct SessionEnv {
  SessionSlot& slot;
  store::StoreSlot store;
  core::EventSink& events;
  capture::AudioBackend& audio;
  ModelResolver resolve_model;
  EngineLoader load_engine;
  std::function<std::size_t()> stt_threads;
  capture::PipelineFactory pipeline = capture::default_pipeline();
  stt::stream::ThreadSpawner spawn_thread = stt::stream::detached_thread_spawner();
  core::Clock& clock = core::system_clock();
  SessionTimings timings{};
};

using SharedEnv = std::shared_ptr<const SessionEnv>;

// Takes the whole session out of the slot when it holds one with this id
// (any id when `id` is empty); the slot lock is held only for the swap.
std::shared_ptr<ActiveSession> take_session(SessionSlot& slot, std::string_view id = {});

// Admits the purge of the session's stored copy (nothing to admit when it
// stores nothing); answers false once the program has begun to end. Called
// under the slot lock while the session is still in the slot, so nothing
// that ends the program can come between its taking and its purge.
bool admit_purge(ActiveSession& session);

// As take_session, for a teardown that purges the stored copy: the session
// stays in the slot when its purge is not admitted.
std::shared_ptr<ActiveSession> take_session_to_purge(SessionSlot& slot, std::string_view id = {});

}  // namespace rara::session
