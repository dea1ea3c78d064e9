#pragma once
// Writes Whisper models in whisper.cpp's ggml file format with generated
// weights, for tests and benchmarks (no real weights can be had here).
//
// The file has the real layout: the "ggml" magic, the hyper-parameters, the
// mel filter bank, the 50257 text tokens of the multilingual vocabulary (the
// loader adds the special tokens up to n_vocab = 51865) and every tensor the
// loader expects, by name and shape. whisper.cpp loads it and decodes with
// it like any other model.
//
// Weights are random (seeded, so a file is reproducible), except for a small
// steering of the decoder: its positional embedding points at chosen tokens,
// and the decoder blocks' output projections are scaled down, so that the
// greedy decode of ANY audio reads the `script` tokens in order and then ends.
// Language detection picks English. The text is thus known to tests, and a
// decode stops after a few tokens instead of running to the context limit.
// An empty script makes the model say nothing (no segments).
//
// Sizes: `WhisperDims::tiny()` in f16 has the dimensions of the public
// "tiny" model and writes 77,617,185 bytes, enough to pass the models
// folder's completeness check for "ggml-tiny.bin" (generated in about 0.3 s;
// a 30 s decode takes under a second on 4 threads); `WhisperDims::mini()`
// writes about 7.8 MB (the vocabulary-sized embedding dominates) and decodes
// a 30 s window in about 0.1 s.
//
// Command line: `zuna_write_whisper_model <path> [tiny|mini] [seed]`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace rara::testing {

struct WhisperDims {
  std::int32_t n_vocab = 51865;  // multilingual vocabulary
  std::int32_t n_audio_ctx = 1500;
  std::int32_t n_audio_state = 384;
  std::int32_t n_audio_head = 6;
  std::int32_t n_audio_layer = 4;
  std::int32_t n_text_ctx = 448;
  std::int32_t n_text_state = 384;
  std::int32_t n_text_head = 6;
  std::int32_t n_text_layer = 4;
  std::int32_t n_mels = 80;
  bool f16 = true;  // big matrices in f16 (ftype 1), else everything f32

  // The public "tiny" model's dimensions, f16.
  static WhisperDims tiny();
  // A very small model for fast tests: 64 wide, one layer each side, a
  // 64-token text context.
  static WhisperDims mini();
};

// What a generated model says for any audio, one vocabulary token per entry
// (byte strings as whisper stores them; a leading blank starts a word).
std::vector<std::string> default_script();

struct GgmlWhisperModel {
  WhisperDims dims = WhisperDims::mini();
  std::uint64_t seed = 1;
  std::vector<std::string> script = default_script();
};

// Writes the model to `path` (replacing any file there) and answers the
// number of bytes written, or a description of the I/O failure.
std::expected<std::uint64_t, std::string> write_ggml_whisper_model(
    const std::filesystem::path& path, const GgmlWhisperModel& model);

// Shorthand with the default script.
std::expected<std::uint64_t, std::string> write_ggml_whisper_model(
    const std::filesystem::path& path, const WhisperDims& dims, std::uint64_t seed);

// The text whisper.cpp produces for a script: its tokens concatenated.
std::string script_text(const std::vector<std::string>& script);

}  // namespace rara::testing
