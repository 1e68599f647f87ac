// The Access_List of a DST area: for every Main_Step_Size frames, the sector in
// which that frame starts, how far frames inside the interval may start before
// the straight line between two entries (Access_Margin), and for the worst
// intervals a Detailed_List of nine more start sectors.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sacd/audio/area_error.h"
#include "sacd/base/bytes.h"

namespace sacd::audio {

// The 65 536-byte block (32 sectors, numbers big-endian): "SACD_ACC",
// N_Entries (2 bytes) at 8, Main_Step_Size at 10, five reserved bytes; from 16
// the entries, 5 bytes each (Access_Flags, 2 bytes: bit 15 Detailed, bits 0..14
// the Detailed_List number or the Access_Margin; then the entry's 3-byte LSN);
// from 32 768 the Detailed_Lists, nine 3-byte LSNs (27 bytes) each; every
// other byte zero. The writer below, the conformance rules and the disc-doc
// description take the layout from here.
inline constexpr std::uint32_t ACCESS_LIST_MAX_ENTRIES = 6550;
inline constexpr std::uint32_t ACCESS_LIST_MAX_DETAILED = 1213;
inline constexpr std::size_t ACCESS_LIST_BYTES = 65536;
inline constexpr std::string_view ACCESS_LIST_SIGNATURE = "SACD_ACC";
inline constexpr std::size_t ACCESS_LIST_N_ENTRIES_OFFSET = 8;
inline constexpr std::size_t ACCESS_LIST_STEP_OFFSET = 10;
inline constexpr std::size_t ACCESS_LIST_ENTRIES_OFFSET = 16;
inline constexpr std::size_t ACCESS_ENTRY_BYTES = 5;
inline constexpr std::size_t ACCESS_LIST_DETAILED_OFFSET = 32768;
inline constexpr std::size_t DETAILED_LIST_BYTES = 27;
inline constexpr std::size_t DETAILED_LIST_SUB_ENTRIES = 9;
inline constexpr std::uint16_t ACCESS_FLAGS_DETAILED = 0x8000;
// Bits 0..14: the Detailed_List_Ptr of a Detailed entry, else its Access_Margin.
inline constexpr std::uint16_t ACCESS_FLAGS_VALUE = 0x7FFF;

// Entry d's Access_Flags; its LSN follows 2 bytes further on.
constexpr std::size_t access_entry_offset(std::size_t d) {
  return ACCESS_LIST_ENTRIES_OFFSET + ACCESS_ENTRY_BYTES * d;
}
// Detailed_List m's first Sub_Entry.
constexpr std::size_t detailed_list_offset(std::size_t m) {
  return ACCESS_LIST_DETAILED_OFFSET + DETAILED_LIST_BYTES * m;
}
static_assert(access_entry_offset(ACCESS_LIST_MAX_ENTRIES) <= ACCESS_LIST_DETAILED_OFFSET);
static_assert(detailed_list_offset(ACCESS_LIST_MAX_DETAILED) <= ACCESS_LIST_BYTES);

struct AccessEntry {
  std::uint16_t detailed = 0;       // 1 when the interval carries a Detailed_List
  std::uint16_t access_margin = 0;  // 0..32767; unused when detailed
  std::array<std::uint32_t, 9> detail_sectors{};  // area sectors of the nine sub-entry frames
  std::uint32_t entry_sector = 0;   // area sector in which the interval's first frame starts
  bool operator==(const AccessEntry&) const = default;
};

// Main_Step_Size for an area of `frame_count` frames (pauses included): the
// smallest multiple of 10 that keeps N_Entries at or below 6550.
AreaResult<std::uint8_t> access_list_step(std::uint32_t frame_count);

// Collects the start sector of every frame while an area is packed.
class AccessListAccumulator {
 public:
  explicit AccessListAccumulator(std::uint32_t main_step_size) : step_(main_step_size) { held_.reserve(step_); }
  AreaResult<void> note_frame(std::uint32_t frame_index, std::uint32_t start_sector);
  AreaResult<std::vector<AccessEntry>> finish(std::uint32_t frame_count, std::uint64_t audio_sectors) const;

 private:
  struct Interval {
    std::uint32_t first_sector;
    std::array<std::uint32_t, 9> sub;
    std::uint16_t margin;
    bool detailed_capable;
  };
  std::uint32_t step_;
  std::vector<std::uint32_t> held_;
  std::vector<Interval> closed_;
  std::uint32_t open_first_ = 0;
};

AreaResult<void> access_list_note_frame(AccessListAccumulator& acc, std::uint32_t frame_index,
                                        std::uint32_t start_sector);
AreaResult<std::vector<AccessEntry>> access_list_finish(const AccessListAccumulator& acc, std::uint32_t frame_count,
                                                        std::uint64_t audio_sectors);

namespace access_list {
struct NoEntries {
  bool operator==(const NoEntries&) const = default;
};
struct TooManyEntries {
  std::uint64_t entries;
  bool operator==(const TooManyEntries&) const = default;
};
struct StepNotAllowed {
  std::uint32_t step;
  bool operator==(const StepNotAllowed&) const = default;
};
struct LastDetailed {
  bool operator==(const LastDetailed&) const = default;
};
// An area sector plus the area's first LSN does not fit 32 bits.
struct RebaseOverflow {
  std::string_view field;  // "Entry" or "Sub_Entry"
  std::uint32_t base, sector;
  bool operator==(const RebaseOverflow&) const = default;
};
struct TooManyDetailed {
  bool operator==(const TooManyDetailed&) const = default;
};
struct MarginTooWide {
  std::uint16_t margin;
  bool operator==(const MarginTooWide&) const = default;
};
// A value that does not fit its field or its place in the block.
struct PastEnd {
  std::string_view field;  // "Entry", "Sub_Entry" or "Access_Flags"
  bool operator==(const PastEnd&) const = default;
};
}  // namespace access_list

// The refusal of an Access_List block that the format cannot hold.
class AccessListError
    : public common::VariantError<access_list::NoEntries, access_list::TooManyEntries, access_list::StepNotAllowed,
                                  access_list::LastDetailed, access_list::RebaseOverflow,
                                  access_list::TooManyDetailed, access_list::MarginTooWide, access_list::PastEnd> {
 public:
  using VariantError::VariantError;
  std::string text() const;
};

// The 65 536-byte block with absolute LSNs (area sectors + the area's first
// audio LSN).
std::expected<Bytes, AccessListError> emit_access_list(std::span<const AccessEntry> entries,
                                                       std::uint32_t main_step_size, std::uint32_t first_audio_lsn);

}  // namespace sacd::audio
