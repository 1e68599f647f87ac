// The size report of a finished image, shared by the console's success report
// and the desktop's size report: the size with its sectors and bytes, the
// capacity of single- and dual-layer discs, and a warning when the image
// outgrows a dual-layer disc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velnomar/messages/messages.h"

namespace velnomar::messages {

inline constexpr std::uint64_t kSingleLayerSectors = 2'295'115;
inline constexpr std::uint64_t kDualLayerSectors = 4'170'944;

// A size in bytes with one decimal: GB from 1,000,000,000 bytes on, else MB.
std::string size_text(Lang lang, std::uint64_t bytes);

struct ImageSizeLines {
  std::string size;                    // "Size: 1000.0 MB - 488,282 sectors, 999,999,999 bytes."
  std::string fit;                     // the capacity of single- and dual-layer discs
  std::optional<std::string> too_big;  // only when the sectors exceed a dual-layer disc's
};
ImageSizeLines image_size_lines(Lang lang, std::uint64_t bytes);

}  // namespace velnomar::messages
