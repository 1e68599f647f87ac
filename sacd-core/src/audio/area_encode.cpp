#include "sacd/audio/area_encode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "common/error.h"

namespace sacd::audio {

namespace {

struct TrackMark {
  std::uint32_t start;
  std::uint32_t end;
  TimeCode start_tc;
  TimeCode duration_tc;
};

// The header of a DST audio sector: the Audio_Header byte, then one Packet_Info
// per packet and one Frame_Info per frame that starts in the sector.
constexpr std::uint64_t kAudioHeaderBytes = 1;
constexpr std::uint64_t kPacketInfoBytes = 2;
constexpr std::uint64_t kDstFrameInfoBytes = 4;

// The bytes of one channel of a plain DSD frame; a DST frame may be one byte
// longer than the plain frame of its channels.
constexpr std::uint64_t kChannelFrameBytes = 4704;

// Max_Byte_Rate is measured over the start sectors of 16 consecutive frames,
// i.e. 15 frame periods: 2048 bytes x 75 / 15 = 10 240 bytes per second for
// each sector they span.
constexpr std::size_t kRateWindow = 16;
constexpr std::uint64_t kRatePerSpannedSector = SECTOR_BYTES * FRAMES_PER_SECOND / (kRateWindow - 1);
static_assert(kRatePerSpannedSector == 10'240);

// The limits of an area by its channel count: the sectors one frame may span
// and the highest Max_Byte_Rate.
struct ChannelLimits {
  std::uint8_t channels;
  std::uint8_t max_frame_sectors;
  std::uint32_t max_byte_rate;
};
constexpr ChannelLimits kChannelLimits[] = {{2, 7, 839'680}, {5, 14, 1'873'920}, {6, 16, 1'873'920}};

// Main_Step_Size: a multiple of 10 frames from 10 to 180.
constexpr std::uint32_t kStepUnit = 10, kMaxStep = 180;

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

  // The payload bytes one more packet can carry here (0 when none fits); a
  // packet that starts a frame also needs a Frame_Info.
  std::uint64_t room_for_packet(bool starts_frame) const {
    if (n_packets >= MAX_SECTOR_PACKETS || (starts_frame && n_frames >= MAX_SECTOR_FRAME_STARTS)) return 0;
    const std::uint64_t header = kAudioHeaderBytes + kPacketInfoBytes * (std::uint64_t{n_packets} + 1) +
                                 kDstFrameInfoBytes * (std::uint64_t{n_frames} + (starts_frame ? 1 : 0));
    return header + payload_bytes >= SECTOR_BYTES ? 0 : SECTOR_BYTES - header - payload_bytes;
  }

  void open(std::uint32_t sector_number) {
    n_packets = 0;
    n_frames = 0;
    payload_bytes = 0;
    number = sector_number;
  }
};

// Where a frame was laid.
struct FrameSpan {
  std::uint32_t first_sector = 0;
  std::uint32_t last_sector = 0;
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
  std::array<std::uint32_t, kRateWindow> window{};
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
      if (!r) return std::unexpected(area_encode::SectorHeader{r.error()});
    }
    head = (head + n) % RING;
    count -= n;
    auto w = sink->write_sectors(flush_buf);
    if (!w) return std::unexpected(area_encode::Io{io_error_class(w.error())});
    return {};
  }

  AreaResult<void> pack(ByteView frame);
  AreaResult<PackedArea> finish();

  // The steps of `pack`, in order; `w` is the index of the frame in the area.
  // Defined inline: they run once per frame.
  std::uint32_t start_sector_of_frame() const;
  AreaResult<void> mark_track_boundaries(std::uint32_t w, std::uint32_t start_sector);
  AreaResult<void> measure_byte_rate(std::uint32_t w, std::uint32_t start_sector);
  AreaResult<FrameInfo> check_frame(std::uint32_t w, std::uint64_t len) const;
  AreaResult<std::uint64_t> take_frame_id();
  AreaResult<OpenSector*> open_sector();
  AreaResult<FrameSpan> place_frame(ByteView frame, const FrameInfo& info, std::uint64_t frame_id);
  AreaResult<std::uint8_t> stamp_n_sectors(std::uint32_t w, FrameSpan span, std::uint64_t frame_id);
  AreaResult<void> read_back(ByteView frame, std::uint64_t frame_id) const;
  AreaResult<void> flush_complete_sectors();
  AreaResult<void> advance(FrameSpan span, std::uint8_t n_sectors);
};

AreaResult<DstAreaPacker> start_dst_area(SectorSink& sink, std::span<const TrackFrames> tracks,
                                         std::uint32_t main_step_size, std::uint8_t channels) {
  const ChannelLimits* limits = nullptr;
  for (const ChannelLimits& l : kChannelLimits)
    if (l.channels == channels) limits = &l;
  if (!limits) return std::unexpected(area_encode::ChannelCount{channels});
  if (main_step_size == 0) return std::unexpected(area_encode::StepZero{});
  if (main_step_size % kStepUnit != 0 || main_step_size < kStepUnit || main_step_size > kMaxStep)
    return std::unexpected(area_encode::StepNotAllowed{main_step_size});
  if (tracks.empty()) return std::unexpected(area_encode::NoTracks{});
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].audio == 0) return std::unexpected(area_encode::EmptyTrack{i});

