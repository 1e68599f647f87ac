#include "velnomar/audio_source/track_frames.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sacd/audio/container/dsf_read.h"

namespace velnomar::audio_source {

using build::BuildError;
using build::BuildResult;
using Frame = std::optional<ChannelPlanes>;

namespace {

constexpr std::size_t kPlane = FRAME_BYTES_PER_CHANNEL;

// DSF stores each byte least significant bit first; the disc most significant first.
constexpr std::array<std::uint8_t, 256> kBitReversed = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
    t[v] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

// DSF: blocks of 4096 bytes per channel, channel after channel. Each block is
// read whole (its padding too) and its kept bytes are queued per channel.
class DsfCursor final : public TrackCursor {
 public:
  DsfCursor(DsfInfo info, std::uint64_t track, std::uint32_t frames)
      : info_(std::move(info)), track_(track), frames_(frames),
        kept_(std::min(info_.bytes_per_channel, info_.blocks_per_channel * kDsfBlockBytes)),
        block_(std::size_t{info_.channel_num} * kDsfBlockBytes),
        queue_(info_.channel_num, Bytes(kPlane + kDsfBlockBytes)) {}

  std::uint8_t channels() const override { return info_.channel_num; }
  std::uint32_t frame_count() const override { return frames_; }

  BuildResult<Frame> next() override {
    if (given_ == frames_) return Frame{};
    while (have_ < kPlane && taken_ < kept_) VN_TRY(read_block());
    ChannelPlanes f;
    f.channels = info_.channel_num;
    f.plane_len = FRAME_BYTES_PER_CHANNEL;
    f.planes.reserve(queue_.size());
    const std::size_t n = std::min(have_, kPlane);
    for (Bytes& q : queue_) {
      Bytes plane(q.data(), q.data() + n);
      plane.resize(kPlane, DSD_SILENCE_BYTE);  // the last frame's padding
      f.planes.push_back(std::move(plane));
      std::memmove(q.data(), q.data() + n, have_ - n);
    }
    have_ -= n;
    ++given_;
    return Frame{std::move(f)};
  }

 private:
  BuildResult<void> read_block() {
    if (auto ok = dsf::read_field(info_.reader, block_, "DSF block"); !ok)
      return std::unexpected(build::build_error::TrackDsfUnreadable{ok.error(), track_});
    const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(kDsfBlockBytes, kept_ - taken_));
    for (std::size_t c = 0; c < queue_.size(); ++c) {
      const std::uint8_t* src = block_.data() + c * kDsfBlockBytes;
      std::uint8_t* dst = queue_[c].data() + have_;
      for (std::size_t j = 0; j < keep; ++j) dst[j] = kBitReversed[src[j]];
    }
    have_ += keep;
    taken_ += keep;
    return {};
  }

  DsfInfo info_;
  std::uint64_t track_;
  std::uint32_t frames_;
  std::uint64_t kept_;   // audio bytes per channel the blocks hold
  std::uint64_t taken_ = 0;
  Bytes block_;
  std::vector<Bytes> queue_;  // per channel: have_ bytes waiting at the front
  std::size_t have_ = 0;
  std::uint32_t given_ = 0;
};

// Plain DSDIFF: one byte-interleaved payload, read a frame at a time.
class DffCursor final : public TrackCursor {
 public:
  DffCursor(DffInfo info, std::uint8_t channels, std::uint64_t track, std::uint32_t frames)
      : info_(std::move(info)), channels_(channels), track_(track), frames_(frames),
        left_(info_.sound_bytes), buffer_(std::size_t{channels} * kPlane) {}

  std::uint8_t channels() const override { return channels_; }
  std::uint32_t frame_count() const override { return frames_; }

  BuildResult<Frame> next() override {
    if (left_ == 0) return Frame{};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    if (auto ok = dff::read_field(info_.reader, std::span(buffer_.data(), n), "DSD payload"); !ok)
      return std::unexpected(build::build_error::TrackDffUnreadable{ok.error(), track_});
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(n), buffer_.end(), DSD_SILENCE_BYTE);
    left_ -= n;
    auto planes = deinterleave_frame(buffer_, channels_);
    if (!planes) return std::unexpected(build::build_error::ChannelSplitFailed{track_});
    return Frame{std::move(*planes)};
  }

 private:
  DffInfo info_;
  std::uint8_t channels_;
  std::uint64_t track_;
  std::uint32_t frames_;
  std::uint64_t left_;
  Bytes buffer_;
};

// DST-coded DSDIFF: one DSTF frame decoded at a time.
class DstCursor final : public TrackCursor {
 public:
  DstCursor(DstFrameReader reader, std::uint64_t track) : reader_(std::move(reader)), track_(track) {}

  std::uint8_t channels() const override { return reader_.channel_count; }
  std::uint32_t frame_count() const override { return reader_.frame_count; }

