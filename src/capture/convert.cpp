/*
 * Folds interleaved audio to mono by averaging the first two samples of each frame.
 */
#include "capture/convert.hpp"

namespace rara::capture::dsp {

std::vector<float> downmix(std::span<const float> interleaved, std::uint16_t channels) {
  if (channels < 2) return {interleaved.begin(), interleaved.end()};
  std::vector<float> mono;
  // The extra slot covers a short last frame: 5 stereo samples give 5 / 2 + 1 = 3.
  mono.reserve(interleaved.size() / channels + 1);
  for (std::size_t frame = 0; frame < interleaved.size(); frame += channels) {
    float left = interleaved[frame];
    float right = frame + 1 < interleaved.size() ? interleaved[frame + 1] : 0.0f;
    mono.push_back((left + right) * 0.5f);
  }
  return mono;
}

}  // namespace rara::capture::dsp