  auto s = std::make_unique<DstAreaPacker::State>(main_step_size);
  std::uint32_t cursor = 0;
  s->marks.reserve(tracks.size());
  for (const TrackFrames& t : tracks) {
    VN_TRY_ASSIGN(const std::uint32_t start,
                  checked(checked_add(cursor, t.pause, "track start (after pause) index overflow")));
    auto start_tc = time_code_from_frames(start);
    if (!start_tc) return std::unexpected(area_encode::Overflow{"track start Time_Code exceeds 255 minutes"});
    auto dur_tc = time_code_from_frames(t.audio);
    if (!dur_tc) return std::unexpected(area_encode::Overflow{"track duration exceeds 255 minutes"});
    const std::uint32_t end = start + t.audio;  // both at most 1 151 999
    s->marks.push_back(TrackMark{start, end, *start_tc, *dur_tc});
    cursor = end;
  }
  s->sink = &sink;
  s->total_frames = cursor;
  s->channels = channels;
  s->n_sectors_ceiling = limits->max_frame_sectors;
  s->frame_size_ceiling = std::uint64_t{channels} * kChannelFrameBytes + 1;
  s->byte_rate_ceiling = limits->max_byte_rate;
  s->ch_bit_2 = channels == 6;
  s->ch_bit_3 = channels == 5;
  s->main_step_size = main_step_size;
  s->placements.reserve(tracks.size());
  return DstAreaPacker(std::move(s));
}

AreaResult<void> DstAreaPacker::State::pack(ByteView frame) {
  const std::uint32_t w = frame_index;
  if (w >= total_frames)
    return std::unexpected(area_encode::FrameCountMismatch{total_frames, std::uint64_t{total_frames} + 1});

  // Each track begins on a fresh sector.
  if (next_start < marks.size() && marks[next_start].start == w) force_new_sector = true;
  const std::uint32_t s_start = start_sector_of_frame();
  current_start_sector = s_start;
  VN_TRY(mark_track_boundaries(w, s_start));
  VN_TRY(access.note_frame(w, s_start));
  VN_TRY(measure_byte_rate(w, s_start));

  VN_TRY_ASSIGN(const FrameInfo info, check_frame(w, frame.size()));
  VN_TRY_ASSIGN(const std::uint64_t frame_id, take_frame_id());
  VN_TRY_ASSIGN(const FrameSpan span, place_frame(frame, info, frame_id));
  VN_TRY_ASSIGN(const std::uint8_t n_sectors, stamp_n_sectors(w, span, frame_id));
  VN_TRY(read_back(frame, frame_id));
  VN_TRY(flush_complete_sectors());
  return advance(span, n_sectors);
}

// The sector the next frame will start in: the open one while it can take one
// more packet, one more Frame_Info and at least one byte; else a new one.
inline std::uint32_t DstAreaPacker::State::start_sector_of_frame() const {
  const OpenSector* l = count == 0 ? nullptr : &ring[(head + count - 1) % RING];
  if (l && !force_new_sector && l->room_for_packet(true) >= 1) return l->number;
  return next_sector;
}

// A track ends where the next frame of the area begins; a track that begins
// with this frame is placed in its start sector.
inline AreaResult<void> DstAreaPacker::State::mark_track_boundaries(std::uint32_t w, std::uint32_t s_start) {
  if (next_end < marks.size() && marks[next_end].end == w) {
    close_track_length(next_end);
    VN_TRY_ASSIGN(next_end, checked(checked_add<std::uint64_t>(next_end, 1, "DST audio-end pointer overflow")));
  }
  if (next_start < marks.size() && marks[next_start].start == w) {
    const TrackMark& m = marks[next_start];
    placements.push_back(TrackPlacement{{m.start_tc}, s_start, 0, m.start_tc, m.duration_tc});
    VN_TRY_ASSIGN(next_start, checked(checked_add<std::uint64_t>(next_start, 1, "DST track pointer overflow")));
  }
  return {};
}

