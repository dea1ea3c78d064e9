#pragma once
// Download progress: the tracker that decides when a report is due, the
// records it hands to a sink, and the "rara://model-progress" event.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace rara::models {

enum class DownloadPhase : std::uint8_t {
  Weights = 0,
  CoreMlEncoder = 1,
  UnpackingEncoder = 2,
  PreparingNeuralEngine = 3,
};

// "weights", "coreMlEncoder", "unpackingEncoder", "preparingNeuralEngine".
std::string_view phase_name(DownloadPhase phase);

inline constexpr std::string_view MODEL_PROGRESS_EVENT = "rara://model-progress";
// Without a declared size, one report per this many bytes.
inline constexpr std::uint64_t UNDECLARED_REPORT_STEP = 8'388'608;

struct ProgressRecord {
  std::optional<std::uint64_t> total;
  std::uint64_t downloaded = 0;
  bool has_percent = false;
  std::uint8_t percent = 0;
  DownloadPhase phase = DownloadPhase::Weights;
};

using ProgressSink = std::function<void(const ProgressRecord&)>;

// What every fetch of one command gets.
struct DownloadContext {
  ProgressSink progress;                      // empty: no reports at all
  std::shared_ptr<std::atomic<bool>> cancel;  // checked once per chunk
  std::stop_token stop;                       // the command's own task being stopped
};

// Progress state of one transfer, or of several that are to look like one.
struct ProgressTracker {
  std::uint64_t last_reported = 0;
  std::uint64_t base = 0;
  std::uint64_t extra = 0;
  std::uint64_t max_downloaded = 0;
  DownloadPhase phase = DownloadPhase::Weights;
  bool has_percent = false;
  std::uint8_t last_percent = 0;

  // A report with a known final size; always reports (when there is a sink).
  void report(const ProgressSink& sink, std::uint64_t count, std::uint64_t final_count);
  // The report when the response arrives: always, with or without a size.
  void first_report(const ProgressSink& sink, std::uint64_t count,
                    std::optional<std::uint64_t> final_count);
  // After each written chunk: reports on a whole-percent change, or every
  // 8 MiB without a usable total.
  void step(const ProgressSink& sink, std::uint64_t count,
            std::optional<std::uint64_t> final_count);

 private:
  void send(const ProgressSink& sink, std::uint64_t count, std::optional<std::uint64_t> total);
};

// The event payload.
struct ModelProgress {
  std::string model_id;
  DownloadPhase phase = DownloadPhase::Weights;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;

  Json to_json() const;
};

Result<Unit> emit_model_progress(core::EventSink& events, const ModelProgress& progress);

// Sink that turns records into events for one model; an emission failure is
// logged and goes no further.
ProgressSink model_progress_sink(core::EventSink& events, std::string model_id);

}  // namespace rara::models
