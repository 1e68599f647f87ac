#include "sacd/audio/area.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "sacd/audio/sector.h"

namespace sacd::audio {

namespace {

struct Chunk {
  std::uint64_t offset;  // within the sector bytes under test
  std::uint16_t length;
};

AreaEncodeError self_check(const char* what) { return area_encode::SelfCheck{what}; }

// `frame_at(i)` gives the i-th packed frame, none past the last one.
template <typename FrameAt>
AreaResult<void> verify_demux(ByteView sectors, std::uint64_t frame_count, FrameAt frame_at) {
  constexpr const char* kNoDemux = "emitted area did not demux";
  if (sectors.size() % SECTOR_BYTES != 0) return std::unexpected(self_check(kNoDemux));

  // Each rebuilt frame is the run of chunks from frame_begin[i] to frame_begin[i + 1].
  std::vector<Chunk> chunks;
  std::vector<std::size_t> frame_begin;
  const std::uint64_t n_sectors = sectors.size() / SECTOR_BYTES;
  chunks.reserve(n_sectors * 2 + 1);
  // The frame count is the caller's word; no more frames can start than the
  // sectors have Frame_Infos, so the reservation is bounded by those too.
  frame_begin.reserve(std::min(frame_count, n_sectors * MAX_SECTOR_FRAME_STARTS) + 1);
  bool in_frame = false;

  for (std::uint64_t s = 0; s < n_sectors; ++s) {
    const ByteView sector = sectors.subspan(s * SECTOR_BYTES, SECTOR_BYTES);
    auto head = parse_audio_sector_head(sector, 2);
    if (!head) return std::unexpected(self_check(kNoDemux));
    std::uint64_t offset = head->header_len;
    std::size_t next_info = 0;
    for (std::size_t k = 0; k < head->n_packets; ++k) {
      const PacketInfo& p = head->packets[k];
      const bool audio = p.data_type == DataType::Audio;
      if (p.frame_start) {
        if (next_info >= head->n_frames) return std::unexpected(self_check(kNoDemux));
        ++next_info;
        // A supplementary or padding packet with Frame_Start only uses up its
        // Frame_Info (the padding of a short group carries Time_Code FF:FF:FF).
        if (audio) {
          frame_begin.push_back(chunks.size());
          in_frame = true;
        }
      }
      if (audio) {
        if (!in_frame) return std::unexpected(self_check(kNoDemux));
        chunks.push_back(Chunk{s * SECTOR_BYTES + offset, p.packet_length});
      }
      offset += p.packet_length;
    }
  }
  frame_begin.push_back(chunks.size());

  const std::uint64_t rebuilt = frame_begin.size() - 1;
  if (rebuilt != frame_count) return std::unexpected(self_check("recovered frame count mismatch"));

  for (std::uint64_t i = 0; i < rebuilt; ++i) {
    const std::optional<ByteView> packed = frame_at(i);
    if (!packed) return std::unexpected(self_check("recovered audio bytes mismatch"));
    const ByteView source = *packed;
    std::uint64_t at = 0;
    bool same = true;
    for (std::size_t c = frame_begin[i]; c < frame_begin[i + 1]; ++c) {
      const Chunk& ch = chunks[c];
      std::uint64_t end;
      if (__builtin_add_overflow(ch.offset, std::uint64_t{ch.length}, &end))
        return std::unexpected(self_check("audio slice offset overflow"));
      if (end > sectors.size()) return std::unexpected(self_check("audio slice past area"));
      if (same && (at + ch.length > source.size() ||
                   std::memcmp(sectors.data() + ch.offset, source.data() + at, ch.length) != 0))
        same = false;
      at += ch.length;
    }
    if (!same || at != source.size()) return std::unexpected(self_check("recovered audio bytes mismatch"));
  }
  return {};
}

}  // namespace

AreaResult<void> verify_area_by_demux(ByteView sectors, std::span<const Bytes> frames, std::uint64_t frame_count) {
  return verify_demux(sectors, frame_count, [&](std::uint64_t i) -> std::optional<ByteView> {
    if (i >= frames.size()) return std::nullopt;
    return ByteView(frames[i]);
  });
}

AreaResult<void> verify_area_by_demux(ByteView sectors, ByteView joined_frames, std::size_t frame_len,
                                      std::uint64_t frame_count) {
  return verify_demux(sectors, frame_count, [&](std::uint64_t i) -> std::optional<ByteView> {
    if (frame_len == 0 || i >= (joined_frames.size() + frame_len - 1) / frame_len) return std::nullopt;
    const auto at = static_cast<std::size_t>(i) * frame_len;
    return joined_frames.subspan(at, std::min(frame_len, joined_frames.size() - at));
  });
}

}  // namespace sacd::audio
