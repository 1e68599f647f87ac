/*
 * Makes the TOCs and audio of the disc reachable as ordinary files, by building a file system over
 * extents that are already placed. build_disc_bridge lists the files twice: once with a trial
 * total, to learn how many extra blocks the file system needs, and again with the real total, from
 * which the sectors are built. place_bridge_sectors then sorts those sectors into a head at the
 * start of the disc and a tail after the content, ready to be written around the audio.
 */
#include "velnomar/build/bridge.h"

#include <cstring>

#include <fmt/format.h>

#include "sacd/base/utf8.h"
#include "sacd/fs/build/iso9660.h"
#include "sacd/text/text_helpers.h"
#include "structure_support.h"

namespace velnomar::build {

using sacd::bridge::BridgeEntry;
using sacd::bridge::BridgeLayout;
using sacd::bridge::BridgeSector;
using sacd::bridge::Path;

namespace {

// Sector counts are held below this before they are multiplied into bytes: with sectors of 2048
// bytes, 2^53 * 2^11 is 2^64, the first value that no longer fits.
constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;

// The fixed names of one area's folder and files. ext serves only the tracks past the ready-made
// names of track_file_names.
struct AreaNames {
  const char* dir;
  const char* toc1;
  const char* toc2;
  const char* tarea;
  const char* ext;
};
constexpr AreaNames kStereoNames{"2C_AUDIO", "2C_AREA1.TOC", "2C_AREA2.TOC", "2C_TAREA.2CH", "2CH"};
constexpr AreaNames kMultiNames{"MC_AUDIO", "MC_AREA1.TOC", "MC_AREA2.TOC", "MC_TAREA.MCH", "MCH"};

std::unexpected<BuildError> bridge_failed(const char* step, std::string detail) {
  return std::unexpected(BuildError(build_error::BridgeBuildFailed{std::move(detail), step}));
}

// The scalar values of a UTF-8 text with their byte offsets (end offset last).
std::vector<std::size_t> char_starts(std::string_view s) {
  // For "aé" this gives 0, 1, 3: one entry more than there are characters, so size() - 1 is the
  // character count, and an empty text gives just 0.
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  while (pos < s.size()) {
    starts.push_back(pos);
    (void)sacd::utf8_next(s, pos);
  }
  starts.push_back(s.size());
  return starts;
}

// A position that does not decode counts as not white, which stops the trimming there.
bool white_at(std::string_view s, std::size_t from) {
  std::size_t pos = from;
  auto c = sacd::utf8_next(s, pos);
  return c && sacd::is_unicode_white_space(*c);
}

// Removes white space at the end of the first `chars` characters (and at the start when asked).
std::string trim(std::string_view s, bool front) {
  // Works on characters rather than bytes, so a white space of several bytes is removed whole and
  // no character is split.
  const auto starts = char_starts(s);
  std::size_t first = 0;
  std::size_t last = starts.size() - 1;  // index of the end offset
  if (front) {
    while (first < last && white_at(s, starts[first])) ++first;
  }
  while (last > first && white_at(s, starts[last - 1])) --last;
  // For "  A " with front set, first is 2 and last is 3, which leaves "A". A text of white space
  // alone ends with first equal to last and gives an empty string.
  return std::string(s.substr(starts[first], starts[last] - starts[first]));
}

}  // namespace

// Takes the album title of the first master text only, at most 30 characters of it. "SACD" stands
// in when there is no text or the title is blank.
std::string bridge_volume_label(const project::Project& project) {
  if (project.master_text.empty()) return "SACD";
  const std::string title = trim(project.master_text.front().album_title, true);
  if (title.empty()) return "SACD";
  const auto starts = char_starts(title);
  if (starts.size() - 1 <= 30) return title;
  // starts[30] is the byte offset of the 31st character, so exactly 30 whole characters stay,
  // however many bytes they take. The end is trimmed again because the cut may fall right after a
  // space; the front was trimmed above.
  std::string cut = trim(std::string_view(title).substr(0, starts[30]), false);
  return cut.empty() ? "SACD" : cut;
}

const std::array<std::string, 255>& track_file_names(bool multichannel) {
  // Built once, at the first call, and kept for the life of the program, so the returned reference
  // stays valid. Index 0 holds track 1 and index 254 holds TRACK255.
  static const auto tables = [] {
    std::array<std::array<std::string, 255>, 2> t;
    for (std::size_t k = 0; k < 2; ++k) {
      for (std::size_t i = 0; i < 255; ++i) t[k][i] = fmt::format("TRACK{:03}.{}", i + 1, k == 0 ? "2CH" : "MCH");
    }
    return t;
  }();
  return tables[multichannel ? 1 : 0];
}

std::expected<BridgeEntry, BuildError> bridge_entry(Path path, std::uint64_t start_lsn, std::uint64_t length_bytes) {
  if (start_lsn > 0xFFFFFFFFu) return format_limit("bridge file extent LSN exceeds u32");
  // BridgeEntry takes the length before the start, the reverse of this function's parameters. The
  // final false marks a file; the area folders are entered with true.
  return BridgeEntry{std::move(path), length_bytes, static_cast<std::uint32_t>(start_lsn), false};
}

std::expected<BridgeLayout, BuildError> build_bridge_layout(const project::Project& project,
                                                            std::span<const std::vector<TrackPlacement>> tracks,
                                                            std::span<const AreaGeometry> areas,
                                                            std::uint64_t total_sectors) {
  // Geometry and track list are paired by index below, so unequal counts would read past the
  // shorter one or drop an area.
  if (areas.size() != tracks.size()) {
    return bridge_failed("build_bridge_layout",
                         fmt::format("{} area geometries but {} audio builds", areas.size(), tracks.size()));
  }
  BridgeLayout layout;
  // Nothing else here depends on the total, so two calls that differ only in it list the same
  // files at the same extents.
  layout.total_sectors = total_sectors;
  auto& entries = layout.entries;
  for (std::uint64_t copy = 1; copy <= 3; ++copy) {
    // The copies start at LSN 510, 520 and 530 and take ten sectors each, so they follow one
    // another without a gap.
    VN_TRY_ASSIGN(auto e, bridge_entry({fmt::format("MASTER{}.TOC", copy)}, 500 + 10 * copy, 10 * kDiscSectorBytes));
    entries.push_back(std::move(e));
  }
  // The SRM list runs to the first Master TOC before version 2, over 48 sectors from it.
  const std::uint64_t srm_sectors = project.spec_version.major < 2 ? 110 : 48;
  // 400 + 110 is 510, where MASTER1.TOC begins; with 48 sectors the file covers LSN 400 to 447.
  VN_TRY_ASSIGN(auto srm, bridge_entry({"SRM0.LST"}, 400, srm_sectors * kDiscSectorBytes));
  entries.push_back(std::move(srm));

  for (std::size_t a = 0; a < areas.size(); ++a) {
    const AreaGeometry& g = areas[a];
    const AreaNames& n = g.multichannel ? kMultiNames : kStereoNames;
    // The subtraction below is unsigned and would wrap to a huge length if the track area began
    // before its TOC.
    if (g.track_area_lsn < g.toc1_lsn) return format_limit("area TOC span underflow");
    const std::uint64_t span = g.track_area_lsn - g.toc1_lsn;
    if (span >= kTwoTo53) return format_limit("*_AREA*.TOC length overflow");
    if (g.track_area_sectors >= kTwoTo53) return format_limit("*_TAREA length overflow");

    // The folder goes in ahead of its files and has no extent of its own here, so start and length
    // are zero.
    entries.push_back(BridgeEntry{{n.dir}, 0, 0, true});
    VN_TRY_ASSIGN(auto toc1, bridge_entry({n.dir, n.toc1}, g.toc1_lsn, span * kDiscSectorBytes));
    entries.push_back(std::move(toc1));
    // TOC-2 gets the length worked out for TOC-1; only its start differs.
    VN_TRY_ASSIGN(auto toc2, bridge_entry({n.dir, n.toc2}, g.toc2_lsn, span * kDiscSectorBytes));
    entries.push_back(std::move(toc2));
    // This file covers the whole track area, and the track files below start inside it, so the
    // same sectors can be reached under two names.
    VN_TRY_ASSIGN(auto tarea,
                  bridge_entry({n.dir, n.tarea}, g.track_area_lsn, g.track_area_sectors * kDiscSectorBytes));
    entries.push_back(std::move(tarea));

    const auto& list = tracks[a];
    for (std::size_t j = 0; j < list.size(); ++j) {
      std::uint64_t sectors = list[j].sectors;
      if (j + 1 == list.size()) {
        // The last track runs to the end of the track area.
        if (list[j].start_sector > g.track_area_sectors) {
          return std::unexpected<BuildError>(build_error::BlockBuild{
              fmt::format("last track {} start_sector {} is past the area end {}", j, list[j].start_sector,
                          g.track_area_sectors),
              "bridge track extent"});
        }
        // In a track area of 1000 sectors, a last track starting at 900 gets 100 sectors, whatever
        // its own count says. A start exactly at the end passes the check above and gives an empty
        // file.
        sectors = g.track_area_sectors - list[j].start_sector;
      }
      std::uint64_t start = 0;
      // start_sector counts from the start of the track area, so the area's LSN is added to reach
      // a disc address.
      if (__builtin_add_overflow(g.track_area_lsn, std::uint64_t{list[j].start_sector}, &start)) {
        return format_limit("TRACK*.* extent LSN overflow");
      }
      // The table ends at track 255; j = 255 is formatted here in the same pattern and gives
      // TRACK256.
      const std::string name = j < 255 ? track_file_names(g.multichannel)[j]
                                       : fmt::format("TRACK{:03}.{}", j + 1, n.ext);
      VN_TRY_ASSIGN(auto track, bridge_entry({n.dir, name}, start, sectors * kDiscSectorBytes));
      entries.push_back(std::move(track));
    }
  }
  layout.volume_label = bridge_volume_label(project);
  return layout;
}

std::expected<BridgeImage, BuildError> place_bridge_sectors(std::span<const BridgeSector> sectors,
                                                            std::uint64_t content_end, std::uint64_t extra_sectors) {
  const char* step = "place_bridge_sectors";
  const std::uint64_t c = content_end;
  std::uint64_t last = 0;
  // last is the LSN of the final sector, not a count. Content may end exactly where the head ends,
  // but not inside it.
  if (c < kBridgeHeadSectors || __builtin_add_overflow(c, extra_sectors, &last)) {
    return bridge_failed(step, fmt::format("the Extra Data Area start LSN {} is not between the FS Area end ({}) and "
                                           "the backup AVDP (LSN {})",
                                           c, kBridgeHeadSectors, c + extra_sectors));
  }
  // Keeps extra_sectors + 1 sectors within size_t once multiplied into bytes, before the tail is
  // allocated.
  if (extra_sectors >= SIZE_MAX / kDiscSectorBytes) return format_limit("tail byte length overflow");
  BridgeImage image;
  image.content_end = c;
  image.extra_sectors = extra_sectors;
  // With c = 5000 and 3 extra sectors, last is 5003, the tail holds 4 sectors and the volume has
  // 5004.
  image.total_sectors = last + 1;
  // Both parts start as zeros, so an LSN that no bridge sector names is written as an empty
  // sector.
  image.head.assign(kBridgeHeadSectors * kDiscSectorBytes, 0);
  image.tail.assign(static_cast<std::size_t>((extra_sectors + 1) * kDiscSectorBytes), 0);
  // Serves two checks: no tail LSN is filled twice, and the last one is filled at all.
  std::vector<bool> tail_written(static_cast<std::size_t>(extra_sectors + 1), false);
  for (const BridgeSector& s : sectors) {
    if (s.bytes.size() != kDiscSectorBytes) {
      return bridge_failed(step, fmt::format("bridge sector at LSN {} is {} bytes, not {}", s.lsn, s.bytes.size(),
                                             kDiscSectorBytes));
    }
    std::uint8_t* to = nullptr;
    if (s.lsn < kBridgeHeadSectors) {
      to = image.head.data() + s.lsn * kDiscSectorBytes;
    } else if (s.lsn >= c && s.lsn <= last) {
      const auto k = static_cast<std::size_t>(s.lsn - c);
      if (tail_written[k]) return bridge_failed(step, fmt::format("two bridge sectors target the tail LSN {}", s.lsn));
      tail_written[k] = true;
      to = image.tail.data() + k * kDiscSectorBytes;
    } else {
      return bridge_failed(step, fmt::format("bridge sector LSN {} is outside the FS Area (0..{}) and outside the "
                                             "tail (LSN {}..={})",
                                             s.lsn, kBridgeHeadSectors, c, last));
    }
    std::memcpy(to, s.bytes.data(), kDiscSectorBytes);
  }
  // The tail has at least one sector even when extra_sectors is 0, so back() always has an element
  // to read.
  if (!tail_written.back()) {
    return bridge_failed(step, fmt::format("no bridge backup-AVDP sector at the volume's last LSN {}", last));
  }
  return image;
}

std::expected<BridgeImage, BuildError> build_disc_bridge(const project::Project& project,
                                                         std::span<const std::vector<TrackPlacement>> tracks,
                                                         std::span<const AreaGeometry> areas,
                                                         std::uint64_t content_end) {
  std::uint64_t sizing_total = 0;
  // The trial total assumes no extra blocks: the content and one closing sector.
  if (__builtin_add_overflow(content_end, std::uint64_t{1}, &sizing_total)) {
    return format_limit("disc total-sector count overflow");
  }
  VN_TRY_ASSIGN(auto sizing, build_bridge_layout(project, tracks, areas, sizing_total));
  if (auto ok = sacd::bridge::validate_bridge_layout(sizing); !ok) {
    // Validation and planning fail under this step name and the final sector build under
    // "build_bridge", so the error tells which pass failed.
    return bridge_failed("extra_sectors_needed", ok.error().text());
  }
  auto plan = sacd::bridge::build_bridge_udf(sizing, 400);
  if (!plan) return bridge_failed("extra_sectors_needed", plan.error().text());
  const std::uint64_t extra = plan->extra_blocks;

  std::uint64_t total = 0;
  // The volume's last LSN is E + n; the count one past it must be representable.
  if (__builtin_add_overflow(sizing_total, extra, &total)) return format_limit("disc total-sector count overflow");
  // For content_end 5000 and 3 extra blocks the total is 5001 + 3 = 5004, the same count that
  // place_bridge_sectors reaches from last + 1.
  VN_TRY_ASSIGN(auto layout, build_bridge_layout(project, tracks, areas, total));
  auto sectors = sacd::bridge::build_bridge_iso9660(layout, content_end);
  if (!sectors) return bridge_failed("build_bridge", sectors.error().text());
  return place_bridge_sectors(*sectors, content_end, extra);
}

}  // namespace velnomar::build
