// Test support: writes a small but complete disc image from the structure
// writers: the three Master TOC copies with their master texts and Manuf_Info,
// and per audio area both Area TOC copies with Track_List_1, Track_List_2, the
// ISRC_and_Genre_List, an optional 32-sector Access_List, the track text and
// the audio. Audio sectors hold a deterministic pattern (their content does not
// matter to the layout), the sectors the DST packer laid out (with its track
// placements, Access_List and Max_Byte_Rate), or are left as holes for a sparse
// image.
//
// Header-only, so that the benchmark and the fuzz target can use it as well.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/audio/area_encode.h"
#include "sacd/structures/area_toc.h"
#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"
#include "sacd/text/charset.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "sacd/structures/track_text.h"

namespace sacd::testimage {

inline constexpr std::size_t kSector = 2048;

struct AreaSpec {
  bool multichannel = false;
  std::uint8_t tracks = 3;
  std::uint64_t audio_sectors = 12;    // at least 1
  bool access_list = true;             // 32 sectors "SACD_ACC" after the lists
  std::uint16_t track_text_sectors = 3;  // an empty block keeps its first 4096 bytes for the table
  std::uint64_t gap_after_toc_1 = 0;   // zero sectors between the TOC-1 block and the audio
  std::uint64_t gap_after_audio = 0;   // patterned sectors between the audio and TOC-2
  // A DST area as the packer laid it out: its track placements, lists and rate
  // replace `tracks`, `audio_sectors` and the patterned Access_List; the sectors
  // are written when `packed_sectors` is given, else left as holes.
  const audio::PackedArea* packed = nullptr;
  const Bytes* packed_sectors = nullptr;
  // An Index_List after the track text (two stored indexes inside track 1,
  // whose Index_List_Present is set), then a Track_WebLink_List (a link for
  // track 1), one sector each.
  bool index_list = false;
  bool weblink_list = false;
};

struct ImageSpec {
  std::vector<AreaSpec> areas = {AreaSpec{}, AreaSpec{.multichannel = true, .tracks = 2, .audio_sectors = 9,
                                                      .access_list = false}};
  bool write_audio = true;             // false: audio sectors stay holes (sparse file)
  std::uint64_t tail_sectors = 0;      // patterned sectors after the last area
  std::uint8_t spec_major = 2;         // Spec_Version of the Master TOC and every Area TOC
  std::uint8_t spec_minor = 0;
  bool japanese = false;               // second text channel "ja" in RIS-506 (Shift-JIS), else "de" in ISO 8859-1
  bool file_system_marker = true;      // "CD001" at LSN 16; false keeps LSN 0..509 zero
};

struct AreaPlan {
  std::uint64_t toc_1 = 0, toc_2 = 0;
  std::uint16_t toc_length = 0;
  std::uint64_t start = 0, end = 0;    // first and last audio sector
};

struct ImagePlan {
  std::vector<AreaPlan> areas;
  std::uint64_t total_sectors = 0;
};

// Receives the image chunk by chunk: `bytes` at byte `offset`.
using WriteFn = std::function<bool(std::uint64_t offset, ByteView bytes)>;

namespace detail {

inline Bytes blank(std::string_view signature, std::size_t len = kSector) {
  Bytes b(len, 0);
  std::memcpy(b.data(), signature.data(), signature.size());
  return b;
}

// Non-zero filler that differs by sector, so that a misplaced sector shows.
inline void fill_pattern(std::uint8_t* p, std::size_t len, std::uint64_t lsn) {
  for (std::size_t i = 0; i < len; ++i) p[i] = std::uint8_t((lsn * 131 + i * 7 + 1) & 0xFF) | 1;
}

inline Bytes pattern_sector(std::uint64_t lsn) {
  Bytes b(kSector);
  fill_pattern(b.data(), b.size(), lsn);
  return b;
}

// Two text channels: English in ISO 646, then German in ISO 8859-1 or Japanese
// in RIS-506.
inline std::array<std::uint8_t, MasterToc::TEXT_CHANNELS_BYTES> text_channels_field(bool japanese) {
  std::array<std::uint8_t, MasterToc::TEXT_CHANNELS_BYTES> f{};
  f[0] = 2;
  f[8] = 'e', f[9] = 'n', f[10] = 1;
  if (japanese) f[12] = 'j', f[13] = 'a', f[14] = 3;
  else f[12] = 'd', f[13] = 'e', f[14] = 2;
  return f;
}

inline std::array<CharacterSet, 2> charsets(bool japanese) {
  return {CharacterSet::named(CharsetKind::Iso646),
          CharacterSet::named(japanese ? CharsetKind::RisShiftJis : CharsetKind::Iso8859_1)};
}

// The text of the second channel.
inline std::string second_text(bool japanese, std::string_view german, std::string_view japanese_text) {
  return std::string(japanese ? japanese_text : german);
}

// A number in full-width digits, so that a two-byte set holds it.
inline std::string full_width_number(std::size_t n) {
  std::string out;
  for (char d : std::to_string(n)) {
    const unsigned cp = 0xFF10u + unsigned(d - '0');
    out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

inline void check(const std::expected<void, EditError>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().text());
}

template <typename T, typename E>
T value_or_throw(std::expected<T, E> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().text());
  return std::move(*r);
}

inline std::uint8_t track_count(const AreaSpec& a) {
  return a.packed ? std::uint8_t(a.packed->tracks.size()) : a.tracks;
}
inline std::uint64_t audio_sector_count(const AreaSpec& a) { return a.packed ? a.packed->audio_sectors : a.audio_sectors; }
inline std::uint32_t time_code_frames(const audio::TimeCode& t) { return t.minutes * 4500u + t.seconds * 75u + t.frames; }

inline std::uint16_t block_length(const AreaSpec& a) {
  return std::uint16_t(5 + (a.access_list ? 32 : 0) + a.track_text_sectors + (a.index_list ? 1 : 0) +
                       (a.weblink_list ? 1 : 0));
}

inline void put_u16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8), p[1] = std::uint8_t(v & 0xFF); }

