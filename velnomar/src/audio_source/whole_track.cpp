/*
 * Reads a whole DSD track and reports, per channel, its levels, the evidence drawn from them and
 * whether it holds one constant silence byte. The file kind selects one of three readers: DSF
 * blocks, plain DFF bytes or DST-compressed DFF frames. Each brings its data into per-channel runs
 * and feeds them to a `Walk` in time order, since the filters and trackers carry state from piece
 * to piece. After each piece the walk reports progress and looks for a cancel; a cancelled walk
 * yields an empty optional and not an error.
 */
#include "velnomar/audio_source/whole_track.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "dst/parallel.h"
#include "sacd/audio/container/counting_reader.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"

namespace velnomar::audio_source {

namespace au = sacd::audio;

// Keeps its state across calls, so how the sound is cut into pieces does not change the answer.
// The first byte ever fed sets the value, and one differing byte clears `constant` for good. Empty
// input is skipped because `front()` needs an element.
void ConstantByteTracker::feed(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || !constant) return;
  if (!seen) {
    seen = true;
    value = bytes.front();
  }
  const std::uint8_t v = value;
  constant = std::all_of(bytes.begin(), bytes.end(), [v](std::uint8_t b) { return b == v; });
}

// The repeated byte must have as many one bits as zero bits: 0x69 is 01101001, four ones, and
// passes, while a channel of constant 0x00 does not. A channel that was fed nothing gives false.
bool ConstantByteTracker::holds_silence_pattern() const { return seen && constant && std::popcount(value) == 4; }

namespace {

constexpr std::uint64_t kFrameBytes = au::kDstFrameBytesPerChannel;

// Meters, trackers and the caller's control over one walk.
class Walk {
 public:
  // `control` is kept by reference and must outlive the walk.
  Walk(std::size_t channels, std::uint32_t rate, std::uint64_t total_frames, const WholeTrackControl& control)
      : meters_(make_channel_meters(channels, decimation_ratio(rate), kAnalysisRate)),
        trackers_(channels),
        total_(total_frames),
        control_(control) {}

  // Pieces of one channel must arrive in playing order. The DSF walk passes false for `msb_first`,
  // both DFF walks pass true.
  void feed(std::size_t channel, std::span<const std::uint8_t> bytes, bool msb_first) {
    feed_channel_meter(meters_.decimators[channel], meters_.filters[channel], bytes, msb_first);
    trackers_[channel].feed(bytes);
  }

  // Reports `done` frames; true when the caller asks the walk to stop.
  bool piece_done(std::uint64_t done) {
    // Progress comes before the cancel test, so a callback that sets the cancel flag stops the
    // walk at this same piece.
    if (control_.progress) control_.progress(done, total_);
    return cancelled();
  }
  // Relaxed order is enough, as the flag is only a request to stop and no other data is read on
  // the strength of it.
  bool cancelled() const { return control_.cancel != nullptr && control_.cancel->load(std::memory_order_relaxed); }

  // The frame count comes from the caller and not from `total_`, because the DST walk reports what
  // it decoded, which may differ from the header's count.
  WholeTrackCheck finish(std::uint64_t frames) const {
    WholeTrackCheck out;
    out.levels = channel_levels(meters_.filters);
    out.evidence = classify_channel_evidence(out.levels);
    for (const ConstantByteTracker& t : trackers_) out.silence_pattern.push_back(t.holds_silence_pattern());
    out.frames = frames;
    return out;
  }

