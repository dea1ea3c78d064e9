/*
 * Builds a loadable Whisper model out of seeded random numbers and streams it to disk, with the
 * decoder rigged to say a chosen script. write_ggml_whisper_model checks the dimensions, then
 * writes the header, the mel filters, the vocabulary and the tensors in that fixed order through
 * one Writer, which counts the bytes. tensor_specs lists names, shapes and fills; write_tensor
 * turns each entry into rows. The rigging rests on token_row giving the same row for the same seed
 * and id, both in the token embedding and in the positional rows that point at it.
 */
#include "support/ggml_model_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "ggml.h"

namespace rara::testing {

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "ggml", little-endian on disk
constexpr std::int32_t kTextTokens = 50257;       // tokens stored in the file
// Ids count from 0, so the last stored text token is 50256 and the first special one has the same
// number as the count above.
constexpr std::int32_t kTokenEot = 50257;         // multilingual specials follow
constexpr std::int32_t kTokenSot = 50258;
constexpr std::int32_t kTokenLangEn = kTokenSot + 1;
constexpr std::int32_t kTokenNoSpeech = kTokenSot + 104;  // with 99 languages
constexpr std::int32_t kBlankTokenId = 220;               // " ", looked up by the decoder
constexpr std::int32_t kScriptFirstId = 1000;
constexpr std::int32_t kPromptLength = 4;   // sot, language, task, no-timestamps
constexpr float kSteering = 8.0f;           // positional pull towards the target
constexpr float kBlockOutputScale = 0.02f;  // keeps the decoder blocks quiet
constexpr float kFillerTokenScale = 0.05f;  // embedding of tokens never steered to
constexpr std::int32_t kMelFftBins = 201;

// SplitMix64: a tiny, seedable generator; the files need repeatability, not
// statistical quality.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform with mean 0 and the given standard deviation.
  float uniform(float stddev) {
    // The top 53 bits fill a double's mantissa exactly. A uniform value on [-1, 1) has deviation
    // 1/sqrt(3), hence the factor sqrt(3): a stddev of 1 spreads the values over about -1.73 to
    // 1.73.
    const double u = static_cast<double>(next() >> 11) * 0x1.0p-53;  // [0, 1)
    return static_cast<float>((u * 2.0 - 1.0) * std::sqrt(3.0) * stddev);
  }
};

// Derives a separate seed from the model's seed and one or two keys, so each stream can be
// regenerated by itself, without replaying the numbers drawn before it.
std::uint64_t mix(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0) {
  Rng r{seed ^ (a * 0x9e3779b97f4a7c15ULL) ^ (b * 0xc2b2ae3d27d4eb4fULL)};
  return r.next();
}

// How write_tensor makes a tensor's rows. The embedding and decoder-position fills depend on the
// row number and the script; the random fills run on one generator through the whole tensor.
enum class Fill {
  Random,
  Zero,
  One,
  OutputProjection,
  EncoderPosition,
  DecoderPosition,
  TokenEmbedding
};

struct TensorSpec {
  std::string name;
  std::vector<std::int32_t> ne;  // ggml order: ne[0] is the fastest dimension
  bool half;                     // stored as f16
  Fill fill;
  float stddev = 0.0f;
};

// Binary output with a byte count. Write errors are not reported call by call: the stream keeps
// its failed state, so the result of close() covers everything before it, and the count means
// something only once that has succeeded.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& path)
      : out_(path, std::ios::binary | std::ios::trunc) {}
  bool ok() const { return static_cast<bool>(out_); }
  void bytes(const void* data, std::size_t n) {
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    written_ += n;
  }
  template <class T>
  void value(T v) {
    // Copies the value as it lies in memory, so T fixes the width on disk. Callers name T
    // explicitly to keep a field from changing size with its expression.
    bytes(&v, sizeof v);
  }
  void floats(const std::vector<float>& v, bool half) {
    if (!half) {
      bytes(v.data(), v.size() * sizeof(float));
      return;
    }
    // The conversion buffer is a member so that its memory is reused from row to row.
    half_.resize(v.size());
    ggml_fp32_to_fp16_row(v.data(), half_.data(), static_cast<std::int64_t>(v.size()));
    bytes(half_.data(), half_.size() * sizeof(ggml_fp16_t));
  }
  std::uint64_t written() const { return written_; }
  bool close() {
    out_.close();
    return !out_.fail();
  }

 private:
  std::ofstream out_;
  std::vector<ggml_fp16_t> half_;
  std::uint64_t written_ = 0;
};

