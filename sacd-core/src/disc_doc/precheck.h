// The pre-check over a region map the caller has already compiled, so that a
// report compiles its map once.
#pragma once

#include <expected>

#include "sacd/disc_doc/disc_doc.h"
#include "sacd/disc_doc/dispatch.h"

namespace sacd::disc_doc {

std::expected<void, DiscDocError> precheck_image(const ImageAccess& image, const RegionIndex& regions,
                                                 const DiscDocRange& range);

}  // namespace sacd::disc_doc
