// Test support: a small readable disc with its ISO 9660 + UDF bridge. The disc
// is laid out with the test image builder (audio sectors patterned by LSN) and
// bridged as the disc build bridges a disc, so that the bridge names the
// Master TOC copies, SRM0.LST, every area's TOC copies, track area and tracks.
//
// Header-only, like the image builder: it needs the library's bridge build,
// which the devtool, the benchmarks and the fuzz targets link.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <vector>

#include "velnomar/build/bridge.h"
#include "velnomar/project/model.h"
#include "velnomar/testkit/image_builder.h"

namespace velnomar::testkit {

struct BridgeDiscArea {
  bool multichannel = false;
  std::uint64_t tracks = 0;         // 1 to 255
  std::uint64_t track_sectors = 0;  // each track's length
  bool dst = false;                 // the area gets an Access_List
};

struct BridgeDiscSpec {
  project::SpecVersion version{1, 30};  // of the Master TOC, the Area TOCs and the bridge
  std::string title;                    // the album title, which names the volume
  std::vector<BridgeDiscArea> areas;    // one or two, in disc order
};

// Version 1.30, "Bridge Check": stereo 3 x 100 sectors without an Access_List
// and multichannel 2 x 60 with one.
inline BridgeDiscSpec demo_bridge_disc() {
  return {{1, 30}, "Bridge Check", {{false, 3, 100, false}, {true, 2, 60, true}}};
}

struct BridgeDisc {
  sacd::testimage::ImageSpec image;  // the disc without its bridge
  build::BridgeImage bridge;         // the bridge's sectors around it
};

// The laid-out disc and its bridge, or the bridge builder's refusal.
inline std::expected<BridgeDisc, std::string> plan_bridge_disc(const BridgeDiscSpec& spec) {
  BridgeDisc disc;
  disc.image.spec_major = spec.version.major;
  disc.image.spec_minor = spec.version.minor;
  disc.image.areas.clear();
  for (const BridgeDiscArea& a : spec.areas) {
    disc.image.areas.push_back({.multichannel = a.multichannel,
                                .tracks = static_cast<std::uint8_t>(a.tracks),
                                .audio_sectors = a.tracks * a.track_sectors,
                                .access_list = a.dst,
                                .track_text_sectors = static_cast<std::uint16_t>(a.tracks > 20 ? 16 : 3)});
  }
  const sacd::testimage::ImagePlan plan = sacd::testimage::plan_image(disc.image);

  project::Project project;
  project.spec_version = spec.version;
  project::MasterTextLocale text;
  text.album_title = spec.title;
  project.master_text.push_back(text);
  std::vector<build::AreaGeometry> areas;
  std::vector<std::vector<build::TrackPlacement>> tracks;
  for (std::size_t i = 0; i < spec.areas.size(); ++i) {
    const auto& p = plan.areas[i];
    areas.push_back({p.toc_1, p.toc_2, p.start, p.end - p.start + 1, spec.areas[i].multichannel});
    std::vector<build::TrackPlacement> list;
    const auto per_track = static_cast<std::uint32_t>(spec.areas[i].track_sectors);
    for (std::uint32_t t = 0; t < spec.areas[i].tracks; ++t) list.push_back({t * per_track, per_track});
    tracks.push_back(std::move(list));
  }
  auto bridge = build::build_disc_bridge(project, tracks, areas, plan.total_sectors);
  if (!bridge) return std::unexpected(bridge.error().text());
  disc.bridge = std::move(*bridge);
  return disc;
}

// Writes the whole disc through `write`: the laid-out image, then the bridge.
// Throws std::runtime_error, as the image builder does, when a write fails.
inline void write_bridge_disc(const BridgeDisc& disc, const sacd::testimage::WriteFn& write) {
  sacd::testimage::build_image(disc.image, write);
  if (!write(0, disc.bridge.head) || !write(disc.bridge.content_end * sacd::testimage::kSector, disc.bridge.tail))
    throw std::runtime_error("write failed");
}

// The whole disc in memory.
inline sacd::Bytes bridge_disc_bytes(const BridgeDisc& disc) {
  sacd::Bytes image(disc.bridge.total_sectors * sacd::testimage::kSector, 0);
  write_bridge_disc(disc, [&](std::uint64_t offset, sacd::ByteView bytes) {
    if (offset > image.size() || bytes.size() > image.size() - offset) return false;
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
    return true;
  });
  return image;
}

}  // namespace velnomar::testkit
