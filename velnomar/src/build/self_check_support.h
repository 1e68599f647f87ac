// Small helpers shared by the self-check's stages.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd/layout/layout.h"
#include "sacd/base/posix_file.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/messages/messages.h"

namespace velnomar::build {

// Progress counts stop at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// The record of the first region of kind `R` (sacd::region::AreaToc, Trl1, ...), or null.
template <typename R>
const decltype(R::record)* first_record(const std::vector<sacd::Region>& regions) {
  for (const sacd::Region& r : regions) {
    if (const auto* found = std::get_if<R>(&r)) return &found->record;
  }
  return nullptr;
}

inline BuildError read_back(const char* what) { return build_error::ReadBackFailed{what}; }

// The written image could not be opened or read back by `reader` (a
// self-check step): the one failure of every open and read of the image the
// self-check makes. `detail` goes with the reader into the debug form.
inline BuildError unread_image(const std::string& image, IoReason reason, std::string_view reader,
                               std::string_view detail) {
  return build_error::ReadBackUnreadable{image, reason, {std::string(reader) + ": " + std::string(detail)}};
}
inline BuildError unread_image(const std::string& image, const sacd::IoError& e, std::string_view reader) {
  return unread_image(image, messages::io_reason_kind(e), reader, e.system_text());
}

}  // namespace velnomar::build
