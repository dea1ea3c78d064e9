#include "app/tray_icon.hpp"

#include <algorithm>
#include <cmath>

namespace rara::app::tray {
namespace {

// Everything in single precision: the pixel statistics of the icon depend on
// it (the two inner radii are 11.52f - 3.2f and 11.52f - 6.4f as floats).
constexpr float kOuterRadius = 11.52f;
constexpr float kIdleInner = kOuterRadius - 3.2f;
constexpr float kFinishingInner = kOuterRadius - 6.4f;
constexpr float kCentre = 15.5f;

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

struct Colour {
  std::uint8_t r, g, b;
};

}  // namespace

IconImage render_icon(TrayDepiction depiction) {
  IconImage image;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // volatile keeps the products from being fused into one rounding step.
      volatile float dx2 = (static_cast<float>(x) - kCentre) * (static_cast<float>(x) - kCentre);
      volatile float dy2 = (static_cast<float>(y) - kCentre) * (static_cast<float>(y) - kCentre);
      float d = std::sqrt(dx2 + dy2);
      float outer = clamp01((kOuterRadius - d) + 0.5f);
      float coverage;
      Colour colour;
      switch (depiction) {
        case TrayDepiction::Idle:
          coverage = std::min(outer, clamp01((d - kIdleInner) + 0.5f));
          colour = {0, 0, 0};
          break;
        case TrayDepiction::Finishing:
          coverage = std::min(outer, clamp01((d - kFinishingInner) + 0.5f));
          colour = {217, 119, 6};
          break;
        default:
          coverage = outer;
          colour = {225, 29, 72};
          break;
      }
      if (coverage <= 0.0f) continue;
      float alpha = std::round(coverage * 255.0f);
      std::size_t at = static_cast<std::size_t>(y * kIconSize + x) * 4;
      image.rgba[at] = colour.r;
      image.rgba[at + 1] = colour.g;
      image.rgba[at + 2] = colour.b;
      image.rgba[at + 3] = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
    }
  }
  return image;
}

}  // namespace rara::app::tray