// Spells an id in base 26, lowest digit first, after a blank: 256 is 9 * 26 + 22 and becomes "
// wj". Different ids give different strings.
std::string letters_for(std::int32_t id) {
  std::string s = " ";
  std::uint32_t v = static_cast<std::uint32_t>(id);
  do {
    s.push_back(static_cast<char>('a' + v % 26));
    v /= 26;
  } while (v != 0);
  return s;
}

// Fills all 50257 entries first and then overwrites the blank and the script slots, so the order
// matters. Script token k gets id 1000 + k; the length check in write_ggml_whisper_model is what
// bounds k.
std::vector<std::string> vocabulary(const std::vector<std::string>& script) {
  std::vector<std::string> tokens(kTextTokens);
  for (std::int32_t i = 0; i < kTextTokens; ++i) {
    if (i < 256) {
      tokens[i].assign(1, static_cast<char>(i));  // the single bytes, as in the real vocabulary
    } else {
      tokens[i] = letters_for(i);
    }
  }
  tokens[kBlankTokenId].assign(1, ' ');
  for (std::size_t k = 0; k < script.size(); ++k) tokens[kScriptFirstId + k] = script[k];
  return tokens;
}

// The list's order is also the order in the file, and an entry's place in it seeds its random
// fill. Inserting a tensor therefore changes the random weights of those after it, though not the
// token or position rows.
std::vector<TensorSpec> tensor_specs(const WhisperDims& d) {
  const bool h = d.f16;
  const std::int32_t a = d.n_audio_state;
  const std::int32_t t = d.n_text_state;
  std::vector<TensorSpec> specs;
  auto add = [&](std::string name, std::vector<std::int32_t> ne, bool half, Fill fill,
                 float stddev = 0.0f) {
    specs.push_back({std::move(name), std::move(ne), half, fill, stddev});
  };
  // One over the root of the input width keeps a random matrix's output at about the scale of its
  // input.
  auto inv_sqrt = [](std::int32_t n) { return 1.0f / std::sqrt(static_cast<float>(n)); };
  // The layers of one transformer block of width s. Decoder blocks get cross-attention as well,
  // and their three projections back into the residual stream are shrunk so that the positional
  // row stays dominant. The key projections have no bias.
  auto block = [&](const std::string& p, std::int32_t s, bool decoder) {
    const Fill out_fill = decoder ? Fill::OutputProjection : Fill::Random;
    add(p + "mlp_ln.weight", {s}, false, Fill::One);
    add(p + "mlp_ln.bias", {s}, false, Fill::Zero);
    add(p + "mlp.0.weight", {s, 4 * s}, h, Fill::Random, inv_sqrt(s));
    add(p + "mlp.0.bias", {4 * s}, false, Fill::Zero);
    add(p + "mlp.2.weight", {4 * s, s}, h, out_fill, inv_sqrt(4 * s));
    add(p + "mlp.2.bias", {s}, false, Fill::Zero);
    add(p + "attn_ln.weight", {s}, false, Fill::One);
    add(p + "attn_ln.bias", {s}, false, Fill::Zero);
    add(p + "attn.query.weight", {s, s}, h, Fill::Random, inv_sqrt(s));
    add(p + "attn.query.bias", {s}, false, Fill::Zero);
    add(p + "attn.key.weight", {s, s}, h, Fill::Random, inv_sqrt(s));
    add(p + "attn.value.weight", {s, s}, h, Fill::Random, inv_sqrt(s));
    add(p + "attn.value.bias", {s}, false, Fill::Zero);
    add(p + "attn.out.weight", {s, s}, h, out_fill, inv_sqrt(s));
    add(p + "attn.out.bias", {s}, false, Fill::Zero);
    if (!decoder) return;
    add(p + "cross_attn_ln.weight", {s}, false, Fill::One);
    add(p + "cross_attn_ln.bias", {s}, false, Fill::Zero);
    add(p + "cross_attn.query.weight", {s, s}, h, Fill::Random, inv_sqrt(s));
    add(p + "cross_attn.query.bias", {s}, false, Fill::Zero);
    add(p + "cross_attn.key.weight", {s, s}, h, Fill::Random, inv_sqrt(s));
    add(p + "cross_attn.value.weight", {s, s}, h, Fill::Random, inv_sqrt(s));
    add(p + "cross_attn.value.bias", {s}, false, Fill::Zero);
    add(p + "cross_attn.out.weight", {s, s}, h, Fill::OutputProjection, inv_sqrt(s));
    add(p + "cross_attn.out.bias", {s}, false, Fill::Zero);
  };

  add("encoder.positional_embedding", {a, d.n_audio_ctx}, false, Fill::EncoderPosition, 0.1f);
  add("encoder.conv1.weight", {3, d.n_mels, a}, h, Fill::Random, inv_sqrt(3 * d.n_mels));
  add("encoder.conv1.bias", {1, a}, false, Fill::Zero);
  add("encoder.conv2.weight", {3, a, a}, h, Fill::Random, inv_sqrt(3 * a));
  add("encoder.conv2.bias", {1, a}, false, Fill::Zero);
  for (std::int32_t i = 0; i < d.n_audio_layer; ++i)
    block("encoder.blocks." + std::to_string(i) + ".", a, false);
  add("encoder.ln_post.weight", {a}, false, Fill::One);
  add("encoder.ln_post.bias", {a}, false, Fill::Zero);

  // Kept in f32 and given no deviation, as position_row sets the scale itself.
  add("decoder.positional_embedding", {t, d.n_text_ctx}, false, Fill::DecoderPosition);
  add("decoder.token_embedding.weight", {t, d.n_vocab}, h, Fill::TokenEmbedding, 1.0f);
  for (std::int32_t i = 0; i < d.n_text_layer; ++i)
    block("decoder.blocks." + std::to_string(i) + ".", t, true);
  add("decoder.ln.weight", {t}, false, Fill::One);
  add("decoder.ln.bias", {t}, false, Fill::Zero);
  return specs;
}

