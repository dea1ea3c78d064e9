/*
 * Builds the model list from the catalogue and the state of the files on disk, after clearing
 * archive leftovers out of the encoder directories. list_models runs the repair first and reads
 * weights and encoder status afterwards, so the statuses describe the directories as the sweep
 * left them. A failed repair is only logged, while a failed status check ends the listing with
 * that error. ModelListEntry then reduces a ModelInfo to the fields that go out as JSON.
 */
#include "models/listing.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "core/log.hpp"
#include "core/unicode.hpp"

namespace rara::models::manager {

namespace {

constexpr std::string_view kTarget = "zuna_rara_lib::models::manager";

// Matching is exact and case-sensitive except for the "._" prefix: "._model.mil" is junk,
// ".DS_Store2" is not.
bool is_junk_name(std::string_view name) {
  return name == "__MACOSX" || name == ".DS_Store" || (name.size() >= 2 && name.starts_with("._"));
}

// Owns the directory stream so that the early error returns of the sweep close it too. It must not
// be copied, or the same stream would be closed twice.
struct Dir {
  DIR* d = nullptr;
  ~Dir() {
    if (d) ::closedir(d);
  }
};

std::string join_paths(const std::vector<std::filesystem::path>& paths) {
  std::string out;
  for (const auto& p : paths) {
    if (!out.empty()) out += ", ";
    out += unicode::decode_lossy(p.native());
  }
  return out;
}

}  // namespace

std::string_view model_status_wire_name(ModelStatus status) {
  switch (status) {
    case ModelStatus::NotDownloaded:
      return "notDownloaded";
    case ModelStatus::Partial:
      return "partial";
    case ModelStatus::Downloaded:
      return "downloaded";
  }
  return "notDownloaded";
}

// Invalid counts as not downloaded: a file of full length with a wrong header has to be fetched
// again, just like an absent one.
ModelStatus model_status_of(const WeightsStatus& weights) {
  switch (weights.state) {
    case WeightsStatus::State::Complete:
      return ModelStatus::Downloaded;
    case WeightsStatus::State::Partial:
      return ModelStatus::Partial;
    case WeightsStatus::State::Missing:
    case WeightsStatus::State::Invalid:
      return ModelStatus::NotDownloaded;
  }
  return ModelStatus::NotDownloaded;
}

ModelListEntry ModelListEntry::from(const ModelInfo& info) {
  // The initialisers follow the member order of ModelListEntry. Several neighbours share one
  // integer type, so a swapped pair would still compile. The id doubles as the display name.
  return ModelListEntry{info.id,
                        info.id,
                        info.size_mb,
                        info.encoder_size_mb,
                        info.total_download_mb,
                        info.remaining_download_mb,
                        model_status_of(info.weights),
                        info.encoder};
}

Json ModelListEntry::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["displayName"] = display_name;
  j["sizeMb"] = size_mb;
  j["encoderSizeMb"] = encoder_size_mb ? Json(*encoder_size_mb) : Json(nullptr);
  j["totalDownloadMb"] = total_download_mb;
  j["remainingDownloadMb"] = remaining_download_mb;
  j["status"] = model_status_wire_name(status);
  j["coreMlEncoder"] = encoder_status_wire_name(core_ml_encoder);
  return j;
}

std::vector<std::filesystem::path> distinct_encoder_dirs(const std::filesystem::path& models_dir) {
  std::vector<std::filesystem::path> dirs;
  for (auto name : distinct_encoder_dir_names()) dirs.push_back(models_dir / std::string(name));
  return dirs;
}

