#include "sacd/audio/area_encode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace sacd::audio {

namespace {

struct TrackMark {
  std::uint32_t start;
  std::uint32_t end;
  TimeCode start_tc;
  TimeCode duration_tc;
};

// A sector still being filled. Payload k lies at data[payload_off[k]] and is
// packets[k].packet_length bytes long; payloads are stored back to back.
struct OpenSector {
  std::uint8_t n_packets = 0;
  std::uint8_t n_frames = 0;
  std::uint16_t payload_bytes = 0;
  std::uint32_t number = 0;
  PacketInfo packets[MAX_SECTOR_PACKETS];
  std::uint16_t payload_off[MAX_SECTOR_PACKETS];
  FrameInfo frames[MAX_SECTOR_FRAME_STARTS];
  std::uint64_t frame_ids[MAX_SECTOR_FRAME_STARTS];
  std::uint8_t data[SECTOR_BYTES];

  bool complete() const {
    for (std::size_t i = 0; i < n_frames; ++i)
      if (frames[i].dst->n_sectors == 0) return false;
    return true;
  }
};

// The open sectors are the sectors of the frame being placed plus the one before
// it. The largest frame (6 x 4704 + 1 bytes) spans at most 15 sectors, so the
// ring never fills.
constexpr std::size_t RING = 32;

template <typename T>
AreaResult<T> checked(CheckedNum<T> r) {
  if (!r) return std::unexpected(AreaEncodeError(r.error()));
  return *r;
}

}  // namespace

struct DstAreaPacker::State {
  SectorSink* sink = nullptr;
  std::vector<TrackMark> marks;
  std::uint64_t next_start = 0;
  std::uint64_t next_end = 0;
  std::vector<TrackPlacement> placements;

  std::array<OpenSector, RING> ring;
  std::size_t head = 0;   // oldest open sector
  std::size_t count = 0;  // open sectors

  std::uint64_t next_frame_id = 0;
  std::uint32_t next_sector = 0;
  bool ch_bit_1 = false, ch_bit_2 = false, ch_bit_3 = false;
  bool force_new_sector = false;
  std::uint8_t n_sectors_ceiling = 0;
  std::uint64_t frame_size_ceiling = 0;
  std::array<std::uint32_t, 16> window{};
  std::uint32_t main_step_size = 0;
  AccessListAccumulator access;
  std::uint32_t total_frames = 0;
  std::uint32_t frame_index = 0;
  std::uint32_t current_start_sector = 0;
  std::uint32_t widest_span = 0;
  std::uint32_t byte_rate_ceiling = 0;
  std::uint32_t last_sector_used = 0;
  std::uint8_t channels = 0;

  std::vector<std::uint8_t> flush_buf;

  explicit State(std::uint32_t step) : access(step) {}

  OpenSector& at(std::size_t i) { return ring[(head + i) % RING]; }
  OpenSector* last() { return count == 0 ? nullptr : &at(count - 1); }

  void close_track_length(std::size_t mark) {
    if (mark >= placements.size()) return;
    TrackPlacement& p = placements[mark];
    const std::uint64_t span = last_sector_used >= p.start_sector ? last_sector_used - p.start_sector : 0;
    p.length_sectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(span + 1, UINT32_MAX));
  }

  // Serialises the `n` oldest open sectors and hands them to the sink in one write.
  AreaResult<void> flush_oldest(std::size_t n) {
    if (n == 0) return {};
    flush_buf.resize(n * SECTOR_BYTES);
    for (std::size_t i = 0; i < n; ++i) {
      OpenSector& s = at(i);
      ByteView views[MAX_SECTOR_PACKETS];
      for (std::size_t k = 0; k < s.n_packets; ++k) views[k] = ByteView(s.data + s.payload_off[k], s.packets[k].packet_length);
      auto r = write_audio_sector_into(std::span(s.packets, s.n_packets), std::span(s.frames, s.n_frames), true,
                                       std::span<const ByteView>(views, s.n_packets), 0,
                                       std::span<std::uint8_t, SECTOR_BYTES>(flush_buf.data() + i * SECTOR_BYTES,
                                                                             SECTOR_BYTES));
      if (!r) return std::unexpected(AreaEncodeError::SectorHeader{r.error()});
    }
    head = (head + n) % RING;
    count -= n;
    auto w = sink->write_sectors(flush_buf);
    if (!w) return std::unexpected(AreaEncodeError::Io{io_error_class(w.error())});
    return {};
  }

  AreaResult<void> pack(ByteView frame);
  AreaResult<PackedArea> finish();
};

