// The table that the build step page_embed generates.
#pragma once

#include <span>

#include "velnomar/gui/page_assets.h"

namespace velnomar::gui::page_data {

std::span<const PageAsset> embedded();

}  // namespace velnomar::gui::page_data
