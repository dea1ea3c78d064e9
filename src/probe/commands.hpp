#pragma once
// The probe's front door: the probe-state and start-probe commands, and the
// start operation that a finished model download also calls. A start never
// waits for the run: it answers from a fresh cached verdict, drops a request
// while a run is going, or hands a new run to the blocking pool.
//
// What the shell provides: ProbeContext over the application state's
// ProbeState, its event sink and its directories. Both must outlive every
// run, which holds them until it ends.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "models/context.hpp"
#include "probe/runner.hpp"
#include "probe/state.hpp"

namespace rara::probe {

// Hands a job to a thread of its own choosing and returns at once; an
// error when it could not.
using Spawn = std::function<Result<Unit>(std::function<void()> job)>;

// The task runtime's blocking pool.
Result<Unit> spawn_on_blocking_pool(std::function<void()> job);

struct ProbeContext {
  ProbeState& state;
  core::EventSink& events;
  std::filesystem::path app_dir;     // its volume's free space is read
  std::filesystem::path models_dir;  // where the weights files lie
  runner::RunHooks hooks = {};
  Spawn spawn = spawn_on_blocking_pool;
};

// Starts a probe run for a catalogue model unless a fresh verdict exists
// or a run is going (both succeed). Fails only with
// "no weights on disk for `{id}`" for an identifier outside the catalogue,
// or when the run could not be handed to a thread.
Result<Unit> start_probe(ProbeContext& context, std::string_view model_id);

// The same operation for the model downloads.
class DownloadProbeStarter final : public models::ProbeStarter {
 public:
  explicit DownloadProbeStarter(ProbeContext context) : context_(std::move(context)) {}
  Result<Unit> start_probe(std::string_view model_id) override;

 private:
  ProbeContext context_;
};

}  // namespace rara::probe

namespace rara::probe::commands {

// `rara_probe_state` (no arguments): {"phase": ..., "verdict": ... or null}.
Result<Json> probe_state(ProbeContext& context, const Json& args);

// `rara_start_probe` {modelId}: null once decided.
Result<Json> start_probe(ProbeContext& context, const Json& args);

}  // namespace rara::probe::commands