// The Index_List of an area whose track 1 starts at frame `start` and lasts
// `length` frames: Index 2 and 3 at a third and two thirds of the track.
inline Bytes index_list_sector(std::uint32_t start, std::uint32_t length) {
  Bytes b = blank("SACD_Ind");
  put_u16(b.data() + 8, 524);
  b[524] = 2;
  for (std::uint32_t k = 0; k < 2; ++k) {
    const std::uint32_t f = start + length * (k + 1) / 3;
    b[525 + 3 * k] = std::uint8_t(f / 4500), b[526 + 3 * k] = std::uint8_t(f / 75 % 60), b[527 + 3 * k] = std::uint8_t(f % 75);
  }
  return b;
}

inline Bytes weblink_list_sector() {
  Bytes b = blank("SACD_WLL");
  put_u16(b.data() + 8, 524);
  constexpr std::string_view kLink = "https://example.com/track1";
  std::memcpy(b.data() + 524, kLink.data(), kLink.size());
  return b;
}

// The sectors of one Area TOC block, TOC-1 and TOC-2 alike.
inline Bytes area_block(const AreaSpec& spec, const AreaPlan& plan, const ImageSpec& image) {
  const std::uint16_t length = plan.toc_length;
  Bytes block(std::size_t(length) * kSector, 0);
  auto put = [&](std::size_t sector, ByteView b) { std::memcpy(block.data() + sector * kSector, b.data(), b.size()); };

  AreaToc toc = value_or_throw(AreaToc::parse(blank(spec.multichannel ? "MULCHTOC" : "TWOCHTOC")), "AreaToc");
  toc.spec_version_major = image.spec_major;
  toc.spec_version_minor = image.spec_minor;
  toc.area_toc_length = length;
  toc.max_byte_rate = spec.multichannel ? 2822400 * 6 / 8 : 2822400 * 2 / 8;
  toc.fs_code = 4;
  toc.area_flags = spec.access_list ? 0 : 2;  // DST coded areas carry the Access_List
  toc.n_channels = spec.multichannel ? 6 : 2;
  toc.area_config = spec.multichannel ? 4 : 0;
  toc.max_available_channels = toc.n_channels;
  toc.total_area_play_time = {0, 1, 2};
  const std::uint8_t tracks = track_count(spec);
  toc.track_count = tracks;
  if (const audio::PackedArea* packed = spec.packed) {
    toc.max_byte_rate = packed->max_byte_rate;
    toc.area_flags = packed->frame_format;
    toc.n_channels = packed->channels;
    toc.area_config = packed->channels == 6 ? 4 : packed->channels == 5 ? 3 : 0;
    toc.max_available_channels = packed->channels;
    std::uint32_t end = 0;
    for (const audio::TrackPlacement& t : packed->tracks)
      end = std::max(end, time_code_frames(t.start_time_code) + time_code_frames(t.duration_time_code));
    toc.total_area_play_time = {std::uint8_t(end / 4500), std::uint8_t(end / 75 % 60), std::uint8_t(end % 75)};
  }
  toc.first_bonus_track_number = 0;
  toc.track_area_start_address = std::uint32_t(plan.start);
  toc.track_area_end_address = std::uint32_t(plan.end);
  toc.text_channels = text_channels_field(image.japanese);
  toc.access_list_ptr = spec.access_list ? 5 : 0;
  toc.track_text_ptr = spec.access_list ? 37 : 5;
  const std::uint16_t lists_at = std::uint16_t(toc.track_text_ptr + spec.track_text_sectors);
  if (spec.index_list) toc.index_list_ptr = lists_at;
  if (spec.weblink_list) toc.track_weblink_list_ptr = std::uint16_t(lists_at + (spec.index_list ? 1 : 0));
  const AreaTextFields texts[2] = {{"Area description", "", "", ""},
                                   {second_text(image.japanese, "Bereich", "\u30A8\u30EA\u30A2"), "", "", ""}};
  check(layout_area_text(toc, texts), "layout_area_text");
  put(0, toc.emit());

  Trl1 trl1 = value_or_throw(Trl1::parse(blank("SACDTRL1"), tracks), "Trl1");
  Trl2 trl2 = value_or_throw(Trl2::parse(blank("SACDTRL2"), tracks), "Trl2");
  IsrcGenreList igl = value_or_throw(IsrcGenreList::parse(blank("SACD_IGL", 2 * kSector), tracks), "IsrcGenreList");
  const std::uint64_t per_track = std::max<std::uint64_t>(1, spec.audio_sectors / std::max<std::uint8_t>(1, tracks));
  for (std::size_t t = 0; t < tracks; ++t) {
    if (spec.packed) {
      const audio::TrackPlacement& p = spec.packed->tracks[t];
      trl1.track_start_addresses[t] = std::uint32_t(plan.start + p.start_sector);
      trl1.track_lengths[t] = p.length_sectors;
      trl2.starts[t] = {p.start_time_code.minutes, p.start_time_code.seconds, p.start_time_code.frames, 0};
      trl2.durations[t] = {p.duration_time_code.minutes, p.duration_time_code.seconds, p.duration_time_code.frames, 0};
    } else {
      trl1.track_start_addresses[t] = std::uint32_t(plan.start + t * per_track);
      trl1.track_lengths[t] = std::uint32_t(per_track);
      trl2.starts[t] = {0, std::uint8_t(t * 2 % 60), std::uint8_t(t % 75), 0};
      trl2.durations[t] = {0, 2, 0, 0};
    }
    const std::string isrc = "USXYZ26" + std::string(4, '0') + char('1' + t % 9);
    std::memcpy(igl.isrcs[t].data(), isrc.data(), 12);
    igl.genres[t] = GenreCode{1, 0, std::uint16_t(5 + t % 20)};
  }
  if (spec.index_list && tracks > 0) {
    trl2.durations[0][3] |= 0x80;  // Index_List_Present
    const auto& st = trl2.starts[0];
    const auto& len = trl2.durations[0];
    put(toc.index_list_ptr, index_list_sector(st[0] * 4500u + st[1] * 75u + st[2], len[0] * 4500u + len[1] * 75u + len[2]));
  }
  if (spec.weblink_list) put(toc.track_weblink_list_ptr, weblink_list_sector());
  put(1, value_or_throw(trl1.emit(), "Trl1::emit"));
  put(2, value_or_throw(trl2.emit(), "Trl2::emit"));
  put(3, value_or_throw(igl.emit(), "IsrcGenreList::emit"));

  std::size_t next = 5;
  if (spec.packed && spec.access_list) {
    const Bytes list = value_or_throw(
        audio::emit_access_list(spec.packed->access_entries, spec.packed->main_step_size, std::uint32_t(plan.start)),
        "emit_access_list");
    std::memcpy(block.data() + 5 * kSector, list.data(), list.size());
    next = 37;
  } else if (spec.access_list) {
    for (std::size_t s = 0; s < 32; ++s) fill_pattern(block.data() + (5 + s) * kSector, kSector, 5 + s);
    std::memcpy(block.data() + 5 * kSector, "SACD_ACC", 8);
    next = 37;
  }
  const auto cs = charsets(image.japanese);
  TrackText text = value_or_throw(
      TrackText::parse(blank("SACDTTxt", std::size_t(spec.track_text_sectors) * kSector), 2, tracks, cs), "TrackText");
  for (std::uint8_t t = 0; t < tracks; ++t) {
    check(set_track_field(text, 0, t, TrackField::Title, cs[0], "Track " + std::to_string(t + 1)), "set_track_field");
    const std::string second =
        image.japanese ? "\u66F2" + full_width_number(t + 1u) : "Titel " + std::to_string(t + 1);
    check(set_track_field(text, 1, t, TrackField::Title, cs[1], second), "set_track_field");
    check(set_track_field(text, 0, t, TrackField::Performer, cs[0], "The Builders"), "set_track_field");
  }
  put(next, value_or_throw(text.emit(), "TrackText::emit"));
  return block;
}

