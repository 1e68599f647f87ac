#include "sacd/structures/track_lists.h"

#include <limits>

#include "codec_util.h"

namespace sacd {
namespace {

using namespace structures_detail;
constexpr std::size_t kListStart = 8;
constexpr std::size_t kSecondList = 1028;
constexpr std::size_t kListBytes = 1020;  // 4 * 255

// The shared shape of Track_List_1 and Track_List_2: two arrays of n 4-byte
// records at 8 and 1028, each followed by its reserved rest.
struct TwoLists {
  std::size_t n = 0;
  Bytes reserved_a, reserved_b;
};

std::expected<TwoLists, ImageReadError> split_two_lists(ByteView s, std::size_t n, std::string_view magic) {
  if (s.size() != SACD_SECTOR_BYTES) return std::unexpected(malformed("{} sector is not 2048 bytes", magic));
  if (!has_magic(s, magic)) return std::unexpected(malformed("missing {} magic", magic));
  if (n > SACD_MAX_TRACKS)
    return std::unexpected(malformed("track_count {} exceeds SACD maximum {}", n, SACD_MAX_TRACKS));
  TwoLists l;
  l.n = n;
  l.reserved_a = take_bytes(s, kListStart + 4 * n, kListBytes - 4 * n);
  l.reserved_b = take_bytes(s, kSecondList + 4 * n, kListBytes - 4 * n);
  return l;
}

}  // namespace

std::expected<Trl1, ImageReadError> Trl1::parse(ByteView s, std::size_t n) {
  auto l = split_two_lists(s, n, "SACDTRL1");
  if (!l) return std::unexpected(l.error());
  Trl1 t;
  t.track_start_addresses.resize(n);
  t.track_lengths.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    t.track_start_addresses[i] = raw::u32be(s.data() + kListStart + 4 * i);
    t.track_lengths[i] = raw::u32be(s.data() + kSecondList + 4 * i);
  }
  t.reserved_after_starts = std::move(l->reserved_a);
  t.reserved_after_lengths = std::move(l->reserved_b);
  return t;
}

std::expected<Bytes, ImageReadError> Trl1::emit() const {
  if (track_start_addresses.size() != track_lengths.size())
    return std::unexpected(malformed("Trl1 has {} start addresses but {} lengths", track_start_addresses.size(),
                                     track_lengths.size()));
  const std::size_t n = track_start_addresses.size();
  if (n > SACD_MAX_TRACKS)
    return std::unexpected(malformed("Trl1 has {} tracks, the SACD maximum is {}", n, SACD_MAX_TRACKS));
  if (reserved_after_starts.size() != kListBytes - 4 * n)
    return std::unexpected(
        malformed("Trl1 reserved-after-starts is {} bytes, does not fill the gap", reserved_after_starts.size()));
  if (reserved_after_lengths.size() != kListBytes - 4 * n)
    return std::unexpected(
        malformed("Trl1 reserved-after-lengths is {} bytes, does not fill the sector", reserved_after_lengths.size()));
  Bytes s(SACD_SECTOR_BYTES, 0);
  put_magic(s, 0, "SACDTRL1");
  for (std::size_t i = 0; i < n; ++i) {
    raw::put_u32be(s.data() + kListStart + 4 * i, track_start_addresses[i]);
    raw::put_u32be(s.data() + kSecondList + 4 * i, track_lengths[i]);
  }
  put_bytes(s, kListStart + 4 * n, reserved_after_starts);
  put_bytes(s, kSecondList + 4 * n, reserved_after_lengths);
  return s;
}

std::expected<Trl2, ImageReadError> Trl2::parse(ByteView s, std::size_t n) {
  auto l = split_two_lists(s, n, "SACDTRL2");
  if (!l) return std::unexpected(l.error());
  Trl2 t;
  t.starts.resize(n);
  t.durations.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    t.starts[i] = take_array<4>(s, kListStart + 4 * i);
    t.durations[i] = take_array<4>(s, kSecondList + 4 * i);
  }
  t.reserved_after_starts = std::move(l->reserved_a);
  t.reserved_after_durations = std::move(l->reserved_b);
  return t;
}

