/*
 * Checks event names and keeps a record of emitted events that other threads can query or wait on.
 * try_emit() rejects a bad name before emit() runs, whereas calling the recording emit() directly
 * stores the name unchecked. One mutex guards the record, and emit() wakes the threads blocked in
 * wait_for().
 */
#include "core/events.hpp"

#include <algorithm>

#include "core/format.hpp"
#include "core/unicode.hpp"

namespace rara::core {

bool is_valid_event_name(std::string_view name) {
  // Encoding is checked first, because the loop below needs text that decodes into code points.
  if (name.empty() || !unicode::is_valid_utf8(name)) return false;
  for (char32_t c : unicode::to_u32(name)) {
    if (c == U'-' || c == U'/' || c == U':' || c == U'_') continue;
    if (!unicode::is_alphanumeric(c)) return false;
  }
  return true;
}

std::string invalid_event_name_error(std::string_view name) {
  return rara::format(
      "invalid event name `{}`: only letters, digits, '-', '/', ':' and '_' are permitted", name);
}

Result<Unit> EventSink::try_emit(std::string_view event, Json payload) {
  if (!is_valid_event_name(event)) return fail(invalid_event_name_error(event));
  emit(event, std::move(payload));
  return Unit{};
}

void RecordingEventSink::emit(std::string_view event, Json payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
  }
  // Notified after the lock is released, so a woken waiter need not block on it again.
  cv_.notify_all();
}

std::vector<RecordingEventSink::Event> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so the caller can walk it while others emit.
  return events_;
}

std::vector<RecordingEventSink::Event> RecordingEventSink::events_named(
    std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::string> RecordingEventSink::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) out.push_back(e.name);
  return out;
}

std::size_t RecordingEventSink::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                [&](const Event& e) { return e.name == name; }));
}

void RecordingEventSink::clear() {
  std::lock_guard lock(mutex_);
  // Cleared events no longer count towards a later or running wait_for().
  events_.clear();
}

bool RecordingEventSink::wait_for(std::string_view name, std::size_t n,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count covers the whole record, including events from before the call: with two already
  // there, n = 3 needs one more, and n = 0 returns true at once.
  return cv_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(
               events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; })) >=
           n;
  });
}

}  // namespace rara::core
