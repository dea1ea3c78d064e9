/*
 * Turns command arguments into calls of the model manager, and results into JSON or an error text.
 * A download runs to its end inside the call, with its progress sink and stop token passed down in
 * a DownloadContext. The probe is started only once the weights are in place.
 */
#include "models/commands.hpp"

#include "core/log.hpp"
#include "models/download.hpp"
#include "models/listing.hpp"
#include "models/progress.hpp"

namespace rara::models::commands {

namespace {
constexpr std::string_view kCommandsTarget = "zuna_rara_lib::commands";
}

Result<Json, std::string> list_models(const ModelsContext& context, const Json& /*args*/) {
  auto infos = manager::list_models(context.models_dir);
  if (!infos) return fail(infos.error().display());
  Json reply = Json::array();
  for (const auto& info : *infos) reply.push_back(manager::ModelListEntry::from(info).to_json());
  return reply;
}

Result<Json, std::string> download_model(const ModelsContext& context, const Json& args,
                                         std::stop_token stop) {
  constexpr std::string_view kCommand = "rara_download_model";
  auto model_id = json::require<std::string>(args, kCommand, "modelId");
  if (!model_id) return fail(std::move(model_id.error()));

  DownloadContext download;
  download.progress = model_progress_sink(context.events, *model_id);
  download.stop = stop;

  auto weights = manager::download_model(context, *model_id, download);
  if (!weights) return fail(weights.error().display());

  // The accelerator encoder never applies on this build: no warm-up follows.
  if (context.probe) {
    // Also reached when the weights were already complete and nothing was transferred. A probe
    // that fails to start is only logged, since the download itself succeeded.
    if (auto started = context.probe->start_probe(*model_id); !started)
      log::warn(kCommandsTarget, "probe: could not be started after downloading `{}`: {}",
                *model_id, started.error());
  }
  return Json(nullptr);
}

}  // namespace rara::models::commands