// One row of the token embedding, the same wherever it is needed. Tokens
// the decoder is steered to get full-size rows; the others small ones, so
// they never compete with a target, and a decode steered at "no speech"
// finds every remaining token about equally unlikely.
void token_row(std::uint64_t seed, std::int32_t id, std::size_t script_len,
               std::vector<float>& row) {
  // With a script of six tokens, ids 1000 to 1005 and everything from 50257 up get full-size rows.
  const bool steered =
      id >= kTextTokens ||
      (id >= kScriptFirstId && id < kScriptFirstId + static_cast<std::int64_t>(script_len));
  // Seeded by id rather than by drawing order, so position_row can rebuild one row without the
  // whole table.
  Rng rng{mix(seed, 0x70c3, static_cast<std::uint64_t>(id))};
  for (float& v : row) v = rng.uniform(steered ? 1.0f : kFillerTokenScale);
}

// The token the decoder is pulled towards at each text position: English at
// position 0 (language detection), then after the four prompt tokens the
// script and the end of text.
std::int32_t target_at(std::int32_t position, std::size_t script_len) {
  if (position == 0) return kTokenLangEn;
  // The output at the last prompt position, 3, already predicts the first text token, hence the
  // minus one. With six script tokens, position 3 gives id 1000, position 8 gives 1005 and
  // position 9 the end of text; positions 1 and 2 have negative k and also get the end of text.
  const std::int64_t k = static_cast<std::int64_t>(position) - (kPromptLength - 1);
  if (k >= 0 && k < static_cast<std::int64_t>(script_len))
    return kScriptFirstId + static_cast<std::int32_t>(k);
  return kTokenEot;
}

