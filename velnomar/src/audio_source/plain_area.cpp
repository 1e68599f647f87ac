/*
 * Packs plain stereo DSD frames into audio sectors, three frames to a group of fourteen sectors,
 * and passes each group to a sink. pack_plain_area drives the loop: pack_plain_dsd_area pulls
 * frames into the group buffer, cuts them into packets and appends sectors, which are verified
 * against that buffer before they are written. The frame and sector counters run on across groups.
 * An error from the source waits in a shared slot and takes precedence over the packer's own
 * error.
 */
#include "velnomar/audio_source/plain_area.h"

#include <algorithm>
#include <array>
#include <limits>

#include "sacd/audio/area.h"

namespace velnomar::audio_source {

using build::BuildError;

namespace {

constexpr std::uint8_t kFrameFormat = 2;
constexpr std::size_t kPrefix = 32;
constexpr std::array<std::uint8_t, SECTOR_BYTES> kZeros{};
constexpr TimeCode kNoTimeCode{0xFF, 0xFF, 0xFF};

// The audio packet lengths of each sector of a group.
std::span<const std::uint16_t> sector_plan(std::uint32_t s) {
  // Each sector holds 2016 audio bytes, and sectors 4 and 9 are split where one frame ends and the
  // next begins. The first 9408-byte frame takes 4 × 2016 + 1344, the second 672 + 4 × 2016 + 672,
  // and the third 1344 + 4 × 2016.
  static constexpr std::uint16_t kFull[] = {2016};
  static constexpr std::uint16_t kFourth[] = {1344, 672};
  static constexpr std::uint16_t kNinth[] = {672, 1344};
  if (s == 4) return kFourth;
  if (s == 9) return kNinth;
  return kFull;
}

AreaResult<void> count_sector(std::uint32_t& counter) {
  if (counter == std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(area_encode::Overflow{"sector index overflow"});
  ++counter;
  return {};
}

AreaResult<void> append_sector(Bytes& sectors, std::span<const PacketInfo> packets, std::span<const FrameInfo> infos,
                               std::span<const ByteView> payloads, std::uint32_t& sector_counter) {
  // The sector is written in place at the end of the buffer. If writing fails, the buffer shrinks
  // back to its old size, so no half-built sector stays behind.
  const std::size_t at = sectors.size();
  sectors.resize(at + SECTOR_BYTES);
  auto written = write_audio_sector_into(packets, infos, false, payloads, kFrameFormat,
                                         std::span<std::uint8_t, SECTOR_BYTES>(sectors.data() + at, SECTOR_BYTES));
  if (!written) {
    sectors.resize(at);
    return std::unexpected(area_encode::SectorHeader{written.error()});
  }
  return count_sector(sector_counter);
}

void report(ProgressFrameSource& s, std::uint64_t track) {
  if (s.observer) {
    s.observer(velnomar::build::progress::Encoding{track, s.track_ends.size(), s.delivered, s.frames_total});
  }
}

// The next frame into `out`, counted and reported; false when the source
// stopped (its failure, if any, in the slot).
bool pull(ProgressFrameSource& s, std::optional<BuildError>& slot, std::span<std::uint8_t, PLAIN_FRAME_BYTES> out) {
  if (!s.started) {
    if (s.cancel.load(std::memory_order_relaxed)) {
      slot = build::build_error::BuildCancelled{};
      return false;
    }
    s.last_track = first_index_at_or_after(s.track_ends, 0);
    report(s, s.last_track);
    s.started = true;
  }
  auto got = s.source.next_stereo_frame_into(out);
  if (!got) {
    slot = std::move(got.error());
    return false;
  }
  if (!*got) {
    report(s, s.track_ends.empty() ? 0 : s.track_ends.size() - 1);
    return false;
  }
  if (s.delivered != std::numeric_limits<std::uint64_t>::max()) ++s.delivered;
  if (s.shared_frames_done) s.shared_frames_done->store(s.delivered, std::memory_order_relaxed);
  const std::uint64_t track = first_index_at_or_after(s.track_ends, s.delivered);
  // After the first frame, cancellation is noticed only here, at a track change or when the count
  // reaches a multiple of 4096. A cancel returns false even though `out` has already been filled.
  if (s.delivered % 4096 == 0 || track != s.last_track) {
    if (s.cancel.load(std::memory_order_relaxed)) {
      slot = build::build_error::BuildCancelled{};
      return false;
    }
    s.last_track = track;
    report(s, track);
  }
  return true;
}

}  // namespace

AreaResult<std::uint32_t> plain_dsd_frame_sector(std::uint32_t n) {
  constexpr std::uint32_t kStart[3] = {0, 4, 9};
  const std::uint64_t base = std::uint64_t{n / 3} * PLAIN_GROUP_SECTORS;
  // Frames of a group begin in sectors 0, 4 and 9, so frame 7 is the second of group 2 and starts
  // in sector 2 × 14 + 4 = 32. The sum is done in 64 bits because the sector number can outgrow
  // the 32-bit result.
  const std::uint64_t sector = base + kStart[n % 3];
  if (base > std::numeric_limits<std::uint32_t>::max() || sector > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(area_encode::Overflow{"track start sector overflow"});
  return static_cast<std::uint32_t>(sector);
}

std::optional<TimeCode> frames_to_time_code_checked(std::uint32_t n) {
  // Minutes must fit one byte: 256 minutes × 60 seconds × 75 frames is 1,152,000. Frame 4576 gives
  // 1 minute, 1 second, frame 1.
  if (n >= 1'152'000) return std::nullopt;
  return TimeCode{static_cast<std::uint8_t>(n / 4500), static_cast<std::uint8_t>(n / 75 % 60),
                  static_cast<std::uint8_t>(n % 75)};
}

// With track ends {100, 250}, key 100 gives index 0 and key 101 gives index 1. A key past the last
// end stays on the last index, and an empty list gives 0.
std::size_t first_index_at_or_after(std::span<const std::uint64_t> sorted, std::uint64_t key) {
  if (sorted.empty()) return 0;
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), key);
  if (it == sorted.end()) return sorted.size() - 1;
  return static_cast<std::size_t>(it - sorted.begin());
}

// `n` is 1 to 3 frames. Sectors are appended to whatever the buffer holds, so the caller must
// clear it between groups.
AreaResult<void> pack_plain_dsd_area(std::uint32_t n, ProgressFrameSource& source, std::optional<BuildError>& slot,
                                     std::uint32_t frames_promised, Bytes& sectors, Bytes& group,
                                     std::uint32_t& frame_counter, std::uint32_t& sector_counter) {
  if (n == 0 || n > PLAIN_GROUP_FRAMES) return std::unexpected(area_encode::FrameShape{PLAIN_GROUP_FRAMES, n});
  group.resize(std::size_t{n} * PLAIN_FRAME_BYTES);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::span<std::uint8_t, PLAIN_FRAME_BYTES> frame(group.data() + std::size_t{i} * PLAIN_FRAME_BYTES,
                                                            PLAIN_FRAME_BYTES);
    if (!pull(source, slot, frame)) {
      // Only the frames that did arrive stay in the buffer. The AudioShort error pairs the
      // promised total with the count so far, while the real cause, if there is one, sits in
      // `slot`.
      group.resize(std::size_t{i} * PLAIN_FRAME_BYTES);
      return std::unexpected(area_encode::AudioShort{frames_promised, frame_counter});
    }
    if (frame_counter == std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(area_encode::Overflow{"area frame index overflow"});
    ++frame_counter;
  }
  if (frame_counter < n) return std::unexpected(area_encode::Overflow{"group first-frame underflow"});
  // The counter already includes this group, so stepping back by `n` gives the area-wide index of
  // its first frame, from which the time codes are counted.
  const std::uint32_t first = frame_counter - n;

  std::uint64_t offset = 0;
  for (std::uint32_t s = 0; s < PLAIN_GROUP_SECTORS; ++s) {
    std::array<PacketInfo, 4> packets{};
    std::array<ByteView, 4> payloads{};
    std::array<FrameInfo, 3> infos{};
    // Packet 0 is kept free for the supplementary packet, whose length is known only once the
    // others are counted.
    std::size_t np = 1, nf = 0, audio = 0;
    bool padded = false;
    for (const std::uint16_t len : sector_plan(s)) {
      if (offset >= group.size()) {
        // A short group runs out of audio inside a split sector, and the rest of that sector
        // becomes padding. One frame ends after 1344 bytes of sector 4, leaving 672 bytes to pad;
        // two frames end in sector 9, leaving 1344.
        if (n != PLAIN_GROUP_FRAMES) {
          packets[np] = {len, DataType::Padding, true};
          payloads[np++] = ByteView(kZeros.data(), len);
          infos[nf++] = {kNoTimeCode, std::nullopt};
          padded = true;
        }
        break;
      }
      const std::uint64_t end = offset + len;
      if (end < offset) return std::unexpected(area_encode::Overflow{"audio packet end overflow"});
      if (end > group.size()) return std::unexpected(area_encode::Overflow{"audio packet slice past group buffer"});
      // A packet that begins a frame is flagged and adds a time code entry; one that continues a
      // frame adds neither.
      const bool starts = offset % PLAIN_FRAME_BYTES == 0;
      if (starts) {
        const std::uint64_t index = std::uint64_t{first} + offset / PLAIN_FRAME_BYTES;
        if (index > std::numeric_limits<std::uint32_t>::max())
          return std::unexpected(area_encode::Overflow{"frame Time_Code index overflow"});
        const auto tc = time_code_from_frames(index);
        if (!tc) return std::unexpected(area_encode::Overflow{"frame Time_Code exceeds 255 minutes"});
        infos[nf++] = {*tc, std::nullopt};
      }
      packets[np] = {len, DataType::Audio, starts};
      payloads[np++] = ByteView(group.data() + offset, len);
      ++audio;
      offset = end;
    }
    const std::size_t p = padded ? 1 : 0;
    // Three bytes per frame entry, two per audio or padding packet, and three for the header byte
    // and the supplementary packet's own entry. A sector with one packet that starts a frame needs
    // 3 + 2 + 3 = 8, so the supplementary packet takes the other 24 bytes of the prefix.
    const std::size_t header = 3 * (nf - (padded ? 1 : 0) + p) + 2 * (audio + p) + 3;
    if (header > kPrefix) return std::unexpected(area_encode::Overflow{"FF2 header exceeds 32-byte prefix"});
    if (header == kPrefix) return std::unexpected(area_encode::Overflow{"FF2 SD packet length out of 1..=2045"});
    const auto sd = static_cast<std::uint16_t>(kPrefix - header);
    packets[0] = {sd, DataType::Supplementary, false};
    payloads[0] = ByteView(kZeros.data(), sd);
    VN_TRY(append_sector(sectors, std::span(packets.data(), np), std::span(infos.data(), nf),
                         std::span(payloads.data(), np), sector_counter));
    // The padded sector is the last of a short group: one frame yields 5 sectors and two frames
    // yield 10.
    if (padded) break;
  }
  return {};
}

AreaResult<void> append_filler_audio_sector(Bytes& sectors, std::uint32_t& sector_counter) {
  // One frame entry and two packets need an 8-byte header, and 8 + 24 + 2016 fills the 2048-byte
  // sector.
  const PacketInfo packets[] = {{24, DataType::Supplementary, false}, {2016, DataType::Padding, true}};
  const FrameInfo infos[] = {{kNoTimeCode, std::nullopt}};
  const ByteView payloads[] = {ByteView(kZeros.data(), 24), ByteView(kZeros.data(), 2016)};
  return append_sector(sectors, packets, infos, payloads, sector_counter);
}

build::BuildResult<std::uint32_t> pack_plain_area(ProgressFrameSource& source, std::uint32_t frames_total,
                                                  SectorSink& sink) {
  std::optional<BuildError> slot;
  Bytes sectors;
  Bytes group;  // the frames of the group being packed, back to back
  sectors.reserve(std::size_t{PLAIN_GROUP_SECTORS} * SECTOR_BYTES);
  group.reserve(std::size_t{PLAIN_GROUP_FRAMES} * PLAIN_FRAME_BYTES);
  std::uint32_t frame_counter = 0, sector_counter = 0;
  // The source's own failure comes first: the packer's AudioShort only says it stopped.
  auto failed = [&](AreaEncodeError e) -> BuildError {
    if (slot) return std::move(*slot);
    return e;
  };
  auto check_and_write = [&]() -> build::BuildResult<void> {
    // Verification comes before the write, so a group that fails it never reaches the sink. Both
    // buffers are cleared only after a successful write, ready for the next group.
    if (auto ok = verify_area_by_demux(sectors, group, PLAIN_FRAME_BYTES, group.size() / PLAIN_FRAME_BYTES); !ok)
      return std::unexpected(failed(ok.error()));
    if (auto w = sink.write_sectors(sectors); !w)
      return std::unexpected(BuildError(area_encode::Io{io_error_class(w.error())}));
    sectors.clear();
    group.clear();
    return {};
  };
  for (std::uint32_t g = 0; g < frames_total / PLAIN_GROUP_FRAMES; ++g) {
    if (auto ok = pack_plain_dsd_area(PLAIN_GROUP_FRAMES, source, slot, frames_total, sectors, group, frame_counter,
                                      sector_counter);
        !ok)
      return std::unexpected(failed(ok.error()));
    VN_TRY(check_and_write());
  }
  // A nonempty area ends with a padding packet either way. Seven frames give 28 sectors plus a
  // short group of 5; six frames give 28 plus one filler sector. Zero frames write nothing and
  // return 0.
  if (const std::uint32_t rest = frames_total % PLAIN_GROUP_FRAMES; rest != 0) {
    if (auto ok = pack_plain_dsd_area(rest, source, slot, frames_total, sectors, group, frame_counter, sector_counter);
        !ok)
      return std::unexpected(failed(ok.error()));
    VN_TRY(check_and_write());
  } else if (frames_total != 0) {
    if (auto ok = append_filler_audio_sector(sectors, sector_counter); !ok) return std::unexpected(failed(ok.error()));
    VN_TRY(check_and_write());
  }
  return sector_counter;
}

}  // namespace velnomar::audio_source
