// FsError: the error of the file-system readers and of the bridge builder.
//
// Every refusal carries a fixed English text that names the structure, the byte
// or sector and the rule. Callers show `text()`; where they quote the error as a
// technical detail they use `debug()`, whose form is part of the interface
// (the conformance checker shows it to users).
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace sacd {

namespace fs_error {
// A read ran past the end of the image (or its end offset overflowed).
struct Truncated {
  std::uint64_t at = 0;    // byte offset of the read
  std::uint64_t need = 0;  // bytes asked for
  std::uint64_t got = 0;   // bytes that were available
  bool operator==(const Truncated&) const = default;
};
struct BadDescriptorTag {
  std::string reason;
  bool operator==(const BadDescriptorTag&) const = default;
};
// A structure beyond what is supported, or a bound exceeded: refused, never guessed.
struct Unrecognised {
  std::string text;
  bool operator==(const Unrecognised&) const = default;
};
// The operating system's message, or an internal message.
struct Io {
  std::string text;
  bool operator==(const Io&) const = default;
};
// An allocation descriptor longer than its 30-bit length field can hold.
struct ExtentTooLong {
  std::uint64_t len_bytes = 0;
  bool operator==(const ExtentTooLong&) const = default;
};
}  // namespace fs_error

class FsError : public common::VariantError<fs_error::Truncated, fs_error::BadDescriptorTag, fs_error::Unrecognised,
                                             fs_error::Io, fs_error::ExtentTooLong> {
 public:
  using VariantError::VariantError;

  static FsError unrecognised(std::string text) { return fs_error::Unrecognised{std::move(text)}; }

  std::string text() const;
  // `Truncated { at: 1, need: 2, got: 0 }`, `Unrecognised("...")`.
  std::string debug() const;

  // The image's bytes did not come back from the file (an I/O error), as opposed
  // to bytes that were read and did not make the structure asked for. A reader
  // that meets it has judged nothing: it hands it up, and never answers for the
  // image ("absent", "not applicable") in its place.
  bool is_read_failure() const { return is<fs_error::Io>(); }
};

}  // namespace sacd
