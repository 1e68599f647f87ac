// BuildError: the disc build's error value.
//
// Holds the failures of the bridge file system's steps for now; the remaining
// build failures join as the build grows. `text()` is the English display
// form; `message()` renders it in either language through the catalogue.
#pragma once

#include <string>

#include "common/error.h"
#include "velnomar/messages/messages.h"

namespace velnomar::build {

namespace build_error {
// A block or step of the build could not be made.
struct BlockBuild {
  std::string detail;
  const char* what = "";  // fixed text naming the block or step
  bool operator==(const BlockBuild& o) const { return detail == o.detail && std::string_view(what) == o.what; }
};
// An address, size or count did not fit the disc format.
struct FormatLimitExceeded {
  const char* what = "";  // fixed text naming the quantity
  bool operator==(const FormatLimitExceeded& o) const { return std::string_view(what) == o.what; }
};
// A step of the bridge file system failed; detail is the file-system error's text.
struct BridgeBuildFailed {
  std::string detail;
  const char* what = "";  // the step label
  bool operator==(const BridgeBuildFailed& o) const { return detail == o.detail && std::string_view(what) == o.what; }
};
}  // namespace build_error

class BuildError : public common::VariantError<build_error::BlockBuild, build_error::FormatLimitExceeded,
                                                build_error::BridgeBuildFailed> {
 public:
  using VariantError::VariantError;
  using BlockBuild = build_error::BlockBuild;
  using FormatLimitExceeded = build_error::FormatLimitExceeded;
  using BridgeBuildFailed = build_error::BridgeBuildFailed;

  std::string message(messages::Lang lang) const;
  std::string text() const { return message(messages::Lang::English); }
  // `BridgeBuildFailed { detail: "...", what: "build_bridge" }`.
  std::string debug() const;
};

}  // namespace velnomar::build
