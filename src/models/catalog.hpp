#pragma once
// The fixed catalogue of speech models and the paths of their files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rara::models::manager {

// Accelerator encoder of a row: either all three columns or none.
struct EncoderGroup {
  std::string_view encoder_id;
  std::string_view encoder_dir;
  std::uint64_t encoder_archive_bytes;
};

struct CatalogEntry {
  std::string_view id;
  std::string_view file;  // "ggml-" + id + ".bin"
  std::string_view accuracy;
  std::string_view speed;
  std::string_view description;
  std::optional<EncoderGroup> encoder;
  std::uint32_t size_mb;  // nominal weights size in units of 1,048,576 bytes
};

inline constexpr std::uint64_t MIB = 1'048'576;

// clang-format off
inline constexpr std::array<CatalogEntry, 12> MODEL_CATALOG{{
  {"tiny", "ggml-tiny.bin", "Decent", "Very Fast", "Fastest processing, good for real-time use",
   EncoderGroup{"tiny", "ggml-tiny-encoder.mlmodelc", 15037446}, 74},
  {"base", "ggml-base.bin", "Good", "Fast", "Good balance of speed and accuracy",
   EncoderGroup{"base", "ggml-base-encoder.mlmodelc", 37922638}, 142},
  {"small", "ggml-small.bin", "Good", "Medium", "Better accuracy, moderate speed",
   EncoderGroup{"small", "ggml-small-encoder.mlmodelc", 163083239}, 466},
  {"medium", "ggml-medium.bin", "High", "Slow", "High accuracy for professional use",
   EncoderGroup{"medium", "ggml-medium-encoder.mlmodelc", 567829413}, 1463},
  {"large-v3-turbo", "ggml-large-v3-turbo.bin", "High", "Medium", "Best accuracy with improved speed",
   EncoderGroup{"large-v3-turbo", "ggml-large-v3-turbo-encoder.mlmodelc", 1173393014}, 1549},
  {"large-v3", "ggml-large-v3.bin", "High", "Slow", "Most accurate, latest large model",
   EncoderGroup{"large-v3", "ggml-large-v3-encoder.mlmodelc", 1175711232}, 2951},
  {"tiny-q5_1", "ggml-tiny-q5_1.bin", "Decent", "Very Fast", "Quantized tiny model, fastest processing",
   EncoderGroup{"tiny", "ggml-tiny-encoder.mlmodelc", 15037446}, 31},
  {"base-q5_1", "ggml-base-q5_1.bin", "Good", "Fast", "Quantized base model, good speed/accuracy balance",
   EncoderGroup{"base", "ggml-base-encoder.mlmodelc", 37922638}, 57},
  {"small-q5_1", "ggml-small-q5_1.bin", "Good", "Fast", "Quantized small model, faster than the f16 version",
   EncoderGroup{"small", "ggml-small-encoder.mlmodelc", 163083239}, 181},
  {"medium-q5_0", "ggml-medium-q5_0.bin", "High", "Medium", "Quantized medium model, professional quality",
   EncoderGroup{"medium", "ggml-medium-encoder.mlmodelc", 567829413}, 514},
  {"large-v3-turbo-q5_0", "ggml-large-v3-turbo-q5_0.bin", "High", "Medium", "Quantized large-turbo model, best balance",
   EncoderGroup{"large-v3-turbo", "ggml-large-v3-turbo-encoder.mlmodelc", 1173393014}, 547},
  {"large-v3-q5_0", "ggml-large-v3-q5_0.bin", "High", "Slow", "Quantized large model, high accuracy",
   EncoderGroup{"large-v3", "ggml-large-v3-encoder.mlmodelc", 1175711232}, 1031},
}};
// clang-format on

// The row whose id equals `id` byte for byte; no trimming or case folding.
const CatalogEntry* find_catalog_model(std::string_view id);

// Weights path of a row: the models directory joined with its file name.
std::filesystem::path weights_file_path(const std::filesystem::path& models_dir,
                                        const CatalogEntry& row);

// Text form of the weights path of `id` (bytes that are not UTF-8 become
// U+FFFD), or nothing when `id` is not in the catalogue. Touches no file.
std::optional<std::string> model_weights_path(const std::filesystem::path& models_dir,
                                              std::string_view id);

// The same for any application state that carries `models_dir`.
template <class State>
requires requires(const State& s) { std::filesystem::path(s.models_dir); }
std::optional<std::string> model_weights_path(const State& state, std::string_view id) {
  return model_weights_path(std::filesystem::path(state.models_dir), id);
}

// The distinct encoder directory names, in catalogue order of first use.
std::vector<std::string_view> distinct_encoder_dir_names();

}  // namespace rara::models::manager