AreaResult<DstAreaPacker> start_dst_area(SectorSink& sink, std::span<const TrackFrames> tracks,
                                         std::uint32_t main_step_size, std::uint8_t channels) {
  std::uint8_t ceiling;
  switch (channels) {
    case 2: ceiling = 7; break;
    case 5: ceiling = 14; break;
    case 6: ceiling = 16; break;
    default: return std::unexpected(AreaEncodeError::ChannelCount{channels});
  }
  if (main_step_size == 0) return std::unexpected(AreaEncodeError::StepZero{});
  if (main_step_size % 10 != 0 || main_step_size < 10 || main_step_size > 180)
    return std::unexpected(AreaEncodeError::StepNotAllowed{main_step_size});
  if (tracks.empty()) return std::unexpected(AreaEncodeError::NoTracks{});
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].audio == 0) return std::unexpected(AreaEncodeError::EmptyTrack{i});

  auto s = std::make_unique<DstAreaPacker::State>(main_step_size);
  std::uint32_t cursor = 0;
  s->marks.reserve(tracks.size());
  for (const TrackFrames& t : tracks) {
    VN_TRY_ASSIGN(const std::uint32_t start, checked_add(cursor, t.pause, "track start (after pause) index overflow"));
    auto start_tc = time_code_from_frames(start);
    if (!start_tc) return std::unexpected(AreaEncodeError::Overflow{"track start Time_Code exceeds 255 minutes"});
    auto dur_tc = time_code_from_frames(t.audio);
    if (!dur_tc) return std::unexpected(AreaEncodeError::Overflow{"track duration exceeds 255 minutes"});
    const std::uint32_t end = start + t.audio;  // both at most 1 151 999
    s->marks.push_back(TrackMark{start, end, *start_tc, *dur_tc});
    cursor = end;
  }
  s->sink = &sink;
  s->total_frames = cursor;
  s->channels = channels;
  s->n_sectors_ceiling = ceiling;
  s->frame_size_ceiling = std::uint64_t{channels} * 4704 + 1;
  s->byte_rate_ceiling = channels == 2 ? 839'680 : 1'873'920;
  s->ch_bit_2 = channels == 6;
  s->ch_bit_3 = channels == 5;
  s->main_step_size = main_step_size;
  s->placements.reserve(tracks.size());
  return DstAreaPacker(std::move(s));
}

