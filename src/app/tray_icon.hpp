#pragma once
// The tray's recording indicator image, computed rather than loaded.

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/tray_appearance.hpp"

namespace rara::app::tray {

inline constexpr int kIconSize = 32;
inline constexpr std::size_t kIconBytes = kIconSize * kIconSize * 4;

// 32x32 RGBA pixels, rows from the top, straight (not premultiplied) alpha.
struct IconImage {
  std::array<std::uint8_t, kIconBytes> rgba{};
  int width = kIconSize;
  int height = kIconSize;

  bool operator==(const IconImage&) const = default;
};

// Idle: a black ring 3.2 px wide; Finishing: an amber ring 6.4 px wide;
// Recording: a red disc. Edges are anti-aliased over one pixel.
IconImage render_icon(TrayDepiction depiction);

}  // namespace rara::app::tray