inline Bytes master_area_copy(const ImagePlan& plan, const ImageSpec& spec) {
  Bytes out(10 * kSector, 0);
  MasterToc m = value_or_throw(MasterToc::parse(blank("SACDMTOC")), "MasterToc");
  m.spec_version_major = spec.spec_major;
  m.spec_version_minor = spec.spec_minor;
  m.album_set_size = 1;
  m.album_sequence_number = 1;
  for (std::size_t a = 0; a < spec.areas.size(); ++a) {
    const AreaPlan& p = plan.areas[a];
    if (spec.areas[a].multichannel) {
      m.area_2_toc_1_start = std::uint32_t(p.toc_1), m.area_2_toc_2_start = std::uint32_t(p.toc_2);
      m.area_2_toc_size = p.toc_length;
    } else {
      m.area_1_toc_1_start = std::uint32_t(p.toc_1), m.area_1_toc_2_start = std::uint32_t(p.toc_2);
      m.area_1_toc_size = p.toc_length;
    }
  }
  m.disc_date_year = 2026, m.disc_date_month = 12, m.disc_date_day = 13;
  m.text_channels = text_channels_field(spec.japanese);
  check(encode_catalog_field("VEL-0001", m.album_catalog_number, "AlbumCatalogNumber"), "encode_catalog_field");
  const SectorBytes toc = m.emit();
  std::memcpy(out.data(), toc.data(), kSector);

  for (std::uint8_t c = 0; c < 8; ++c) {
    MasterText t = value_or_throw(MasterText::parse(blank("SACDText"), 2, c), "MasterText");
    if (c < 2) {
      const auto cs = charsets(spec.japanese);
      check(set_field(t, MasterField::AlbumTitle, cs[c],
                      c == 0 ? "Layout Album" : second_text(spec.japanese, "Album", "\u30A2\u30EB\u30D0\u30E0")),
            "set_field");
      check(set_field(t, MasterField::DiscTitle, cs[c],
                      c == 0 ? "Disc One" : second_text(spec.japanese, "Disc One", "\u30C7\u30A3\u30B9\u30AF")),
            "set_field");
    }
    Bytes s = value_or_throw(t.emit(), "MasterText::emit");
    std::memcpy(out.data() + (1 + c) * kSector, s.data(), kSector);
  }
  fill_pattern(out.data() + 9 * kSector, kSector, 519);
  std::memcpy(out.data() + 9 * kSector, "SACD_Man", 8);
  return out;
}

}  // namespace detail

