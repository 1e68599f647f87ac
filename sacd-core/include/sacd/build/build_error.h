// BuildError: the disc build's error value.
//
// It lives beside the audio packers because the track frame sources and the
// plain-DSD packer report build failures themselves (an unreadable track file,
// a track that is not stereo, a cancelled build); the disc build passes them on.
// Holds the failures raised so far; the remaining build failures join as the
// build grows. `text()` is the English display form; `message()` renders it in
// either language through the catalogue.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "sacd/audio/area_error.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "velnomar/messages/messages.h"

namespace sacd::build {

namespace build_error {
// A DSDIFF track file could not be read; track is 0-based.
struct TrackDffUnreadable {
  audio::DffReadError error;
  std::uint64_t track = 0;
  bool operator==(const TrackDffUnreadable&) const = default;
};
// A DSF track file could not be read; track is 0-based.
struct TrackDsfUnreadable {
  audio::DsfReadError error;
  std::uint64_t track = 0;
  bool operator==(const TrackDsfUnreadable&) const = default;
};
// A track file of a stereo area holds another number of channels than the track plays.
struct TrackNotStereo {
  std::uint64_t track = 0;
  std::uint64_t channels = 0;
  bool operator==(const TrackNotStereo&) const = default;
};
// A track's frame could not be turned into two channel planes.
struct ChannelSplitFailed {
  std::uint64_t track = 0;
  bool operator==(const ChannelSplitFailed&) const = default;
};
// Packing the area's audio failed.
struct AreaEncode {
  audio::AreaEncodeError error;
  bool operator==(const AreaEncode&) const = default;
};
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
// The build's cancel flag was set.
struct BuildCancelled {
  bool operator==(const BuildCancelled&) const = default;
};
}  // namespace build_error

class BuildError
    : public common::VariantError<build_error::TrackDffUnreadable, build_error::TrackDsfUnreadable,
                                  build_error::TrackNotStereo, build_error::ChannelSplitFailed,
                                  build_error::AreaEncode, build_error::BlockBuild,
                                  build_error::FormatLimitExceeded, build_error::BridgeBuildFailed,
                                  build_error::BuildCancelled> {
 public:
  using VariantError::VariantError;
  // A packing failure carried as it stands.
  BuildError(audio::AreaEncodeError e) : VariantError(build_error::AreaEncode{std::move(e)}) {}  // NOLINT: implicit

  std::string message(velnomar::messages::Lang lang) const;
  std::string text() const { return message(velnomar::messages::Lang::English); }
  // `BridgeBuildFailed { detail: "...", what: "build_bridge" }`;
  // `TrackDsfUnreadable { error: FieldTruncated { field: "DSF block" }, track: 0 }`.
  std::string debug() const;
};

template <typename T>
using BuildResult = std::expected<T, BuildError>;

}  // namespace sacd::build
