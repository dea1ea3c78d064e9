/*
 * Looks up rows of the fixed catalogue and builds weights paths from them without touching the
 * disk. The joined file name comes from the row, not from the id the caller passed.
 */
#include "models/catalog.hpp"

#include <algorithm>

#include "core/unicode.hpp"

namespace rara::models::manager {

const CatalogEntry* find_catalog_model(std::string_view id) {
  // Iterates by reference because the address of the row is returned; it stays valid for the whole
  // program.
  for (const auto& row : MODEL_CATALOG)
    if (row.id == id) return &row;
  return nullptr;
}

std::filesystem::path weights_file_path(const std::filesystem::path& models_dir,
                                        const CatalogEntry& row) {
  return models_dir / std::string(row.file);
}

std::optional<std::string> model_weights_path(const std::filesystem::path& models_dir,
                                              std::string_view id) {
  const CatalogEntry* row = find_catalog_model(id);
  if (!row) return std::nullopt;
  return unicode::decode_lossy(weights_file_path(models_dir, *row).native());
}

std::vector<std::string_view> distinct_encoder_dir_names() {
  std::vector<std::string_view> names;
  for (const auto& row : MODEL_CATALOG) {
    if (!row.encoder) continue;
    // Quantized rows share their encoder with the plain ones, so the twelve rows give six names.
    if (std::find(names.begin(), names.end(), row.encoder->encoder_dir) == names.end())
      names.push_back(row.encoder->encoder_dir);
  }
  return names;
}

}  // namespace rara::models::manager
