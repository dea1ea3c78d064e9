// The Whisper engine against the real whisper.cpp with generated models. A
// few library behaviours that only show under faults (a state the library
// destroyed, a null segment text) are injected by wrapping single entries
// of the call table; everything else runs the library as it is.
#include "stt/engine.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/log.hpp"
#include "stt/decode_params.hpp"
#include "support/ggml_model_writer.hpp"

// whisper.cpp does not release the ggml contexts and weight buffers of a
// model whose load fails part-way (a truncated file); that leak is the
// library's (its stack ends in ggml, built without frame pointers). Our own
// frees are counted through the call table instead.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook for extra suppressions and ignores leaks whose stack matches one
  // of the lines. They apply to the whole test program, so a leak of ours that was allocated
  // through these ggml functions would be hidden as well.
  return "leak:ggml_init\nleak:ggml_aligned_malloc\nleak:ggml_backend_buffer_init\n";
}

namespace {

using namespace rara::stt;
namespace fs = std::filesystem;
using rara::testing::GgmlWhisperModel;
using rara::testing::WhisperDims;

constexpr std::string_view kEngineTarget = "zuna_rara_lib::stt::engine";

// --- call-table wrappers --------------------------------------------------

struct Hooks {
  // Shared by the wrappers and the tests: a test sets the switches before calling the engine and
  // reads the counters and last arguments afterwards. As a plain global it carries values over
  // from test to test unless `reset` runs.
  std::atomic<int> full_calls{0};
  // The number of threads inside the decode call right now; `max_inside` keeps the highest value
  // seen.
  std::atomic<int> inside{0};
  std::atomic<int> max_inside{0};
  std::atomic<int> free_state_calls{0};
  std::atomic<int> free_context_calls{0};
  std::atomic<int> forced_code{0};         // non-zero: answer this without decoding
  std::atomic<bool> destroy_state{false};  // with -7: free the state as the library does
  std::atomic<bool> fail_init_state{false};
  std::atomic<bool> fake_segments{false};  // three segments, the middle one without text
  std::atomic<bool> skip_decode{false};    // answer 0 without decoding (parameter checks)
  // -1 means that no decode has been called since the reset, which no real sample count can be.
  std::atomic<int> last_n_samples{-1};
  std::atomic<int> last_threads{-1};
  std::string last_language;  // written under the engine's lock
  bool last_translate = false;

