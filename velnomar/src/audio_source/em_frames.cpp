/*
 * Delivers the frames of an Edited Master one at a time, track by track, with each track's pause
 * as silent frames before its sound. The source object holds all progress: the current track, the
 * pause still owed, the open window and the count of sound frames given. DSD and DST windows both
 * yield interleaved bytes, which are then split into planes and placed for the area. An empty
 * result marks the end of the last track.
 */
#include "velnomar/audio_source/em_frames.h"

#include <algorithm>
#include <limits>

#include "dst/decoder.h"
#include "velnomar/audio_source/channel_placement.h"
#include "velnomar/audio_source/track_frames.h"

namespace velnomar::audio_source {

using build::BuildError;
using build::BuildResult;
namespace be = build::build_error;
using Frame = std::optional<ChannelPlanes>;

namespace {

BuildError unusable(EditMasterReadError e) { return be::EditMasterUnusable{std::move(e)}; }

// Separates a file that ends too early from other I/O failures, so a truncated master is reported
// with the name of the field being read.
EditMasterReadError read_failure(const sacd::IoError& e, const char* label) {
  if (e.eof) return em_error::FieldTruncated{label};
  return em_error::Io{e.io_class()};
}

// Opens the window of track `current`.
BuildResult<void> open_window(EmFrameSource& s) {
  const project::EmTrackWindow w = s.windows[s.current];
  auto file = sacd::File::open_regular(s.path);
  if (!file) return std::unexpected(unusable(em_error::Io{file.error().io_class()}));
  std::uint32_t end = 0;
  const auto* dst = std::get_if<EmDst>(&s.edit_master.sound);
  // The end is computed with an overflow check, because a wrapped sum could look like a valid
  // small frame number. For DST the index must also reach the end, since the entries are copied
  // from it below: start 10 and count 5 need at least 15 entries.
  const bool fits = !__builtin_add_overflow(w.start_frame, w.frame_count, &end) && end <= s.edit_master.frame_count &&
                    (dst == nullptr || end <= dst->index.size());
  if (!fits)
    return std::unexpected(unusable(em_error::WindowOutOfRange{w.start_frame, w.frame_count, s.edit_master.frame_count}));
  EmFrameSource::Window win{std::move(*file), 0, 0, {}, 0, dst != nullptr};
  if (const auto* dsd = std::get_if<EmDsd>(&s.edit_master.sound)) {
    const std::uint64_t frame_len = std::uint64_t{s.edit_master.channel_count} * FRAME_BYTES_PER_CHANNEL;
    std::uint64_t at = 0;
    if (__builtin_mul_overflow(std::uint64_t{w.start_frame}, frame_len, &at) ||
        __builtin_add_overflow(dsd->data_offset, at, &win.position))
      return std::unexpected(unusable(em_error::Inconsistent{"DSD frame offset overflow"}));
    win.frames_left = w.frame_count;
  } else {
    win.entries.assign(dst->index.begin() + w.start_frame, dst->index.begin() + end);
  }
  // Stored last, so a failure above leaves no half-prepared window behind.
  s.window = std::move(win);
  return {};
}

// The next frame of the open window as interleaved bytes; none when it is exhausted.
BuildResult<std::optional<Bytes>> read_window_frame(EmFrameSource& s) {
  // The caller must have opened a window. An empty result means that it is used up, not that the
  // read failed.
  EmFrameSource::Window& w = *s.window;
  const std::uint64_t frame_len = std::uint64_t{s.edit_master.channel_count} * FRAME_BYTES_PER_CHANNEL;
  if (!w.dst) {
    if (w.frames_left == 0) return std::optional<Bytes>{};
    Bytes bytes(frame_len);
    if (auto r = w.file.pread_exact(bytes, w.position); !r) return std::unexpected(unusable(read_failure(r.error(), "DSD track frame")));
    if (__builtin_add_overflow(w.position, frame_len, &w.position))
      return std::unexpected(unusable(em_error::Inconsistent{"DSD frame offset overflow"}));
    --w.frames_left;
    return std::optional<Bytes>{std::move(bytes)};
  }
  if (w.next_entry >= w.entries.size()) return std::optional<Bytes>{};
  const DstiEntry e = w.entries[w.next_entry++];
  // Bounds the length taken from the index before it sizes a buffer: a coded frame may exceed the
  // plain frame by at most 64 bytes.
  if (e.length > frame_len + 64)
    return std::unexpected(unusable(em_error::Inconsistent{"DST frame length exceeds the per-frame ceiling"}));
  Bytes coded(e.length);
  if (auto r = w.file.pread_exact(coded, e.offset); !r) return std::unexpected(unusable(read_failure(r.error(), "DST frame bytes")));
  auto decoded = dst::decode_dst_frame(coded, s.edit_master.channel_count, FRAME_BYTES_PER_CHANNEL);
  if (!decoded) return std::unexpected(unusable(em_error::DstDecode{decoded.error()}));
  decoded->channels = s.edit_master.channel_count;
  decoded->plane_len = FRAME_BYTES_PER_CHANNEL;
  // Interleaved again so that DST frames leave in the same layout as DSD ones, and the caller
  // needs a single path to split them.
  auto bytes = interleave_planes(*decoded, s.edit_master.channel_count);
  if (!bytes || bytes->size() != frame_len) return std::unexpected(unusable(em_error::DecodedFrameShape{}));
  return std::optional<Bytes>{std::move(*bytes)};
}

}  // namespace

// Takes the window count and the first pause before the vectors are moved away. Roles and mute
// masks are not set here: for an area that is not two-channel they must be filled in for each
// track before its first sound frame is requested, or next_source_frame returns an internal error.
EmFrameSource new_em_frame_source(const EditedMaster& master, std::string path,
                                  std::vector<project::EmTrackWindow> windows, std::vector<std::uint32_t> pauses,
                                  std::uint64_t area, std::uint8_t channels) {
  EmFrameSource s;
  s.edit_master = {master.sound, master.frame_count, master.channel_count};
  s.path = std::move(path);
  s.end = windows.size();
  s.windows = std::move(windows);
  s.pause_left = pauses.empty() ? 0 : pauses.front();
  s.pauses = std::move(pauses);
  s.area = area;
  s.channels = channels;
  return s;
}

// Loops until it has a frame, an error or the end. With a pause of 2 and a window of 3 frames, a
// track gives two silent frames, then three of sound, and the next call goes on to the following
// track. A window of zero frames is opened, found empty and passed over.
BuildResult<Frame> next_source_frame(EmFrameSource& s) {
  for (;;) {
    if (s.pause_left > 0 && s.current < s.end) {
      --s.pause_left;
      return Frame{s.channels == 2 ? silent_stereo_frame() : silent_frame(s.channels)};
    }
    if (!s.window) {
      if (s.current >= s.end || s.current >= s.windows.size()) return Frame{};
      VN_TRY(open_window(s));
      continue;
    }
    VN_TRY_ASSIGN(std::optional<Bytes> bytes, read_window_frame(s));
    if (!bytes) {
      s.window.reset();
      ++s.current;
      // The lead-in is counted per track, so the count restarts here. A track without an entry in
      // the pause list gets no pause.
      s.frames_given = 0;
      s.pause_left = s.current < s.pauses.size() ? s.pauses[s.current] : 0;
      continue;
    }
    const std::size_t t = s.current;
    // Tested before the count goes up: a lead-in of 2 covers the frames seen at counts 0 and 1.
    // Pause frames don't count.
    const bool in_lead_in = t < s.lead_in.size() && s.frames_given < s.lead_in[t];
    // Stops at the maximum, because wrapping to 0 would put a long track back into its lead-in.
    if (s.frames_given != std::numeric_limits<std::uint32_t>::max()) ++s.frames_given;
    auto planes = deinterleave_frame(*bytes, s.edit_master.channel_count);
    if (!planes) return std::unexpected(be::ChannelSplitFailed{t});
    // Two-channel areas skip roles and mute masks. The planes keep the file's order unless the
    // track has a routing that names the left and right source.
    if (s.channels == 2) {
      if (t < s.stereo_routing.size() && s.stereo_routing[t]) {
        return Frame{remap_stereo_planes(std::move(*planes), static_cast<std::uint8_t>(s.stereo_routing[t]->left),
                                         static_cast<std::uint8_t>(s.stereo_routing[t]->right))};
      }
      return Frame{std::move(*planes)};
    }
    auto internal = [&](const char* text) {
      return std::unexpected(BuildError(be::ChannelPlacement{placement::Internal{text}, s.area, t}));
    };
    if (t >= s.roles.size()) return internal("no resolved roles for this Edited Master track");
    if (t >= s.mute_masks.size()) return internal("no mute flags for this Edited Master track");
    // Must come before the mapping, which refuses a muted channel that carries sound. Tracks not
    // marked keep that refusal.
    if (t < s.marked_mute.size() && s.marked_mute[t]) silence_muted_positions(*planes, s.roles[t], s.channels, s.mute_masks[t]);
    // Lead-in frames are mapped with mask 0 instead of the track's own mask, so the track's mute
    // flags do not apply to them.
    VN_TRY_ASSIGN(ChannelPlanes placed, map_file_channels(std::move(*planes), s.roles[t], s.channels,
                                                          in_lead_in ? MuteMask{0} : s.mute_masks[t], s.area, t));
    return Frame{std::move(placed)};
  }
}

}  // namespace velnomar::audio_source
