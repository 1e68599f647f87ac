/*
 * Parses and emits three structures that hold two parallel per-track arrays each, and records time
 * code problems met while writing. Each list is described by a layout table; shared templates
 * check the input, then read or write through that table. The track count is not stored in the
 * lists, so parse takes it from the caller, and the bytes behind each array are kept as a reserved
 * rest. Emit therefore first proves that both arrays and both rests have sizes that fill the list
 * exactly, and only then writes. The time code recorder keeps just the first problem it is given.
 */
#include "sacd/structures/track_lists.h"

#include <limits>

#include "common/error.h"
#include "codec_util.h"
#include "field_codec.h"

namespace sacd {
namespace {

using namespace structures_detail;
constexpr std::string_view kTrl1Magic = Trl1::SIGNATURE;
constexpr std::string_view kTrl2Magic = Trl2::SIGNATURE;
constexpr std::string_view kIglMagic = IsrcGenreList::SIGNATURE;

// Each list: its signature, then per-track arrays, each followed by its reserved
// rest up to the next array or the end of the list.
constexpr auto kTrl1Layout = std::tuple{
    SignatureField{"Track_List_1_Signature"},
    SACD_LIST(Trl1, track_start_addresses, reserved_after_starts, 8, "Track_Start_Address"),
    SACD_LIST(Trl1, track_lengths, reserved_after_lengths, 1028, "Track_Length"),
};
constexpr auto kTrl2Layout = std::tuple{
    SignatureField{"Track_List_2_Signature"},
    SACD_LIST(Trl2, starts, reserved_after_starts, 8, "Track_Start_Time_Code"),
    SACD_LIST(Trl2, durations, reserved_after_durations, 1028, "Track_Time_Length"),
};
constexpr auto kIglLayout = std::tuple{
    SignatureField{"ISRC_and_Genre_Signature"},
    SACD_LIST(IsrcGenreList, isrcs, reserved_after_isrcs, 8, "ISRC"),
    SACD_LIST(IsrcGenreList, genres, reserved_after_genres, IsrcGenreList::GENRES_OFFSET, "Genre_Code"),
};
constexpr auto kTrl1Fields = descriptors(kTrl1Layout);
constexpr auto kTrl2Fields = descriptors(kTrl2Layout);
constexpr auto kIglFields = descriptors(kIglLayout);
// Ties the literal 1028 in the layout to the track limit: 8 signature bytes plus 255 entries of 4
// bytes. Changing the limit alone breaks the build here rather than letting the first array run
// into the second.
static_assert(covers(kTrl1Fields, SACD_SECTOR_BYTES, true) && kTrl1Fields[2].offset == 8 + 4 * SACD_MAX_TRACKS);
static_assert(covers(kTrl2Fields, SACD_SECTOR_BYTES, true) && kTrl2Fields[2].offset == 8 + 4 * SACD_MAX_TRACKS);
static_assert(covers(kIglFields, IsrcGenreList::BLOCK_BYTES, true));

// Row 1 and row 2 of a list table are its two arrays.
constexpr std::size_t kFirstList = 1, kSecondList = 2;

// The checks every list parse makes before it reads: size, signature, track count.
std::expected<void, ImageReadError> check_list_input(ByteView s, std::size_t size, std::string_view magic,
                                                     std::size_t n) {
  // An exact size is required, not a minimum, since the rest of the last array runs to the end of
  // the list. The sector case only has its own wording.
  if (s.size() != size) {
    if (size == SACD_SECTOR_BYTES) return std::unexpected(malformed("{} sector is not 2048 bytes", magic));
    return std::unexpected(malformed("{} block is not {} bytes", magic, size));
  }
  if (!has_magic(s, magic)) return std::unexpected(malformed("missing {} magic", magic));
  // With more tracks than this the first array would reach into the second. Zero tracks are
  // accepted and leave everything after the signature to the two rests.
  if (n > SACD_MAX_TRACKS)
    return std::unexpected(malformed("track_count {} exceeds SACD maximum {}", n, SACD_MAX_TRACKS));
  return {};
}

// Shared by all three lists. The checks must come first, because read_lists gets only the table
// and the count and relies on the size and limit tested here.
template <typename T, typename Table>
std::expected<T, ImageReadError> parse_list(const Table& table, ByteView s, std::size_t size, std::string_view magic,
                                            std::size_t n) {
  VN_TRY(check_list_input(s, size, magic, n));
  T t;
  read_lists(table, s, n, t);
  return t;
}

// Does no checking of its own. Callers must already have shown that arrays and rests fit the given
// size; the buffer is not grown to match them.
template <typename T, typename Table>
Bytes emit_list(const Table& table, const T& t, std::size_t size, std::string_view magic) {
  Bytes s(size, 0);
  std::memcpy(s.data(), magic.data(), magic.size());
  write_lists(table, t, s);
  return s;
}

// The checks of a Track_List_1 or Track_List_2 writer, with its texts.
struct TwoListTexts {
  std::string_view name, first, second;  // "Trl1", "start addresses", "lengths"
  std::string_view first_rest, second_rest;  // "reserved-after-starts", "reserved-after-lengths"
};

// Verifies sizes only, never the entries. With 10 tracks the first array ends at 8 + 40 = 48, so
// its rest must be 1028 - 48 = 980 bytes; the second ends at 1068, so its rest must be 2048 - 1068
// = 980. Code that changes the number of tracks must resize both rests too.
std::expected<void, ImageReadError> check_two_lists(std::span<const FieldDescriptor> rows, const TwoListTexts& x,
                                                    std::size_t n_first, std::size_t n_second,
                                                    std::size_t first_rest, std::size_t second_rest) {
  // One count serves both arrays when the sector is parsed again, so they cannot differ in length.
  if (n_first != n_second)
    return std::unexpected(malformed("{} has {} {} but {} {}", x.name, n_first, x.first, n_second, x.second));
  const std::size_t n = n_first;
  if (n > SACD_MAX_TRACKS)
    return std::unexpected(malformed("{} has {} tracks, the SACD maximum is {}", x.name, n, SACD_MAX_TRACKS));
  if (first_rest != rest_bytes(rows, kFirstList, SACD_SECTOR_BYTES, n))
    return std::unexpected(malformed("{} {} is {} bytes, does not fill the gap", x.name, x.first_rest, first_rest));
  if (second_rest != rest_bytes(rows, kSecondList, SACD_SECTOR_BYTES, n))
    return std::unexpected(
        malformed("{} {} is {} bytes, does not fill the sector", x.name, x.second_rest, second_rest));
  return {};
}

// The entries and the reserved rest of one list row, as held in `t`.
template <typename T, auto E, auto R>
std::pair<std::size_t, std::size_t> list_sizes(const ListField<E, R>&, const T& t) {
  return {(t.*E).size(), (t.*R).size()};
}

// A Track_List_1 or Track_List_2 sector, once its two lists have passed the checks.
template <typename T, typename Table>
std::expected<Bytes, ImageReadError> emit_two_lists(const Table& table, const T& t, std::string_view magic,
                                                    const TwoListTexts& x) {
  // The same row numbers index the layout tuple here and the descriptor rows in check_two_lists,
  // so both must keep the signature as row 0.
  const auto [n_first, first_rest] = list_sizes(std::get<kFirstList>(table), t);
  const auto [n_second, second_rest] = list_sizes(std::get<kSecondList>(table), t);
  VN_TRY(check_two_lists(descriptors(table), x, n_first, n_second, first_rest, second_rest));
  return emit_list(table, t, SACD_SECTOR_BYTES, magic);
}

}  // namespace

std::span<const FieldDescriptor> Trl1::fields() { return kTrl1Fields; }
std::span<const FieldDescriptor> Trl2::fields() { return kTrl2Fields; }
std::span<const FieldDescriptor> IsrcGenreList::fields() { return kIglFields; }

std::expected<Trl1, ImageReadError> Trl1::parse(ByteView s, std::size_t n) {
  return parse_list<Trl1>(kTrl1Layout, s, SACD_SECTOR_BYTES, kTrl1Magic, n);
}

std::expected<Bytes, ImageReadError> Trl1::emit() const {
  return emit_two_lists(kTrl1Layout, *this, kTrl1Magic,
                        {"Trl1", "start addresses", "lengths", "reserved-after-starts", "reserved-after-lengths"});
}

std::expected<Trl2, ImageReadError> Trl2::parse(ByteView s, std::size_t n) {
  return parse_list<Trl2>(kTrl2Layout, s, SACD_SECTOR_BYTES, kTrl2Magic, n);
}

std::expected<Bytes, ImageReadError> Trl2::emit() const {
  return emit_two_lists(kTrl2Layout, *this, kTrl2Magic,
                        {"Trl2", "starts", "durations", "reserved-after-starts", "reserved-after-durations"});
}

std::expected<IsrcGenreList, ImageReadError> IsrcGenreList::parse(ByteView s, std::size_t n) {
  return parse_list<IsrcGenreList>(kIglLayout, s, BLOCK_BYTES, kIglMagic, n);
}

// Follows the same steps as emit_two_lists, but for a list of BLOCK_BYTES and with its own error
// texts. Equal lengths are tested first because n then stands for both arrays.
std::expected<Bytes, ImageReadError> IsrcGenreList::emit() const {
  if (isrcs.size() != genres.size())
    return std::unexpected(malformed(
        "IsrcGenreList: isrcs.len() = {} but genres.len() = {} (the two per-track arrays must have equal length)",
        isrcs.size(), genres.size()));
  const std::size_t n = isrcs.size();
  if (n > SACD_MAX_TRACKS)
    return std::unexpected(malformed("IsrcGenreList: track count {} exceeds SACD maximum {}", n, SACD_MAX_TRACKS));
  // The reserved rest of list `row` must fill the gap from its array's end to `end`.
  const auto check_rest = [&](std::size_t row, const Bytes& rest, std::string_view rest_name,
                              std::string_view array_name, std::size_t end) -> std::expected<void, ImageReadError> {
    // The expected gap comes from the layout rows. The end offset passed in is used only in the
    // message, so it has to be kept in step with the layout by hand.
    const std::size_t gap = rest_bytes(kIglFields, row, BLOCK_BYTES, n);
    if (rest.size() == gap) return {};
    return std::unexpected(malformed(
        "IsrcGenreList: {} has {} bytes, expected {} (must fill the gap between the {} array end and offset {})",
        rest_name, rest.size(), gap, array_name, end));
  };
  VN_TRY(check_rest(kFirstList, reserved_after_isrcs, "reserved_after_isrcs", "ISRC", GENRES_OFFSET));
  VN_TRY(check_rest(kSecondList, reserved_after_genres, "reserved_after_genres", "Genre_Code", BLOCK_BYTES));
  return emit_list(kIglLayout, *this, BLOCK_BYTES, kIglMagic);
}

// Notes the first time code problem, with its text, the sector index and the best known frame
// index. Later calls return at once and leave the pending frame alone.
void record_time_code_entry(TimeCodeRecorder& rec, std::optional<PendingFrame>& pending, std::uint64_t sector_index,
                            std::string text) {
  if (rec.recorded) return;
  std::optional<PendingFrame> frame = std::move(pending);
  // Moving from an optional leaves it engaged, so it has to be reset explicitly or the caller
  // would still see a pending frame.
  pending.reset();
  std::uint32_t index;
  // The index comes from the pending frame if that has a usable time code, otherwise from the
  // frame after the last one seen, otherwise 0. With a last index of 41 and no pending frame, the
  // problem is placed at 42.
  if (frame && !is_no_time_code(frame->time_code)) {
    index = time_code_frame_index(frame->time_code);
  } else if (rec.last_frame_index) {
    const std::uint32_t last = *rec.last_frame_index;
    // Stays at the maximum instead of wrapping to 0, which would point at the start of the disc.
    index = last == std::numeric_limits<std::uint32_t>::max() ? last : last + 1;
  } else {
    index = 0;
  }
  rec.problems.push_back(TimeCodeProblem{std::move(text), sector_index, index});
  rec.recorded = true;
}

}  // namespace sacd