  void reset() {
    full_calls = inside = max_inside = free_state_calls = free_context_calls = forced_code = 0;
    destroy_state = fail_init_state = fake_segments = skip_decode = false;
    last_n_samples = last_threads = -1;
    last_language.clear();
    last_translate = false;
  }
} hooks;

whisper_state* hooked_init_state(whisper_context* ctx) {
  if (hooks.fail_init_state) return nullptr;
  return whisper_init_state(ctx);
}

// Stands in for the decode call. It records the arguments first, so they can be checked even when
// a code is forced or the decode is skipped, and runs the real library only when neither is the
// case.
int hooked_full(whisper_context* ctx, whisper_state* state, whisper_full_params params,
                const float* samples, int n) {
  ++hooks.full_calls;
  const int now = ++hooks.inside;
  int seen = hooks.max_inside;
  // Raises the maximum without a lock. A failed exchange reloads `seen`: if this thread has 2 and
  // another has just stored 3, `seen` becomes 3 and the loop ends without lowering it.
  while (now > seen && !hooks.max_inside.compare_exchange_weak(seen, now)) {
  }
  hooks.last_n_samples = n;
  hooks.last_threads = params.n_threads;
  hooks.last_language = params.language ? params.language : "<auto>";
  hooks.last_translate = params.translate;
  int code = hooks.forced_code;
  // Calls the library directly and not `hooked_free_state`, so `free_state_calls` counts only the
  // frees done by the engine.
  if (code == -7 && hooks.destroy_state) whisper_free_state(state);
  if (code == 0 && !hooks.skip_decode)
    code = whisper_full_with_state(ctx, state, params, samples, n);
  --hooks.inside;
  return code;
}

int hooked_n_segments(whisper_state* state) {
  return hooks.fake_segments ? 3 : whisper_full_n_segments_from_state(state);
}
const char* hooked_text(whisper_state* state, int i) {
  if (!hooks.fake_segments) return whisper_full_get_segment_text_from_state(state, i);
  // The null entry stands for a segment without text. The third text ends its first word in \xc3,
  // the first byte of a two-byte UTF-8 character whose second byte is missing.
  static const char* texts[] = {"first", nullptr, "caf\xc3 third"};
  return texts[i];
}
std::int64_t hooked_t0(whisper_state* state, int i) {
  // Fake segment i runs from i * 100 to i * 100 + 50, so the third one is 200 to 250 and can be
  // told from the skipped second one.
  return hooks.fake_segments ? i * 100 : whisper_full_get_segment_t0_from_state(state, i);
}
std::int64_t hooked_t1(whisper_state* state, int i) {
  return hooks.fake_segments ? i * 100 + 50 : whisper_full_get_segment_t1_from_state(state, i);
}
void hooked_free_state(whisper_state* state) {
  ++hooks.free_state_calls;
  whisper_free_state(state);
}
void hooked_free(whisper_context* ctx) {
  ++hooks.free_context_calls;
  whisper_free(ctx);
}

const WhisperApi& hooked_api() {
  // The entries are positional and must stay in the order of the fields in `WhisperApi`. The table
  // is static, so the returned reference remains valid for as long as engines use it.
  static const WhisperApi api{
      whisper_init_from_file_with_params_no_state,
      hooked_init_state,
      whisper_full_default_params,
      hooked_full,
      hooked_n_segments,
      hooked_text,
      hooked_t0,
      hooked_t1,
      hooked_free_state,
      hooked_free,
  };
  return api;
}

// --- fixture --------------------------------------------------------------

std::vector<float> tone(std::size_t n) {
  std::vector<float> s(n);
  // A quiet sine of about 178 Hz at 16 kHz (0.07 * 16000 / 2π).
  for (std::size_t i = 0; i < n; ++i) s[i] = 0.2f * std::sin(static_cast<float>(i) * 0.07f);
  return s;
}

// The small model is written once for the whole suite, since the tests only read it, while the
// hooks are reset before every test.
class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("zuna-stt-engine-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    ASSERT_TRUE(rara::testing::write_ggml_whisper_model(model_path(), WhisperDims::mini(), 7));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override { hooks.reset(); }

  static fs::path model_path() { return dir_ / "mini.bin"; }
  // Loads the shared model through the wrapped call table unless told otherwise. A failed load is
  // recorded as a test failure and gives a null pointer.
  static std::shared_ptr<SttEngine> load(EngineConfig config = {},
                                         const WhisperApi& api = hooked_api()) {
    auto engine = SttEngine::load(model_path().string(), std::move(config), api);
    EXPECT_TRUE(engine) << engine.error().display();
    return engine ? *engine : nullptr;
  }

  static fs::path dir_;
};
fs::path EngineTest::dir_;

TEST_F(EngineTest, DecodesAWindowIntoTheModelsText) {
  auto engine = load({std::nullopt, 2});
  auto result = engine->transcribe(tone(16000 * 5));
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_EQ(result->size(), 1u);
  // The generated model speaks a fixed script whatever it hears, so the expected text does not
  // depend on the tone.
  EXPECT_EQ((*result)[0].text, rara::testing::script_text(rara::testing::default_script()));
  EXPECT_GT((*result)[0].t1, (*result)[0].t0);
  // A chosen count of 2 is passed on as it is; the floor of 4 checked further down does not raise
  // smaller choices.
  EXPECT_EQ(hooks.last_threads, 2);
  EXPECT_EQ(hooks.last_language, "<auto>");
}

TEST_F(EngineTest, ShortWindowsArePaddedTo17600Samples) {
  auto engine = load();
  // Only the arguments matter here, so the wrapper answers 0 without spending time on a decode.
  hooks.skip_decode = true;
  const std::pair<std::size_t, int> cases[] = {
      {0, 17600}, {17599, 17600}, {17600, 17600}, {20000, 20000}};
  for (auto [given, passed] : cases) {
    rara::log::CaptureSink sink(rara::log::Level::Debug);
    auto result = engine->transcribe(tone(given));
    ASSERT_TRUE(result) << given;
    EXPECT_EQ(hooks.last_n_samples, passed) << given;
    // The log shows the samples given, not the padded count: 17599 samples are logged as 1099 ms,
    // the division being cut off, although 17600 reach the library.
    const auto expected_log = rara::format("stt: {} samples ({} ms) -> {} whisper segments", given,
                                           given * 1000 / 16000, result->size());
    EXPECT_EQ(sink.messages(rara::log::Level::Debug, kEngineTarget),
              std::vector<std::string>{expected_log});
  }
}

TEST_F(EngineTest, LanguageAndThreadsReachTheLibrary) {
  struct Case {
    std::optional<std::string> configured;
    std::optional<std::string> override_language;
    std::size_t threads;
    std::string language;
    bool translate;
    int used_threads;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0, "<auto>", false, 1},
      {"auto", std::nullopt, 12, "<auto>", false, 8},
      {"auto-translate", std::nullopt, 8, "<auto>", true, 8},
      {"AUTO", std::nullopt, 3, "AUTO", false, 3},
      {"en", "de", 2, "de", false, 2},
      {"de", "auto-translate", 2, "<auto>", true, 2},
  };
  hooks.skip_decode = true;
  for (const auto& c : cases) {
    EngineConfig config{c.configured, c.threads};
    config.fit_threads_to_load = false;  // the machine's load must not move the count checked here
    auto engine = load(config);
    // Without an override the one-argument overload is used, so both ways into the engine are
    // covered.
    auto result = c.override_language ? engine->transcribe(tone(17600), *c.override_language)
                                      : engine->transcribe(tone(17600));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(hooks.last_language, c.language);
    EXPECT_EQ(hooks.last_translate, c.translate);
    EXPECT_EQ(hooks.last_threads, c.used_threads);
  }
}

