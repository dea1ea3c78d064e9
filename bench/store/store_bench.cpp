// The transcript store on a real database file: appending a long meeting in
// the session's batches of 8; listing many meetings and loading one long
// transcript through the command bodies, each over bare SQLite reading the
// same rows into the same JSON.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/format.hpp"
#include "ratio.hpp"
#include "store/commands.hpp"
#include "store/jobs.hpp"
#include "store/test_records.hpp"

namespace {

using namespace rara::store;
using namespace rara::store::testing;

std::shared_ptr<SharedStore> open_shared(const fs::path& db) {
  auto store = TranscriptStore::open_unencrypted(db);
  if (!store) throw std::runtime_error(store.error().display());
  return SharedStore::make(std::move(*store));
}

std::shared_ptr<SessionPersistence> start_meeting(const std::shared_ptr<SharedStore>& store,
                                                  const std::string& id, std::int64_t started_at) {
  auto p = persistence(store, id);
  if (!store_meeting_and_consent(meeting(id, started_at), consent(), *p)) {
    throw std::runtime_error("meeting not stored");
  }
  return p;
}

SegmentRow row(std::int64_t i) {
  SegmentRow r;
  r.text = rara::format("segment {}: a sentence of an ordinary length as people speak it", i);
  r.start_ms = i * 1500;
  r.end_ms = i * 1500 + 1400;
  r.channel = i % 2 == 0 ? SegmentChannel::Self_ : SegmentChannel::Remote;
  return r;
}

void fill(const SessionPersistence& p, std::int64_t rows) {
  for (std::int64_t i = 0; i < rows; i += 8) {
    std::vector<SegmentRow> batch;
    for (std::int64_t j = i; j < std::min(rows, i + 8); ++j) batch.push_back(row(j));
    if (!append_segments(std::move(batch), p)) throw std::runtime_error("append failed");
  }
}

// 10,000 rows in batches of 8 (one transaction and one fsync per batch).
void BM_AppendRowsInBatchesOf8(benchmark::State& state) {
  constexpr std::int64_t kRows = 10'000;
  std::int64_t batches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    auto store = open_shared(dir.db());
    auto p = start_meeting(store, "m", 1);
    state.ResumeTiming();
    fill(*p, kRows);
    batches += kRows / 8;
    state.PauseTiming();
    p.reset();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(kRows * state.iterations()), benchmark::Counter::kIsRate);
  // Printed with an SI suffix: "850u" is 850 microseconds per batch.
  state.counters["seconds_per_batch"] = benchmark::Counter(
      static_cast<double>(batches), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AppendRowsInBatchesOf8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The yardstick: the same query through sqlite3 directly, building the same
// JSON from the columns it needs, on a connection opened with the store's own
// flags (no SQLite-level mutex: the store serialises its users itself, so a
// serialized connection would charge the floor a lock per step and column).
// It deliberately leaves out what the command adds around the query: the
// argument check, the hop onto the blocking pool and back, the store's mutex,
// the prepared-statement wrapper and the row structs the JSON is built from.
class BareDb {
 public:
  explicit BareDb(const fs::path& db) {
    constexpr int kStoreFlags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(db.c_str(), &db_, kStoreFlags, nullptr) != SQLITE_OK)
      throw std::runtime_error("bare open failed");
  }
  ~BareDb() { sqlite3_close(db_); }
  BareDb(const BareDb&) = delete;
  BareDb& operator=(const BareDb&) = delete;

  // Runs `sql` with `text` bound to ?1 (when given) and calls row() per row.
  template <class Row>
  void each(const char* sql, const std::string* text, Row row) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    if (text) sqlite3_bind_text(st, 1, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string column_text(sqlite3_stmt* st, int i) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

rara::Json bare_list(const BareDb& db) {
  rara::Json out = rara::Json::array();
  db.each(
      "SELECT m.id, m.title, m.started_at, m.ended_at, m.locale, m.source, m.mic_active, "
      "m.system_active, m.complete, "
      "(SELECT COUNT(*) FROM segments s WHERE s.meeting_id = m.id), "
      "(SELECT q.state FROM push_queue q WHERE q.meeting_id = m.id), "
      "EXISTS(SELECT 1 FROM consent_records c WHERE c.meeting_id = m.id) "
      "FROM meetings m ORDER BY m.started_at DESC, m.id ASC",
      nullptr, [&](sqlite3_stmt* st) {
        rara::Json j = rara::Json::object();
        j["id"] = column_text(st, 0);
        j["startedAtMs"] = static_cast<std::uint64_t>(sqlite3_column_int64(st, 2));
        j["endedAtMs"] = sqlite3_column_type(st, 3) == SQLITE_NULL
                             ? rara::Json(nullptr)
                             : rara::Json(static_cast<std::uint64_t>(sqlite3_column_int64(st, 3)));
        j["segmentCount"] = sqlite3_column_int64(st, 9);
        j["complete"] = sqlite3_column_int64(st, 8) != 0;
        out.push_back(std::move(j));
      });
  return out;
}

rara::Json bare_load(const BareDb& db, const std::string& meeting_id) {
  rara::Json out = rara::Json::array();
  db.each(
      "SELECT seq, start_ms, end_ms, channel, text, kind, gap_reason FROM segments "
      "WHERE meeting_id = ?1 ORDER BY seq ASC",
      &meeting_id, [&](sqlite3_stmt* st) {
        rara::Json j = rara::Json::object();
        j["seq"] = sqlite3_column_int64(st, 0);
        j["startMs"] = static_cast<std::uint64_t>(sqlite3_column_int64(st, 1));
        j["endMs"] = static_cast<std::uint64_t>(sqlite3_column_int64(st, 2));
        j["channel"] = column_text(st, 3);
        j["text"] = column_text(st, 4);
        j["kind"] = column_text(st, 5);
        j["reason"] = sqlite3_column_type(st, 6) == SQLITE_NULL ? rara::Json(nullptr)
                                                                : rara::Json(column_text(st, 6));
        out.push_back(std::move(j));
      });
  return out;
}

// CPU of every thread (the commands run their reads on the blocking pool),
// median of alternating rounds, each clock reading after the pool thread
// has let go of its job.
constexpr int kRounds = 41;
constexpr std::chrono::milliseconds kSettle{5};

// rara_list_meetings over 1,000 meetings of 10 rows each / bare SQLite.
void BM_ListMeetings1000_OverBare(benchmark::State& state) {
  TempDir dir;
  auto store = open_shared(dir.db());
  for (int i = 0; i < 1000; ++i) {
    auto p = start_meeting(store, rara::format("meeting-{}", i), 1'700'000'000'000 + i * 60'000);
    fill(*p, 10);
  }
  const StoreSlot slot = store;
  const BareDb bare(dir.db());
  if (bare_list(bare) != *commands::list_meetings(slot, rara::Json::object()))
    state.SkipWithError("the yardstick builds other JSON");
  for (auto _ : state) {
    const double ratio = rara::bench::alternate(
        kRounds, rara::bench::process_cpu_seconds,
        [&] {
          auto listed = commands::list_meetings(slot, rara::Json::object());
          if (!listed || listed->size() != 1000) state.SkipWithError("listing failed");
        },
        [&] { benchmark::DoNotOptimize(bare_list(bare)); }, kSettle);
    rara::bench::report_ratio(state, ratio, 1.2);
  }
}
BENCHMARK(BM_ListMeetings1000_OverBare)->Iterations(1)->Unit(benchmark::kSecond);

// rara_load_transcript of a 5,000-row meeting / bare SQLite.
void BM_LoadTranscript5000_OverBare(benchmark::State& state) {
  TempDir dir;
  auto store = open_shared(dir.db());
  auto p = start_meeting(store, "long", 1);
  fill(*p, 5000);
  const StoreSlot slot = store;
  const rara::Json args = {{"meetingId", "long"}};
  const BareDb bare(dir.db());
  const std::string id = "long";
  if (bare_load(bare, id) != *commands::load_transcript(slot, args))
    state.SkipWithError("the yardstick builds other JSON");
  for (auto _ : state) {
    const double ratio = rara::bench::alternate(
        kRounds, rara::bench::process_cpu_seconds,
        [&] {
          auto loaded = commands::load_transcript(slot, args);
          if (!loaded || loaded->size() != 5000) state.SkipWithError("load failed");
        },
        [&] { benchmark::DoNotOptimize(bare_load(bare, id)); }, kSettle);
    rara::bench::report_ratio(state, ratio, 1.2);
  }
}
BENCHMARK(BM_LoadTranscript5000_OverBare)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
