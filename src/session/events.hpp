#pragma once
// Session events to the page and the in-process listeners. A refused
// emission is logged and otherwise ignored: the session goes on.

#include <string_view>

#include "core/events.hpp"
#include "stt/backlog.hpp"

namespace rara::session {

void emit_session_state(core::EventSink& events, std::string_view session_id,
                        std::string_view state, bool mic_active, bool system_active);

Json drain_progress_payload(std::string_view session_id, const stt::BacklogProgress& progress);
void emit_drain_progress(core::EventSink& events, std::string_view session_id,
                         const stt::BacklogProgress& progress);

// Logs a stored write of a session that failed. The session's first such
// failure also goes to the page, which then warns that the meeting is not
// (fully) saved; later ones would only repeat it.
void report_write_failure(core::EventSink& events, std::string_view session_id, bool first_failure,
                          std::string_view reason);

}  // namespace rara::session