// The LSNs of the image `spec` describes.
inline ImagePlan plan_image(const ImageSpec& spec) {
  ImagePlan plan;
  std::uint64_t cursor = 544;
  for (const AreaSpec& a : spec.areas) {
    AreaPlan p;
    p.toc_length = detail::block_length(a);
    p.toc_1 = cursor;
    p.start = p.toc_1 + p.toc_length + a.gap_after_toc_1;
    p.end = p.start + detail::audio_sector_count(a) - 1;
    p.toc_2 = p.end + 1 + a.gap_after_audio;
    cursor = p.toc_2 + p.toc_length;
    plan.areas.push_back(p);
  }
  plan.total_sectors = cursor + spec.tail_sectors;
  return plan;
}

// Writes the image through `write` and returns its plan; the caller sizes the
// file to plan.total_sectors * 2048 (holes stay zero). Throws a std::string
// naming the step when a structure writer refuses (a test-support fault).
inline ImagePlan build_image(const ImageSpec& spec, const WriteFn& write) {
  const ImagePlan plan = plan_image(spec);
  auto put = [&](std::uint64_t lsn, ByteView bytes) {
    if (!write(lsn * kSector, bytes)) throw std::runtime_error("write failed");
  };
  if (spec.file_system_marker) {
    Bytes fs = detail::pattern_sector(16);
    std::memcpy(fs.data() + 1, "CD001", 5);
    put(16, fs);
  }
  const Bytes copy = detail::master_area_copy(plan, spec);
  for (std::uint64_t first : {510u, 520u, 530u}) put(first, copy);
  for (std::size_t a = 0; a < spec.areas.size(); ++a) {
    const AreaSpec& s = spec.areas[a];
    const AreaPlan& p = plan.areas[a];
    const Bytes block = detail::area_block(s, p, spec);
    put(p.toc_1, block);
    put(p.toc_2, block);
    if (s.packed) {
      if (s.packed_sectors) put(p.start, *s.packed_sectors);
    } else if (spec.write_audio) {
      for (std::uint64_t lsn = p.start; lsn <= p.end; ++lsn) put(lsn, detail::pattern_sector(lsn));
    }
    for (std::uint64_t lsn = p.end + 1; lsn < p.toc_2; ++lsn) put(lsn, detail::pattern_sector(lsn));
  }
  for (std::uint64_t lsn = plan.total_sectors - spec.tail_sectors; lsn < plan.total_sectors; ++lsn)
    put(lsn, detail::pattern_sector(lsn));
  return plan;
}

