// DST area fixtures: frames of realistic DST sizes (the packer treats frames as
// opaque bytes), packing into memory, and reading frame start sectors back.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "sacd/audio/area_encode.h"
#include "sacd/audio/sector.h"

namespace sacd::audio::testing_dst {

// Pause frames are coded silence (tens of bytes); audio frames mostly lie
// between a third and four fifths of the plain size, with now and then a very
// short frame (a quiet passage) or one at the plain size.
inline std::vector<Bytes> realistic_frames(std::mt19937& rng, std::span<const TrackFrames> tracks, int channels) {
  const int plain = channels * 4704;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Bytes> frames;
  for (const TrackFrames& t : tracks) {
    for (std::uint32_t i = 0; i < t.pause; ++i) frames.push_back(Bytes(std::size_t(pick(8, 64)), 0));
    for (std::uint32_t i = 0; i < t.audio; ++i) {
      const int roll = pick(0, 99);
      const int len = roll < 5 ? pick(1, 300) : roll < 8 ? plain + pick(0, 1) : pick(plain / 3, plain * 4 / 5);
      frames.push_back(Bytes(std::size_t(len)));
    }
  }
  std::mt19937_64 fill(rng());
  for (Bytes& f : frames) {
    for (std::size_t i = 0; i < f.size(); i += 8) {
      const std::uint64_t v = fill();
      std::memcpy(f.data() + i, &v, std::min<std::size_t>(8, f.size() - i));
    }
  }
  return frames;
}

struct PackedInMemory {
  PackedArea area;
  Bytes sectors;
};

inline AreaResult<PackedInMemory> pack_in_memory(std::span<const Bytes> frames, std::span<const TrackFrames> tracks,
                                                 std::uint32_t step, std::uint8_t channels) {
  MemorySectorSink sink;
  VN_TRY_ASSIGN(auto packer, start_dst_area(sink, tracks, step, channels));
  for (const Bytes& f : frames) VN_TRY(pack_dst_area(packer, f));
  VN_TRY_ASSIGN(auto area, finish_dst_area(std::move(packer)));
  return PackedInMemory{std::move(area), std::move(sink.bytes)};
}

// The sector in which each frame starts, in frame order, read from the sectors.
inline std::vector<std::uint32_t> frame_start_sectors(ByteView sectors) {
  std::vector<std::uint32_t> starts;
  for (std::size_t s = 0; s * SECTOR_BYTES < sectors.size(); ++s) {
    auto h = parse_audio_sector(sectors.subspan(s * SECTOR_BYTES, SECTOR_BYTES), 0).value();
    for (const PacketInfo& p : h.packets)
      if (p.frame_start) starts.push_back(std::uint32_t(s));
  }
  return starts;
}

}  // namespace sacd::audio::testing_dst
