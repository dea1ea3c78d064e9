// Throughput of the transcript store on a real database file: appending a
// long meeting in the session's batches of 8, listing many meetings, and
// loading one long transcript through the command bodies.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/format.hpp"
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

// rara_list_meetings over 1,000 meetings of 10 rows each.
void BM_ListMeetings1000(benchmark::State& state) {
  TempDir dir;
  auto store = open_shared(dir.db());
  for (int i = 0; i < 1000; ++i) {
    auto p = start_meeting(store, rara::format("meeting-{}", i), 1'700'000'000'000 + i * 60'000);
    fill(*p, 10);
  }
  const StoreSlot slot = store;
  for (auto _ : state) {
    auto listed = commands::list_meetings(slot, rara::Json::object());
    if (!listed || listed->size() != 1000) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listed);
  }
  state.counters["meetings_per_second"] = benchmark::Counter(
      1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListMeetings1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// rara_load_transcript of a 5,000-row meeting.
void BM_LoadTranscript5000(benchmark::State& state) {
  TempDir dir;
  auto store = open_shared(dir.db());
  auto p = start_meeting(store, "long", 1);
  fill(*p, 5000);
  const StoreSlot slot = store;
  const rara::Json args = {{"meetingId", "long"}};
  for (auto _ : state) {
    auto loaded = commands::load_transcript(slot, args);
    if (!loaded || loaded->size() != 5000) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["rows_per_second"] = benchmark::Counter(
      5000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadTranscript5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
