/*
 * Builds the inputs of a store test: a folder that lives as long as its `TempDir`, plus records
 * whose fields a test overrides after the call. Segment rows get neither a meeting id nor a
 * sequence number here; the session made by `persistence` names the meeting, and the store job
 * numbers the rows. The `TempDir` has to outlive a store opened on `db()`, because its destructor
 * deletes the folder.
 */
#pragma once
// Records with sensible defaults and a private temporary folder, shared by
// the store tests and the store benchmarks (no test framework needed).

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/jobs.hpp"
#include "store/records.hpp"

namespace rara::store::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "zuna-store-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so the buffer must be writable and
    // `path_` is taken only afterwards.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the program.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The `meetings` folder is not created here; whoever opens the file must do that.
  fs::path db() const { return path_ / "meetings" / "transcripts.db"; }

 private:
  fs::path path_;
};

inline MeetingRecord meeting(std::string id, std::int64_t started_at = 1000) {
  MeetingRecord m;
  m.id = std::move(id);
  m.title = "2026-01-02T03:04:05Z";
  m.started_at = started_at;
  m.mic_active = true;
  return m;
}

inline ConsentRecord consent(std::string version = "announce-3") {
  ConsentRecord c;
  c.announce_version = std::move(version);
  c.announce_shown_at_ms = 10;
  c.acknowledged_at_ms = 20;
  return c;
}

inline SegmentRow speech(std::string text, std::int64_t start, std::int64_t end,
                         SegmentChannel ch = SegmentChannel::Self_) {
  SegmentRow r;
  r.text = std::move(text);
  r.start_ms = start;
  r.end_ms = end;
  r.kind = SegmentKind::Speech;
  r.channel = ch;
  return r;
}

inline SegmentRow gap(std::int64_t start, std::int64_t end, GapReason reason) {
  SegmentRow r;
  r.start_ms = start;
  r.end_ms = end;
  r.kind = SegmentKind::Gap;
  // A gap attributed to one side would be refused by the store.
  r.channel = SegmentChannel::Mixed;
  r.gap_reason = reason;
  return r;
}

inline std::shared_ptr<SessionPersistence> persistence(std::shared_ptr<SharedStore> store,
                                                       std::string id) {
  // Every call makes a new objected flag, so two sessions on one store do not influence each
  // other.
  return std::make_shared<SessionPersistence>(std::move(id), std::move(store),
                                              std::make_shared<std::atomic<bool>>(false));
}

}  // namespace rara::store::testing