 private:
  ChannelMeters meters_;
  std::vector<ConstantByteTracker> trackers_;
  std::uint64_t total_ = 0;
  const WholeTrackControl& control_;
};

using Outcome = MeasureResult<std::optional<WholeTrackCheck>>;

// A failure on the way; a cancelled walk that fails is still cancelled.
Outcome failed(const Walk& walk, MeasureError error) {
  if (walk.cancelled()) return std::optional<WholeTrackCheck>{};
  return std::unexpected(std::move(error));
}

Outcome walk_dsf(const std::string& path, const WholeTrackControl& control) {
  auto reader = au::CountingReader::open(path, 0);
  if (!reader) return std::unexpected(measure_error::Dsf{au::dsf_error::Io{reader.error().io_class()}});
  auto parsed = au::parse_dsf_header(std::move(*reader), true);
  if (!parsed) return std::unexpected(measure_error::Dsf{std::move(parsed).error()});
  au::DsfInfo& info = *parsed;
  const std::size_t channels = info.channel_num;
  const std::uint64_t per_channel = info.bytes_per_channel;
  // Rounds down. Bytes after the last whole frame are still metered but not counted as a frame.
  const std::uint64_t frames = per_channel / kFrameBytes;
  // Must stay ahead of the piece size below, which divides by the size of a block group; that size
  // is 0 without channels.
  if (channels == 0) return std::unexpected(measure_error::NoChannels{});
  if (info.sampling_frequency == 0 || (frames == 0 && !control.measure_short_sound))
    return std::unexpected(measure_error::NothingMeasured{});

  const std::uint64_t block = au::kDsfBlockBytes;
  const std::uint64_t group = block * channels;
  // A group is one block of each channel in turn. The lower bound of 1 matters when a group is
  // larger than a piece: with 0 groups per piece the loop would never advance.
  const std::uint64_t groups_per_piece = std::max<std::uint64_t>(1, kWholeTrackPieceBytes / group);
  Walk walk(channels, info.sampling_frequency, frames, control);
  std::vector<std::uint8_t> piece;
  for (std::uint64_t first = 0; first < info.blocks_per_channel;) {
    const std::uint64_t groups = std::min(groups_per_piece, info.blocks_per_channel - first);
    piece.resize(static_cast<std::size_t>(groups * group));
    if (auto ok = au::dsf::read_field(info.reader, piece, "DSF block"); !ok)
      return failed(walk, measure_error::Dsf{std::move(ok).error()});
    for (std::uint64_t g = 0; g < groups; ++g) {
      const std::uint64_t at = (first + g) * block;
      // Only the bytes within the sample count: the fill of the last block is not sound.
      const std::uint64_t valid = at < per_channel ? std::min(block, per_channel - at) : 0;
      for (std::size_t c = 0; c < channels; ++c) {
        walk.feed(c, std::span<const std::uint8_t>(piece.data() + g * group + c * block, valid), false);
      }
    }
    first += groups;
    // Capped at the sound length, so the fill of the last block does not count as progress.
    if (walk.piece_done(std::min(first * block, per_channel) / kFrameBytes)) return std::optional<WholeTrackCheck>{};
  }
  return std::optional<WholeTrackCheck>{walk.finish(frames)};
}

// The caller has to rule out an empty channel list first, as the next lines divide by its size.
// The division drops a tail too short to give each channel a byte: 11 bytes in two channels make 5
// each.
Outcome walk_dff_plain(au::DffInfo& info, const WholeTrackControl& control) {
  const std::size_t channels = info.channels.size();
  const std::uint64_t per_channel = info.sound_bytes / channels;
  const std::uint64_t frames = per_channel / kFrameBytes;
  if (info.sample_rate == 0 || (frames == 0 && !control.measure_short_sound))
    return std::unexpected(measure_error::NothingMeasured{});

  const std::uint64_t groups_per_piece = std::max<std::uint64_t>(1, kWholeTrackPieceBytes / channels);
  Walk walk(channels, info.sample_rate, frames, control);
  std::vector<std::uint8_t> piece;
  std::vector<std::uint8_t> plane;
  for (std::uint64_t done = 0; done < per_channel;) {
    const std::uint64_t groups = std::min(groups_per_piece, per_channel - done);
    piece.resize(static_cast<std::size_t>(groups * channels));
    if (auto ok = au::dff::read_field(info.reader, piece, "DSD sound data"); !ok)
      return failed(walk, measure_error::Dff{std::move(ok).error()});
    // Byte k of the piece belongs to channel k mod channels.
    plane.resize(static_cast<std::size_t>(groups));
    for (std::size_t c = 0; c < channels; ++c) {
      const std::uint8_t* src = piece.data() + c;
      // Gathers one channel into a run of its own: with two channels, channel 1 takes bytes 1, 3,
      // 5 and so on.
      for (std::size_t j = 0; j < plane.size(); ++j) plane[j] = src[j * channels];
      walk.feed(c, plane, true);
    }
    done += groups;
    if (walk.piece_done(done / kFrameBytes)) return std::optional<WholeTrackCheck>{};
  }
  return std::optional<WholeTrackCheck>{walk.finish(frames)};
}

// Opens the path anew with a frame reader. Frames are gathered into batches, decoded in parallel
// and then fed one after another, so a cancel is noticed once per batch.
Outcome walk_dff_dst(const std::string& path, const WholeTrackControl& control) {
  auto file = sacd::File::open_regular(path);
  if (!file) return std::unexpected(measure_error::Dff{au::dff_error::Io{file.error().io_class()}});
  auto opened = au::dff_dst_reader(std::move(*file));
  if (!opened) return std::unexpected(measure_error::Dff{std::move(opened).error()});
  au::DstFrameReader& reader = *opened;
  const std::size_t channels = reader.channels.size();
  if (channels == 0) return std::unexpected(measure_error::NoChannels{});
  if (reader.sample_rate == 0 || (reader.frame_count == 0 && !control.measure_short_sound))
    return std::unexpected(measure_error::NothingMeasured{});

  Walk walk(channels, reader.sample_rate, reader.frame_count, control);
  const std::uint32_t workers = dst::available_processors();
  std::vector<std::vector<std::uint8_t>> batch;
  std::uint64_t decoded_frames = 0;
  for (bool end = false; !end;) {
    batch.clear();
    while (batch.size() < kWholeTrackDstBatch) {
      auto step = au::next_counted_dst_frame(reader, true);
      if (!step) return failed(walk, measure_error::Dff{std::move(step).error()});
      if (step->kind == au::DstStep::Kind::End) {
        end = true;
        break;
      }
      // Steps that are neither a frame nor the end are passed over and take no place in the batch.
      if (step->kind == au::DstStep::Kind::Frame) batch.push_back(std::move(step->body));
    }
    // Reached when the end falls right after a full batch, or at once in a file without frames. A
    // part-filled last batch goes on to be decoded.
    if (batch.empty()) break;
    const std::vector<dst::DecodeResult> decoded =
        dst::decode_frames_parallel(batch, static_cast<std::uint8_t>(channels), workers, nullptr);
    for (const dst::DecodeResult& frame : decoded) {
      if (!frame) return failed(walk, measure_error::Dff{au::dff_error::DstDecode{frame.error()}});
      // The shape is checked before feeding, because the loop below indexes a plane for each
      // channel and the frame count assumes full-length planes.
      const bool whole = frame->planes.size() == channels &&
                         std::all_of(frame->planes.begin(), frame->planes.end(),
                                     [](const std::vector<std::uint8_t>& p) { return p.size() == kFrameBytes; });
      if (!whole) return failed(walk, measure_error::Dff{au::dff_error::DecodedFrameShape{}});
      for (std::size_t c = 0; c < channels; ++c) walk.feed(c, frame->planes[c], true);
    }
    decoded_frames += batch.size();
    if (walk.piece_done(decoded_frames)) return std::optional<WholeTrackCheck>{};
  }
  // The earlier test trusted the header's frame count; this one covers a header that promises
  // frames where none turn up.
  if (decoded_frames == 0 && !control.measure_short_sound) return std::unexpected(measure_error::NothingMeasured{});
  return std::optional<WholeTrackCheck>{walk.finish(decoded_frames)};
}

Outcome walk_dff(const std::string& path, const WholeTrackControl& control) {
  auto reader = au::CountingReader::open(path, 0);
  if (!reader) return std::unexpected(measure_error::Dff{au::dff_error::Io{reader.error().io_class()}});
  auto parsed = au::parse_dff_header(std::move(*reader), true);
  if (!parsed) return std::unexpected(measure_error::Dff{std::move(parsed).error()});
  // Comes before the channel test because the DST walk makes its own; the plain walk relies on the
  // one below.
  if (parsed->is_dst) return walk_dff_dst(path, control);
  if (parsed->channels.empty()) return std::unexpected(measure_error::NoChannels{});
  return walk_dff_plain(*parsed, control);
}

}  // namespace

// There are three outcomes: a filled optional for a finished check, an empty one for a cancelled
// walk, and an error. A path without a known DSD file kind is an error before anything is walked.
MeasureResult<std::optional<WholeTrackCheck>> full_track_check(const std::string& path,
                                                               const WholeTrackControl& control) {
  const std::optional<DsdFileKind> kind = dsd_file_kind(path);
  if (!kind) return std::unexpected(measure_error::NotDsdAudio{});
  return *kind == DsdFileKind::Dsf ? walk_dsf(path, control) : walk_dff(path, control);
}

}  // namespace velnomar::audio_source
