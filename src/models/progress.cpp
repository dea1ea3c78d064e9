/*
 * Decides when download progress is reported and turns the reports into events. The fetching code
 * feeds byte counts to a ProgressTracker, which adds its base and extra so that several transfers
 * read as one, and passes records to a sink. The sink from model_progress_sink wraps each record
 * as JSON and emits it. Without a sink the tracker returns early and its state stays untouched.
 */
#include "models/progress.hpp"

#include <algorithm>

#include "core/log.hpp"

namespace rara::models {

std::string_view phase_name(DownloadPhase phase) {
  switch (phase) {
    case DownloadPhase::Weights:
      return "weights";
    case DownloadPhase::CoreMlEncoder:
      return "coreMlEncoder";
    case DownloadPhase::UnpackingEncoder:
      return "unpackingEncoder";
    case DownloadPhase::PreparingNeuralEngine:
      return "preparingNeuralEngine";
  }
  return "weights";
}

namespace {

// `total` must not be zero, which both callers check. The result rounds down and is capped, so 2
// of 3 bytes give 66 and 100 appears only once everything has arrived.
std::uint8_t percent_of(std::uint64_t total, std::uint64_t downloaded) {
  // min(total, downloaded) * 100 / total without overflow for huge totals.
  auto done = static_cast<unsigned __int128>(std::min(total, downloaded)) * 100;
  return static_cast<std::uint8_t>(done / total);
}

}  // namespace

// Callers raise max_downloaded first, because the record carries that value and not `count`.
// `count` is kept without the base, as step() measures its distance from the last report in the
// same terms.
void ProgressTracker::send(const ProgressSink& sink, std::uint64_t count,
                           std::optional<std::uint64_t> total) {
  ProgressRecord record;
  record.total = total;
  record.downloaded = max_downloaded;
  record.phase = phase;
  if (total && *total > 0) {
    record.has_percent = true;
    record.percent = percent_of(*total, max_downloaded);
  }
  last_reported = count;
  has_percent = record.has_percent;
  last_percent = record.percent;
  sink(record);
}

void ProgressTracker::report(const ProgressSink& sink, std::uint64_t count,
                             std::uint64_t final_count) {
  if (!sink) return;
  // The maximum keeps the figure from falling when a transfer starts over with a lower count. With
  // base 100, extra 50, count 20 and final count 200, the report says 120 of 350, or 34 percent.
  max_downloaded = std::max(max_downloaded, base + count);
  send(sink, count, base + final_count + extra);
}

void ProgressTracker::first_report(const ProgressSink& sink, std::uint64_t count,
                                   std::optional<std::uint64_t> final_count) {
  if (!sink) return;
  max_downloaded = std::max(max_downloaded, base + count);
  std::optional<std::uint64_t> total;
  if (final_count) total = base + *final_count + extra;
  send(sink, count, total);
}

void ProgressTracker::step(const ProgressSink& sink, std::uint64_t count,
                           std::optional<std::uint64_t> final_count) {
  if (!sink) return;
  max_downloaded = std::max(max_downloaded, base + count);
  if (final_count) {
    std::uint64_t total = base + *final_count + extra;
    if (total > 0) {
      std::uint8_t percent = percent_of(total, max_downloaded);
      if (!(has_percent && last_percent == percent)) send(sink, count, total);
      return;
    }
  }
  // A count below the last reported one gives 0 here; plain unsigned subtraction would wrap and
  // trigger a report at once.
  std::uint64_t since = count > last_reported ? count - last_reported : 0;
  if (since >= UNDECLARED_REPORT_STEP) {
    std::optional<std::uint64_t> total;
    // A declared size gets this far only when the whole total is zero, so zero is passed on and
    // the record has no percentage.
    if (final_count) total = std::uint64_t{0};
    send(sink, count, total);
  }
}

Json ModelProgress::to_json() const {
  Json j = Json::object();
  j["modelId"] = model_id;
  j["phase"] = phase_name(phase);
  j["downloadedBytes"] = downloaded_bytes;
  j["totalBytes"] = total_bytes ? Json(*total_bytes) : Json(nullptr);
  return j;
}

Result<Unit> emit_model_progress(core::EventSink& events, const ModelProgress& progress) {
  return events.try_emit(MODEL_PROGRESS_EVENT, progress.to_json());
}

ProgressSink model_progress_sink(core::EventSink& events, std::string model_id) {
  // The sink holds `events` by reference, so the event sink must outlive it; the model id is owned
  // by the closure.
  return [&events, id = std::move(model_id)](const ProgressRecord& record) {
    ModelProgress progress{id, record.phase, record.downloaded, record.total};
    if (auto sent = emit_model_progress(events, progress); !sent)
      log::warn("zuna_rara_lib::commands", "failed to emit model progress: {}", sent.error());
  };
}

}  // namespace rara::models