AreaResult<void> DstAreaPacker::State::pack(ByteView frame) {
  const std::uint32_t w = frame_index;
  if (w >= total_frames)
    return std::unexpected(AreaEncodeError::FrameCountMismatch{total_frames, std::uint64_t{total_frames} + 1});

  // Each track begins on a fresh sector.
  if (next_start < marks.size() && marks[next_start].start == w) force_new_sector = true;

  // The sector this frame will start in: the open one while it can take one more
  // packet, one more Frame_Info and at least one byte; else a new one.
  std::uint32_t s_start = next_sector;
  if (OpenSector* l = last(); l && !force_new_sector && l->n_packets <= 6 && l->n_frames <= 6 &&
                              2041 - 2 * int{l->n_packets} - 4 * int{l->n_frames} > int{l->payload_bytes})
    s_start = l->number;
  current_start_sector = s_start;

  // A track ends where the next frame of the area begins.
  if (next_end < marks.size() && marks[next_end].end == w) {
    close_track_length(next_end);
    auto n = checked(checked_add<std::uint64_t>(next_end, 1, "DST audio-end pointer overflow"));
    if (!n) return std::unexpected(n.error());
    next_end = *n;
  }
  if (next_start < marks.size() && marks[next_start].start == w) {
    const TrackMark& m = marks[next_start];
    placements.push_back(TrackPlacement{{m.start_tc}, s_start, 0, m.start_tc, m.duration_tc});
    auto n = checked(checked_add<std::uint64_t>(next_start, 1, "DST track pointer overflow"));
    if (!n) return std::unexpected(n.error());
    next_start = *n;
  }

  if (auto r = access.note_frame(w, s_start); !r) return r;

  // Max_Byte_Rate: the sectors spanned by the start sectors of 16 consecutive
  // frames, i.e. 15 frame periods: 2048 bytes x 75 / 15 = 10 240 per sector.
  window[w % 16] = s_start;
  if (w >= 15) {
    const std::uint32_t before = window[(w - 15) % 16];
    if (s_start < before) return std::unexpected(AreaEncodeError::Overflow{"DST Max_Byte_Rate window delta underflow"});
    const std::uint64_t span = s_start - before;
    const std::uint64_t rate = span * 10'240;
    if (rate > UINT32_MAX) return std::unexpected(AreaEncodeError::Overflow{"DST Max_Byte_Rate window rate overflow"});
    if (rate > byte_rate_ceiling)
      return std::unexpected(AreaEncodeError::ByteRateExceeded{static_cast<std::uint32_t>(rate), byte_rate_ceiling});
    widest_span = std::max(widest_span, static_cast<std::uint32_t>(span));
  }

  const std::uint64_t len = frame.size();
  if (len > frame_size_ceiling) return std::unexpected(AreaEncodeError::FrameTooLarge{w, len, frame_size_ceiling});
  auto tc = time_code_from_frames(w);
  if (!tc) return std::unexpected(AreaEncodeError::Overflow{"frame Time_Code exceeds 255 minutes"});
  if (len == 0) return std::unexpected(AreaEncodeError::EmptyFrame{w});
  auto id = checked(checked_add<std::uint64_t>(next_frame_id, 1, "frame id"));
  if (!id) return std::unexpected(id.error());
  const std::uint64_t frame_id = next_frame_id;
  next_frame_id = *id;

  // Placement: fill the open sector, then as many new sectors as the frame needs.
  std::uint64_t pos = 0;
  bool first = true;
  std::uint32_t first_sector = 0, last_sector = 0;
  const DstFrameInfo dst_info{ch_bit_1, 0, ch_bit_2, ch_bit_3};
  while (pos < len) {
    OpenSector* use = nullptr;
    std::uint64_t room = 0;
    if (OpenSector* l = last(); l && !(first && force_new_sector) && l->n_packets <= 6 && (!first || l->n_frames <= 6)) {
      const std::uint64_t header = 3 + 2 * std::uint64_t{l->n_packets} + 4 * (std::uint64_t{l->n_frames} + (first ? 1 : 0));
      room = header + l->payload_bytes >= SECTOR_BYTES ? 0 : SECTOR_BYTES - header - l->payload_bytes;
      if (room >= 1) use = l;
    }
    if (!use) {
      if (count == RING) return std::unexpected(AreaEncodeError::Overflow{"sector index"});
      auto next = checked(checked_add<std::uint32_t>(next_sector, 1, "sector index"));
      if (!next) return std::unexpected(next.error());
      use = &at(count);
      ++count;
      use->n_packets = 0;
      use->n_frames = 0;
      use->payload_bytes = 0;
      use->number = next_sector;
      next_sector = *next;
      force_new_sector = false;
      room = first ? 2041 : 2045;
    }
    const std::uint64_t chunk = std::min(room, len - pos);
    auto chunk_end = checked(checked_add<std::uint64_t>(pos, chunk, "chunk end"));
    if (!chunk_end) return std::unexpected(chunk_end.error());
    if (*chunk_end > len) return std::unexpected(AreaEncodeError::Overflow{"chunk slice"});
    const std::size_t k = use->n_packets++;
    use->packets[k] = PacketInfo{static_cast<std::uint16_t>(chunk), DataType::Audio, first};
    use->payload_off[k] = use->payload_bytes;
    std::memcpy(use->data + use->payload_bytes, frame.data() + pos, chunk);
    use->payload_bytes = static_cast<std::uint16_t>(use->payload_bytes + chunk);
    if (first) {
      const std::size_t f = use->n_frames++;
      use->frames[f] = FrameInfo{*tc, dst_info};
      use->frame_ids[f] = frame_id;
      first_sector = use->number;
    }
    last_sector = use->number;
    pos = *chunk_end;
    first = false;
  }

  if (last_sector < first_sector) return std::unexpected(AreaEncodeError::Overflow{"n_sectors"});
  const std::uint64_t n_sectors = std::uint64_t{last_sector} - first_sector + 1;
  if (n_sectors > n_sectors_ceiling)
    return std::unexpected(AreaEncodeError::TooManySectors{n_sectors_ceiling, w, n_sectors});
  for (std::size_t i = 0; i < count; ++i) {
    OpenSector& s = at(i);
    for (std::size_t f = 0; f < s.n_frames; ++f)
      if (s.frame_ids[f] == frame_id) s.frames[f].dst->n_sectors = static_cast<std::uint8_t>(n_sectors);
  }

  // Read the frame back from the open sectors the way a player would: packets
  // with Frame_Start begin the frame of their sector's next Frame_Info, others
  // continue the frame in progress.
  {
    std::uint64_t found = 0;
    bool in_frame = false;
    for (std::size_t i = 0; i < count; ++i) {
      const OpenSector& s = at(i);
      std::size_t next_info = 0;
      for (std::size_t k = 0; k < s.n_packets; ++k) {
        const PacketInfo& p = s.packets[k];
        if (p.frame_start) in_frame = next_info < s.n_frames && s.frame_ids[next_info++] == frame_id;
        if (!in_frame) continue;
        auto end = checked(checked_add<std::uint64_t>(found, p.packet_length, "self-check offset"));
        if (!end) return std::unexpected(end.error());
        if (*end > len) return std::unexpected(AreaEncodeError::SelfCheck{"placed more bytes than the frame holds"});
        if (std::memcmp(s.data + s.payload_off[k], frame.data() + found, p.packet_length) != 0)
          return std::unexpected(AreaEncodeError::SelfCheck{"a placed chunk does not match the frame's bytes"});
        found = *end;
      }
    }
    if (found < len) return std::unexpected(AreaEncodeError::SelfCheck{"placed fewer bytes than the frame holds"});
  }

  // Every sector but the newest is now complete and goes to the sink.
  std::size_t done = 0;
  while (count - done > 1 && at(done).complete()) ++done;
  if (auto r = flush_oldest(done); !r) return r;

  std::uint32_t end_sector;
  if (__builtin_add_overflow(first_sector, static_cast<std::uint32_t>(n_sectors), &end_sector) || end_sector == 0)
    return std::unexpected(AreaEncodeError::Overflow{"DST frame end sector overflow"});
  last_sector_used = end_sector - 1;
  auto next_index = checked(checked_add<std::uint32_t>(frame_index, 1, "DST area frame index overflow"));
  if (!next_index) return std::unexpected(next_index.error());
  frame_index = *next_index;
  return {};
}