// With 8 threads chosen, the engine may use fewer when the machine is busy. The exact number
// varies from run to run, so only the range of 4 to 8 is checked.
TEST_F(EngineTest, AFittedDecodeStaysBetweenTheFloorAndTheChosenCount) {
  hooks.skip_decode = true;
  auto engine = load({std::nullopt, 8});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(engine->transcribe(tone(17600)));
    EXPECT_GE(hooks.last_threads, 4);
    EXPECT_LE(hooks.last_threads, 8);
    // What the engine reports must be the count it really handed to the library.
    EXPECT_EQ(engine->last_decode_threads(), hooks.last_threads);
  }
}

TEST_F(EngineTest, ReadyLogShowsTheConfiguredThreadCount) {
  rara::log::CaptureSink sink(rara::log::Level::Info);
  // 12 is logged as configured, although a decode is limited to 8 threads.
  load({std::nullopt, 12});
  EXPECT_EQ(sink.messages(rara::log::Level::Info, kEngineTarget),
            std::vector<std::string>{
                "stt: whisper context + state ready (gpu=false, flash_attn=false, n_threads=12, "
                "decoding=Decoding { beam_size: None, temperature: 0.0, temperature_inc: 0.0 })"});
}

TEST_F(EngineTest, BrokenModelFilesGiveTheLoadError) {
  const std::string bytes = [] {
    // Binary mode, so that the truncated copies below are exact prefixes of the working model.
    std::ifstream in(model_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  auto write = [](const fs::path& p, std::string_view content) {
    std::ofstream(p, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return p.string();
  };
  // The cases go from no file at all, through content without a valid header, to models that start
  // correctly and end too early, and finally a folder. All of them must give the same error text,
  // whatever the library had already read.
  const std::string paths[] = {
      (dir_ / "missing.bin").string(),
      write(dir_ / "empty.bin", ""),
      write(dir_ / "garbage.bin", "this is no model at all, just some text that goes on"),
      write(dir_ / "half.bin", std::string_view(bytes).substr(0, bytes.size() / 2)),
      // Long enough for the models folder's size check, still cut short.
      write(dir_ / "nine-tenths.bin", std::string_view(bytes).substr(0, bytes.size() * 9 / 10)),
      dir_.string(),
  };
  for (const auto& path : paths) {
    auto engine = SttEngine::load(path, {});
    ASSERT_FALSE(engine) << path;
    EXPECT_EQ(engine.error().kind(), SttError::Kind::Load);
    EXPECT_EQ(engine.error().display(),
              "failed to load whisper model: Failed to create a new whisper context.")
        << path;
  }
}

TEST_F(EngineTest, NulInThePathIsRefusedBeforeTheLibrary) {
  // The explicit length of 15 keeps the part after the NUL: 4 characters, the NUL and 10 more.
  // Built from the pointer alone, the string would stop at "/tmp". The reported index counts from
  // zero, so it is 4.
  const std::string path("/tmp\0/model.bin", 15);
  auto engine = SttEngine::load(path, {});
  ASSERT_FALSE(engine);
  EXPECT_EQ(
      engine.error().display(),
      "failed to load whisper model: A null byte was detected in a user-provided string. Index: 4");
  // Here the NUL is the last character, and it is still found, at index 5.
  const std::string five("abcde\0", 6);
  EXPECT_EQ(
      SttEngine::load(five, {}).error().display(),
      "failed to load whisper model: A null byte was detected in a user-provided string. Index: 5");
}

TEST_F(EngineTest, StateCreationFailureFreesTheContext) {
  // The model itself loads, and only the second step fails. The context already exists by then and
  // no engine will own it, so `load` must free it exactly once. The error is a backend error, not
  // a load error.
  hooks.fail_init_state = true;
  auto engine = SttEngine::load(model_path().string(), {}, hooked_api());
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().display(),
            "whisper backend error: Failed to create a new whisper context.");
  EXPECT_EQ(hooks.free_context_calls, 1);
}

TEST_F(EngineTest, ReturnCodesMapToTheirTextsAndKeepTheState) {
  auto engine = load();
  // -1, 7 and 8 have texts of their own; -6 and 3 stand for the codes that fall through to the
  // generic text with the number. -7 is left to the next test, because the state may not survive
  // it.
  const std::pair<int, std::string> cases[] = {
      {-1, "whisper backend error: Failed to calculate the spectrogram for some reason."},
      {7, "whisper backend error: Failed to run the encoder."},
      {8, "whisper backend error: Failed to run the decoder."},
      {-6,
       "whisper backend error: Generic whisper error. Varies depending on the function. Error "
       "code: -6"},
      {3,
       "whisper backend error: Generic whisper error. Varies depending on the function. Error "
       "code: 3"},
  };
  for (const auto& [code, text] : cases) {
    hooks.forced_code = code;
    auto result = engine->transcribe(tone(100));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), text);
    hooks.forced_code = 0;
    // A decode that succeeds on the same engine shows that the failed one did not make it give up
    // its state.
    EXPECT_TRUE(engine->transcribe(tone(100))) << "the state survives code " << code;
  }
}