  BuildResult<Frame> next() override {
    auto coded = next_dstf_frame(reader_);
    if (!coded) return std::unexpected(build::build_error::TrackDffUnreadable{coded.error(), track_});
    if (!*coded) return Frame{};
    auto planes = dst::decode_dst_frame(**coded, reader_.channel_count, FRAME_BYTES_PER_CHANNEL);
    if (!planes) return std::unexpected(build::build_error::TrackDffUnreadable{dff_error::DstDecode{planes.error()}, track_});
    const bool shaped = planes->planes.size() == reader_.channel_count &&
                        std::ranges::all_of(planes->planes, [](const Bytes& p) { return p.size() == kPlane; });
    if (!shaped) return std::unexpected(build::build_error::TrackDffUnreadable{dff_error::DecodedFrameShape{}, track_});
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
  DsfInfo& info = opened->info;
  const std::uint64_t kept = std::min(info.bytes_per_channel, info.blocks_per_channel * kDsfBlockBytes);
  VN_TRY_ASSIGN(const FrameCount count, frame_count_with_padding(kept, kPlane, track));
  return std::make_unique<DsfCursor>(std::move(info), track, count.frames);
}

BuildResult<std::unique_ptr<TrackCursor>> open_dff(const std::string& path, std::uint64_t track) {
  auto plain = open_dff_reader(path);
  if (plain) {
    const std::size_t n = plain->channels.size();
    if (n == 0 || n > 255) return std::unexpected(build::build_error::TrackNotStereo{track, n});
    const auto channels = static_cast<std::uint8_t>(n);
    VN_TRY_ASSIGN(const FrameCount count,
                  frame_count_with_padding(plain->sound_bytes, std::uint64_t{channels} * kPlane, track));
    return std::make_unique<DffCursor>(std::move(*plain), channels, track, count.frames);
  }
  if (!dff_compression_kind(plain.error())) return std::unexpected(build::build_error::TrackDffUnreadable{plain.error(), track});
  auto dst = open_dff_dst_reader(path);
  if (!dst) return std::unexpected(build::build_error::TrackDffUnreadable{dst.error(), track});
  VN_TRY(frame_count_with_padding(dst->frame_count, 1, track));
  return std::make_unique<DstCursor>(std::move(*dst), track);
}

}  // namespace

bool is_dsf_path(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string_view ext = std::string_view(path).substr(dot + 1);
  if (ext.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[0]) == 'd' && lower(ext[1]) == 's' && lower(ext[2]) == 'f';
}

ChannelPlanes mono_to_stereo_frame(ByteView channel) {
  ChannelPlanes f;
  f.planes.assign(2, Bytes(channel.begin(), channel.end()));
  f.plane_len = FRAME_BYTES_PER_CHANNEL;
  f.channels = 2;
  return f;
}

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
  const std::uint64_t frames = a / b + (a % b != 0 ? 1 : 0);
  if (frames > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(area_encode::Overflow{"track frame count exceeds u32"});
  return FrameCount{static_cast<std::uint32_t>(frames), a % b == 0 ? 0 : b - a % b};
}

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

TrackFrameSource::TrackFrameSource(std::vector<TrackInput> tracks)
    : tracks_(std::move(tracks)), pause_left_(tracks_.empty() ? 0 : tracks_[0].pause) {}

BuildResult<Frame> TrackFrameSource::next_frame() {
  for (;;) {
    if (loaded_) {
      VN_TRY_ASSIGN(Frame frame, loaded_->next());
      if (frame) {
        const TrackInput& t = tracks_[index_];
        if (t.mono) return Frame{mono_to_stereo_frame(frame->planes[0])};
        if (t.routing && (*t.routing)[0] != 2) return Frame{remap_stereo_planes(std::move(*frame), (*t.routing)[0], (*t.routing)[1])};
        return frame;
      }
      loaded_.reset();
      ++index_;
      pause_left_ = index_ < tracks_.size() ? tracks_[index_].pause : 0;
      continue;
    }
    if (pause_left_ > 0 && index_ < tracks_.size()) {
      --pause_left_;
      return Frame{silent_stereo_frame()};
    }
    if (index_ >= tracks_.size()) return Frame{};
    VN_TRY_ASSIGN(std::unique_ptr<TrackCursor> cursor, open_track_cursor(tracks_[index_].path, index_));
    // Frames are cut by the track's mono flag: a file of any other channel
    // count would come out as wrong audio, so it is refused here.
    const std::uint8_t wanted = tracks_[index_].mono ? 1 : 2;
    if (cursor->channels() != wanted) return std::unexpected(build::build_error::TrackNotStereo{index_, cursor->channels()});
    loaded_ = std::move(cursor);
  }
}

}  // namespace velnomar::audio_source
