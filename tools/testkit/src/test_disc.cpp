/*
 * Turns a test's disc specification into an image plan and writes it to a file. TestDisc::plan
 * checks the specification, then for each area packs plain DSD frames or DST frames into sectors
 * in memory, or just sets a sector count when there are no frames. Plain frames go through the
 * regular packer for the 14-sector format and through assemble_plain_sectors for the 16-sector
 * one, and plain_placements then works out where the tracks lie. The image refers to the packed
 * areas by pointer, so the TestDisc keeps them until write has run.
 */
#include "velnomar/testkit/test_disc.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "sacd/audio/access_list.h"
#include "velnomar/audio_source/frame_source.h"
#include "velnomar/audio_source/plain_area.h"
#include "sacd/audio/sector_sink.h"

namespace velnomar::testkit {

namespace {

// Track_Text sectors for `tracks` tracks of two channels: the 4096-byte table
// and room for each track's items.
std::uint16_t track_text_sectors(std::uint8_t tracks) {
  // Rounded up to whole 2048-byte sectors and held between 3 and 32: 30 tracks need 6976 bytes, so
  // 4 sectors, while a single track still gets 3.
  const std::size_t bytes = 4096 + std::size_t(tracks) * 96;
  return std::uint16_t(std::min<std::size_t>(32, std::max<std::size_t>(3, (bytes + 2047) / 2048)));
}

constexpr std::uint32_t kPlainFrame = 9408;
constexpr sacd::audio::TimeCode kNoTimeCode{0xFF, 0xFF, 0xFF};

// The fixed geometry of a plain-DSD format: three frames in a group of sectors,
// each sector holding the header and a supplementary packet in `prefix` bytes,
// then `audio` bytes.
struct PlainGeometry {
  std::uint32_t group_sectors;
  std::uint16_t audio;
  std::uint16_t prefix;
  std::uint32_t max_byte_rate;
};
// In both rows prefix and audio add up to a 2048-byte sector, and group_sectors times audio is
// 28224, exactly three frames of 9408. The byte rate is that of 25 groups a second: 14 * 2048 * 25
// = 716800. A changed field needs the others changed to match.
constexpr PlainGeometry kGeometry14{14, 2016, 32, 716800};
constexpr PlainGeometry kGeometry16{16, 1764, 284, 819200};

const PlainGeometry& geometry(std::uint8_t frame_format) { return frame_format == 3 ? kGeometry16 : kGeometry14; }

// The group sector in which each of the three frames starts.
std::uint32_t group_start_sector(const PlainGeometry& g, std::uint32_t k) { return k * kPlainFrame / g.audio; }
// Counts from the start of the area: in the 14-sector format frame 4 is the second of group 1, so
// 14 + 4 = 18.
std::uint64_t plain_frame_sector(const PlainGeometry& g, std::uint64_t k) {
  return k / 3 * g.group_sectors + group_start_sector(g, std::uint32_t(k % 3));
}

// The audio packet lengths of group sector s: one packet, or two where a frame
// boundary falls inside the sector.
std::vector<std::uint16_t> sector_plan(const PlainGeometry& g, std::uint32_t s) {
  const std::uint32_t from = s * g.audio, to = from + g.audio;
  // Sector 4 of the 14-sector group covers bytes 8064 to 10080, so the boundary at 9408 splits it
  // into 1344 and 672. The comparisons are strict, so a boundary on a sector edge makes no empty
  // packet. A sector is shorter than a frame and can hold only one boundary.
  for (std::uint32_t b : {kPlainFrame, 2 * kPlainFrame})
    if (b > from && b < to) return {std::uint16_t(b - from), std::uint16_t(to - b)};
  return {g.audio};
}

std::expected<void, std::string> append_sector(sacd::audio::AudioSectorHeader& h, const PlainGeometry& g,
                                               std::uint8_t frame_format, sacd::Bytes& out) {
  // The header length is taken with one packet more than h has, for the supplementary packet
  // inserted below. That packet fills the rest of the prefix, so the audio starts at the same byte
  // in each sector. The header must fit in the prefix, as the difference is unsigned.
  const std::size_t header = sacd::audio::audio_header_byte_len(h.packets.size() + 1, h.frames.size(), frame_format);
  const auto sd = std::uint16_t(g.prefix - header);
  // Packets and payloads are matched by index, so both get the new entry at the front.
  h.packets.insert(h.packets.begin(), {sd, sacd::audio::DataType::Supplementary, false});
  h.payloads.insert(h.payloads.begin(), sacd::Bytes(sd, 0));
  auto sector = sacd::audio::write_audio_sector_header(h, frame_format);
  if (!sector) return std::unexpected(sector.error().text());
  out.insert(out.end(), sector->begin(), sector->end());
  return {};
}

// Hands out the plain frames in planar form, as the packer takes them.
class PlainFrames final : public velnomar::audio_source::FrameSource {
 public:
  // Keeps a reference, so the frames must outlive this source.
  explicit PlainFrames(const std::vector<sacd::Bytes>& frames) : frames_(frames) {}
  velnomar::build::BuildResult<std::optional<sacd::audio::ChannelPlanes>> next_frame() override {
    if (next_ == frames_.size()) return std::optional<sacd::audio::ChannelPlanes>{};
    auto planes = sacd::audio::plain_dsd_deinterleave(frames_[next_++]);
    if (!planes) return std::optional<sacd::audio::ChannelPlanes>{};  // sizes are checked before packing
    return std::optional<sacd::audio::ChannelPlanes>(std::move(*planes));
  }