// After -7 the state has already been freed by the library, so the engine must forget its pointer
// without freeing it. Later calls answer `state_lost`, and dropping the engine frees only the
// context.
TEST_F(EngineTest, AStateTheLibraryDestroyedIsNeverTouchedAgain) {
  auto engine = load();
  hooks.forced_code = -7;
  hooks.destroy_state = true;
  auto result = engine->transcribe(tone(100));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "whisper backend error: Generic whisper error. Varies depending on the function. Error "
            "code: -7");
  EXPECT_FALSE(engine->has_state());
  EXPECT_EQ(hooks.free_state_calls, 0);  // freed by the library, not again by us

  hooks.forced_code = 0;
  // Taken before the second call, so an unchanged count proves that the engine refused it without
  // entering the library.
  const int calls = hooks.full_calls;
  auto lost = engine->transcribe(tone(100));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), SttError::state_lost());
  EXPECT_EQ(lost.error().display(), "whisper decoding state was destroyed by the backend");
  EXPECT_EQ(hooks.full_calls, calls);
  engine.reset();
  EXPECT_EQ(hooks.free_state_calls, 0);
  EXPECT_EQ(hooks.free_context_calls, 1);
}

TEST_F(EngineTest, DroppingTheEngineFreesStateThenContext) {
  auto engine = load();
  engine.reset();
  // Exactly one free each: 0 would be a leak and 2 a double free.
  EXPECT_EQ(hooks.free_state_calls, 1);
  EXPECT_EQ(hooks.free_context_calls, 1);
}