// Depth-first walk. A junk directory is removed whole and adds one path to `removed`, not one for
// each file in it. The first failure ends the walk, and what was deleted before it stays deleted
// and listed.
Result<Unit, IoError> sweep_packaging_junk(const std::filesystem::path& dir,
                                           std::vector<std::filesystem::path>& removed) {
  Dir handle{::opendir(dir.c_str())};
  if (!handle.d) return fail(IoError::from_errno(errno));
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each turn because calls in the loop body may have left it set.
    errno = 0;
    dirent* entry = ::readdir(handle.d);
    if (!entry) {
      if (errno != 0) return fail(IoError::from_errno(errno));
      break;
    }
    std::string_view raw = entry->d_name;
    // Without this the recursion would re-enter the same directory or climb into its parent.
    if (raw == "." || raw == "..") continue;
    std::string name = unicode::decode_lossy(raw);
    // Built from the raw bytes, since a lossily decoded name may no longer match the entry on
    // disk.
    auto path = dir / std::string(raw);
    struct stat st {};
    // lstat reports a link as a link, so a link to a directory is not descended into, and one with
    // a junk name is itself unlinked while its target stays.
    if (::lstat(path.c_str(), &st) != 0) return fail(IoError::from_errno(errno));
    bool is_dir = S_ISDIR(st.st_mode);
    if (is_junk_name(name)) {
      std::error_code ec;
      if (is_dir) {
        std::filesystem::remove_all(path, ec);
        if (ec) return fail(IoError::from_error_code(ec));
      } else if (::unlink(path.c_str()) != 0) {
        return fail(IoError::from_errno(errno));
      }
      removed.push_back(path);
    } else if (is_dir) {
      if (auto swept = sweep_packaging_junk(path, removed); !swept) return swept;
    }
  }
  return Unit{};
}

std::vector<std::filesystem::path> repair_encoders(const std::vector<std::filesystem::path>& dirs) {
  std::vector<std::filesystem::path> removed;
  for (const auto& dir : dirs) {
    struct stat st {};
    auto marker = dir / "coremldata.bin";
    // Skips encoder directories that are absent or lack the marker file, without logging.
    if (::stat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Collected apart from `removed`, so a directory whose sweep fails adds nothing to the answer,
    // even if some entries were already deleted.
    std::vector<std::filesystem::path> here;
    if (auto swept = sweep_packaging_junk(dir, here); swept) {
      removed.insert(removed.end(), here.begin(), here.end());
    } else {
      log::warn(kTarget, "models: could not clean `{}` ({}); leaving it as it is",
                unicode::decode_lossy(dir.native()), swept.error().text);
    }
  }
  return removed;
}

Result<std::vector<ModelInfo>, ModelError> list_models(const std::filesystem::path& models_dir) {
  try {
    auto removed = repair_encoders(distinct_encoder_dirs(models_dir));
    if (!removed.empty())
      log::info(kTarget, "models: removed {} packaging-junk entr{} left by an earlier build ({})",
                removed.size(), removed.size() == 1 ? "y" : "ies", join_paths(removed));
  } catch (const std::exception& e) {
    log::warn(kTarget, "models: encoder repair task failed: {}", e.what());
  }

  std::vector<ModelInfo> infos;
  infos.reserve(MODEL_CATALOG.size());
  for (const auto& row : MODEL_CATALOG) {
    auto weights = weights_status(models_dir, row.id);
    if (!weights) return fail(std::move(weights.error()));
    auto encoder = encoder_status(models_dir, row.id);
    if (!encoder) return fail(std::move(encoder.error()));

    std::optional<std::uint32_t> encoder_mb;
    // Rounds to the nearest MiB: 1,572,864 bytes (1.5 MiB) give 2, one byte less gives 1. The
    // value stays empty when no encoder applies, which reaches the JSON as null.
    if (ACCELERATOR_ENCODER_AVAILABLE && row.encoder)
      encoder_mb = static_cast<std::uint32_t>((row.encoder->encoder_archive_bytes + MIB / 2) / MIB);
    // Partial weights still count in full. With weights of 100 and an encoder of 40, complete
    // weights and a missing encoder leave 40, partial weights with the encoder in place leave 100,
    // and nothing on disk leaves 140.
    std::uint32_t remaining = weights->state == WeightsStatus::State::Complete ? 0 : row.size_mb;
    if (*encoder == EncoderStatus::Missing) remaining += encoder_mb.value_or(0);

    ModelInfo info;
    info.weights = *weights;
    info.id = std::string(row.id);
    info.file = std::string(row.file);
    info.path = weights_file_path(models_dir, row);
    info.accuracy = std::string(row.accuracy);
    info.speed = std::string(row.speed);
    info.description = std::string(row.description);
    info.encoder_size_mb = encoder_mb;
    info.size_mb = row.size_mb;
    info.total_download_mb = row.size_mb + encoder_mb.value_or(0);
    info.remaining_download_mb = remaining;
    info.encoder = *encoder;
    infos.push_back(std::move(info));
  }
  return infos;
}

}  // namespace rara::models::manager
