// The Silero voice-activity model through ONNX Runtime's C++ binding.
#include <onnxruntime_cxx_api.h>

#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "capture/ort_env.hpp"
#include "capture/silero_model.hpp"
#include "capture/vad_model.hpp"

namespace rara::capture {

namespace {

// Must equal the product of state_shape in run(): 2 * 1 * 64 = 128 floats for each of h and c.
constexpr std::size_t kStateSize = 2 * 1 * 64;

// Carries the recurrent state of one audio stream from frame to frame. run() changes h_ and c_
// without a lock, so an instance serves a single stream, one call at a time and in frame order.
class SileroVad final : public VadModel {
 public:
  explicit SileroVad(Ort::Session session) : session_(std::move(session)) {}

  Result<float> run(std::span<const float> frame) override {
    try {
      auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
      const std::array<std::int64_t, 2> frame_shape{1, static_cast<std::int64_t>(frame.size())};
      const std::array<std::int64_t, 1> sr_shape{1};
      const std::array<std::int64_t, 3> state_shape{2, 1, 64};
      // These tensors borrow the caller's frame and the member arrays without copying, so all must
      // stay alive and unchanged until Run returns. Their order must match in_names.
      std::array<Ort::Value, 4> inputs{
          Ort::Value::CreateTensor<float>(mem, const_cast<float*>(frame.data()), frame.size(),
                                          frame_shape.data(), frame_shape.size()),
          Ort::Value::CreateTensor<std::int64_t>(mem, sr_.data(), sr_.size(), sr_shape.data(),
                                                 sr_shape.size()),
          Ort::Value::CreateTensor<float>(mem, h_.data(), h_.size(), state_shape.data(),
                                          state_shape.size()),
          Ort::Value::CreateTensor<float>(mem, c_.data(), c_.size(), state_shape.data(),
                                          state_shape.size())};
      static const char* const in_names[] = {"input", "sr", "h", "c"};
      static const char* const out_names[] = {"output", "hn", "cn"};
      auto out = session_.Run(Ort::RunOptions{nullptr}, in_names, inputs.data(), inputs.size(),
                              out_names, 3);
      if (out.size() != 3) return fail("the model did not give its three outputs");
      auto take_state = [](Ort::Value& v, std::array<float, kStateSize>& into,
                           const char* what) -> Result<Unit> {
        if (v.GetTensorTypeAndShapeInfo().GetElementCount() != kStateSize)
          return fail(std::string("Shape mismatch for ") + what);
        const float* data = v.GetTensorData<float>();
        std::copy(data, data + kStateSize, into.begin());
        return ok();
      };
      if (out[0].GetTensorTypeAndShapeInfo().GetElementCount() < 1)
        return fail("the model gave an empty probability");
      // Both states go to locals first and reach the members only when all checks have passed. A
      // failed run thus leaves h_ and c_ as they were, and the detector can put the same frame
      // through again.
      std::array<float, kStateSize> h{}, c{};
      if (auto r = take_state(out[1], h, "h_tensor"); !r) return fail(r.error());
      if (auto r = take_state(out[2], c, "c_tensor"); !r) return fail(r.error());
      h_ = h;
      c_ = c;
      return out[0].GetTensorData<float>()[0];
    } catch (const std::exception& e) {
      return fail(std::string(e.what()));
    }
  }

 private:
  Ort::Session session_;
  std::array<float, kStateSize> h_{};
  std::array<float, kStateSize> c_{};
  // Sent to the model on each run. It does not follow VadParams::sample_rate, so the two must be
  // changed together.
  std::array<std::int64_t, 1> sr_{16000};
};

}  // namespace

Result<std::unique_ptr<VadModel>> make_silero_vad(int intra_op_threads) {
  // Covers the options, the model bytes and the session alike, so a std::exception from any of
  // these steps comes back as a failed Result.
  try {
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.SetIntraOpNumThreads(intra_op_threads);
    const auto bytes = silero_model_bytes();
    Ort::Session session(ort_env(), bytes.data(), bytes.size(), options);
    return std::unique_ptr<VadModel>(new SileroVad(std::move(session)));
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace rara::capture
