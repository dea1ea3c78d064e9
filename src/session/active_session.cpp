#include "session/active_session.hpp"

namespace rara::session {

std::shared_ptr<ActiveSession> take_session(SessionSlot& slot, std::string_view id) {
  auto guard = slot.mutex.lock();
  if (!slot.active) return nullptr;
  if (!id.empty() && slot.active->session_id != id) return nullptr;
  return std::move(slot.active);
}

}  // namespace rara::session