AreaResult<PackedArea> DstAreaPacker::State::finish() {
  if (frame_index != total_frames)
    return std::unexpected(AreaEncodeError::FrameCountMismatch{total_frames, frame_index});
  VN_TRY(flush_oldest(count));
  const std::uint64_t audio_sectors = next_sector;

  if (placements.size() != marks.size() || next_start != marks.size())
    return std::unexpected(AreaEncodeError::SelfCheck{"DST area finished with an unplaced track"});
  if (!marks.empty()) {
    if (next_end != marks.size() - 1)
      return std::unexpected(AreaEncodeError::SelfCheck{"DST area finished with an unfinalised track length"});
    close_track_length(marks.size() - 1);
  }
  const std::uint64_t rate = std::uint64_t{widest_span} * 10'240;
  if (rate > UINT32_MAX) return std::unexpected(AreaEncodeError::Overflow{"DST Max_Byte_Rate overflow"});
  VN_TRY_ASSIGN(auto entries, access.finish(total_frames, audio_sectors));

  PackedArea out;
  out.tracks = std::move(placements);
  out.access_entries = std::move(entries);
  out.main_step_size = static_cast<std::uint8_t>(main_step_size);
  out.audio_sectors = audio_sectors;
  out.max_byte_rate = static_cast<std::uint32_t>(rate);
  out.frame_format = 0;
  out.channels = channels;
  return out;
}

DstAreaPacker::DstAreaPacker(std::unique_ptr<State> s) : s_(std::move(s)) {}
DstAreaPacker::DstAreaPacker(DstAreaPacker&&) noexcept = default;
DstAreaPacker& DstAreaPacker::operator=(DstAreaPacker&&) noexcept = default;
DstAreaPacker::~DstAreaPacker() = default;

AreaResult<void> DstAreaPacker::pack(ByteView frame) { return s_->pack(frame); }
AreaResult<PackedArea> DstAreaPacker::finish() && {
  auto r = s_->finish();
  s_.reset();
  return r;
}

AreaResult<void> pack_dst_area(DstAreaPacker& packer, ByteView frame) { return packer.pack(frame); }
AreaResult<PackedArea> finish_dst_area(DstAreaPacker&& packer) { return std::move(packer).finish(); }

}  // namespace sacd::audio