std::expected<Bytes, ImageReadError> Trl2::emit() const {
  if (starts.size() != durations.size())
    return std::unexpected(malformed("Trl2 has {} starts but {} durations", starts.size(), durations.size()));
  const std::size_t n = starts.size();
  if (n > SACD_MAX_TRACKS)
    return std::unexpected(malformed("Trl2 has {} tracks, the SACD maximum is {}", n, SACD_MAX_TRACKS));
  if (reserved_after_starts.size() != kListBytes - 4 * n)
    return std::unexpected(
        malformed("Trl2 reserved-after-starts is {} bytes, does not fill the gap", reserved_after_starts.size()));
  if (reserved_after_durations.size() != kListBytes - 4 * n)
    return std::unexpected(malformed("Trl2 reserved-after-durations is {} bytes, does not fill the sector",
                                     reserved_after_durations.size()));
  Bytes s(SACD_SECTOR_BYTES, 0);
  put_magic(s, 0, "SACDTRL2");
  for (std::size_t i = 0; i < n; ++i) {
    put_bytes(s, kListStart + 4 * i, starts[i]);
    put_bytes(s, kSecondList + 4 * i, durations[i]);
  }
  put_bytes(s, kListStart + 4 * n, reserved_after_starts);
  put_bytes(s, kSecondList + 4 * n, reserved_after_durations);
  return s;
}

std::expected<IsrcGenreList, ImageReadError> IsrcGenreList::parse(ByteView s, std::size_t n) {
  if (s.size() != BLOCK_BYTES) return std::unexpected(malformed("SACD_IGL block is not 4096 bytes"));
  if (!has_magic(s, "SACD_IGL")) return std::unexpected(malformed("missing SACD_IGL magic"));
  if (n > SACD_MAX_TRACKS)
    return std::unexpected(malformed("track_count {} exceeds SACD maximum {}", n, SACD_MAX_TRACKS));
  IsrcGenreList l;
  l.isrcs.resize(n);
  l.genres.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    l.isrcs[i] = take_array<12>(s, 8 + 12 * i);
    const std::uint8_t* g = s.data() + GENRES_OFFSET + 4 * i;
    l.genres[i] = GenreCode{g[0], g[1], raw::u16be(g + 2)};
  }
  l.reserved_after_isrcs = take_bytes(s, 8 + 12 * n, GENRES_OFFSET - 8 - 12 * n);
  l.reserved_after_genres = take_bytes(s, GENRES_OFFSET + 4 * n, BLOCK_BYTES - GENRES_OFFSET - 4 * n);
  return l;
}

std::expected<Bytes, ImageReadError> IsrcGenreList::emit() const {
  if (isrcs.size() != genres.size())
    return std::unexpected(malformed(
        "IsrcGenreList: isrcs.len() = {} but genres.len() = {} (the two per-track arrays must have equal length)",
        isrcs.size(), genres.size()));
  const std::size_t n = isrcs.size();
  if (n > SACD_MAX_TRACKS)
    return std::unexpected(malformed("IsrcGenreList: track count {} exceeds SACD maximum {}", n, SACD_MAX_TRACKS));
  const std::size_t isrc_gap = GENRES_OFFSET - 8 - 12 * n;
  if (reserved_after_isrcs.size() != isrc_gap)
    return std::unexpected(malformed(
        "IsrcGenreList: reserved_after_isrcs has {} bytes, expected {} (must fill the gap between the ISRC array end "
        "and offset {})",
        reserved_after_isrcs.size(), isrc_gap, GENRES_OFFSET));
  const std::size_t genre_gap = BLOCK_BYTES - GENRES_OFFSET - 4 * n;
  if (reserved_after_genres.size() != genre_gap)
    return std::unexpected(malformed(
        "IsrcGenreList: reserved_after_genres has {} bytes, expected {} (must fill the gap between the Genre_Code "
        "array end and offset {})",
        reserved_after_genres.size(), genre_gap, BLOCK_BYTES));
  Bytes s(BLOCK_BYTES, 0);
  put_magic(s, 0, "SACD_IGL");
  for (std::size_t i = 0; i < n; ++i) {
    put_bytes(s, 8 + 12 * i, isrcs[i]);
    std::uint8_t* g = s.data() + GENRES_OFFSET + 4 * i;
    g[0] = genres[i].table;
    g[1] = genres[i].reserved;
    raw::put_u16be(g + 2, genres[i].index);
  }
  put_bytes(s, 8 + 12 * n, reserved_after_isrcs);
  put_bytes(s, GENRES_OFFSET + 4 * n, reserved_after_genres);
  return s;
}

void record_time_code_entry(TimeCodeRecorder& rec, std::optional<PendingFrame>& pending, std::uint64_t sector_index,
                            std::string text) {
  if (rec.recorded) return;
  std::optional<PendingFrame> frame = std::move(pending);
  pending.reset();
  std::uint32_t index;
  if (frame && !is_no_time_code(frame->time_code)) {
    index = time_code_frame_index(frame->time_code);
  } else if (rec.last_frame_index) {
    const std::uint32_t last = *rec.last_frame_index;
    index = last == std::numeric_limits<std::uint32_t>::max() ? last : last + 1;
  } else {
    index = 0;
  }
  rec.problems.push_back(TimeCodeProblem{std::move(text), sector_index, index});
  rec.recorded = true;
}

}  // namespace sacd
