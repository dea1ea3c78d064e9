#include "session/active_session.hpp"

#include "core/log.hpp"
#include "session/objection.hpp"

namespace rara::session {
namespace {
constexpr std::string_view kTarget = "zuna_rara_lib::commands";

// Whether the slot holds a session with this id (any id when `id` is
// empty); read under the slot lock.
bool holds_session(const SessionSlot& slot, std::string_view id) {
  return slot.active && (id.empty() || slot.active->session_id == id);
}
}  // namespace

SessionSlot::~SessionSlot() {
  std::shared_ptr<ActiveSession> left;
  {
    auto guard = mutex.lock();
    left = std::move(active);
  }
  if (left) {
    // Its tasks reach the slot's owner (events, store); they end here, and
    // what they had not stored yet is dropped.
    log::warn(kTarget, "session {}: still live when its slot went — ending its tasks",
              left->session_id);
    stop_watcher(*left, /*wait=*/true);
    left->forwarder_abort.abort();
    if (left->forwarder) left->forwarder->join();
    if (left->backlog) left->backlog->abandon();
    if (left->capture) std::move(*left->capture).stop();
  }
  // A watcher that took its session out may still be tearing it down.
  tasks.wait();
}

std::shared_ptr<ActiveSession> take_session(SessionSlot& slot, std::string_view id) {
  auto guard = slot.mutex.lock();
  if (!holds_session(slot, id)) return nullptr;
  return std::move(slot.active);
}

bool admit_purge(ActiveSession& session) {
  if (!session.persistence) return true;
  session.purge = session.persistence->store->admit_purge();
  if (session.purge) return true;
  log::warn(kTarget,
            "session {}: the program is ending \u2014 its stored copy is not purged and stays on "
            "disk",
            session.session_id);
  return false;
}

std::shared_ptr<ActiveSession> take_session_to_purge(SessionSlot& slot, std::string_view id) {
  auto guard = slot.mutex.lock();
  if (!holds_session(slot, id) || !admit_purge(*slot.active)) return nullptr;
  return std::move(slot.active);
}

}  // namespace rara::session
