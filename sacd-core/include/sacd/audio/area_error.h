// The failure of packing one audio area into sectors: the packers' refusals,
// their internal limits ("overflow: ...") and self-checks ("self-check: ...").
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "sacd/audio/sector.h"
#include "sacd/base/checked.h"
#include "sacd/base/posix_file.h"

namespace sacd::audio {

struct AreaEncodeError {
  struct NoTracks { bool operator==(const NoTracks&) const = default; };
  struct EmptyTrack { std::uint64_t track; bool operator==(const EmptyTrack&) const = default; };
  struct FrameShape { std::uint64_t expected, got; bool operator==(const FrameShape&) const = default; };
  struct FrameFormat { std::uint8_t value; bool operator==(const FrameFormat&) const = default; };
  struct AudioShort { std::uint32_t expected, got; bool operator==(const AudioShort&) const = default; };
  struct SelfCheck { std::string what; bool operator==(const SelfCheck&) const = default; };
  struct Overflow { std::string what; bool operator==(const Overflow&) const = default; };
  struct Io { IoClass io_class; bool operator==(const Io&) const = default; };
  struct EmptyFrame { std::uint64_t frame; bool operator==(const EmptyFrame&) const = default; };
  struct FrameTooLarge { std::uint64_t frame, len, max; bool operator==(const FrameTooLarge&) const = default; };
  struct TooManySectors {
    std::uint8_t max;
    std::uint64_t frame, sectors;
    bool operator==(const TooManySectors&) const = default;
  };
  struct ChannelCount { std::uint8_t channels; bool operator==(const ChannelCount&) const = default; };
  struct FrameCountMismatch {
    std::uint32_t expected;
    std::uint64_t got;
    bool operator==(const FrameCountMismatch&) const = default;
  };
  struct StepZero { bool operator==(const StepZero&) const = default; };
  struct StepNotAllowed { std::uint32_t step; bool operator==(const StepNotAllowed&) const = default; };
  struct SectorHeader { AudioSectorError error; bool operator==(const SectorHeader&) const = default; };
  struct TooManyEntries {
    std::uint8_t step;
    std::uint32_t entries, max;
    bool operator==(const TooManyEntries&) const = default;
  };
  struct ByteRateExceeded {
    std::uint32_t rate;
    std::uint64_t max;
    bool operator==(const ByteRateExceeded&) const = default;
  };

  using Variant = std::variant<NoTracks, EmptyTrack, FrameShape, FrameFormat, AudioShort, SelfCheck, Overflow, Io,
                               EmptyFrame, FrameTooLarge, TooManySectors, ChannelCount, FrameCountMismatch, StepZero,
                               StepNotAllowed, SectorHeader, TooManyEntries, ByteRateExceeded>;
  Variant v;

  template <typename T>
    requires is_variant_alternative<T, Variant>::value
  AreaEncodeError(T x) : v(std::move(x)) {}  // NOLINT: implicit from each variant
  // A checked-arithmetic failure becomes the Overflow variant naming the quantity.
  AreaEncodeError(const sacd::Overflow& o) : v(Overflow{o.quantity}) {}  // NOLINT

  std::uint8_t kind() const { return static_cast<std::uint8_t>(v.index()); }
  template <typename T>
  const T* as() const { return std::get_if<T>(&v); }
  // The English text of the failure (the message catalogues carry the shown forms).
  std::string text() const;
  bool operator==(const AreaEncodeError&) const = default;
};

template <typename T>
using AreaResult = std::expected<T, AreaEncodeError>;

}  // namespace sacd::audio
