/*
 * Brings up a session in steps. Consent is checked first; then, under the slot's lock, admission,
 * model, engine and capture can each refuse the start with one error text. Past that point no step
 * refuses it: a meeting that cannot be stored only changes the answer. Audio windows go from
 * capture into a shared backlog, the recognition worker sends segments down a channel, and the
 * forwarder reads that channel. The objected flag, live transcript, backlog and persistence are
 * shared pointers because these tasks and the session in the slot hold them together.
 */
#include "session/start.hpp"

#include "core/log.hpp"
#include "core/pool.hpp"
#include "session/consent.hpp"
#include "session/events.hpp"
#include "session/forwarder.hpp"
#include "session/orphans.hpp"
#include "session/times.hpp"

namespace rara::session {
namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::commands";

// Admission under the held slot lock.
Result<Unit> admit(const SessionSlot& slot) {
  // The slot has three states: empty, live with a capture, and finishing without one. A stop
  // empties `capture` but leaves its session in the slot while it drains, so a start is refused
  // until that drain is over.
  if (!slot.active) return ok();
  if (slot.active->capture) return fail("a capture session is already running — stop it first");
  return fail("the previous session is still finishing — wait for it to end, or object to it");
}

// Loads on the blocking pool and waits for the job, so the caller's lock stays held for the whole
// load. That wait is also what makes capturing `env` by reference valid; the other inputs are
// copied.
Result<std::shared_ptr<stt::Transcriber>> load_engine(const SessionEnv& env,
                                                      const std::filesystem::path& weights,
                                                      const std::optional<std::string>& language) {
  stt::EngineConfig config;
  config.language = language;
  config.n_threads = env.stt_threads();
  config.gpu_device = 0;
  config.use_gpu = false;
  config.flash_attn = false;
  auto job =
      core::spawn_blocking([&env, weights, config] { return env.load_engine(weights, config); });
  auto outcome = job.join();
  // Two layers can fail: the job itself, reported here with a prefix, and the loader inside it,
  // whose own result is passed on as it is.
  if (outcome.is_error()) return fail("stt engine load task failed: " + outcome.error_text());
  return std::move(outcome).value();
}

// Writes the meeting and its consent record; the session runs whatever the
// outcome, so failures are logged and recorded in write_failed.
void store_meeting(const std::string& session_id, const store::MeetingRecord& meeting,
                   const ConsentAck& consent,
                   const std::shared_ptr<store::SessionPersistence>& persistence,
                   std::optional<std::string>& store_failure) {
  // The page's times are unsigned and the store's signed, so each is capped: 9223372036854775808
  // would be stored as 9223372036854775807.
  store::ConsentRecord record{std::nullopt, consent.announce_version,
                              to_stored_ms(consent.announce_shown_at_ms),
                              to_stored_ms(consent.acknowledged_at_ms), false};
  auto job = core::spawn_blocking([meeting, record = std::move(record), persistence]() mutable {
    return store::store_meeting_and_consent(std::move(meeting), std::move(record), *persistence);
  });
  auto outcome = job.join();
  if (outcome.is_error()) {
    // A job that ended in error gave no store result, so the flag is raised here. stop_session
    // reads it later and then closes the meeting as not complete.
    persistence->write_failed = true;
    log::error(kTarget, "session {}: the store task for the meeting failed: {}", session_id,
               outcome.error_text());
    store_failure = outcome.error_text();
    return;
  }
  const store::JobResult& result = outcome.value();
  if (!result) {
    log::error(kTarget, "session {}: the meeting could not be stored — it will NOT be saved: {}",
               session_id, result.error().display());
    store_failure = result.error().display();
    return;
  }
  log::info(kTarget, "session {}: meeting and consent record stored", session_id);
}

}  // namespace

