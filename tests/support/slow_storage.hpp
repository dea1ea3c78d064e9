#pragma once
// Storage whose writes are slow, as on a failing disk or a busy network
// share, under a real SQLite database: while a SlowStorage exists, every
// connection opened on the default VFS writes through it, and each write to
// a file first waits the delay set (none until one is). Connections opened
// meanwhile keep writing through it afterwards, without the delay.
//
//   rara::testing::SlowStorage slow;
//   ... open the store ...
//   slow.set_write_delay(std::chrono::milliseconds(400));
//
// And what another connection sees committed in a store file, read without
// the program's store lock, so a test can tell whether a write had ended at
// a given moment rather than waiting for it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rara::testing {

// One at a time.
class SlowStorage {
 public:
  SlowStorage();
  ~SlowStorage();
  SlowStorage(const SlowStorage&) = delete;
  SlowStorage& operator=(const SlowStorage&) = delete;

  void set_write_delay(std::chrono::milliseconds delay);
  // How many file writes have begun through it so far (each before its
  // delay), so a test can tell that a store job is under way.
  std::uint64_t writes_begun() const;
};

struct CommittedMeeting {
  std::optional<std::int64_t> ended_at;
  bool complete = false;
  std::size_t segments = 0;
};

// Nothing when the meeting has no committed row.
std::optional<CommittedMeeting> committed_meeting(const std::filesystem::path& database,
                                                  const std::string& meeting_id);

// The store's files (the database, its write-ahead log and its shared
// memory, those that exist) whose bytes hold `needle` anywhere: what a
// deleted meeting must leave nowhere.
std::vector<std::string> store_files_holding(const std::filesystem::path& database,
                                             std::string_view needle);

}  // namespace rara::testing
