// Test support: a build's work made by hand, as the steps before the layout
// leave it: per area its typed structures parsed from empty blocks, its
// placement by the build's own area placement, the Master TOC's area values,
// and the prepared audio as byte ranges of one source file. A placement the
// build refuses is kept in `placed` and the areas after it are left out.
#pragma once

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../../src/build/area_placement.h"
#include "../../src/build/build_work.h"

namespace velnomar::build::testwork {

// One area's shape as a test asks for it; the defaults give one stereo track over 12 sectors.
// `tracks` must be at least 1, because the constructor divides `audio_sectors` by it.
struct AreaShape {
  bool multichannel = false;
  bool dst = false;                     // 32 Access_List sectors in the TOC block
  std::uint8_t tracks = 1;
  std::uint64_t audio_sectors = 12;
  std::uint16_t text_sectors = 0;       // Track_Text block, none for 0
  std::uint16_t index_sectors = 0;      // Index_List, none for 0
  std::uint16_t weblink_sectors = 0;    // Track_WebLink_List, none for 0
};

// Every byte after the signature is zero, so a parser meets zero counts and empty fields that the
// caller then fills in. `len` must be no shorter than the signature, since the copy checks
// nothing.
inline sacd::Bytes signed_block(std::string_view signature, std::size_t len = 2048) {
  sacd::Bytes b(len, 0);
  std::memcpy(b.data(), signature.data(), signature.size());
  return b;
}

template <typename T, typename E>
T must(std::expected<T, E> r) {
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

// Owns what the work refers to.
struct HandWork {
  // `work` is built from the three members above it and members are initialised in declaration
  // order, so they must stay ahead of it. The atomic also makes the struct neither copyable nor
  // movable, which keeps those references good.
  project::Project project;
  std::atomic<bool> cancel{false};
  BuildObserver observer;
  BuildWork work{.project = project, .output = "out.iso", .cancel = cancel, .observer = observer, .temp_folder = "."};
  BuildResult<void> placed;

  HandWork(const std::vector<AreaShape>& shapes, const std::string& source, bool file_system = false,
           std::size_t master_texts = 1) {
    project.spec_version = {2, 0};
    project.file_system = file_system;
    project.master_text.push_back(project::MasterTextLocale{});
    project.master_text.back().album_title = "Hand Made";
    const auto charset = sacd::CharacterSet::named(sacd::CharsetKind::Iso646);

    work.master_toc = must(sacd::MasterToc::parse(signed_block("SACDMTOC")));
    work.master_toc.spec_version_major = 2;
    // Byte 0 holds the number of text channels and each channel has four bytes from byte 8: two
    // language letters, the character set code, one left zero. For c = 1 that is 'e' at 12, 'n' at
    // 13 and 1 at 14.
    work.master_toc.text_channels[0] = static_cast<std::uint8_t>(master_texts);
    for (std::size_t c = 0; c < master_texts; ++c) {
      work.master_toc.text_channels[8 + 4 * c] = 'e';
      work.master_toc.text_channels[9 + 4 * c] = 'n';
      work.master_toc.text_channels[10 + 4 * c] = 1;
      auto text = must(sacd::MasterText::parse(signed_block("SACDText"), static_cast<std::uint8_t>(master_texts),
                                               static_cast<std::uint8_t>(c)));
      if (!sacd::set_field(text, sacd::MasterField{}, charset, "Hand Made " + std::to_string(c)))
        throw std::runtime_error("set_field");
      work.master_texts.push_back(std::move(text));
    }

    // Both run on from area to area: `toc1` is the sector where the next area's first TOC goes,
    // `audio_offset` the byte where its audio starts in `source`.
    std::uint64_t toc1 = kFirstAreaTocLsn;
    std::uint64_t audio_offset = 0;
    for (const AreaShape& shape : shapes) {
      auto length_or = area_toc_length(shape.text_sectors, shape.dst, shape.index_sectors, shape.weblink_sectors);
      if (!length_or) {
        // Areas placed before this one stay in `work`; the refused one has added nothing to it
        // yet.
        placed = std::unexpected(length_or.error());
        return;
      }
      const std::uint16_t length = *length_or;
      auto placement = place_area(toc1, length, shape.audio_sectors, shape.multichannel);
      if (!placement) {
        placed = std::unexpected(placement.error());
        return;
      }
      AreaStructures area;
      area.toc_length = length;
      area.geometry = placement->geometry;
      const std::uint8_t n = shape.tracks;
      area.toc = must(sacd::AreaToc::parse(signed_block(shape.multichannel ? "MULCHTOC" : "TWOCHTOC")));
      area.toc.spec_version_major = 2;
      area.toc.area_toc_length = length;
      area.toc.n_channels = shape.multichannel ? 6 : 2;
      area.toc.area_config = shape.multichannel ? 4 : 0;
      area.toc.track_count = n;
      area.toc.track_area_start_address = placement->track_area_start;
      area.toc.track_area_end_address = placement->track_area_end;
      area.trl1 = must(sacd::Trl1::parse(signed_block("SACDTRL1"), n));
      area.trl2 = must(sacd::Trl2::parse(signed_block("SACDTRL2"), n));
      area.igl = must(sacd::IsrcGenreList::parse(signed_block("SACD_IGL", 4096), n));

      EncodedArea encoded;
      encoded.audio.path = source;
      encoded.audio_offset = audio_offset;
      encoded.audio.layout.audio_sectors = shape.audio_sectors;
      // Whole sectors per track, rounded down, with the last track taking the rest: 12 sectors
      // over 5 tracks give 2, 2, 2, 2 and 4.
      const std::uint64_t per_track = shape.audio_sectors / n;
      for (std::uint8_t t = 0; t < n; ++t) {
        const auto start = static_cast<std::uint32_t>(t * per_track);
        const auto len = static_cast<std::uint32_t>(t + 1 == n ? shape.audio_sectors - t * per_track : per_track);
        // The track list on disc holds absolute sector addresses, while the audio layout below
        // counts from the start of the area's own audio.
        area.trl1.track_start_addresses[t] = static_cast<std::uint32_t>(area.geometry.track_area_lsn + start);
        area.trl1.track_lengths[t] = len;
        sacd::audio::TrackPlacement track;
        track.start_sector = start;
        track.length_sectors = len;
        encoded.audio.layout.tracks.push_back(track);
      }
      if (shape.dst) area.access_list = signed_block("SACD_ACC", 32 * 2048);
      if (shape.text_sectors != 0) {
        area.track_text = must(sacd::TrackText::parse(signed_block("SACDTTxt", shape.text_sectors * 2048u), 1, n,
                                                      std::span(&charset, 1)));
      }
      if (shape.index_sectors != 0) area.index_list = signed_block("SACD_Ind", shape.index_sectors * 2048u);
      if (shape.weblink_sectors != 0) area.weblink_list = signed_block("SACD_WLL", shape.weblink_sectors * 2048u);

      // Needs the finished placement, so it runs once per placed area and an area that was refused
      // leaves no values in the Master TOC.
      set_master_area_values(work.master_toc, area.geometry, length);
      toc1 = placement->next_toc_1_start;
      // Sectors to bytes: an area of 12 sectors moves the next one's audio on by 24,576. The
      // source file must therefore hold the areas' audio back to back in the order of `shapes`.
      audio_offset += shape.audio_sectors * 2048;
      // `areas` and `encoded` grow together, so one index names the same area in both.
      work.areas.push_back(std::move(area));
      work.encoded.push_back(std::move(encoded));
    }
  }
};

}  // namespace velnomar::build::testwork
