// The typed field tables behind field_table.h and the loops that parse and emit a
// structure from them. A table is a tuple of rows:
//
//   SignatureField{"Master_TOC_Signature"}                   bytes 0..7, checked by the structure
//   SACD_FIELD(T, album_set_size, 16, "Album_Set_Size")      one member at an offset
//   SACD_PART(T, spec_version_major, 8, "Spec_Version", "major")
//   SACD_LIST(T, track_lengths, reserved_after_lengths, 1028, "Track_Length")
//
// A member's width is its type's: 1, 2 or 4 bytes for the numbers (big-endian on
// disc), N for a std::array of N bytes; a list's entries are those of its vector.
// Every codec checks the length of its input before it reads anything, so the
// loops below use the unchecked loads of base/bytes.h on ranges already known to
// be inside.
#pragma once

#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/structures/field_table.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"

namespace sacd::structures_detail {

// The 8-byte signature at offset 0. Its bytes are the structure's own business;
// `member` names what holds it, if anything does.
struct SignatureField {
  std::string_view name;
  std::string_view member = {};
};
inline constexpr std::size_t SIGNATURE_BYTES = 8;

template <auto Member>
struct Field {
  std::size_t offset;
  std::string_view name;
  std::string_view part;
  std::string_view member;
};

// A per-track array of up to SACD_MAX_TRACKS entries, followed up to the next
// row (or the end of the structure) by its reserved rest, kept raw.
template <auto Entries, auto Rest>
struct ListField {
  std::size_t offset;
  std::string_view name;
  std::string_view member;
};

#define SACD_FIELD(T, m, offset, name) ::sacd::structures_detail::Field<&T::m>{offset, name, {}, #m}
#define SACD_PART(T, m, offset, name, part) ::sacd::structures_detail::Field<&T::m>{offset, name, part, #m}
#define SACD_LIST(T, m, rest, offset, name) ::sacd::structures_detail::ListField<&T::m, &T::rest>{offset, name, #m}

template <typename P>
struct member_of;
template <typename C, typename V>
struct member_of<V C::*> {
  using type = V;
};
template <auto Member>
using member_t = typename member_of<decltype(Member)>::type;

// ---- one value --------------------------------------------------------------

inline void load(const std::uint8_t* p, std::uint8_t& v) { v = *p; }
inline void load(const std::uint8_t* p, std::uint16_t& v) { v = raw::u16be(p); }
inline void load(const std::uint8_t* p, std::uint32_t& v) { v = raw::u32be(p); }
template <std::size_t N>
void load(const std::uint8_t* p, std::array<std::uint8_t, N>& v) {
  std::memcpy(v.data(), p, N);
}
inline void load(const std::uint8_t* p, GenreCode& v) { v = GenreCode{p[0], p[1], raw::u16be(p + 2)}; }

inline void store(std::uint8_t* p, std::uint8_t v) { *p = v; }
inline void store(std::uint8_t* p, std::uint16_t v) { raw::put_u16be(p, v); }
inline void store(std::uint8_t* p, std::uint32_t v) { raw::put_u32be(p, v); }
template <std::size_t N>
void store(std::uint8_t* p, const std::array<std::uint8_t, N>& v) {
  std::memcpy(p, v.data(), N);
}
inline void store(std::uint8_t* p, const GenreCode& v) {
  p[0] = v.table;
  p[1] = v.reserved;
  raw::put_u16be(p + 2, v.index);
}

// The bytes one value takes on disc.
template <typename V>
inline constexpr std::size_t disc_width = sizeof(V);
template <>
inline constexpr std::size_t disc_width<GenreCode> = 4;

// ---- descriptors ------------------------------------------------------------

constexpr FieldDescriptor describe(const SignatureField& f) { return {0, SIGNATURE_BYTES, 1, f.name, {}, f.member}; }
template <auto M>
constexpr FieldDescriptor describe(const Field<M>& f) {
  return {f.offset, disc_width<member_t<M>>, 1, f.name, f.part, f.member};
}
template <auto E, auto R>
constexpr FieldDescriptor describe(const ListField<E, R>& f) {
  return {f.offset, disc_width<typename member_t<E>::value_type>, SACD_MAX_TRACKS, f.name, {}, f.member};
}

template <typename Table>
constexpr auto descriptors(const Table& table) {
  return std::apply([](const auto&... f) { return std::array<FieldDescriptor, sizeof...(f)>{describe(f)...}; },
                    table);
}

// True when the rows follow one another from offset 0 to `size` without overlap;
// unless `lists`, also without gap (a list's reserved rest fills the gap after it).
template <std::size_t N>
constexpr bool covers(const std::array<FieldDescriptor, N>& rows, std::size_t size, bool lists = false) {
  std::size_t end = 0;
  for (const FieldDescriptor& r : rows) {
    if (r.offset < end || (!lists && r.offset != end)) return false;
    end = r.offset + r.width * r.count;
  }
  return lists ? end <= size : end == size;
}

// ---- parse and emit -----------------------------------------------------------

// Fixed fields: each member from or to its offset in `bytes`.
template <typename T>
void read_one(const SignatureField&, const std::uint8_t*, T&) {}
template <typename T, auto M>
void read_one(const Field<M>& f, const std::uint8_t* bytes, T& out) {
  load(bytes + f.offset, out.*M);
}
template <typename T>
void write_one(const SignatureField&, const T&, std::uint8_t*) {}
template <typename T, auto M>
void write_one(const Field<M>& f, const T& in, std::uint8_t* bytes) {
  store(bytes + f.offset, in.*M);
}

template <typename T, typename Table>
void read_fields(const Table& table, const std::uint8_t* bytes, T& out) {
  std::apply([&](const auto&... f) { (read_one(f, bytes, out), ...); }, table);
}
template <typename T, typename Table>
void write_fields(const Table& table, const T& in, std::uint8_t* bytes) {
  std::apply([&](const auto&... f) { (write_one(f, in, bytes), ...); }, table);
}

// A fixed sector: every field of `table` from a sector already checked, or to a
// new one that begins with `magic`.
template <typename T, typename Table>
T read_sector(const Table& table, ByteView sector) {
  T t;
  read_fields(table, sector.data(), t);
  return t;
}
template <typename T, typename Table>
SectorBytes emit_sector(const Table& table, const T& in, std::string_view magic) {
  SectorBytes s{};
  std::memcpy(s.data(), magic.data(), magic.size());
  write_fields(table, in, s.data());
  return s;
}

// Per-track lists: row `i` of `rows` runs to the next row, or to `size` for the last.
inline std::size_t row_end(std::span<const FieldDescriptor> rows, std::size_t i, std::size_t size) {
  return i + 1 < rows.size() ? rows[i + 1].offset : size;
}
// The reserved rest of list row `i` holding `n` entries.
inline std::size_t rest_bytes(std::span<const FieldDescriptor> rows, std::size_t i, std::size_t size, std::size_t n) {
  return row_end(rows, i, size) - rows[i].offset - rows[i].width * n;
}

template <typename T>
void read_list(const SignatureField&, ByteView, std::size_t, std::size_t, T&) {}
template <typename T, auto E, auto R>
void read_list(const ListField<E, R>& f, ByteView bytes, std::size_t n, std::size_t end, T& out) {
  constexpr std::size_t w = disc_width<typename member_t<E>::value_type>;
  auto& entries = out.*E;
  entries.resize(n);
  for (std::size_t i = 0; i < n; ++i) load(bytes.data() + f.offset + w * i, entries[i]);
  const std::size_t rest = f.offset + w * n;
  out.*R = Bytes(bytes.begin() + std::ptrdiff_t(rest), bytes.begin() + std::ptrdiff_t(end));
}
template <typename T>
void write_list(const SignatureField&, const T&, std::span<std::uint8_t>) {}
template <typename T, auto E, auto R>
void write_list(const ListField<E, R>& f, const T& in, std::span<std::uint8_t> bytes) {
  constexpr std::size_t w = disc_width<typename member_t<E>::value_type>;
  const auto& entries = in.*E;
  for (std::size_t i = 0; i < entries.size(); ++i) store(bytes.data() + f.offset + w * i, entries[i]);
  const Bytes& rest = in.*R;
  if (!rest.empty()) std::memcpy(bytes.data() + f.offset + w * entries.size(), rest.data(), rest.size());
}

// Reads `n` entries of every list of `table` and their reserved rests; `bytes` is
// the whole structure, already checked for its length and `n` for its maximum.
template <typename T, typename Table>
void read_lists(const Table& table, ByteView bytes, std::size_t n, T& out) {
  const auto rows = descriptors(table);
  std::size_t i = 0;
  std::apply([&](const auto&... f) { ((read_list(f, bytes, n, row_end(rows, i, bytes.size()), out), ++i), ...); },
             table);
}
// Writes every list and its rest; the caller has checked their lengths.
template <typename T, typename Table>
void write_lists(const Table& table, const T& in, std::span<std::uint8_t> bytes) {
  std::apply([&](const auto&... f) { (write_list(f, in, bytes), ...); }, table);
}

}  // namespace sacd::structures_detail
