/*
 * Turns a list of track files into one continuous run of stereo frames, with silent frames for the
 * pauses. Each file is read through a TrackCursor, which hides whether it is DSF, plain DSDIFF or
 * DST-coded DSDIFF. TrackFrameSource keeps one cursor open at a time and steps through pause, file
 * and next track in walk, which both next_frame and next_stereo_frame_into share. Calls must come
 * in sequence, since each one moves the shared track index, pause count and cursor on.
 */
#include "velnomar/audio_source/track_frames.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "sacd/audio/container/dsf_read.h"
#include "velnomar/audio_source/channel_placement.h"

namespace velnomar::audio_source {

using build::BuildError;
using build::BuildResult;
using Frame = std::optional<ChannelPlanes>;

namespace {

constexpr std::size_t kFramePlaneBytes = FRAME_BYTES_PER_CHANNEL;

// An empty Frame means the payload has ended, while a read error is wrapped in the caller's error
// type together with the track index.
template <typename Unreadable, typename Reader, typename Next>
BuildResult<Frame> payload_planes(Reader& reader, std::uint8_t channels, std::uint64_t track, Next next) {
  auto payload = next(reader, std::uint64_t{channels} * kFramePlaneBytes);
  if (!payload) return std::unexpected(Unreadable{payload.error(), track});
  if (!*payload) return Frame{};
  auto planes = deinterleave_frame((*payload)->bytes, channels);
  if (!planes) return std::unexpected(build::build_error::ChannelSplitFailed{track});
  return Frame{std::move(*planes)};
}

// The two overloads let PayloadCursor pick the right read function from its reader type.
auto payload_into(DffInfo& r, std::span<std::uint8_t> out) { return next_dff_payload_frame_into(r, out); }
auto payload_into(DsfReader& r, std::span<std::uint8_t> out) { return next_dsf_payload_frame_into(r, out); }
template <typename Reader>
using Unreadable = std::conditional_t<std::is_same_v<Reader, DsfReader>, build::build_error::TrackDsfUnreadable,
                                      build::build_error::TrackDffUnreadable>;

// A plain track file (DSF or plain DSDIFF) through its payload reader.
template <typename Reader>
class PayloadCursor final : public TrackCursor {
 public:
  PayloadCursor(Reader reader, std::uint8_t channels, std::uint64_t track, std::uint32_t frames)
      : reader_(std::move(reader)), channels_(channels), track_(track), frames_(frames) {}

  std::uint8_t channels() const override { return channels_; }
  std::uint32_t frame_count() const override { return frames_; }
  BuildResult<Frame> next() override { return next_payload_planes(reader_, channels_, track_); }
  // Reads interleaved bytes straight into `out`, without the split into planes that next() makes.
  BuildResult<bool> next_interleaved(std::span<std::uint8_t> out) override {
    auto r = payload_into(reader_, out);
    if (!r) return std::unexpected(Unreadable<Reader>{r.error(), track_});
    return r->has_value();
  }

 private:
  Reader reader_;
  std::uint8_t channels_;
  std::uint64_t track_;
  std::uint32_t frames_;
};
using DsfCursor = PayloadCursor<DsfReader>;
using DffCursor = PayloadCursor<DffInfo>;

// DST-coded DSDIFF: one DSTF frame decoded at a time.
class DstCursor final : public TrackCursor {
 public:
  DstCursor(DstFrameReader reader, std::uint64_t track) : reader_(std::move(reader)), track_(track) {}

  std::uint8_t channels() const override { return reader_.channel_count; }
  std::uint32_t frame_count() const override { return reader_.frame_count; }

  // There is no next_interleaved override here, so interleaved reads use the base version, which
  // decodes through this method and then interleaves the planes.
  BuildResult<Frame> next() override {
    auto coded = next_dstf_frame(reader_);
    if (!coded) return std::unexpected(build::build_error::TrackDffUnreadable{coded.error(), track_});
    if (!*coded) return Frame{};
    auto planes = dst::decode_dst_frame(**coded, reader_.channel_count, FRAME_BYTES_PER_CHANNEL);
    if (!planes) return std::unexpected(build::build_error::TrackDffUnreadable{dff_error::DstDecode{planes.error()}, track_});
    // The decoded shape is checked before the channel count and plane length are filled in, so a
    // wrongly sized frame becomes an error for this track.
    if (!is_whole_frame(*planes, reader_.channel_count)) return std::unexpected(build::build_error::TrackDffUnreadable{dff_error::DecodedFrameShape{}, track_});
    planes->channels = reader_.channel_count;
    planes->plane_len = FRAME_BYTES_PER_CHANNEL;
    return Frame{std::move(*planes)};
  }

