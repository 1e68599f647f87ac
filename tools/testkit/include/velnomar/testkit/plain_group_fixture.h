// Plain-DSD sectors laid out by hand for the demultiplex check's tests and the
// benchmark: a group of up to three 9408-byte frames in fourteen sectors (a short
// group ends with a padding packet), and the filler sector that closes an area
// whose frame count is a multiple of three.
#pragma once

#include <vector>

#include "sacd/audio/sector.h"

namespace sacd::audio::testing_plain {

inline constexpr std::size_t PLAIN_FRAME_BYTES = 9408;

inline std::vector<std::uint16_t> plan_of_sector(int s) {
  if (s == 4) return {1344, 672};
  if (s == 9) return {672, 1344};
  return {2016};
}

// Appends the sectors of one group to `out`; `first_index` is the area frame
// index of the group's first frame.
inline void append_plain_group(const std::vector<Bytes>& frames, std::uint32_t first_index, Bytes& out) {
  Bytes group;
  for (const Bytes& f : frames) group.insert(group.end(), f.begin(), f.end());
  const std::size_t n = frames.size();
  std::size_t offset = 0;
  for (int s = 0; s < 14; ++s) {
    AudioSectorHeader h;
    std::vector<PacketInfo> audio;
    std::vector<Bytes> audio_payloads;
    std::vector<FrameInfo> infos;
    std::optional<std::uint16_t> padding;
    for (std::uint16_t len : plan_of_sector(s)) {
      if (offset >= n * PLAIN_FRAME_BYTES) {
        if (!padding) padding = len;
        continue;
      }
      const bool starts = offset % PLAIN_FRAME_BYTES == 0;
      audio.push_back(PacketInfo{len, DataType::Audio, starts});
      audio_payloads.emplace_back(group.begin() + long(offset), group.begin() + long(offset + len));
      if (starts) infos.push_back(FrameInfo{*time_code_from_frames(first_index + offset / PLAIN_FRAME_BYTES), {}});
      offset += len;
    }
    const std::size_t p = padding ? 1 : 0;
    const std::size_t header = 3 * (infos.size() + p) + 2 * (audio.size() + p) + 3;
    h.packets.push_back(PacketInfo{std::uint16_t(32 - header), DataType::Supplementary, false});
    h.payloads.push_back(Bytes(32 - header, 0));
    for (std::size_t i = 0; i < audio.size(); ++i) {
      h.packets.push_back(audio[i]);
      h.payloads.push_back(audio_payloads[i]);
    }
    if (padding) {
      h.packets.push_back(PacketInfo{*padding, DataType::Padding, true});
      h.payloads.push_back(Bytes(*padding, 0));
      infos.push_back(FrameInfo{TimeCode{0xFF, 0xFF, 0xFF}, {}});
    }
    h.frames = infos;
    Bytes sector = write_audio_sector_header(h, 2).value();
    out.insert(out.end(), sector.begin(), sector.end());
    if (padding) return;
  }
}

inline void append_filler_sector(Bytes& out) {
  AudioSectorHeader h;
  h.packets = {PacketInfo{24, DataType::Supplementary, false}, PacketInfo{2016, DataType::Padding, true}};
  h.payloads = {Bytes(24, 0), Bytes(2016, 0)};
  h.frames = {FrameInfo{TimeCode{0xFF, 0xFF, 0xFF}, {}}};
  Bytes sector = write_audio_sector_header(h, 2).value();
  out.insert(out.end(), sector.begin(), sector.end());
}

}  // namespace sacd::audio::testing_plain
