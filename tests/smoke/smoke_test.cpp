// Proves the three native dependencies are really linked and usable:
// ONNX Runtime runs the embedded Silero model, whisper.cpp answers its API.
#include <gtest/gtest.h>
#include <whisper.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "capture/ort_env.hpp"
#include "capture/silero_model.hpp"

// The size is compared exactly, so a truncated or swapped model is noticed here even if it would
// still load.
TEST(Smoke, EmbeddedSileroModelHasItsKnownSize) {
  EXPECT_EQ(rara::capture::silero_model_bytes().size(), 1807522u);
}

TEST(Smoke, OnnxRuntimeRunsOneSileroFrame) {
  Ort::SessionOptions opts;
  opts.SetIntraOpNumThreads(1);
  auto bytes = rara::capture::silero_model_bytes();
  Ort::Session session(rara::capture::ort_env(), bytes.data(), bytes.size(), opts);

  auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // Zero-filled, so this is silence: 480 samples at the rate of 16000 given in `sr` make 30 ms.
  std::array<float, 480> frame{};
  std::array<int64_t, 1> sr{16000};
  // Both state buffers hold 2 * 64 = 128 floats, the element count of `state_shape` (2 x 1 x 64),
  // and start at zero because no frame came before.
  std::array<float, 2 * 64> h{}, c{};
  std::array<int64_t, 2> frame_shape{1, 480};
  std::array<int64_t, 1> sr_shape{1};
  std::array<int64_t, 3> state_shape{2, 1, 64};
  // These tensors wrap the arrays above without copying them, so the arrays must stay alive and in
  // place until `Run` has returned.
  std::array<Ort::Value, 4> inputs{
      Ort::Value::CreateTensor<float>(mem, frame.data(), frame.size(), frame_shape.data(), 2),
      Ort::Value::CreateTensor<int64_t>(mem, sr.data(), 1, sr_shape.data(), 1),
      Ort::Value::CreateTensor<float>(mem, h.data(), h.size(), state_shape.data(), 3),
      Ort::Value::CreateTensor<float>(mem, c.data(), c.size(), state_shape.data(), 3)};
  // Names and tensors are paired by position, so `in_names` has to keep the order of `inputs`.
  const char* in_names[] = {"input", "sr", "h", "c"};
  const char* out_names[] = {"output", "hn", "cn"};
  auto out = session.Run(Ort::RunOptions{nullptr}, in_names, inputs.data(), 4, out_names, 3);
  ASSERT_EQ(out.size(), 3u);
  float p = out[0].GetTensorData<float>()[0];
  EXPECT_GE(p, 0.0f);
  EXPECT_LT(p, 0.5f);  // silence is not speech
}

TEST(Smoke, WhisperRefusesAGarbageModelFile) {
  auto params = whisper_context_default_params();
  params.use_gpu = false;
  auto path = std::filesystem::temp_directory_path() /
              ("zuna-smoke-garbage-" + std::to_string(::getpid()) + ".bin");
  {
    // The inner scope closes the stream, which flushes the text to disk before whisper.cpp opens
    // the file.
    std::ofstream f(path, std::ios::binary);
    f << "this is not a ggml model";
  }
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(path.c_str(), params);
  // EXPECT rather than ASSERT, so the file is removed even when the check fails.
  EXPECT_EQ(ctx, nullptr);
  std::filesystem::remove(path);
}
