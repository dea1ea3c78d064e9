/*
 * Builds the JSON payloads of session events and hands them to the sink. A refused emission comes
 * back as a value and ends as a warning, and no function here returns a failure, so a teardown can
 * emit without having an error to handle.
 */
#include "session/events.hpp"

#include "core/log.hpp"
#include "session/vocabulary.hpp"

namespace rara::session {
namespace {
constexpr std::string_view kTarget = "zuna_rara_lib::commands";
}

void emit_session_state(core::EventSink& events, std::string_view session_id,
                        std::string_view state, bool mic_active, bool system_active) {
  auto sent = events.try_emit(kSessionStateEvent,
                              session_state_payload(session_id, state, mic_active, system_active));
  if (!sent) log::warn(kTarget, "failed to emit session state `{}`: {}", state, sent.error());
}

Json drain_progress_payload(std::string_view session_id, const stt::BacklogProgress& progress) {
  Json j = Json::object();
  j["sessionId"] = session_id;
  j["pendingWindows"] = progress.pending_windows;
  j["pendingAudioMs"] = progress.pending_audio_ms;
  // The key is written whether or not there is an estimate, so its presence says nothing about
  // one.
  j["etaMs"] = json::or_null(progress.eta_ms);
  j["converging"] = progress.converging;
  return j;
}

void emit_drain_progress(core::EventSink& events, std::string_view session_id,
                         const stt::BacklogProgress& progress) {
  auto sent = events.try_emit(kDrainProgressEvent, drain_progress_payload(session_id, progress));
  if (!sent) log::warn(kTarget, "failed to emit drain progress: {}", sent.error());
}

void report_write_failure(core::EventSink& events, std::string_view session_id, bool first_failure,
                          std::string_view reason) {
  // Logged before the early return, so repeated failures still leave a trace although the page
  // hears only of the first. The caller decides which one is first; nothing is remembered here.
  log::error(kTarget, "session {}: {}", session_id, reason);
  if (!first_failure) return;
  Json payload = Json::object();
  payload["sessionId"] = session_id;
  payload["reason"] = reason;
  auto sent = events.try_emit(kPersistenceFailedEvent, std::move(payload));
  if (!sent) log::warn(kTarget, "failed to emit the persistence failure: {}", sent.error());
}

}  // namespace rara::session
