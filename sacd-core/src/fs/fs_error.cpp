/*
 * Renders an FsError in two forms: text() gives a sentence for people, debug() a structured dump
 * with the alternative's name and fields. Both visit the same alternatives with one lambda each
 * and no catch-all, so an added alternative needs a handler in both.
 */
#include "sacd/fs/fs_error.h"

#include <fmt/format.h>

#include "sacd/base/debug_fmt.h"

namespace sacd {

std::string FsError::text() const {
  return visit(common::overloaded{
      [](const fs_error::Truncated& e) {
        return fmt::format("file system read past end of image at byte {}: need {} bytes, have {}", e.at, e.need,
                           e.got);
      },
      [](const fs_error::BadDescriptorTag& e) { return fmt::format("malformed UDF descriptor tag: {}", e.reason); },
      [](const fs_error::Unrecognised& e) {
        return fmt::format("unrecognised file-system layout (refusing to guess): {}", e.text);
      },
      [](const fs_error::Io& e) { return fmt::format("error reading the image file system: {}", e.text); },
      [](const fs_error::ExtentTooLong& e) {
        // The maximum is 2^30 - 1, the largest value that 30 bits can hold.
        return fmt::format(
            "UDF allocation-descriptor extent length {} exceeds the 30-bit maximum (1073741823 bytes)", e.len_bytes);
      },
  });
}

// Unrecognised and Io hold a lone text and print in tuple form; the others name their fields.
std::string FsError::debug() const {
  return visit(common::overloaded{
      [](const fs_error::Truncated& e) {
        return DebugStruct("Truncated").num("at", e.at).num("need", e.need).num("got", e.got).finish();
      },
      [](const fs_error::BadDescriptorTag& e) { return DebugStruct("BadDescriptorTag").str("reason", e.reason).finish(); },
      [](const fs_error::Unrecognised& e) { return debug_tuple_str("Unrecognised", e.text); },
      [](const fs_error::Io& e) { return debug_tuple_str("Io", e.text); },
      [](const fs_error::ExtentTooLong& e) { return DebugStruct("ExtentTooLong").num("len_bytes", e.len_bytes).finish(); },
  });
}

}  // namespace sacd