// Max_Byte_Rate: the sectors spanned by the start sectors of the last
// kRateWindow frames, refused above the area's ceiling.
inline AreaResult<void> DstAreaPacker::State::measure_byte_rate(std::uint32_t w, std::uint32_t s_start) {
  window[w % kRateWindow] = s_start;
  if (w < kRateWindow - 1) return {};
  const std::uint32_t before = window[(w - (kRateWindow - 1)) % kRateWindow];
  if (s_start < before) return std::unexpected(area_encode::Overflow{"DST Max_Byte_Rate window delta underflow"});
  const std::uint64_t span = s_start - before;
  const std::uint64_t rate = span * kRatePerSpannedSector;
  if (rate > UINT32_MAX) return std::unexpected(area_encode::Overflow{"DST Max_Byte_Rate window rate overflow"});
  if (rate > byte_rate_ceiling)
    return std::unexpected(area_encode::ByteRateExceeded{static_cast<std::uint32_t>(rate), byte_rate_ceiling});
  widest_span = std::max(widest_span, static_cast<std::uint32_t>(span));
  return {};
}

// The frame's size limits and its Frame_Info (N_Sectors is stamped once placed).
inline AreaResult<FrameInfo> DstAreaPacker::State::check_frame(std::uint32_t w, std::uint64_t len) const {
  if (len > frame_size_ceiling) return std::unexpected(area_encode::FrameTooLarge{w, len, frame_size_ceiling});
  auto tc = time_code_from_frames(w);
  if (!tc) return std::unexpected(area_encode::Overflow{"frame Time_Code exceeds 255 minutes"});
  if (len == 0) return std::unexpected(area_encode::EmptyFrame{w});
  return FrameInfo{*tc, DstFrameInfo{ch_bit_1, 0, ch_bit_2, ch_bit_3}};
}

inline AreaResult<std::uint64_t> DstAreaPacker::State::take_frame_id() {
  VN_TRY_ASSIGN(const std::uint64_t next, checked(checked_add<std::uint64_t>(next_frame_id, 1, "frame id")));
  return std::exchange(next_frame_id, next);
}

// A new sector at the end of the ring, numbered next.
inline AreaResult<OpenSector*> DstAreaPacker::State::open_sector() {
  if (count == RING) return std::unexpected(area_encode::Overflow{"sector index"});
  VN_TRY_ASSIGN(const std::uint32_t next, checked(checked_add<std::uint32_t>(next_sector, 1, "sector index")));
  OpenSector* s = &at(count);
  ++count;
  s->open(next_sector);
  next_sector = next;
  force_new_sector = false;
  return s;
}

// Fills the open sector, then as many new sectors as the frame needs.
inline AreaResult<FrameSpan> DstAreaPacker::State::place_frame(ByteView frame, const FrameInfo& info,
                                                        std::uint64_t frame_id) {
  const std::uint64_t len = frame.size();
  std::uint64_t pos = 0;
  bool first = true;
  FrameSpan span;
  while (pos < len) {
    OpenSector* use = nullptr;
    std::uint64_t room = 0;
    if (OpenSector* l = last(); l && !(first && force_new_sector)) {
      room = l->room_for_packet(first);
      if (room >= 1) use = l;
    }
    if (!use) {
      VN_TRY_ASSIGN(use, open_sector());
      room = use->room_for_packet(first);
    }
    const std::uint64_t chunk = std::min(room, len - pos);
    VN_TRY_ASSIGN(const std::uint64_t chunk_end, checked(checked_add<std::uint64_t>(pos, chunk, "chunk end")));
    if (chunk_end > len) return std::unexpected(area_encode::Overflow{"chunk slice"});
    const std::size_t k = use->n_packets++;
    use->packets[k] = PacketInfo{static_cast<std::uint16_t>(chunk), DataType::Audio, first};
    use->payload_off[k] = use->payload_bytes;
    std::memcpy(use->data + use->payload_bytes, frame.data() + pos, chunk);
    use->payload_bytes = static_cast<std::uint16_t>(use->payload_bytes + chunk);
    if (first) {
      const std::size_t f = use->n_frames++;
      use->frames[f] = info;
      use->frame_ids[f] = frame_id;
      span.first_sector = use->number;
    }
    span.last_sector = use->number;
    pos = chunk_end;
    first = false;
  }
  return span;
}

