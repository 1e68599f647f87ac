// Internal consistency of a compiled region list: the Master TOC's area
// addresses and sizes against the Area TOC regions present, each Area TOC
// against its block and its audio, the track counts of the lists, the TOC-2
// mirror against TOC-1, and the three copies of the master structures against
// each other. Reads nothing from the image: everything is in the regions.
#pragma once

#include <string>
#include <vector>

#include "sacd/layout/layout.h"

namespace sacd {

// The problems found, as English texts in the order of the checks; empty when
// the layout is consistent. Never fails and never changes the list.
std::vector<std::string> validate_layout(const std::vector<Region>& regions);

}  // namespace sacd
