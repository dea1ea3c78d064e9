/*
 * Decides whether a probe run is needed and, if so, starts it on another thread. start_probe
 * compares the cached verdict with a fresh reading of the hardware, claims the running flag, finds
 * the weights and hands the job to the context's spawn function. The JSON command and the download
 * starter both go through it, so they share its checks and the flag.
 */
#include "probe/commands.hpp"

#include <exception>
#include <utility>

#include "core/format.hpp"
#include "core/log.hpp"
#include "core/pool.hpp"
#include "models/catalog.hpp"
#include "probe/fingerprint.hpp"
#include "probe/inventory.hpp"
#include "probe/model_json.hpp"

namespace rara::probe {
namespace {
constexpr std::string_view kTarget = "zuna_rara_lib::commands";
}  // namespace

Result<Unit> spawn_on_blocking_pool(std::function<void()> job) {
  try {
    // An exception from the pool becomes an error result, which gives start_probe the chance to
    // release the running flag.
    core::blocking_pool().post(std::move(job));
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
  return Unit{};
}

Result<Unit> start_probe(ProbeContext& context, std::string_view model_id) {
  const std::string fingerprint = sysinfo::hardware_fingerprint(
      sysinfo::read_inventory(context.app_dir, context.hooks.sources));

  // Added memory, for instance, changes the fingerprint, so the old verdict no longer counts and a
  // new run may start.
  if (auto cached = context.state.cached_verdict();
      cached && cached->probe_version == PROBE_VERSION && cached->fingerprint == fingerprint &&
      cached->model_id == model_id) {
    log::info(kTarget, "probe: a fresh verdict for `{}` already exists — not re-measuring",
              model_id);
    return Unit{};
  }

  bool expected = false;
  // Check and claim are one atomic step, so of two simultaneous requests only one goes on. From
  // here each failing return has to clear the flag, or later requests would be dropped as already
  // running.
  if (!context.state.running.compare_exchange_strong(expected, true)) {
    log::info(kTarget, "probe: already running — the second request is a no-op");
    return Unit{};
  }

  auto weights = models::manager::model_weights_path(context.models_dir, model_id);
  if (!weights) {
    context.state.running.store(false);
    return fail(rara::format("no weights on disk for `{}`", model_id));
  }

  ProbeState& state = context.state;
  core::EventSink& events = context.events;
  // The job can outlive this call, so it owns the paths, the identifier and the hooks; only state
  // and events are held by reference.
  auto spawned =
      context.spawn([&state, &events, app_dir = context.app_dir, weights_path = std::move(*weights),
                     id = std::string(model_id), hooks = context.hooks]() mutable {
        runner::run_probe(runner::RunInputs{state, events, std::move(app_dir),
                                            std::move(weights_path), std::move(id)},
                          hooks);
      });
  if (!spawned) {
    // Nothing runs, so nothing would ever clear the flag.
    context.state.running.store(false);
    return fail(rara::format("the probe run could not be started: {}", spawned.error()));
  }
  return Unit{};
}

Result<Unit> DownloadProbeStarter::start_probe(std::string_view model_id) {
  return probe::start_probe(context_, model_id);
}

}  // namespace rara::probe

namespace rara::probe::commands {

Result<Json> probe_state(ProbeContext& context, const Json&) {
  const ProbePhase phase = context.state.phase();
  const auto cached = context.state.cached_verdict();
  return state_view_json(phase, cached ? &cached->verdict : nullptr);
}

Result<Json> start_probe(ProbeContext& context, const Json& args) {
  auto model_id = json::require<std::string>(args, "rara_start_probe", "modelId");
  if (!model_id) return fail(model_id.error());
  auto started = probe::start_probe(context, *model_id);
  if (!started) return fail(started.error());
  return Json(nullptr);
}

}  // namespace rara::probe::commands
