// The failure of packing one audio area into sectors: the packers' refusals,
// their internal limits ("overflow: ...") and self-checks ("self-check: ...").
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "common/error.h"
#include "sacd/audio/sector.h"
#include "sacd/base/checked.h"
#include "sacd/base/posix_file.h"

namespace sacd::audio {

namespace area_encode {
// These alternatives carry plain values, not finished messages; AreaEncodeError::text() builds the
// wording. The defaulted comparisons make two failures of one type equal only when their fields
// match too.
struct NoTracks { bool operator==(const NoTracks&) const = default; };
struct EmptyTrack { std::uint64_t track; bool operator==(const EmptyTrack&) const = default; };
// Both fields have the same type, so swapping them in a braced initialiser still compiles; the
// expected value goes first.
struct FrameShape { std::uint64_t expected, got; bool operator==(const FrameShape&) const = default; };
struct FrameFormat { std::uint8_t value; bool operator==(const FrameFormat&) const = default; };
struct AudioShort { std::uint32_t expected, got; bool operator==(const AudioShort&) const = default; };
// The string is owned, so the description stays valid after the check that built it has returned.
struct SelfCheck { std::string what; bool operator==(const SelfCheck&) const = default; };
struct Overflow { std::string what; bool operator==(const Overflow&) const = default; };
struct Io { IoClass io_class; bool operator==(const Io&) const = default; };
struct EmptyFrame { std::uint64_t frame; bool operator==(const EmptyFrame&) const = default; };
struct FrameTooLarge { std::uint64_t frame, len, max; bool operator==(const FrameTooLarge&) const = default; };
// The limit fits a byte, but the count is kept in 64 bits so that an excessive one is reported
// whole: 300 would become 44 in a byte.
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
// Kept as wide as the main_step_size that start_dst_area takes, so a refused 260 is not reported
// as 4.
struct StepNotAllowed { std::uint32_t step; bool operator==(const StepNotAllowed&) const = default; };
struct SectorHeader { AudioSectorError error; bool operator==(const SectorHeader&) const = default; };
// The step has the byte type access_list_step returns. The largest multiple of 10 it holds is 250,
// and 6550 entries at that step span 1,637,500 frames.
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
}  // namespace area_encode

// A new failure needs its struct above and a place in this list. AccessListError is a separate
// type with its own StepNotAllowed and TooManyEntries, so an emit_access_list failure is not an
// AreaEncodeError.
class AreaEncodeError
    : public common::VariantError<area_encode::NoTracks, area_encode::EmptyTrack, area_encode::FrameShape,
                                  area_encode::FrameFormat, area_encode::AudioShort, area_encode::SelfCheck,
                                  area_encode::Overflow, area_encode::Io, area_encode::EmptyFrame,
                                  area_encode::FrameTooLarge, area_encode::TooManySectors, area_encode::ChannelCount,
                                  area_encode::FrameCountMismatch, area_encode::StepZero, area_encode::StepNotAllowed,
                                  area_encode::SectorHeader, area_encode::TooManyEntries,
                                  area_encode::ByteRateExceeded> {
 public:
  using VariantError::VariantError;
  // A checked-arithmetic failure becomes the Overflow alternative naming the quantity.
  AreaEncodeError(const sacd::Overflow& o) : VariantError(area_encode::Overflow{o.quantity}) {}  // NOLINT

  // The English text of the failure (the message catalogues carry the shown forms).
  std::string text() const;
};

// With T = void, success carries no value and only the error matters.
template <typename T>
using AreaResult = std::expected<T, AreaEncodeError>;

}  // namespace sacd::audio
