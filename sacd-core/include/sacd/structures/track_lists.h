// The per-track lists that follow Area_TOC_0 in every Area TOC block:
// Track_List_1 ("SACDTRL1", one sector: start LSN and length in sectors),
// Track_List_2 ("SACDTRL2", one sector: start and length as Time_Codes) and the
// ISRC_and_Genre_List ("SACD_IGL", two sectors). Each holds n entries (the
// area's N_Tracks, 0..255) and keeps the unused rest of its arrays as raw bytes,
// so a parsed list is written back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/structures/field_table.h"
#include "sacd/structures/image_read_error.h"
#include "sacd/structures/master_toc.h"

namespace sacd {

inline constexpr std::size_t SACD_MAX_TRACKS = 255;

struct Trl1 {
  static constexpr std::string_view SIGNATURE = "SACDTRL1";

  std::vector<std::uint32_t> track_start_addresses;  // LSN of each track's first sector
  std::vector<std::uint32_t> track_lengths;          // sectors
  Bytes reserved_after_starts;                       // 1020 - 4n bytes
  Bytes reserved_after_lengths;                      // 1020 - 4n bytes

  static std::expected<Trl1, ImageReadError> parse(ByteView sector, std::size_t n_tracks);
  std::expected<Bytes, ImageReadError> emit() const;
  // The field table: the signature and the two per-track arrays.
  static std::span<const FieldDescriptor> fields();
  bool operator==(const Trl1&) const = default;
};

// A Track_List_2 record as it stands: a Time_Code (minutes, seconds, frames)
// and Track_Mode (starts) or Track_Flags (durations).
using Trl2Record = std::array<std::uint8_t, 4>;

struct Trl2 {
  static constexpr std::string_view SIGNATURE = "SACDTRL2";

  std::vector<Trl2Record> starts;     // Track_Start_Time_Code + Track_Mode
  std::vector<Trl2Record> durations;  // Track_Time_Length + Track_Flags
  Bytes reserved_after_starts;        // 1020 - 4n bytes
  Bytes reserved_after_durations;     // 1020 - 4n bytes

  static std::expected<Trl2, ImageReadError> parse(ByteView sector, std::size_t n_tracks);
  std::expected<Bytes, ImageReadError> emit() const;
  // The field table: the signature and the two per-track arrays.
  static std::span<const FieldDescriptor> fields();
  bool operator==(const Trl2&) const = default;
};

using Isrc = std::array<std::uint8_t, 12>;  // ISO 646: country, owner, year, designation

struct IsrcGenreList {
  static constexpr std::string_view SIGNATURE = "SACD_IGL";
  static constexpr std::size_t BLOCK_BYTES = 4096;
  static constexpr std::size_t GENRES_OFFSET = 3072;

  std::vector<Isrc> isrcs;
  std::vector<GenreCode> genres;
  Bytes reserved_after_isrcs;   // 3064 - 12n bytes
  Bytes reserved_after_genres;  // 1024 - 4n bytes

  static std::expected<IsrcGenreList, ImageReadError> parse(ByteView block, std::size_t n_tracks);
  std::expected<Bytes, ImageReadError> emit() const;
  // The field table: the signature and the two per-track arrays.
  static std::span<const FieldDescriptor> fields();
  bool operator==(const IsrcGenreList&) const = default;
};

// Time_Code bytes (minutes, seconds, frames); FF:FF:FF means "no valid Time_Code".
using TimeCodeBytes = std::array<std::uint8_t, 3>;
inline constexpr bool is_no_time_code(const TimeCodeBytes& tc) {
  return tc[0] == 0xFF && tc[1] == 0xFF && tc[2] == 0xFF;
}
// minutes * 4500 + seconds * 75 + frames.
inline constexpr std::uint32_t time_code_frame_index(const TimeCodeBytes& tc) {
  return std::uint32_t(tc[0]) * 4500 + std::uint32_t(tc[1]) * 75 + tc[2];
}

// The first problem met while an area's audio sectors are read back.
struct TimeCodeProblem {
  std::string text;
  std::uint64_t sector_index = 0;
  std::uint32_t frame_index = 0;
  bool operator==(const TimeCodeProblem&) const = default;
};

struct TimeCodeRecorder {
  bool recorded = false;                       // a problem was already recorded
  std::optional<std::uint32_t> last_frame_index;  // of the last frame seen
  std::vector<TimeCodeProblem> problems;
};

// A frame that was started but not yet finished; it carries its Time_Code.
struct PendingFrame {
  TimeCodeBytes time_code{};
};

// Records `text` at `sector_index` unless a problem was already recorded. The
// frame index is the pending frame's, or (no frame pending, or FF:FF:FF) the
// last one seen plus 1 (saturating), or 0 when none was seen. The pending frame
// is consumed.
void record_time_code_entry(TimeCodeRecorder& rec, std::optional<PendingFrame>& pending,
                            std::uint64_t sector_index, std::string text);

}  // namespace sacd
