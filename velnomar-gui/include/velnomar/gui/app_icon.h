// The program's icon, compiled in: PNG images of the installed icon's sizes,
// rendered at build time from its SVG.
#pragma once

#include <cstdint>
#include <span>

namespace velnomar::gui {

struct AppIconImage {
  int size = 0;                            // width and height in pixels
  std::span<const unsigned char> png{};
};

// From the smallest to the largest.
std::span<const AppIconImage> app_icon_images();

}  // namespace velnomar::gui
