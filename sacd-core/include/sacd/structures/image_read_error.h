// ImageReadError: the error of everything that reads an image or parses and
// writes its structures. The structure codecs only ever raise `Malformed` with a
// fixed English text; the other variants belong to the image reader and to the
// callers that look at whole files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "common/error.h"
#include "sacd/base/posix_file.h"

namespace sacd {

enum class ReaderFault : std::uint8_t { PathIsADirectory };

namespace image_read {
struct Localized {
  ReaderFault fault = ReaderFault::PathIsADirectory;
  bool operator==(const Localized&) const = default;
};
struct Io {
  IoError error;
  bool operator==(const Io&) const = default;
};
struct NotSacd {
  bool operator==(const NotSacd&) const = default;
};
struct Truncated {
  bool operator==(const Truncated&) const = default;
};
struct Malformed {
  std::string text;
  bool operator==(const Malformed&) const = default;
};
}  // namespace image_read

class ImageReadError : public common::VariantError<image_read::Localized, image_read::Io, image_read::NotSacd,
                                                   image_read::Truncated, image_read::Malformed> {
 public:
  using VariantError::VariantError;

  static ImageReadError malformed(std::string text) { return image_read::Malformed{std::move(text)}; }

  // The carried text of a Malformed error, or nullptr for the other variants.
  const std::string* malformed_text() const {
    auto* m = get_if<image_read::Malformed>();
    return m ? &m->text : nullptr;
  }

  // The display text, written for an end user.
  std::string text() const;
  // The variant name, with the debug form of the carried value in parentheses.
  std::string debug() const;
};

// The debug form of an I/O error as it appears inside ImageReadError's:
// `IoError { code: 2, kind: NotFound, op: Open, message: "No such file or directory" }`.
std::string io_error_debug(const IoError& e);

}  // namespace sacd
