// The dense packer of a DST area: lays the coded frames of one area into
// 2048-byte audio sectors, stamps every frame start with its Time_Code, channel
// bits and N_Sectors, starts each track on a fresh sector, measures the densest
// 16 frame starts (Max_Byte_Rate), feeds the Access_List, and streams every
// finished sector to a sink. Only the sectors of the frame being placed and the
// open sector before it are held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sacd/audio/access_list.h"
#include "sacd/audio/area_error.h"
#include "sacd/audio/sector.h"
#include "sacd/audio/sector_sink.h"

namespace sacd::audio {

struct TrackPlacement {
  std::vector<TimeCode> time_codes;  // one element: the track's start Time_Code
  std::uint32_t start_sector = 0;    // area sector in which the track's first frame starts
  std::uint32_t length_sectors = 0;  // sectors up to the last byte of the track's last frame
  TimeCode start_time_code;
  TimeCode duration_time_code;
  bool operator==(const TrackPlacement&) const = default;
};

struct PackedArea {
  std::vector<TrackPlacement> tracks;
  std::vector<AccessEntry> access_entries;
  std::uint8_t main_step_size = 0;
  std::uint64_t audio_sectors = 0;
  std::uint32_t max_byte_rate = 0;
  std::uint8_t frame_format = 0;
  std::uint8_t channels = 0;
};

// One track of an area: pause frames before it, then its audio frames.
struct TrackFrames {
  std::uint32_t pause = 0;
  std::uint32_t audio = 0;
};

class DstAreaPacker;

AreaResult<DstAreaPacker> start_dst_area(SectorSink& sink, std::span<const TrackFrames> tracks,
                                         std::uint32_t main_step_size, std::uint8_t channels);
AreaResult<void> pack_dst_area(DstAreaPacker& packer, ByteView frame);
AreaResult<PackedArea> finish_dst_area(DstAreaPacker&& packer);

class DstAreaPacker {
 public:
  DstAreaPacker(DstAreaPacker&&) noexcept;
  DstAreaPacker& operator=(DstAreaPacker&&) noexcept;
  ~DstAreaPacker();

  AreaResult<void> pack(ByteView frame);
  AreaResult<PackedArea> finish() &&;

 private:
  struct State;
  explicit DstAreaPacker(std::unique_ptr<State> s);
  friend AreaResult<DstAreaPacker> start_dst_area(SectorSink&, std::span<const TrackFrames>, std::uint32_t,
                                                   std::uint8_t);
  std::unique_ptr<State> s_;
};

}  // namespace sacd::audio