// N_Sectors, the sectors the frame spans, into its Frame_Info.
inline AreaResult<std::uint8_t> DstAreaPacker::State::stamp_n_sectors(std::uint32_t w, FrameSpan span,
                                                               std::uint64_t frame_id) {
  if (span.last_sector < span.first_sector) return std::unexpected(area_encode::Overflow{"n_sectors"});
  const std::uint64_t n_sectors = std::uint64_t{span.last_sector} - span.first_sector + 1;
  if (n_sectors > n_sectors_ceiling)
    return std::unexpected(area_encode::TooManySectors{n_sectors_ceiling, w, n_sectors});
  for (std::size_t i = 0; i < count; ++i) {
    OpenSector& s = at(i);
    for (std::size_t f = 0; f < s.n_frames; ++f)
      if (s.frame_ids[f] == frame_id) s.frames[f].dst->n_sectors = static_cast<std::uint8_t>(n_sectors);
  }
  return static_cast<std::uint8_t>(n_sectors);
}

// Reads the frame back from the open sectors the way a player would (kept inside
// `pack`: the packer's throughput depends on it): packets
// with Frame_Start begin the frame of their sector's next Frame_Info, others
// continue the frame in progress.
[[gnu::always_inline]] inline AreaResult<void> DstAreaPacker::State::read_back(ByteView frame, std::uint64_t frame_id) const {
  const std::uint64_t len = frame.size();
  std::uint64_t found = 0;
  bool in_frame = false;
  for (std::size_t i = 0; i < count; ++i) {
    const OpenSector& s = ring[(head + i) % RING];
    std::size_t next_info = 0;
    for (std::size_t k = 0; k < s.n_packets; ++k) {
      const PacketInfo& p = s.packets[k];
      if (p.frame_start) in_frame = next_info < s.n_frames && s.frame_ids[next_info++] == frame_id;
      if (!in_frame) continue;
      VN_TRY_ASSIGN(const std::uint64_t end,
                    checked(checked_add<std::uint64_t>(found, p.packet_length, "self-check offset")));
      if (end > len) return std::unexpected(area_encode::SelfCheck{"placed more bytes than the frame holds"});
      if (std::memcmp(s.data + s.payload_off[k], frame.data() + found, p.packet_length) != 0)
        return std::unexpected(area_encode::SelfCheck{"a placed chunk does not match the frame's bytes"});
      found = end;
    }
  }
  if (found < len) return std::unexpected(area_encode::SelfCheck{"placed fewer bytes than the frame holds"});
  return {};
}

// Every sector but the newest whose frames all know their N_Sectors goes to the sink.
inline AreaResult<void> DstAreaPacker::State::flush_complete_sectors() {
  std::size_t done = 0;
  while (count - done > 1 && at(done).complete()) ++done;
  return flush_oldest(done);
}

inline AreaResult<void> DstAreaPacker::State::advance(FrameSpan span, std::uint8_t n_sectors) {
  std::uint32_t end_sector;
  if (__builtin_add_overflow(span.first_sector, std::uint32_t{n_sectors}, &end_sector) || end_sector == 0)
    return std::unexpected(area_encode::Overflow{"DST frame end sector overflow"});
  last_sector_used = end_sector - 1;
  VN_TRY_ASSIGN(frame_index, checked(checked_add<std::uint32_t>(frame_index, 1, "DST area frame index overflow")));
  return {};
}

AreaResult<PackedArea> DstAreaPacker::State::finish() {
  if (frame_index != total_frames)
    return std::unexpected(area_encode::FrameCountMismatch{total_frames, frame_index});
  VN_TRY(flush_oldest(count));
  const std::uint64_t audio_sectors = next_sector;

  if (placements.size() != marks.size() || next_start != marks.size())
    return std::unexpected(area_encode::SelfCheck{"DST area finished with an unplaced track"});
  if (!marks.empty()) {
    if (next_end != marks.size() - 1)
      return std::unexpected(area_encode::SelfCheck{"DST area finished with an unfinalised track length"});
    close_track_length(marks.size() - 1);
  }
  const std::uint64_t rate = std::uint64_t{widest_span} * kRatePerSpannedSector;
  if (rate > UINT32_MAX) return std::unexpected(area_encode::Overflow{"DST Max_Byte_Rate overflow"});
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
