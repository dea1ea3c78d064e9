/*
 * Brings an encoder's archive to disk and hands it to the installer, holding the directory's
 * download key until the function returns. Each pass of the loop measures the partial archive
 * afresh, so a retry continues from whatever bytes the failed attempt left. Only a finished
 * transfer or a file that is already long enough leads on to the unpacking notice and the install;
 * other outcomes return early.
 */
#include "models/encoder_fetch.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "models/download_guard.hpp"
#include "models/encoder_archive.hpp"
#include "models/fetch.hpp"
#include "models/settings.hpp"

namespace rara::models::manager {

namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::models::manager";

// Waits, waking early when the command is stopped; false when stopped.
bool pause(std::chrono::milliseconds duration, std::stop_token stop) {
  // The sleep's own result is not needed: the token is read afterwards, so a stop that lands just
  // as the wait ends still counts.
  core::system_clock().sleep_for(duration, stop);
  return !stop.stop_requested();
}

}  // namespace

bool is_retried(const ModelError& error) {
  switch (error.kind) {
    case ModelError::Kind::Http:
    case ModelError::Kind::Io:
      return true;
    case ModelError::Kind::HttpStatus:
      // 429 and 503 get another attempt, while 404 or 416 ends the fetch at once.
      return error.status == 429 || error.status >= 500;
    default:
      return false;
  }
}

Result<Unit, ModelError> fetch_coreml_encoder(std::uint64_t base, const ModelsContext& context,
                                              const EncoderSpec& spec,
                                              const DownloadContext& download,
                                              std::chrono::milliseconds retry_pause) {
  const std::string dir_name(spec.encoder_dir);
  auto guard = ActiveDownloadGuard::acquire(context.downloads, dir_name);
  if (!guard) return fail(ModelError::download_in_progress(dir_name));

  const auto installed = context.models_dir / dir_name;
  const auto archive = context.models_dir / (dir_name + ".download");
  const auto staging = context.models_dir / (dir_name + ".incomplete");
  // Staging left by an interrupted run is cleared, but the partial archive stays because the loop
  // resumes from it.
  if (auto cleared = remove_dir_if_present(staging); !cleared) return cleared;

  const auto url = model_file_url(context.base_url, dir_name + ".zip");
  ProgressTracker tracker;
  tracker.base = base;
  tracker.phase = DownloadPhase::CoreMlEncoder;

  for (unsigned attempt = 1; attempt <= ENCODER_FETCH_ATTEMPTS; ++attempt) {
    struct stat st {};
    ResumePoint start = ResumePoint::fresh();
    if (::stat(archive.c_str(), &st) == 0) {
      auto length = static_cast<std::uint64_t>(st.st_size);
      // With 1000 bytes expected and 1000 on disk there is nothing left to request, so full
      // progress is reported and the network skipped. Only the length is tested here.
      if (length >= spec.encoder_archive_bytes) {
        tracker.report(download.progress, spec.encoder_archive_bytes, spec.encoder_archive_bytes);
        break;
      }
      if (length > 0) start = ResumePoint::from(length);
    } else if (errno != ENOENT) {
      return fail(ModelError::from_io(IoError::from_errno(errno)));
    }

    auto fetched =
        fetch_file_resumable(context.http, url, archive, start, download, tracker, dir_name);
    if (fetched) break;
    if (attempt < ENCODER_FETCH_ATTEMPTS && is_retried(fetched.error())) {
      log::warn(kTarget, "models: encoder fetch attempt {}/{} for `{}` failed ({}); resuming",
                attempt, ENCODER_FETCH_ATTEMPTS, dir_name, fetched.error());
      if (!pause(retry_pause, download.stop)) return fail(ModelError::cancelled());
      continue;
    }
    return fail(std::move(fetched.error()));
  }

  if (download.progress) {
    // Weights of 300 bytes and an archive of 100 give 400 of 400 at 100 percent; a zero sum is
    // reported as 0 percent.
    std::uint64_t whole = base + spec.encoder_archive_bytes;
    ProgressRecord unpacking{whole, whole, whole > 0,
                             static_cast<std::uint8_t>(whole > 0 ? 100 : 0),
                             DownloadPhase::UnpackingEncoder};
    download.progress(unpacking);
  }
  return install_encoder(archive, staging, installed, spec.encoder_dir, spec.encoder_archive_bytes);
}

}  // namespace rara::models::manager
