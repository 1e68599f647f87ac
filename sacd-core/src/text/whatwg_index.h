// The WHATWG Encoding Standard index tables used by the legacy codecs
// (generated into generated/whatwg_index_data.cpp by tools/gen/gen_whatwg_indexes.mjs).
// Each array maps a pointer to a code point; 0 marks a pointer without one, and
// pointers past the end of an array have none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sacd::detail {

extern const std::uint16_t kIndexJis0208[11104];
extern const std::uint16_t kIndexEucKr[23750];
extern const std::uint16_t kIndexGb18030[23940];
extern const std::uint32_t kIndexBig5[19782];
// (pointer, code point) pairs in increasing order of both.
extern const std::uint32_t kIndexGb18030Ranges[207][2];

}  // namespace sacd::detail