// A decoder positional row: the target's embedding, scaled. whisper.cpp reads
// the no-speech probability from the logits of the start-of-transcript
// position; a silent model (empty script) also pulls that position at "no
// speech" (English still wins among the languages), and its first decoded
// token, with every steered token suppressed there, comes out improbable, so
// the library drops the window as silence.
void position_row(std::uint64_t seed, std::int32_t position, std::size_t script_len,
                  std::vector<float>& row) {
  // Whisper scores a token by the product of the decoder's output with that token's embedding row,
  // so a position that carries the target's own row favours the target.
  token_row(seed, target_at(position, script_len), script_len, row);
  if (position == 0 && script_len == 0) {
    std::vector<float> no_speech(row.size());
    token_row(seed, kTokenNoSpeech, script_len, no_speech);
    // The weight below 1 leaves "no speech" ahead of English, while English still stands out from
    // the other languages.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = no_speech[i] + 0.7f * row[i];
  }
  for (float& v : row) v *= kSteering;
}

// Writes the tensor's header (dimension count, name length, type, dimensions, name) and then its
// data one row at a time, so memory stays at one row even for the embedding.
void write_tensor(Writer& w, const TensorSpec& spec, const GgmlWhisperModel& model,
                  std::uint64_t tag) {
  w.value<std::int32_t>(static_cast<std::int32_t>(spec.ne.size()));
  w.value<std::int32_t>(static_cast<std::int32_t>(spec.name.size()));
  w.value<std::int32_t>(spec.half ? 1 : 0);
  for (std::int32_t n : spec.ne) w.value<std::int32_t>(n);
  w.bytes(spec.name.data(), spec.name.size());

  const std::int64_t row_len = spec.ne[0];
  // A one-dimensional tensor keeps this 1 and is written as a single row.
  std::int64_t rows = 1;
  for (std::size_t i = 1; i < spec.ne.size(); ++i) rows *= spec.ne[i];
  std::vector<float> row(static_cast<std::size_t>(row_len));
  // Created outside the loop: inside it, every random row of the tensor would come out the same.
  Rng rng{mix(model.seed, tag)};
  for (std::int64_t r = 0; r < rows; ++r) {
    switch (spec.fill) {
      case Fill::Zero:
        std::fill(row.begin(), row.end(), 0.0f);
        break;
      case Fill::One:
        std::fill(row.begin(), row.end(), 1.0f);
        break;
      case Fill::Random:
      case Fill::EncoderPosition:
        for (float& v : row) v = rng.uniform(spec.stddev);
        break;
      case Fill::OutputProjection:
        for (float& v : row) v = rng.uniform(spec.stddev * kBlockOutputScale);
        break;
      case Fill::TokenEmbedding:
        token_row(model.seed, static_cast<std::int32_t>(r), model.script.size(), row);
        break;
      case Fill::DecoderPosition:
        position_row(model.seed, static_cast<std::int32_t>(r), model.script.size(), row);
        break;
    }
    w.floats(row, spec.half);
  }
}