Result<StartSessionResult> start_session(const SharedEnv& shared_env, StartSessionArgs args) {
  const SessionEnv& env = *shared_env;
  // The cast cannot wrap, since a clock before 1970 has already been turned into 0.
  const auto now = static_cast<std::uint64_t>(wall_ms_since_epoch(env.clock));
  if (auto valid = validate_consent(args.consent, now); !valid) return fail(valid.error());
  log::info(kTarget, "consent acknowledged (announce v{}, shown at {} ms, acknowledged at {} ms)",
            args.consent.announce_version, args.consent.announce_shown_at_ms,
            args.consent.acknowledged_at_ms);

  // Held until the session is in the slot and announced. Two starts therefore cannot both find the
  // slot empty, and the early returns below release it through the guard.
  auto guard = env.slot.mutex.lock();
  if (auto admitted = admit(env.slot); !admitted) return fail(admitted.error());

  auto weights = env.resolve_model(args.model_id);
  if (!weights) return fail(weights.error());

  auto engine = load_engine(env, *weights, args.language);
  if (!engine) return fail(engine.error());

  capture::CaptureConfig config;
  config.microphone = args.microphone;
  config.system_device = std::nullopt;
  config.live_window_max_windows = 32;
  // This is 8 * 1024 * 1024 bytes, a second limit beside the 32 windows above.
  config.live_window_max_bytes = 8388608;
  config.system_audio = args.system_audio;
  auto capture = capture::CaptureSession::start(env.audio, std::move(config), env.pipeline,
                                                env.timings.capture);
  if (!capture) return fail(capture.error());
  auto windows = capture->take_segment_rx();
  if (!windows) {
    // Capture is already running here, so it has to be stopped before the error is answered.
    std::move(*capture).stop();
    return fail("capture session yielded no segment stream");
  }

  const std::string session_id = make_session_id(env.clock);
  auto live = std::make_shared<LiveTranscript>();
  auto objected = std::make_shared<std::atomic<bool>>(false);

  store::MeetingRecord meeting;
  meeting.id = session_id;
  meeting.locale = meeting_locale(args.language);
  // The title is made from this same reading, so the two agree. The session id took its own
  // reading earlier and may differ by some milliseconds.
  meeting.started_at = wall_ms_since_epoch(env.clock);
  meeting.title = format_meeting_title(meeting.started_at);
  meeting.source = store::MeetingSource::Desktop;
  meeting.mic_active = capture->mic_active();
  meeting.system_active = capture->system_active();
  meeting.complete = false;

  // `env.store` holds either an error text or a store. With an error text `persistence` stays
  // null, and the session runs without saving.
  const auto* store_error = std::get_if<std::string>(&env.store);
  std::shared_ptr<store::SessionPersistence> persistence;
  std::optional<std::string> store_failure;
  if (auto* shared = std::get_if<std::shared_ptr<store::SharedStore>>(&env.store);
      shared && *shared) {
    // Persistence gets the same objected flag as the forwarder and the session, so one change is
    // seen by all three.
    persistence = std::make_shared<store::SessionPersistence>(session_id, *shared, objected);
    store_meeting(session_id, meeting, args.consent, persistence, store_failure);
  }

  // The sending end is moved into the worker and the receiving end into the forwarder, so no copy
  // kept here can hold the channel open.
  auto [out_tx, out_rx] = core::channel<stt::TranscribedSegment>();
  auto backlog = std::make_shared<stt::SttBacklog>();
  stt::stream::spawn_recognition_threads(
      stt::stream::SttIntake{std::move(*windows), backlog},
      stt::stream::SttWorker{backlog, *engine, std::move(out_tx)}, env.spawn_thread);

  auto control = std::make_shared<ForwarderControl>();
  core::Task<Unit> forwarder =
      core::spawn("zuna-forwarder",
                  [in = ForwarderInputs{shared_env, session_id, objected, live, std::move(out_rx),
                                        persistence, control}](std::stop_token stop) mutable {
                    forward_transcript(std::move(in), std::move(stop));
                  });
  // Taken before the task is moved into the session. A stop later moves the task out, while this
  // handle stays behind with the session.
  core::AbortHandle forwarder_abort = forwarder.abort_handle();
  // The lease is entered here, before the new task runs, so the slot already counts the watcher
  // even if its thread has not begun. It is released with the task's closure.
  core::Task<Unit> watcher =
      core::spawn("zuna-watcher",
                  [shared_env, session_id, lease = env.slot.tasks.enter()](std::stop_token stop) {
                    watch_capture_failure(shared_env, session_id, std::move(stop));
                  });

  // Both flags are read now because `capture` is moved into the session below, and the event, the
  // log and the answer still need them.
  const bool mic = capture->mic_active();
  const bool system = capture->system_active();
  auto session = std::make_shared<ActiveSession>();
  session->meeting = std::move(meeting);
  session->capture.emplace(std::move(*capture));
  session->session_id = session_id;
  session->live = std::move(live);
  session->objected = std::move(objected);
  session->forwarder_abort = std::move(forwarder_abort);
  session->forwarder_control = std::move(control);
  session->watcher = std::move(watcher);
  session->backlog = std::move(backlog);
  session->forwarder.emplace(std::move(forwarder));
  session->persistence = persistence;
  // From here a stop or an objection can find the session, once the lock is free. All fields are
  // filled in beforehand.
  env.slot.active = std::move(session);
  // Announced before the slot opens: a stop or objection waiting for the
  // lock must not be able to announce the end of a session whose start the
  // page and the tray have not heard of yet. Emission never waits.
  emit_session_state(env.events, session_id, kRunning, mic, system);
  guard.unlock();

  if (store_error)
    log::error(kTarget, "session {}: started WITHOUT persistence — this meeting will not be saved",
               session_id);
  log::info(kTarget, "session {}: started (mic={}, system={})", session_id, mic, system);

  // Availability first follows only whether the store opened; a meeting that failed to be stored
  // lowers it below.
  StartSessionResult result{session_id, mic, system, store_error == nullptr, std::nullopt};
  if (store_error) {
    result.persistence_error = *store_error;
  } else if (store_failure) {
    // The meeting row is missing, so every later batch would fail: say so
    // rather than promise a saved meeting.
    result.persistence_available = false;
    result.persistence_error =
        "the meeting could not be stored — it will NOT be saved: " + *store_failure;
  }
  return result;
}

}  // namespace rara::session