// The image in memory.
inline Bytes build_image_bytes(const ImageSpec& spec = {}, ImagePlan* plan_out = nullptr) {
  const ImagePlan plan = plan_image(spec);
  Bytes image(plan.total_sectors * kSector, 0);
  build_image(spec, [&](std::uint64_t offset, ByteView bytes) {
    if (offset > image.size() || bytes.size() > image.size() - offset) return false;
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
    return true;
  });
  if (plan_out) *plan_out = plan;
  return image;
}

// The image as a new file at `path` (sparse where nothing was written).
inline std::expected<ImagePlan, std::string> write_image_file(const std::string& path, const ImageSpec& spec = {}) {
  auto file = File::create_exclusive(path);
  if (!file) return std::unexpected("create " + path + ": " + file.error().system_text());
  try {
    const ImagePlan plan = plan_image(spec);
    if (!file->truncate(plan.total_sectors * kSector)) return std::unexpected("truncate " + path);
    build_image(spec, [&](std::uint64_t offset, ByteView bytes) { return file->pwrite_all(bytes, offset).has_value(); });
    if (!file->close()) return std::unexpected("close " + path);
    return plan;
  } catch (const std::runtime_error& what) {
    return std::unexpected(std::string(what.what()));
  }
}

}  // namespace sacd::testimage
