#pragma once
// The most recent mixed windows of a capture session, within a count and a
// byte budget. Shared between the capture session and the pipeline task
// behind one mutex.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace rara::capture {

struct LiveWindowEntry {
  std::vector<float> samples;  // the window's mix at 48 kHz
  std::uint64_t index = 0;
  std::uint64_t start_ms = 0;
  bool system_louder = false;
};

class LiveWindow {
 public:
  LiveWindow(std::size_t max_entries, std::size_t max_bytes);

  // Adds the entry as the newest. Answers the last entry evicted to make
  // room, the entry itself when it can never fit, or nothing.
  std::optional<LiveWindowEntry> push(LiveWindowEntry entry);
  void clear();

  const std::deque<LiveWindowEntry>& entries() const { return entries_; }
  std::size_t bytes() const { return bytes_; }
  std::size_t max_entries() const { return max_entries_; }
  std::size_t max_bytes() const { return max_bytes_; }

 private:
  std::deque<LiveWindowEntry> entries_;
  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
};

// How the session and the pipeline share it.
struct SharedLiveWindow {
  explicit SharedLiveWindow(std::size_t max_entries, std::size_t max_bytes)
      : window(max_entries, max_bytes) {}
  std::mutex mutex;
  LiveWindow window;
};

}  // namespace rara::capture
