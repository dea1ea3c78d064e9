#include "models/download.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/log.hpp"
#include "models/catalog.hpp"
#include "models/download_guard.hpp"
#include "models/fetch.hpp"
#include "models/weights_status.hpp"
#include "platform/private_files.hpp"

namespace rara::models::manager {

namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::models::manager";

Result<Unit, ModelError> remove_marker(const std::filesystem::path& marker) {
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT)
    return fail(ModelError::from_io(IoError::from_errno(errno)));
  return Unit{};
}

}  // namespace

Result<std::filesystem::path, ModelError> download_model(const ModelsContext& context,
                                                         std::string_view model_id,
                                                         const DownloadContext& download) {
  // Only catalogue ids go further; every path below is built from the
  // catalogue's file name, never from the id the caller sent.
  const CatalogEntry* row = find_catalog_model(model_id);
  if (!row) return fail(ModelError::unknown_model(std::string(model_id)));

  auto guard = ActiveDownloadGuard::acquire(context.downloads, std::string(row->id));
  if (!guard) return fail(ModelError::download_in_progress(std::string(row->id)));

  if (auto ec = platform::create_private_dirs(context.models_dir))
    return fail(ModelError::from_io(IoError::from_error_code(ec)));

  const auto weights = weights_file_path(context.models_dir, *row);
  const auto marker = partial_marker_path(weights);

  auto judged = judge_weights(weights, *row);
  if (!judged) return fail(std::move(judged.error()));
  ResumePoint start = ResumePoint::fresh();
  switch (judged->state) {
    case WeightsStatus::State::Missing:
      break;
    case WeightsStatus::State::Partial:
      start = ResumePoint::from(judged->bytes_on_disk);
      break;
    case WeightsStatus::State::Invalid:
      log::warn(
          kTarget,
          "models: `{}` is complete-sized but fails magic validation \u2014 restarting download",
          row->id);
      break;
    case WeightsStatus::State::Complete: {
      log::info(kTarget, "models: `{}` weights already complete, skipping download", row->id);
      ProgressTracker skip;
      skip.report(download.progress, judged->bytes_on_disk, judged->bytes_on_disk);
      return weights;
    }
  }

  const auto url = model_file_url(context.base_url, row->file);
  // The accelerator encoder never applies on this build, so the totals
  // carry no extra bytes for it.
  ProgressTracker tracker;
  auto fetched =
      fetch_file_resumable(context.http, url, weights, start, download, tracker, row->id, marker);
  if (!fetched) return fail(std::move(fetched.error()));

  // What arrived must reach the threshold and carry a model header.
  struct stat st {};
  if (::stat(weights.c_str(), &st) != 0)
    return fail(ModelError::from_io(IoError::from_errno(errno)));
  auto length = static_cast<std::uint64_t>(st.st_size);
  if (length == 0 || length < completeness_threshold(*row))
    return fail(ModelError::validation(
        rara::format("downloaded {} bytes, expected about {} \u2014 partial kept for resume",
                     length, expected_bytes(*row))));
  // The transfer ran to its end and the file is long enough: it is whole,
  // valid or not. Unmarked, a bad header reads Invalid and the next call
  // starts over instead of resuming past the end.
  if (auto removed = remove_marker(marker); !removed) return fail(std::move(removed.error()));
  if (auto magic = check_model_magic(weights); !magic) return fail(std::move(magic.error()));
  tracker.report(download.progress, *fetched, *fetched);
  log::info(kTarget, "models: `{}` download complete ({} bytes)", row->id, length);
  return weights;
}

}  // namespace rara::models::manager
