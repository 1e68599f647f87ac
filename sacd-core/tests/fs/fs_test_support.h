// What the file-system tests share: the refusal prefix and bridge tree entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "sacd/fs/build/tree.h"

namespace sacd::fs_test {

inline const std::string kUnrecognisedPrefix = "unrecognised file-system layout (refusing to guess): ";

inline bridge::BridgeEntry dir(bridge::Path p) { return {std::move(p), 0, 0, true}; }
inline bridge::BridgeEntry file(bridge::Path p, std::uint32_t lsn, std::uint64_t len) {
  return {std::move(p), len, lsn, false};
}

}  // namespace sacd::fs_test
