/*
 * Checks how the engine's configuration turns into whisper.cpp parameters and how short input is
 * padded. `choose_language` and `decode_thread_count` settle the values that depend on the user,
 * and `build_full_params` puts them on top of a fixed greedy setup. The comparison against the
 * library's own defaults catches a field changed by accident.
 */
#include "stt/decode_params.hpp"

#include <gtest/gtest.h>

namespace {

using namespace rara::stt;

// Only the exact lower-case words "auto" and "auto-translate" are special; other text, even "AUTO"
// or an empty string, is passed on unchanged. An override replaces the configured language
// completely, so "en" with "auto" detects the language.
TEST(DecodeParams, LanguageChoice) {
  struct Case {
    std::optional<std::string> configured;
    std::optional<std::string_view> override_language;
    LanguageChoice expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {std::nullopt, false}},
      {"auto", std::nullopt, {std::nullopt, false}},
      {"auto-translate", std::nullopt, {std::nullopt, true}},
      {"AUTO", std::nullopt, {"AUTO", false}},
      {"Auto-translate", std::nullopt, {"Auto-translate", false}},
      {"", std::nullopt, {"", false}},
      {"en", "de", {"de", false}},
      {"en", "auto", {std::nullopt, false}},
      {std::nullopt, "auto-translate", {std::nullopt, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_language(c.configured, c.override_language), c.expected)
        << c.configured.value_or("<none>") << " / " << c.override_language.value_or("<none>");
  }
}

TEST(DecodeParams, ThreadCountIsClampedToOneThroughEight) {
  // SIZE_MAX must be clamped before it is narrowed to int, or it could turn negative.
  const std::pair<std::size_t, int> cases[] = {{0, 1}, {1, 1},  {7, 7},
                                               {8, 8}, {12, 8}, {SIZE_MAX, 8}};
  for (auto [configured, used] : cases)
    EXPECT_EQ(decode_thread_count(configured), used) << configured;
}

TEST(DecodeParams, FullParametersAreTheFixedGreedySet) {
  const EngineConfig config{"de", 12};
  // `p.language` is a bare pointer, so the strings it may point into are named locals that outlive
  // `p`.
  const LanguageChoice language = choose_language(config.language, std::nullopt);
  const whisper_full_params p = build_full_params(real_whisper_api(), config, language);
  const whisper_full_params d = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
  EXPECT_EQ(p.greedy.best_of, 1);
  EXPECT_EQ(p.n_threads, 8);
  EXPECT_FALSE(p.translate);
  EXPECT_TRUE(p.no_context);
  EXPECT_TRUE(p.no_timestamps);
  EXPECT_FALSE(p.single_segment);
  EXPECT_FALSE(p.print_special || p.print_progress || p.print_realtime || p.print_timestamps);
  EXPECT_TRUE(p.token_timestamps);
  EXPECT_EQ(p.max_len, 200);
  EXPECT_STREQ(p.language, "de");
  EXPECT_TRUE(p.suppress_blank);
  EXPECT_TRUE(p.suppress_nst);
  EXPECT_EQ(p.temperature, 0.0f);
  EXPECT_EQ(p.max_initial_ts, 1.0f);
  EXPECT_EQ(p.temperature_inc, 0.0f);
  EXPECT_EQ(p.entropy_thold, 2.4f);
  EXPECT_EQ(p.logprob_thold, -1.0f);
  EXPECT_EQ(p.no_speech_thold, 0.55f);
  // Everything else stays at the library's greedy defaults.
  EXPECT_EQ(p.detect_language, d.detect_language);
  EXPECT_EQ(p.length_penalty, d.length_penalty);
  EXPECT_EQ(p.initial_prompt, nullptr);
  EXPECT_EQ(p.new_segment_callback, nullptr);
  EXPECT_EQ(p.offset_ms, d.offset_ms);
  EXPECT_EQ(p.duration_ms, d.duration_ms);
  EXPECT_EQ(p.audio_ctx, d.audio_ctx);

  const LanguageChoice translate = choose_language("auto-translate", std::nullopt);
  const whisper_full_params t =
      build_full_params(real_whisper_api(), {"auto-translate", 0}, translate);
  // A null language makes whisper.cpp detect the language itself.
  EXPECT_EQ(t.language, nullptr);
  EXPECT_TRUE(t.translate);
  EXPECT_EQ(t.n_threads, 1);
}

TEST(DecodeParams, ContextParametersTakeOnlyDeviceAndFlagsFromTheConfig) {
  // The thread count of 4 has no counterpart here, as threads are set for each decode; the 2 is
  // the GPU device.
  const whisper_context_params p = build_context_params({std::nullopt, 4, 2, true, false});
  EXPECT_TRUE(p.use_gpu);
  EXPECT_FALSE(p.flash_attn);
  EXPECT_EQ(p.gpu_device, 2);
  EXPECT_FALSE(p.dtw_token_timestamps);
  EXPECT_EQ(p.dtw_aheads_preset, WHISPER_AHEADS_NONE);
  EXPECT_EQ(p.dtw_n_top, -1);
  EXPECT_EQ(p.dtw_aheads.n_heads, 0u);
  EXPECT_EQ(p.dtw_mem_size, 1024u * 1024 * 128);
}

// The limit is 17600 samples, 1.1 seconds at 16 kHz. At or above it the caller's own buffer comes
// back, which the equal data pointers prove. One sample less is copied into `padding` and gets a
// single zero at index 17599.
TEST(DecodeParams, OnlyShortInputIsCopiedAndPadded) {
  std::vector<float> padding;
  const std::vector<float> longer(17600, 0.5f);
  EXPECT_EQ(padded_input(longer, padding).data(), longer.data());
  EXPECT_TRUE(padding.empty());

  const std::vector<float> shorter(17599, 0.5f);
  const auto padded = padded_input(shorter, padding);
  ASSERT_EQ(padded.size(), 17600u);
  EXPECT_EQ(padded[17598], 0.5f);
  EXPECT_EQ(padded[17599], 0.0f);

  // `padding` still holds 0.5 from the call before, so a zero at index 0 shows that old samples do
  // not leak into the next input.
  const auto empty = padded_input({}, padding);
  ASSERT_EQ(empty.size(), 17600u);
  EXPECT_EQ(empty[0], 0.0f);
}

TEST(DecodeParams, DecodingRendersLikeADebugPrint) {
  EXPECT_EQ(kDecoding.debug(),
            "Decoding { beam_size: None, temperature: 0.0, temperature_inc: 0.0 }");
}

}  // namespace