void write_mel_filters(Writer& w, std::int32_t n_mels) {
  // Overlapping triangles across the spectrum: shaped like a filter bank,
  // which is all the generated weights need.
  w.value<std::int32_t>(n_mels);
  w.value<std::int32_t>(kMelFftBins);
  std::vector<float> filters(static_cast<std::size_t>(n_mels) * kMelFftBins, 0.0f);
  // The outer peaks lie one spacing inside the ends of the spectrum. With 80 bands the spacing is
  // 200 / 81, about 2.47 bins, and the peaks run from 2.47 to 197.53.
  const double spacing = static_cast<double>(kMelFftBins - 1) / (n_mels + 1);
  for (std::int32_t m = 0; m < n_mels; ++m) {
    const double centre = (m + 1) * spacing;
    for (std::int32_t k = 0; k < kMelFftBins; ++k) {
      const double v = 1.0 - std::abs(k - centre) / spacing;
      if (v > 0) filters[static_cast<std::size_t>(m) * kMelFftBins + k] = static_cast<float>(v);
    }
  }
  w.floats(filters, false);
}

}  // namespace

WhisperDims WhisperDims::tiny() { return WhisperDims{}; }

WhisperDims WhisperDims::mini() {
  WhisperDims d;
  d.n_audio_state = d.n_text_state = 64;
  d.n_audio_head = d.n_text_head = 2;
  d.n_audio_layer = d.n_text_layer = 1;
  d.n_text_ctx = 64;
  return d;
}

std::vector<std::string> default_script() {
  return {" Hello", " from", " the", " generated", " model", "."};
}

// The leading blanks of the tokens stay: the default script gives " Hello from the generated
// model."
std::string script_text(const std::vector<std::string>& script) {
  std::string text;
  for (const auto& token : script) text += token;
  return text;
}

std::expected<std::uint64_t, std::string> write_ggml_whisper_model(
    const std::filesystem::path& path, const GgmlWhisperModel& model) {
  const WhisperDims& d = model.dims;
  // The prompt and script may fill at most half the text context: a context of 64 leaves room for
  // 28 script tokens. Both checks come before the file is opened, so a refused model leaves an
  // existing file as it was.
  if (static_cast<std::int64_t>(model.script.size()) + kPromptLength > d.n_text_ctx / 2) {
    return std::unexpected("the script does not fit the text context");
  }
  // The widths must agree because the cross-attention matrices are square, in the text width, yet
  // take the encoder's output as input.
  if (d.n_vocab < kTokenSot + 100 || d.n_audio_state != d.n_text_state) {
    return std::unexpected("the dimensions do not describe a multilingual Whisper model");
  }
  Writer w(path);
  if (!w.ok()) return std::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));

  w.value<std::uint32_t>(kGgmlMagic);
  for (std::int32_t v :
       {d.n_vocab, d.n_audio_ctx, d.n_audio_state, d.n_audio_head, d.n_audio_layer, d.n_text_ctx,
        d.n_text_state, d.n_text_head, d.n_text_layer, d.n_mels, d.f16 ? 1 : 0}) {
    w.value<std::int32_t>(v);
  }
  write_mel_filters(w, d.n_mels);

  const auto tokens = vocabulary(model.script);
  // This is the number of strings that follow, not n_vocab, which the header has already given.
  w.value<std::int32_t>(static_cast<std::int32_t>(tokens.size()));
  for (const auto& token : tokens) {
    w.value<std::uint32_t>(static_cast<std::uint32_t>(token.size()));
    w.bytes(token.data(), token.size());
  }

  // The tag is the tensor's place in the list and keeps the random streams of equally shaped
  // tensors apart.
  std::uint64_t tag = 1;
  for (const auto& spec : tensor_specs(d)) write_tensor(w, spec, model, tag++);

  const std::uint64_t written = w.written();
  // Buffered data may reach the disk only here, so a full disk can show up as late as this.
  if (!w.close())
    return std::unexpected("cannot write " + path.string() + ": " + std::strerror(errno));
  return written;
}

std::expected<std::uint64_t, std::string> write_ggml_whisper_model(
    const std::filesystem::path& path, const WhisperDims& dims, std::uint64_t seed) {
  return write_ggml_whisper_model(path, GgmlWhisperModel{dims, seed, default_script()});
}

}  // namespace rara::testing