 private:
  const std::vector<sacd::Bytes>& frames_;
  std::size_t next_ = 0;
};

std::expected<sacd::Bytes, std::string> pack_plain_14(const std::vector<sacd::Bytes>& frames) {
  PlainFrames source(frames);
  // Never set, so the packing is not cancelled.
  const std::atomic<bool> cancel{false};
  velnomar::audio_source::ProgressFrameSource progress{source, cancel, {std::uint64_t(frames.size())}, {}, frames.size()};
  sacd::audio::MemorySectorSink sink;
  auto packed = velnomar::audio_source::pack_plain_area(progress, std::uint32_t(frames.size()), sink);
  if (!packed) return std::unexpected(packed.error().text());
  return std::move(sink.bytes);
}

// The track placements of a plain area: track t's first frame fixes its start
// sector, its last frame's last byte its length; the last track runs to the
// area's last sector (the padding or filler sector).
sacd::audio::PackedArea plain_placements(std::span<const std::uint32_t> track_frames, std::uint64_t sectors,
                                         std::uint8_t frame_format) {
  const PlainGeometry& g = geometry(frame_format);
  sacd::audio::PackedArea area;
  area.frame_format = frame_format;
  area.channels = 2;
  area.max_byte_rate = g.max_byte_rate;
  area.audio_sectors = sectors;
  std::uint64_t first = 0;
  for (std::size_t t = 0; t < track_frames.size(); ++t) {
    const std::uint64_t next = first + track_frames[t];
    const std::uint64_t start = plain_frame_sector(g, first);
    // Each track needs at least one frame, or this would precede its own start; plan guarantees
    // 75.
    const std::uint64_t last = next - 1;
    // If the track's last frame closes a group, the next track starts in a fresh sector and this
    // one ends just before it. Otherwise both share the sector that holds the frame boundary, and
    // it counts for both. In the 14-sector format a first track of 75 frames ends at 349, one of
    // 76 frames at 354, where the second track also starts.
    const std::uint64_t end =
        t + 1 == track_frames.size() ? sectors - 1 : plain_frame_sector(g, next) - (last % 3 == 2 ? 1 : 0);
    sacd::audio::TrackPlacement p;
    p.start_sector = std::uint32_t(start);
    p.length_sectors = std::uint32_t(end - start + 1);
    p.start_time_code = *sacd::audio::time_code_from_frames(first);
    p.duration_time_code = *sacd::audio::time_code_from_frames(track_frames[t]);
    p.time_codes = {p.start_time_code};
    area.tracks.push_back(p);
    first = next;
  }
  return area;
}

}  // namespace

std::expected<sacd::Bytes, std::string> assemble_plain_sectors(const std::vector<sacd::Bytes>& frames,
                                                               std::uint8_t frame_format) {
  using sacd::audio::DataType;
  if (frame_format != 2 && frame_format != 3) return std::unexpected("Frame_Format " + std::to_string(frame_format));
  const PlainGeometry& g = geometry(frame_format);
  sacd::Bytes out;
  for (std::size_t first = 0; first < frames.size(); first += 3) {
    // The last group may hold one or two frames only; its sectors then stop at the one where the
    // audio ends.
    const std::size_t n = std::min<std::size_t>(3, frames.size() - first);
    sacd::Bytes group;
    for (std::size_t i = first; i < first + n; ++i) {
      if (frames[i].size() != kPlainFrame) return std::unexpected("frame " + std::to_string(i) + " is not 9408 bytes");
      group.insert(group.end(), frames[i].begin(), frames[i].end());
    }
    std::size_t offset = 0;
    for (std::uint32_t s = 0; s < g.group_sectors; ++s) {
      sacd::audio::AudioSectorHeader h;
      bool padded = false;
      for (std::uint16_t len : sector_plan(g, s)) {
        // A short group ends inside a split sector, so padding takes the second packet. With one
        // frame in the 14-sector format, sector 4 holds 1344 audio bytes and 672 of padding, and
        // the group stops after 5 sectors.
        if (offset >= group.size()) {
          h.packets.push_back({len, DataType::Padding, true});
          h.payloads.push_back(sacd::Bytes(len, 0));
          h.frames.push_back({kNoTimeCode, std::nullopt});
          padded = true;
          break;
        }
        const bool starts = offset % kPlainFrame == 0;
        // Each packet flagged as a frame start has one entry in h.frames, in the same order; a
        // packet that only continues a frame adds none.
        if (starts) h.frames.push_back({*sacd::audio::time_code_from_frames(first + offset / kPlainFrame), std::nullopt});
        h.packets.push_back({len, DataType::Audio, starts});
        // The copy stays inside the group, because sector_plan cuts packets at frame boundaries
        // and the group is a whole number of frames.
        h.payloads.emplace_back(group.begin() + std::ptrdiff_t(offset), group.begin() + std::ptrdiff_t(offset + len));
        offset += len;
      }
      if (auto r = append_sector(h, g, frame_format, out); !r) return std::unexpected(r.error());
      if (padded) break;
    }
  }
  // Whole groups leave no room for padding, so a sector of its own carries it. A short last group
  // has already been padded above.
  if (!frames.empty() && frames.size() % 3 == 0) {
    sacd::audio::AudioSectorHeader filler;
    filler.packets = {{g.audio, DataType::Padding, true}};
    filler.payloads = {sacd::Bytes(g.audio, 0)};
    filler.frames = {{kNoTimeCode, std::nullopt}};
    if (auto r = append_sector(filler, g, frame_format, out); !r) return std::unexpected(r.error());
  }
  return out;
}

std::expected<TestDisc, std::string> TestDisc::plan(const TestDiscSpec& spec) {
  if (!spec.stereo && !spec.mch) return std::unexpected(std::string("no audio area"));
  if (spec.tracks == 0) return std::unexpected(std::string("no tracks"));
  TestDisc disc;
  disc.image_.areas.clear();
  disc.image_.spec_major = spec.spec_major;
  disc.image_.spec_minor = spec.spec_minor;
  disc.image_.japanese = true;
  disc.image_.file_system_marker = false;
  disc.image_.write_audio = false;
  // Web link lists need version 1.30 or later, as well as spec.lists.
  const bool weblinks = spec.spec_major > 1 || (spec.spec_major == 1 && spec.spec_minor >= 30);
  for (int k = 0; k < 2; ++k) {
    const std::optional<TestDiscArea>& src = k == 0 ? spec.stereo : spec.mch;
    if (!src) continue;
    sacd::testimage::AreaSpec area;
    area.multichannel = k == 1;
    area.tracks = spec.tracks;
    area.access_list = true;
    area.track_text_sectors = track_text_sectors(spec.tracks);
    area.index_list = spec.lists;
    area.weblink_list = spec.lists && weblinks;
    // Plain frames win when an area has both kinds; with neither, the area is only a run of
    // hole_sectors.
    const bool plain = !src->plain_frames.empty();
    const auto frames = std::uint32_t(plain ? src->plain_frames.size() : src->dst_frames.size());
    // The division rounds down, so this tests the shortest track: 300 frames make 4 tracks, 299 do
    // not. No frames at all is allowed here for the area without audio data.
    if (frames != 0 && frames / spec.tracks < 75)
      return std::unexpected(std::to_string(frames) + " frames make no " + std::to_string(spec.tracks) +
                             " tracks of 75 frames or more");
    std::vector<std::uint32_t> per_track(spec.tracks, frames / spec.tracks);
    // The last track takes the remainder: 305 frames on 4 tracks give 76, 76, 76 and 77.
    per_track.back() += frames % spec.tracks;
    if (plain) {
      if (k != 0) return std::unexpected(std::string("plain DSD fits only the stereo area"));
      for (const sacd::Bytes& f : src->plain_frames)
        if (f.size() != kPlainFrame) return std::unexpected(std::string("a plain frame is not 9408 bytes"));
      const std::uint8_t frame_format = src->sixteen_sector ? 3 : 2;
      auto sectors = frame_format == 2 ? pack_plain_14(src->plain_frames)
                                       : assemble_plain_sectors(src->plain_frames, frame_format);
      if (!sectors) return std::unexpected(sectors.error());
      // Held by unique_ptr so that its address stays the same when packed_ grows or the disc is
      // moved; the area below keeps raw pointers into it.
      auto packed = std::make_unique<Packed>();
      packed->area = plain_placements(per_track, sectors->size() / sacd::testimage::kSector, frame_format);
      packed->sectors = std::move(*sectors);
      // Plain areas go without the access list that is switched on above for the other kinds.
      area.access_list = false;
      area.packed = &packed->area;
      area.packed_sectors = &packed->sectors;
      disc.packed_.push_back(std::move(packed));
    } else if (src->dst_frames.empty()) {
      if (src->hole_sectors < spec.tracks) return std::unexpected("fewer audio sectors than tracks");
      area.audio_sectors = src->hole_sectors;
    } else {
      const bool fits = k == 0 ? src->channels == 2 : src->channels == 5 || src->channels == 6;
      if (!fits) return std::unexpected(std::to_string(src->channels) + " channels do not fit the area");
      std::vector<sacd::audio::TrackFrames> tracks(spec.tracks);
      // The packer is told each track's frame count up front, so the counts must add up to the
      // frames fed to it below.
      for (std::size_t t = 0; t < tracks.size(); ++t) tracks[t].audio = per_track[t];
      auto step = sacd::audio::access_list_step(frames);
      if (!step) return std::unexpected(step.error().text());
      auto packed = std::make_unique<Packed>();
      sacd::audio::MemorySectorSink sink;
      auto packer = sacd::audio::start_dst_area(sink, tracks, *step, std::uint8_t(src->channels));
      if (!packer) return std::unexpected(packer.error().text());
      for (const sacd::Bytes& frame : src->dst_frames)
        if (auto r = sacd::audio::pack_dst_area(*packer, frame); !r) return std::unexpected(r.error().text());
      auto done = sacd::audio::finish_dst_area(std::move(*packer));
      if (!done) return std::unexpected(done.error().text());
      packed->area = std::move(*done);
      // The sectors are taken only after finish_dst_area, once the packer is done with the sink.
      packed->sectors = std::move(sink.bytes);
      area.packed = &packed->area;
      area.packed_sectors = &packed->sectors;
      disc.packed_.push_back(std::move(packed));
    }
    disc.image_.areas.push_back(area);
  }
  return disc;
}

// The areas in image_ still point into packed_, so this has to run while the disc is alive.
std::expected<sacd::testimage::ImagePlan, std::string> TestDisc::write(const std::string& path) const {
  return sacd::testimage::write_image_file(path, image_);
}

}  // namespace velnomar::testkit