 private:
  DstFrameReader reader_;
  std::uint64_t track_;
};

BuildResult<std::unique_ptr<TrackCursor>> open_dsf(const std::string& path, std::uint64_t track) {
  auto opened = open_dsf_reader(path);
  if (!opened) return std::unexpected(build::build_error::TrackDsfUnreadable{opened.error(), track});
  const std::uint8_t channels = opened->info.channel_num;
  // DSF sizes are given per channel, so the divisor is a single plane; the DSDIFF size below
  // covers all channels and is divided by a whole frame.
  VN_TRY_ASSIGN(const FrameCount count,
                frame_count_with_padding(opened->info.bytes_per_channel, kFramePlaneBytes, track));
  return std::make_unique<DsfCursor>(std::move(*opened), channels, track, count.frames);
}

BuildResult<std::unique_ptr<TrackCursor>> open_dff(const std::string& path, std::uint64_t track) {
  auto plain = open_dff_reader(path);
  if (plain) {
    const std::size_t n = plain->channels.size();
    // The cursor holds its channel count in one byte, so zero or more than 255 channels is refused
    // before the cast.
    if (n == 0 || n > 255) return std::unexpected(build::build_error::TrackNotStereo{track, n});
    const auto channels = static_cast<std::uint8_t>(n);
    VN_TRY_ASSIGN(const FrameCount count,
                  frame_count_with_padding(plain->sound_bytes, std::uint64_t{channels} * kFramePlaneBytes, track));
    return std::make_unique<DffCursor>(std::move(*plain), channels, track, count.frames);
  }
  // Only an error that points to DST coding leads to a second attempt with the DST reader. Any
  // other failure is returned as it is.
  if (!dff_compression_kind(plain.error())) return std::unexpected(build::build_error::TrackDffUnreadable{plain.error(), track});
  auto dst = open_dff_dst_reader(path);
  if (!dst) return std::unexpected(build::build_error::TrackDffUnreadable{dst.error(), track});
  // The frame count is already known, so this call serves only to refuse an empty track or an
  // invalid count; its result is dropped.
  VN_TRY(frame_count_with_padding(dst->frame_count, 1, track));
  return std::make_unique<DstCursor>(std::move(*dst), track);
}

}  // namespace

BuildResult<Frame> next_payload_planes(DffInfo& reader, std::uint8_t channels, std::uint64_t track) {
  return payload_planes<build::build_error::TrackDffUnreadable>(
      reader, channels, track, [](DffInfo& r, std::uint64_t len) { return next_dff_payload_frame(r, len); });
}

BuildResult<Frame> next_payload_planes(DsfReader& reader, std::uint8_t channels, std::uint64_t track) {
  return payload_planes<build::build_error::TrackDsfUnreadable>(
      reader, channels, track, [](DsfReader& r, std::uint64_t len) { return next_dsf_payload_frame(r, len); });
}

ChannelPlanes mono_to_stereo_frame(ByteView channel) {
  ChannelPlanes f;
  f.planes.assign(2, Bytes(channel.begin(), channel.end()));
  f.plane_len = FRAME_BYTES_PER_CHANNEL;
  f.channels = 2;
  return f;
}

// `left` and `right` name the source plane for each side, so (1, 0) swaps them and (0, 0) plays
// the first on both. An index above 1 gives an empty plane. The planes are copied before the
// originals are replaced, because both sides may use the same one.
ChannelPlanes remap_stereo_planes(ChannelPlanes frame, std::uint8_t left, std::uint8_t right) {
  if (frame.planes.size() != 2 || (left == 0 && right == 1)) return frame;
  auto plane = [&](std::uint8_t i) { return i < 2 ? frame.planes[i] : Bytes{}; };
  std::vector<Bytes> routed{plane(left), plane(right)};
  frame.planes = std::move(routed);
  return frame;
}

AreaResult<FrameCount> frame_count_with_padding(std::uint64_t a, std::uint64_t b, std::uint64_t track) {
  if (a == 0) return std::unexpected(area_encode::EmptyTrack{track});
  if (b == 0) return std::unexpected(area_encode::FrameShape{0, a});
  // Rounds up and reports the missing units of the last frame: 10 units in frames of 4 give 3
  // frames and a padding of 2, while 8 give 2 and 0.
  const std::uint64_t frames = a / b + (a % b != 0 ? 1 : 0);
  if (frames > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(area_encode::Overflow{"track frame count exceeds u32"});
  return FrameCount{static_cast<std::uint32_t>(frames), a % b == 0 ? 0 : b - a % b};
}

// A missing "DSD " chunk counts as well, since a DST-coded file has no plain sound chunk.
bool dff_compression_kind(const DffReadError& e) {
  if (e.is<dff_error::DstCompressed>()) return true;
  const auto* missing = e.get_if<dff_error::MissingChunk>();
  return missing != nullptr && missing->id == "DSD ";
}

DffResult<std::optional<Bytes>> next_dstf_frame(DstFrameReader& reader) {
  VN_TRY_ASSIGN(DstStep step, next_counted_dst_frame(reader, true));
  if (step.kind == DstStep::Kind::End) return std::optional<Bytes>{};
  return std::optional<Bytes>{std::move(step.body)};
}

BuildResult<std::unique_ptr<TrackCursor>> open_track_cursor(const std::string& path, std::uint64_t track) {
  return is_dsf_path(path) ? open_dsf(path, track) : open_dff(path, track);
}

// The first track's pause is loaded here; walk loads each later one when it moves to the next
// track.
TrackFrameSource::TrackFrameSource(std::vector<TrackInput> tracks)
    : tracks_(std::move(tracks)), pause_left_(tracks_.empty() ? 0 : tracks_[0].pause) {}

// Default path for cursors without a direct interleaved read. It returns false at the end of the
// track and leaves `out` untouched.
BuildResult<bool> TrackCursor::next_interleaved(std::span<std::uint8_t> out) {
  VN_TRY_ASSIGN(const Frame frame, next());
  if (!frame) return false;
  VN_TRY(interleave_frame_into(*frame, channels(), out));
  return true;
}

BuildResult<void> TrackFrameSource::open_current() {
  VN_TRY_ASSIGN(std::unique_ptr<TrackCursor> cursor, open_track_cursor(tracks_[index_].path, index_));
  // Frames are cut by the track's mono flag: a file of any other channel
  // count would come out as wrong audio, so it is refused here.
  const std::uint8_t wanted = tracks_[index_].mono ? 1 : 2;
  if (cursor->channels() != wanted) return std::unexpected(build::build_error::TrackNotStereo{index_, cursor->channels()});
  // The cursor is stored only after the channel check, so a refused file leaves nothing loaded.
  loaded_ = std::move(cursor);
  return {};
}

namespace {

// A frame of a stereo track's file as the area plays it: a mono file's
// channel on both sides, or the file's channels routed.
ChannelPlanes as_played(const TrackInput& t, ChannelPlanes frame) {
  if (t.mono) return mono_to_stereo_frame(frame.planes[0]);
  // A first routing entry of 2 means the frame is played unrouted. Mono is handled above, so a
  // routing on a mono track is ignored.
  if (t.routing && (*t.routing)[0] != 2) return remap_stereo_planes(std::move(frame), (*t.routing)[0], (*t.routing)[1]);
  return frame;
}

// True when as_played would reroute a stereo frame. The two must agree, or next_frame and
// next_stereo_frame_into would give different audio for the same track.
bool is_routed(const TrackInput& t) {
  return !t.mono && t.routing && (*t.routing)[0] != 2 && *t.routing != std::array<std::uint8_t, 2>{0, 1};
}

}  // namespace

template <typename Read, typename Pause>
BuildResult<bool> TrackFrameSource::walk(Read read, Pause pause) {
  // An open file is read first, then any remaining pause, and only then is the next file opened,
  // so a track's pause comes before its audio. With pauses of 2 and 0 and files of 3 and 1 frames,
  // the calls give two silent frames, three frames, one frame, and then false from then on.
  for (;;) {
    if (loaded_) {
      VN_TRY_ASSIGN(const bool got, read(tracks_[index_]));
      if (got) return true;
      loaded_.reset();
      ++index_;
      // The pause count must follow the new index, and 0 past the last track lets the loop reach
      // its end test.
      pause_left_ = index_ < tracks_.size() ? tracks_[index_].pause : 0;
      continue;
    }
    if (pause_left_ > 0 && index_ < tracks_.size()) {
      --pause_left_;
      pause();
      return true;
    }
    if (index_ >= tracks_.size()) return false;
    VN_TRY(open_current());
  }
}

BuildResult<Frame> TrackFrameSource::next_frame() {
  Frame frame;
  // The callbacks fill `frame` while walk decides which one runs, so a true result means it holds
  // either audio or silence.
  VN_TRY_ASSIGN(const bool got, walk(
                                    [&](const TrackInput& t) -> BuildResult<bool> {
                                      VN_TRY_ASSIGN(frame, loaded_->next());
                                      if (frame) frame = as_played(t, std::move(*frame));
                                      return frame.has_value();
                                    },
                                    [&] { frame = silent_stereo_frame(); }));
  if (!got) return Frame{};
  return frame;
}

BuildResult<bool> TrackFrameSource::next_stereo_frame_into(std::span<std::uint8_t, 2 * FRAME_BYTES_PER_CHANNEL> out) {
  return walk(
      [&](const TrackInput& t) -> BuildResult<bool> {
        // Routed tracks must be split into planes to be reordered; unrouted stereo goes directly
        // into `out`.
        if (is_routed(t)) {
          VN_TRY_ASSIGN(Frame frame, loaded_->next());
          if (!frame) return false;
          VN_TRY(interleave_frame_into(as_played(t, std::move(*frame)), 2, out));
          return true;
        }
        if (!t.mono) return loaded_->next_interleaved(out);
        mono_.resize(kFramePlaneBytes);
        VN_TRY_ASSIGN(const bool got, loaded_->next_interleaved(mono_));
        // Each mono byte is written to both sides, so bytes a, b become a, a, b, b. Nothing is
        // copied once the track has ended.
        for (std::size_t j = 0; got && j < kFramePlaneBytes; ++j) out[2 * j] = out[2 * j + 1] = mono_[j];
        return got;
      },
      [&] { std::memset(out.data(), DSD_SILENCE_BYTE, out.size()); });
}

}  // namespace velnomar::audio_source
