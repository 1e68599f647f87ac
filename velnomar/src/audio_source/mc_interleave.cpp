/*
 * Strings the DSD files of a multichannel area into one sequence of frames, handed out one per
 * call. All progress lives in McInterleaver: interleave_mc_frames gives the silent frames of a
 * pause, opens the current track's file, reads its frames, silences what must be silent and maps
 * file channels to their places, until the last track ends. One track is open at a time, and its
 * reader holds the roles and mask copied when it was opened. scan_muted_tracks sends chosen tracks
 * through the same path on separate states, to find failures ahead of time.
 */
#include "velnomar/audio_source/mc_interleave.h"

#include <algorithm>
#include <limits>

#include "dst/parallel.h"
#include "sacd/base/checked.h"
#include "velnomar/audio_source/channel_placement.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/audio_source/track_frames.h"

namespace velnomar::audio_source {

using build::BuildError;
using build::BuildResult;
namespace be = build::build_error;
using Frame = std::optional<ChannelPlanes>;

namespace {

// The file channels the meter finds silent; none when it cannot measure.
std::vector<std::size_t> silent_file_channels_of(const std::string& path) {
  auto measured = measure_channels_file(path);
  // A failed measurement is not an error here: the track goes on with no channel replaced.
  // Otherwise a channel counts as silent when it has no level or lies more than 50 dB below the
  // loudest: with the loudest at 0.1, 0.0003 (about -50.5 dB) is silent and 0.0004 (about -48 dB)
  // is not.
  if (!measured) return {};
  return silent_channel_indexes(measured->levels);
}

BuildError placement(PlacementError kind, const McInterleaver& s) {
  return be::ChannelPlacement{std::move(kind), s.area, s.current};
}

// Opens the file of track `current` and checks it against the track's roles.
BuildResult<std::unique_ptr<McTrackReader>> open_track(McInterleaver& s) {
  const std::size_t t = s.current;
  const std::string& path = s.paths[t];
  auto r = std::make_unique<McTrackReader>();
  std::size_t file_channels = 0;
  if (!is_dsf_path(path)) {
    // The plain reader goes first. Only an error that names a compression kind leads to a second
    // opening with the DST reader, whose own error is then the one reported.
    auto plain = open_dff_reader(path);
    if (plain) {
      file_channels = plain->channels.size();
      r->source = std::move(*plain);
    } else if (dff_compression_kind(plain.error())) {
      auto dst_reader = open_dff_dst_reader(path);
      if (!dst_reader) return std::unexpected(be::TrackDffUnreadable{dst_reader.error(), t});
      file_channels = dst_reader->channels.size();
      r->source = McTrackReader::DstQueue{std::move(*dst_reader), {}};
    } else {
      return std::unexpected(be::TrackDffUnreadable{plain.error(), t});
    }
  } else {
    auto dsf = open_dsf_reader(path);
    if (!dsf) return std::unexpected(be::TrackDsfUnreadable{dsf.error(), t});
    const auto ids = dsf_channel_type_ids(dsf->info.channel_type);
    if (!ids) return std::unexpected(placement(placement::DsfChannelSet{dsf->info.channel_type}, s));
    file_channels = ids->size();
    r->source = std::move(*dsf);
  }
  // This bound must hold before the next check indexes the roles, just as the mask bound below
  // comes before the mask is copied.
  if (t >= s.roles.size()) return std::unexpected(placement(placement::Internal{"no resolved roles for this track"}, s));
  if (file_channels != s.roles[t].size())
    return std::unexpected(placement(placement::FileLayoutMismatch{file_channels, s.roles[t].size()}, s));
  if (t >= s.mute_masks.size()) return std::unexpected(placement(placement::Internal{"no mute flags for this track"}, s));
  const auto frame_len = sacd::checked_mul<std::uint64_t>(file_channels, FRAME_BYTES_PER_CHANNEL,
                                                          "MC interleaved frame stride overflow");
  if (!frame_len) return std::unexpected(BuildError(AreaEncodeError(frame_len.error())));
  r->roles = s.roles[t];
  r->frame_len = *frame_len;
  r->area_channels = s.channels.count;
  r->mask = s.mute_masks[t];
  r->max_available_channels = s.channels.max_available_channels;
  r->file_channels = static_cast<std::uint8_t>(file_channels);
  // The measurement opens the file by path on its own, so the reader's position does not move. It
  // comes after the checks, so a refused track is not measured.
  if (s.silence_empty_channels) r->silent_file_channels = silent_file_channels_of(path);
  return r;
}

// The next frame of the open track as planes in file order; none at its end.
BuildResult<Frame> next_file_frame(McTrackReader& r, std::size_t track) {
  if (auto* dff = std::get_if<DffInfo>(&r.source)) return next_payload_planes(*dff, r.file_channels, track);
  if (auto* dsf = std::get_if<DsfReader>(&r.source)) return next_payload_planes(*dsf, r.file_channels, track);
  auto& q = std::get<McTrackReader::DstQueue>(r.source);
  // Coded frames are read and decoded a batch at a time, only when the queue has run dry; other
  // calls just take the front frame.
  if (q.decoded.empty()) {
    std::vector<Bytes> coded;
    coded.reserve(kMcDecodeBatch);
    while (coded.size() < kMcDecodeBatch) {
      auto frame = next_dstf_frame(q.reader);
      if (!frame) return std::unexpected(be::TrackDffUnreadable{frame.error(), track});
      if (!*frame) break;
      coded.push_back(std::move(**frame));
    }
    // A short batch is still decoded and handed out. Only a refill that gathers nothing reports
    // the end of the track.
    if (coded.empty()) return Frame{};
    auto decoded = dst::decode_frames_parallel(coded, r.file_channels, dst::available_processors(), nullptr);
    for (auto& d : decoded) {
      if (!d) return std::unexpected(be::TrackDffUnreadable{dff_error::DstDecode{d.error()}, track});
      // The decoded planes must make exactly one frame of the file's channels.
      if (!is_whole_frame(*d, r.file_channels)) return std::unexpected(be::TrackDffUnreadable{dff_error::DecodedFrameShape{}, track});
      d->channels = r.file_channels;
      d->plane_len = FRAME_BYTES_PER_CHANNEL;
      q.decoded.push_back(std::move(*d));
    }
  }
  Frame f = std::move(q.decoded.front());
  q.decoded.pop_front();
  return f;
}

}  // namespace

McInterleaver new_mc_interleaver(std::vector<std::string> paths, std::vector<std::uint32_t> pauses,
                                 project::ChannelConfig channels, std::vector<std::vector<std::uint8_t>> roles,
                                 std::vector<MuteMask> mute_masks, std::uint64_t area, bool silence_empty_channels) {
  McInterleaver s;
  // The first pause and the track count are taken before the moves below empty their vectors.
  s.pause_left = pauses.empty() ? 0 : pauses.front();
  s.end = paths.size();
  s.paths = std::move(paths);
  s.pauses = std::move(pauses);
  s.roles = std::move(roles);
  s.mute_masks = std::move(mute_masks);
  s.area = area;
  s.silence_empty_channels = silence_empty_channels;
  s.channels = channels;
  return s;
}

// Only the low bit of a flag counts: 3 marks a track, 2 does not. Tracks beyond the flags count as
// unmarked.
McInterleaver with_marked_sound_flags(McInterleaver state, std::span<const std::uint8_t> flags) {
  state.marked_mute.clear();
  for (const std::uint8_t f : flags) state.marked_mute.push_back((f & 1u) != 0);
  return state;
}

McInterleaver with_lead_in_frames(McInterleaver state, std::span<const std::uint32_t> frames) {
  state.lead_in.assign(frames.begin(), frames.end());
  return state;
}

// An empty Frame means the sequence has ended, an error that a track failed. The loop repeats when
// a step only changes state, as opening a file or reaching its end does.
BuildResult<Frame> interleave_mc_frames(McInterleaver& s) {
  for (;;) {
    // A pause comes before its track: pauses {2, 0, 1} give two silent frames before track 0 and
    // one before track 2. The test against end keeps any entry after the last track from sounding.
    if (s.pause_left > 0 && s.current < s.end) {
      --s.pause_left;
      return Frame{silent_frame(s.channels.count)};
    }
    if (!s.reader) {
      if (s.current >= s.end || s.current >= s.paths.size()) return Frame{};
      VN_TRY_ASSIGN(s.reader, open_track(s));
      continue;
    }
    const std::size_t t = s.current;
    VN_TRY_ASSIGN(Frame frame, next_file_frame(*s.reader, t));
    if (!frame) {
      s.reader.reset();
      // The index moves first, because the pause looked up below belongs to the next track. The
      // frame count restarts so that the lead-in is counted from that track's start.
      ++s.current;
      s.frames_given = 0;
      s.pause_left = s.current < s.pauses.size() ? s.pauses[s.current] : 0;
      continue;
    }
    ChannelPlanes planes = std::move(*frame);
    // These indexes are in file order, so the planes are replaced before the mapping.
    for (const std::size_t c : s.reader->silent_file_channels)
      if (c < planes.planes.size()) planes.planes[c] = silent_plane();
    if (t < s.marked_mute.size() && s.marked_mute[t])
      silence_muted_positions(planes, s.reader->roles, s.channels.count, s.reader->mask);
    // With a lead-in of 3, frames 0, 1 and 2 are mapped with an empty mask and the fourth with the
    // track's own.
    const bool in_lead_in = t < s.lead_in.size() && s.frames_given < s.lead_in[t];
    const MuteMask mask = in_lead_in ? MuteMask{0} : s.reader->mask;
    // The count stops at its maximum; wrapping to 0 would start the lead-in again.
    if (s.frames_given != std::numeric_limits<std::uint32_t>::max()) ++s.frames_given;
    VN_TRY_ASSIGN(ChannelPlanes placed, map_file_channels(std::move(planes), s.reader->roles, s.channels.count, mask,
                                                          s.area, t));
    return Frame{std::move(placed)};
  }
}

std::vector<std::size_t> tracks_with_muted_positions(std::span<const std::vector<std::uint8_t>> roles,
                                                     std::span<const MuteMask> mute_masks, std::uint8_t channels,
                                                     std::span<const std::uint8_t> marked) {
  std::vector<std::size_t> out;
  for (std::size_t t = 0; t < roles.size(); ++t) {
    // Marked tracks are left out, since the interleaver silences their muted positions itself.
    if (t < marked.size() && (marked[t] & 1u) != 0) continue;
    const auto muted = muted_channel_numbers(channels, t < mute_masks.size() ? mute_masks[t] : MuteMask{0});
    const bool hits = std::ranges::any_of(roles[t], [&](std::uint8_t p) { return std::ranges::find(muted, p) != muted.end(); });
    if (hits) out.push_back(t);
  }
  return out;
}

// The frames are dropped; only the first failure matters. Each track gets a fresh state without
// pauses, and the caller's state stays as it was.
BuildResult<void> scan_muted_tracks(const McInterleaver& state, std::span<const std::size_t> tracks,
                                    const std::atomic<bool>& cancel) {
  for (const std::size_t t : tracks) {
    McInterleaver s;
    s.paths = state.paths;
    s.roles = state.roles;
    s.mute_masks = state.mute_masks;
    s.marked_mute = state.marked_mute;
    s.lead_in = state.lead_in;
    s.area = state.area;
    s.silence_empty_channels = state.silence_empty_channels;
    s.channels = state.channels;
    s.current = t;
    // For track 2 of 5, end is 3, so the sequence stops after that track. An index past the paths
    // gives no frames.
    s.end = std::min(t + 1, s.paths.size());
    for (;;) {
      // Checked before each frame, so a cancel waits for at most one interleaver call.
      if (cancel.load(std::memory_order_relaxed)) return std::unexpected(BuildError(be::BuildCancelled{}));
      VN_TRY_ASSIGN(const Frame f, interleave_mc_frames(s));
      if (!f) break;
    }
  }
  return {};
}

}  // namespace velnomar::audio_source
