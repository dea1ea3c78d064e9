#pragma once
// Events to the interface. Every subsystem that emits events takes an
// EventSink; the shell implements it over the web view, tests record.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace rara::core {

// Event names consist of letters, digits (Unicode ones included), '-', '/',
// ':' and '_'.
bool is_valid_event_name(std::string_view name);
// Error text for a refused name.
std::string invalid_event_name_error(std::string_view name);

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Hands the event on; never blocks the caller.
  virtual void emit(std::string_view event, Json payload) = 0;
  // Like emit, but answers whether the event was accepted, with a display
  // text otherwise. The default refuses invalid names and otherwise emits.
  virtual Result<Unit> try_emit(std::string_view event, Json payload);
};

// Records every event (thread-safe). Names are not checked by emit; use
// try_emit to see the refusal of an invalid name.
class RecordingEventSink : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  void emit(std::string_view event, Json payload) override;

  std::vector<Event> events() const;
  std::vector<Event> events_named(std::string_view name) const;
  std::vector<std::string> names() const;
  std::size_t count(std::string_view name) const;
  void clear();

  // Waits until at least `n` events named `name` were recorded; false when
  // the timeout ran out first. The timeout is only a safety net for tests.
  bool wait_for(std::string_view name, std::size_t n = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
};

// Discards everything.
class NullEventSink : public EventSink {
 public:
  void emit(std::string_view, Json) override {}
};

}  // namespace rara::core
