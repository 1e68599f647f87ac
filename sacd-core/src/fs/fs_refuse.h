// The one way the file-system readers and builders turn down what they do not
// recognise.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "sacd/fs/fs_error.h"

namespace sacd {

inline std::unexpected<FsError> refuse_unrecognised(std::string text) {
  return std::unexpected(FsError::unrecognised(std::move(text)));
}

}  // namespace sacd
