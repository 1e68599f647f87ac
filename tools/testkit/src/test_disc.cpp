#include "velnomar/testkit/test_disc.h"

#include <algorithm>

#include "sacd/audio/access_list.h"
#include "sacd/audio/sector_sink.h"

namespace velnomar::testkit {

namespace {

// Track_Text sectors for `tracks` tracks of two channels: the 4096-byte table
// and room for each track's items.
std::uint16_t track_text_sectors(std::uint8_t tracks) {
  const std::size_t bytes = 4096 + std::size_t(tracks) * 96;
  return std::uint16_t(std::min<std::size_t>(32, std::max<std::size_t>(3, (bytes + 2047) / 2048)));
}

}  // namespace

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
  for (int k = 0; k < 2; ++k) {
    const std::optional<TestDiscArea>& src = k == 0 ? spec.stereo : spec.mch;
    if (!src) continue;
    sacd::testimage::AreaSpec area;
    area.multichannel = k == 1;
    area.tracks = spec.tracks;
    area.access_list = true;
    area.track_text_sectors = track_text_sectors(spec.tracks);
    if (src->dst_frames.empty()) {
      if (src->hole_sectors < spec.tracks) return std::unexpected("fewer audio sectors than tracks");
      area.audio_sectors = src->hole_sectors;
    } else {
      const bool fits = k == 0 ? src->channels == 2 : src->channels == 5 || src->channels == 6;
      if (!fits) return std::unexpected(std::to_string(src->channels) + " channels do not fit the area");
      const auto frames = std::uint32_t(src->dst_frames.size());
      if (frames / spec.tracks < 75)
        return std::unexpected(std::to_string(frames) + " frames make no " + std::to_string(spec.tracks) +
                               " tracks of 75 frames or more");
      std::vector<sacd::audio::TrackFrames> tracks(spec.tracks);
      for (std::size_t t = 0; t < tracks.size(); ++t) tracks[t].audio = frames / spec.tracks;
      tracks.back().audio += frames % spec.tracks;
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
      packed->sectors = std::move(sink.bytes);
      area.packed = &packed->area;
      area.packed_sectors = &packed->sectors;
      disc.packed_.push_back(std::move(packed));
    }
    disc.image_.areas.push_back(area);
  }
  return disc;
}

std::expected<sacd::testimage::ImagePlan, std::string> TestDisc::write(const std::string& path) const {
  return sacd::testimage::write_image_file(path, image_);
}

}  // namespace velnomar::testkit