TEST_F(EngineTest, SegmentsWithoutTextAreSkippedAndTextIsMadeValid) {
  auto engine = load();
  hooks.fake_segments = true;
  auto result = engine->transcribe(tone(100));
  ASSERT_TRUE(result);
  // Three segments go in and two come out. The one without text is dropped, the others keep their
  // own times, and the broken byte becomes U+FFFD (ef bf bd).
  const std::vector<WhisperSegment> expected = {{"first", 0, 50},
                                                {"caf\xef\xbf\xbd third", 200, 250}};
  EXPECT_EQ(*result, expected);
}

TEST_F(EngineTest, ConcurrentCallsOnOneEngineDecodeOneAtATime) {
  auto engine = load({std::nullopt, 2});
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    // All four threads share one engine and so one whisper state, which must not be used by two
    // decodes at once.
    threads.emplace_back([&] {
      if (engine->transcribe(tone(17600))) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 4);
  // Without the engine's lock this could rise to as much as 4.
  EXPECT_EQ(hooks.max_inside, 1);
}

// Decodes one second with a freshly generated model that says `script`.
TranscribeResult decode_with_script(const fs::path& path, std::vector<std::string> script) {
  GgmlWhisperModel model;
  model.script = std::move(script);
  EXPECT_TRUE(rara::testing::write_ggml_whisper_model(path, model));
  auto engine = SttEngine::load(path.string(), {});
  // Passes a load error on to the calling test, which prints it.
  if (!engine) return std::unexpected(engine.error());
  return (*engine)->transcribe(tone(16000));
}

TEST_F(EngineTest, TextOfTheModelPassesThroughAsValidUtf8) {
  // The library hands back raw token bytes; a model whose tokens end in the
  // middle of a character yields U+FFFD in their place.
  auto result = decode_with_script(dir_ / "broken-utf8.bin", {" caf\xc3", " ok", " fine"});
  ASSERT_TRUE(result) << result.error().display();
  // The three tokens are joined into one segment, so the space of " ok" follows the cut-off byte
  // directly, and only that byte is replaced.
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].text, " caf\xef\xbf\xbd ok fine");
}

TEST_F(EngineTest, ModelThatSaysNothingGivesNoSegments) {
  auto result = decode_with_script(dir_ / "silent.bin", {});
  ASSERT_TRUE(result) << result.error().display();
  // Silence is a successful result with an empty list, not an error.
  EXPECT_TRUE(result->empty());
}

// Does not use the fixture: it writes a model of its own in the full tiny size and loads it
// through the real call table, so the hooks play no part.
TEST(GeneratedTinyModel, HasTheTinySizeAndHeaderAndDecodes) {
  const auto path =
      fs::temp_directory_path() / ("zuna-ggml-tiny-" + std::to_string(getpid()) + ".bin");
  auto written = rara::testing::write_ggml_whisper_model(path, WhisperDims::tiny(), 1);
  ASSERT_TRUE(written) << written.error();
  // The models folder calls "ggml-tiny.bin" complete from 69,835,161 bytes
  // with the "lmgg" header.
  EXPECT_EQ(fs::file_size(path), *written);
  EXPECT_GE(*written, 69835161u);
  char head[4] = {};
  std::ifstream(path, std::ios::binary).read(head, 4);
  // The ggml magic number is stored as a little-endian 32-bit value, so its letters appear
  // reversed in the file.
  EXPECT_EQ(std::string(head, 4), "lmgg");

  auto engine = SttEngine::load(path.string(), {std::nullopt, 2});
  ASSERT_TRUE(engine) << engine.error().display();
  auto result = (*engine)->transcribe(tone(16000 * 3));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].text, rara::testing::script_text(rara::testing::default_script()));
  fs::remove(path);
}

}  // namespace
