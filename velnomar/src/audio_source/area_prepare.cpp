/*
 * Turns one area's audio files into a temporary file of packed sectors plus the layout that
 * describes it. The entry point picks a stereo or a multichannel path; both read the file headers,
 * build a plan of pauses and frames for the tracks, and wrap the files in a frame source. Plan and
 * source then meet in one writer, which either codes the frames with DST on worker threads or
 * packs them as plain DSD. Plan and source must agree frame for frame, since the track positions
 * come from the plan alone. On failure the temporary file is removed; on success it passes to the
 * caller with its lock and its removal registration.
 */
#include "velnomar/audio_source/area_prepare.h"

#include <algorithm>
#include <limits>

#include "common/ordered_workers.h"
#include "dst/parallel.h"
#include "sacd/audio/access_list.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/base/checked.h"
#include "sacd/base/placed_file.h"
#include "support.h"
#include "velnomar/audio_source/dff_track_facts.h"
#include "velnomar/audio_source/mc_interleave.h"
#include "velnomar/audio_source/plain_area.h"
#include "velnomar/audio_source/track_frames.h"
#include "velnomar/audio_source/track_roles.h"

namespace velnomar::audio_source {

using build::BuildError;
using build::BuildResult;
using build::FileStep;
namespace be = build::build_error;

namespace {

// Sets the spacing of progress reports and cancel checks while coding, and the range of the frame
// numbers given to the coder.
constexpr std::size_t kChunkFrames = 512;
constexpr std::uint64_t kBatchBytes = 67'108'864;  // 64 MiB of plain frames per batch
constexpr std::size_t kTempWriteBuffer = 8192;
constexpr std::uint32_t kFileMode = 0600;

// Stands in when the caller passes no cancel flag, so the loops can hold a reference and test it
// without a null check.
const std::atomic<bool> kNeverCancelled{false};

BuildError overflow(const char* what) { return BuildError(area_encode::Overflow{what}); }

// Carries a failed checked sum or product into the build's error type, so that VN_TRY_ASSIGN can
// pass it on.
template <typename T>
BuildResult<T> checked(sacd::CheckedNum<T> r) {
  if (!r) return std::unexpected(BuildError(AreaEncodeError(r.error())));
  return *r;
}

// Pause lists may be shorter than the file list; a track without an entry gets no pause.
std::uint32_t at_or_zero(std::span<const std::uint32_t> list, std::size_t i) { return i < list.size() ? list[i] : 0; }

// One track's place in the area: its pause (silence plus the lead taken from
// the head of its file) and its frames after that.
struct TrackPlan {
  std::uint32_t pause = 0;
  std::uint32_t frames = 0;
  std::uint32_t lead = 0;
  std::uint8_t channels = 0;
};

// Moves the pause found at the head of the file out of the track and into its pause. With 1000
// file frames, 150 before and 30 in the file, the pause is 180, the track 970 and the lead 30, so
// the sum stays 1150. The lead is capped at the file's length, which keeps the subtraction from
// wrapping; a file that is pause throughout leaves 0 frames.
TrackPlan plan_track(std::uint32_t file_frames, std::uint32_t before, std::uint32_t in_file, std::uint8_t channels) {
  const std::uint32_t lead = std::min(in_file, file_frames);
  return TrackPlan{saturating_add(before, lead), file_frames - lead, lead, channels};
}

// The cumulative ends (pause + track frames) of every track, saturating.
std::vector<std::uint64_t> track_ends(std::span<const TrackFrames> plans) {
  // Tracks of (pause 150, audio 1000) and (0, 500) give the ends 1150 and 1650. Progress reports
  // search this list to find the track that a frame count falls in.
  std::vector<std::uint64_t> ends;
  std::uint64_t sum = 0;
  for (const TrackFrames& p : plans) {
    const std::uint64_t add = std::uint64_t{p.pause} + p.audio;
    // The room left is tested before the addition, because an unsigned sum would wrap and break
    // the ascending order.
    sum = sum > std::numeric_limits<std::uint64_t>::max() - add ? std::numeric_limits<std::uint64_t>::max() : sum + add;
    ends.push_back(sum);
  }
  return ends;
}

// Both numbers stay 64 bits wide as the header gives them; callers check the channel count before
// they narrow it.
struct TrackSize {
  std::uint64_t channels = 0;
  std::uint64_t bytes = 0;
};

// The channel count and DSD byte length of a track file, read from its header.
BuildResult<TrackSize> track_size(const std::string& path, std::uint64_t track) {
  if (is_dsf_path(path)) {
    auto h = read_dsf_header_file(path);
    if (!h) return std::unexpected(be::TrackDsfUnreadable{h.error(), track});
    return TrackSize{h->channel_num, h->payload_bytes};
  }
  VN_TRY_ASSIGN(const DffTrackDsdSize s, dff_track_dsd_size(path, track));
  return TrackSize{s.channel_count, s.dsd_bytes};
}

// A failed step of the temporary area file, naming the file.
BuildError temp_file_error(FileStep step, const sacd::IoError& e, const std::string& path) {
  return be::BuildFileIo{step, messages::io_reason_kind(e), path};
}

// The temporary area file: closed and removed when dropped, unless kept. It is
// locked from its creation where the file system allows, and the lock goes
// with the kept file to the build.
class AreaTemp {
 public:
  // An empty folder means the current directory, and a missing slash is added: "/tmp" gives
  // "/tmp/audio.", a token and ".partial". The token keeps builds that share a folder from using
  // the same name.
  static BuildResult<AreaTemp> create(const std::string& folder) {
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/') path += '/';
    path += "audio." + sacd::temp_token() + ".partial";
    VN_TRY_ASSIGN(sacd::NewTempFile made, create_audio_temp_file(path));
    AreaTemp temp(std::move(made));
    // The lock only tells later builds that this file is in use: a file system
    // without locks costs the build nothing.
    temp.lock_ = sacd::FileLock::hold(temp.file_).value_or(sacd::FileLock{});
    return temp;
  }
  sacd::File& file() { return file_; }
  const std::string& path() const { return guard_.path(); }

  // The failure of writing into the file is the file's own: a packer's I/O
  // failure is reported as that, with the file named.
  BuildError failed(BuildError e) const {
    // Only an I/O error nested inside an area coding error is rewritten; other failures pass
    // through as they came.
    if (const auto* area = e.get_if<be::AreaEncode>()) {
      if (const auto* io = area->error.get_if<area_encode::Io>())
        return be::BuildFileIo{FileStep::Write, io->io_class, path()};
    }
    return e;
  }

  // Flushes, syncs and closes the file; it stays on disk, and its lock goes to
  // `lock`, its registration for a program that ends at once to `removal`.
  BuildResult<std::string> keep(FileSectorSink& sink, sacd::FileLock& lock,
                                std::shared_ptr<sacd::RemoveOnForcedStop>& removal) {
    // The order matters: buffered sectors must reach the file before the sync, and the sync needs
    // the file open. A failure at any of the three steps returns while the guard still owns the
    // path, so the unfinished file is removed.
    if (auto r = sink.flush(); !r) return std::unexpected(temp_file_error(FileStep::Flush, r.error(), path()));
    if (auto r = file_.sync(); !r) return std::unexpected(temp_file_error(FileStep::Sync, r.error(), path()));
    if (auto r = file_.close(); !r) return std::unexpected(temp_file_error(FileStep::Sync, r.error(), path()));
    // Copied first, because path() reads from the guard that is released below.
    std::string path = guard_.path();
    lock = std::move(lock_);
    removal = std::make_shared<sacd::RemoveOnForcedStop>(path);  // before the guard lets it go
    guard_.release();
    return path;
  }

 private:
  explicit AreaTemp(sacd::NewTempFile made) : guard_(std::move(made.guard)), file_(std::move(made.file)) {}
  // Declared first, destroyed last: the file is closed before it is removed.
  sacd::TempFileGuard guard_;
  sacd::File file_;
  sacd::FileLock lock_;
};

// Drops the lead, which is already counted in the pause, so the writers see just pause and audio.
std::vector<TrackFrames> track_frames_of(std::span<const TrackPlan> plans) {
  std::vector<TrackFrames> out;
  for (const TrackPlan& p : plans) out.push_back({p.pause, p.frames});
  return out;
}

// Borrows the source and the track list; both must outlive the coding call.
struct CodingJob {
  FrameSource& source;
  std::span<const TrackFrames> plans;
  std::uint64_t total = 0;
  std::uint8_t channels = 0;
  dst::CompressionLevel level = dst::CompressionLevel::Max;
};

BuildResult<AreaAudio> dst_code_area(const AreaAudioInput& in, const CodingJob& job) {
  const std::atomic<bool>& cancel = in.cancel ? *in.cancel : kNeverCancelled;
  // The sum of the plan can pass 32 bits or sit at its saturated maximum; both are refused here,
  // before the cast and before a temporary file exists.
  if (job.total > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(overflow("area frame total exceeds u32"));
  const auto total = static_cast<std::uint32_t>(job.total);
  const auto step = access_list_step(total);
  if (!step) return std::unexpected(BuildError(step.error()));
  VN_TRY_ASSIGN(AreaTemp temp, AreaTemp::create(in.temp_folder));
  FileSectorSink sink(temp.file(), 0, kTempWriteBuffer);
  auto packer = start_dst_area(sink, job.plans, *step, job.channels);
  if (!packer) return std::unexpected(BuildError(packer.error()));

  const std::vector<std::uint64_t> ends = track_ends(job.plans);
  const std::uint64_t tracks = job.plans.size();
  auto report = [&](std::uint64_t track, std::uint64_t done, std::uint64_t of) {
    if (in.progress) in.progress(track, tracks, done, of);
  };
  if (cancel.load(std::memory_order_relaxed)) return std::unexpected(BuildError(be::BuildCancelled{}));
  report(first_index_at_or_after(ends, 0), 0, total);

  // Frames are read, coded and packed as one stream: the workers code while
  // this thread reads the next frames and packs the coded ones in frame order.
  // At most one batch (64 MiB of plain frames, at least one per worker) is in
  // flight; a slot holds its frame until it is coded, then the coded bytes.
  const std::uint32_t workers = in.workers != 0 ? in.workers : coding_workers();
  // A channel count of 0 is raised to 1 so that the division below has a divisor.
  const std::uint64_t per_frame = std::uint64_t{std::max<std::uint8_t>(job.channels, 1)} * FRAME_BYTES_PER_CHANNEL;
  // With 28,224 bytes per frame the batch holds 67,108,864 / 28,224 = 2377 frames. The worker
  // count takes over when frames are so large that fewer would fit.
  const std::uint64_t limit = std::max<std::uint64_t>(kBatchBytes / per_frame, workers);
  const dst::CompressionLevel level = job.level;
  std::atomic<std::uint64_t>* counter = in.frames_counter;
  // A decode-back failure names the frame's place in its 512-frame chunk of a batch.
  auto code = [level, counter, limit](ChannelPlanes& frame, std::uint64_t i) -> dst::EncodeResult {
    // The result starts as a failure, so an exception leaves an error in the frame's slot instead
    // of escaping from the worker thread.
    dst::EncodeResult r = std::unexpected(dst::EncodeError{dst::encode_error::EncodeWorkerPanicked{}});
    try {
      // With a limit of 2377, frame 2900 is number 523 of its batch and so number 11 of its chunk.
      r = dst::encode_frame_at_level(frame, level, i % limit % kChunkFrames);
    } catch (...) {  // out of memory inside the coder: the frame's failure
    }
    // Gives the plain samples back at once; otherwise a slot would hold them beside the coded
    // bytes.
    frame = {};
    if (counter != nullptr) counter->fetch_add(1, std::memory_order_relaxed);
    return r;
  };
  // Two frames of a claim coded one after the other, their decode-back checks decoded together.
  auto code_pair = [level, counter, limit](ChannelPlanes& first, ChannelPlanes& second,
                                           std::uint64_t i) -> std::pair<dst::EncodeResult, dst::EncodeResult> {
    // Both halves start as failures, so an exception in the joint call fails the two frames
    // together.
    std::pair<dst::EncodeResult, dst::EncodeResult> r{
        std::unexpected(dst::EncodeError{dst::encode_error::EncodeWorkerPanicked{}}),
        std::unexpected(dst::EncodeError{dst::encode_error::EncodeWorkerPanicked{}})};
    try {
      // The second number is reduced on its own because the pair may straddle two batches: with a
      // limit of 2377, frames 2376 and 2377 get the numbers 328 and 0.
      r = dst::encode_frames_at_level_together(first, second, level, i % limit % kChunkFrames,
                                               (i + 1) % limit % kChunkFrames);
    } catch (...) {  // out of memory inside the coder: the frames' failure
    }
    first = {};
    second = {};
    if (counter != nullptr) counter->fetch_add(2, std::memory_order_relaxed);
    return r;
  };
  // No more threads than frames are started, and one even for an empty area. The single-frame and
  // pair functions must give equivalent results and count the same frames, as the pool is handed
  // both.
  common::OrderedWorkers<ChannelPlanes, dst::EncodeResult> coder(
      static_cast<std::uint32_t>(std::min<std::uint64_t>(workers, std::max<std::uint64_t>(total, 1))),
      static_cast<std::size_t>(limit), static_cast<std::uint32_t>(dst::kEncodeClaimFrames), code,
      [&cancel] { return cancel.load(std::memory_order_relaxed); }, code_pair);

  std::uint64_t coded_bytes = 0;
  // The difference between pushed and packed is the number of frames still in flight. The last
  // reported count is kept so that the end of the area is not reported twice.
  std::uint64_t pushed = 0;
  std::uint64_t packed = 0;
  std::uint64_t reported = 0;
  bool source_done = false;
  std::optional<BuildError> source_error;
  const auto cancelled = [] { return std::unexpected(BuildError(be::BuildCancelled{})); };
  // Packs the next coded frame; progress as the batch coder gave it, after
  // every 512-frame chunk of each batch and at the end of the area.
  auto pack_next = [&](dst::EncodeResult& r) -> BuildResult<void> {
    // The count has not moved on yet, so it is the 0-based index of the frame that failed.
    if (!r) return std::unexpected(be::DstEncodeFailed{r.error().text(), packed});
    if (auto ok = pack_dst_area(*packer, *r); !ok) return std::unexpected(temp.failed(ok.error()));
    coded_bytes += r->size();
    ++packed;
    const std::uint64_t in_batch = packed % limit;
    // With a limit of 2377 the reports fall at 512, 1024, 1536, 2048 and 2377, then at 2889, since
    // the count restarts with each batch. The second test covers a last chunk that is not full,
    // and stays quiet when the source failed.
    if (in_batch % kChunkFrames == 0 || (source_done && !source_error && packed == pushed)) {
      if (cancel.load(std::memory_order_relaxed)) return cancelled();
      report(first_index_at_or_after(ends, packed), packed, total);
      reported = packed;
    }
    return {};
  };
  for (;;) {
    // Finished frames are drained before a new one is read, which frees room and keeps the file
    // growing while the source is being read.
    for (auto r = coder.try_take(); r; r = coder.try_take()) VN_TRY(pack_next(*r));
    if (!source_done && coder.has_room()) {
      if (cancel.load(std::memory_order_relaxed)) return cancelled();
      auto frame = job.source.next_frame();
      // Two cases end the stream: an error, or a success that holds no frame.
      if (!frame || !*frame) {
        // A source failure ends the stream too; the frames before it are still
        // coded in order, so an earlier frame's failure comes first.
        if (!frame) source_error = std::move(frame.error());
        source_done = true;
        coder.close();
        // The last frame may have been packed before the source said it was done, when pack_next
        // could not know it was the last. With 700 frames the report at 512 would then be the
        // final one; this adds the one at 700.
        if (!source_error && packed == pushed && packed != reported && packed != 0) {
          if (cancel.load(std::memory_order_relaxed)) return cancelled();
          report(first_index_at_or_after(ends, packed), packed, total);
          reported = packed;
        }
        continue;
      }
      coder.push(std::move(**frame));
      ++pushed;
      continue;
    }
    // Reached when the source has ended or the coder is full. Nothing in flight means the stream
    // is complete; otherwise the next frame in order must be taken before the loop can go on.
    if (packed == pushed) break;
    auto r = coder.take();
    if (!r) return cancelled();  // the workers saw the cancel flag
    VN_TRY(pack_next(*r));
  }
  // Held back until the frames read before it were packed, so that a coding failure among them is
  // returned instead.
  if (source_error) return std::unexpected(std::move(*source_error));
  auto layout = finish_dst_area(std::move(*packer));
  if (!layout) return std::unexpected(temp.failed(layout.error()));
  // Names the last track; the maximum keeps an empty track list from wrapping below zero.
  report(std::max<std::uint64_t>(tracks, 1) - 1, total, total);
  sacd::FileLock lock;
  std::shared_ptr<sacd::RemoveOnForcedStop> removal;
  VN_TRY_ASSIGN(std::string path, temp.keep(sink, lock, removal));
  // The track flags start as zeros, one per track; the multichannel path replaces them with its
  // mute masks.
  return AreaAudio{std::move(path), std::move(*layout), std::vector<std::uint8_t>(job.plans.size(), 0), total,
                   coded_bytes, std::move(lock), std::move(removal)};
}

// Works out the whole track layout from the plan before it packs a frame, so an area too long for
// its time codes or sector numbers is refused early. The file created first is removed again on
// those returns.
BuildResult<AreaAudio> plain_write_area(const AreaAudioInput& in, FrameSource& source,
                                        std::span<const TrackFrames> plans) {
  const std::atomic<bool>& cancel = in.cancel ? *in.cancel : kNeverCancelled;
  VN_TRY_ASSIGN(AreaTemp temp, AreaTemp::create(in.temp_folder));
  FileSectorSink sink(temp.file(), 0, kTempWriteBuffer);
  if (plans.empty()) return std::unexpected(BuildError(area_encode::NoTracks{}));
  for (std::size_t k = 0; k < plans.size(); ++k)
    if (plans[k].audio == 0) return std::unexpected(BuildError(area_encode::EmptyTrack{k}));
  std::uint32_t sum = 0;
  for (const TrackFrames& p : plans) {
    // The total includes pauses and must fit 32 bits, because the packer and the progress reports
    // below take it as the area's length.
    VN_TRY_ASSIGN(sum, checked(sacd::checked_add(sum, p.pause, "area pause-frame sum overflow")));
    VN_TRY_ASSIGN(sum, checked(sacd::checked_add(sum, p.audio, "area frame sum overflow")));
  }
  PackedArea layout;
  layout.frame_format = 2;
  layout.channels = 2;
  std::uint32_t cursor = 0;
  for (const TrackFrames& p : plans) {
    // A track starts after its pause and the next one counts on from its end: pause 150 and audio
    // 1000 give start 150 and end 1150, and a following pause of 75 starts the next track at 1225.
    VN_TRY_ASSIGN(const std::uint32_t start,
                  checked(sacd::checked_add(cursor, p.pause, "track start (after pause) index overflow")));
    VN_TRY_ASSIGN(const std::uint32_t start_sector, plain_dsd_frame_sector(start));
    const auto start_tc = frames_to_time_code_checked(start);
    if (!start_tc) return std::unexpected(overflow("track start Time_Code exceeds 255 minutes"));
    const auto duration = frames_to_time_code_checked(p.audio);
    if (!duration) return std::unexpected(overflow("track duration exceeds 255 minutes"));
    VN_TRY_ASSIGN(const std::uint32_t end, checked(sacd::checked_add(start, p.audio, "area frame cursor overflow")));
    VN_TRY_ASSIGN(const std::uint32_t end_sector, plain_dsd_frame_sector(end));
    // The span counts both end sectors, so sectors 10 to 20 make 11. The tests keep the
    // subtraction from wrapping and the added 1 from turning the largest span into 0.
    if (end_sector < start_sector || end_sector - start_sector == std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(overflow("track audio sector span underflow"));
    layout.tracks.push_back({{*start_tc}, start_sector, end_sector - start_sector + 1, *start_tc, *duration});
    cursor = end;
  }
  const std::vector<std::uint64_t> ends = track_ends(plans);
  build::BuildObserver observer;
  // Without a progress callback the observer stays empty. With one, encoding events are passed on
  // and other kinds are dropped.
  if (in.progress) {
    observer = [&in](const build::BuildProgressEvent& e) {
      if (const auto* enc = std::get_if<build::progress::Encoding>(&e))
        in.progress(enc->track, enc->total_tracks, enc->frames_done, enc->frames_total);
    };
  }
  // Wraps the source so that progress, the frame counter and the cancel flag are served as the
  // packer pulls frames.
  ProgressFrameSource counted{source, cancel, ends, std::move(observer), sum, in.frames_counter};
  auto sectors = pack_plain_area(counted, sum, sink);
  if (!sectors) return std::unexpected(temp.failed(std::move(sectors.error())));
  if (in.progress) in.progress(std::max<std::size_t>(plans.size(), 1) - 1, plans.size(), sum, sum);
  layout.audio_sectors = *sectors;
  sacd::FileLock lock;
  std::shared_ptr<sacd::RemoveOnForcedStop> removal;
  VN_TRY_ASSIGN(std::string path, temp.keep(sink, lock, removal));
  return AreaAudio{std::move(path), std::move(layout), std::vector<std::uint8_t>(plans.size(), 0), sum, 0,
                   std::move(lock), std::move(removal)};
}

BuildResult<AreaAudio> encode_stereo(const AreaAudioInput& in) {
  std::vector<TrackPlan> plans;
  std::vector<TrackInput> inputs;
  for (std::size_t k = 0; k < in.files.size(); ++k) {
    VN_TRY_ASSIGN(const TrackSize size, track_size(in.files[k], k));
    // Files of one or two channels are accepted, and the area is written with two either way. The
    // test also makes the frame size below nonzero and the later narrowing exact.
    if (size.channels != 1 && size.channels != 2) return std::unexpected(be::TrackNotStereo{k, size.channels});
    VN_TRY_ASSIGN(const FrameCount count,
                  frame_count_with_padding(size.bytes, size.channels * FRAME_BYTES_PER_CHANNEL, k));
    const std::uint32_t before = at_or_zero(in.pause_before, k);
    plans.push_back(plan_track(count.frames, before, at_or_zero(in.pause_in_file, k),
                               static_cast<std::uint8_t>(size.channels)));
    std::optional<std::array<std::uint8_t, 2>> routing;
    if (k < in.stereo_routing.size() && in.stereo_routing[k]) {
      routing = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(in.stereo_routing[k]->left),
                                            static_cast<std::uint8_t>(in.stereo_routing[k]->right)};
    }
    // The source gets the plain pause, not the one with the lead added, because it still delivers
    // the head of the file. With pause 150, lead 30 and 1000 file frames, it gives 150 + 1000
    // frames and the plan expects 180 + 970.
    inputs.push_back({in.files[k], before, size.channels == 1, routing});
  }
  TrackFrameSource source(std::move(inputs));
  return write_area_frames(in, source, track_frames_of(plans), 2, in.level);
}

BuildResult<AreaAudio> encode_multichannel(const AreaAudioInput& in) {
  const std::uint8_t count = in.channels.count;
  const MuteMask mask = in.channels.track_mute_flags;
  if (!in.dst) {
    return std::unexpected(be::BlockBuild{
        "the Multi Channel Area must be DST coded; plain-DSD multichannel is not a legal area",
        "multichannel area frame format"});
  }
  const auto playing = active_channel_numbers(count, mask);
  // Sized to the files, so that a track without an entry of its own has an empty map and can fall
  // back to the area's.
  std::vector<ChannelMap> maps(in.files.size());
  for (std::size_t k = 0; k < in.files.size() && k < in.track_channel_maps.size(); ++k) maps[k] = in.track_channel_maps[k];
  // Needed only when the playing positions match no DSF channel type. Then each DSF file is
  // examined, and one that cannot describe its layout is refused before roles are resolved.
  if (!dsf_type_for_positions(playing, count)) {
    for (std::size_t k = 0; k < in.files.size(); ++k) {
      if (!is_dsf_path(in.files[k])) continue;
      // An unreadable header is not an error at this point; it is passed on as unread with 0
      // channels.
      const auto header = read_dsf_header_file(in.files[k]);
      const bool has_map = track_channel_map(maps, in.area_channel_map, k).has_value();
      if (dsf_track_cannot_describe(header.has_value(), header ? header->channel_num : 0, playing, count, has_map))
        return std::unexpected(be::DsfLayoutUndescribable{playing, in.area, k});
    }
  }
  std::vector<project::TrackAudio> files;
  for (const std::string& f : in.files) files.push_back({f});
  VN_TRY_ASSIGN(TrackRoles roles,
                resolve_area_track_roles(files, count, in.area_channel_map, maps, in.marked_sound, in.area));
  // Bit 0 of one byte per track: the track is marked "mute".
  std::vector<std::uint8_t> marked;
  // A track without an answer compares unequal to Mute and so gets 0.
  for (const auto& answer : in.marked_sound) marked.push_back(answer == project::MarkedChannelSound::Mute ? 1 : 0);

  std::vector<TrackPlan> plans;
  std::vector<std::uint32_t> leads;
  for (std::size_t k = 0; k < in.files.size(); ++k) {
    VN_TRY_ASSIGN(const TrackSize size, track_size(in.files[k], k));
    // A track without a role list counts as having no roles, so a file with channels is refused as
    // a mismatch.
    const std::uint64_t role_count = k < roles.roles.size() ? roles.roles[k].size() : 0;
    if (size.channels != role_count) {
      return std::unexpected(
          be::ChannelPlacement{placement::FileLayoutMismatch{size.channels, role_count}, in.area, k});
    }
    VN_TRY_ASSIGN(const std::uint64_t frame_len, checked(sacd::checked_mul<std::uint64_t>(
                                                     size.channels, FRAME_BYTES_PER_CHANNEL,
                                                     "MC per-frame byte length overflow")));
    if (size.bytes == 0) return std::unexpected(BuildError(area_encode::EmptyTrack{k}));
    if (frame_len == 0) return std::unexpected(BuildError(area_encode::FrameShape{0, size.bytes}));
    // A partial last frame counts as a whole one: 28,225 bytes at 28,224 per frame make 2 frames.
    const std::uint64_t f = size.bytes / frame_len + (size.bytes % frame_len != 0 ? 1 : 0);
    if (f > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(overflow("MC track frame count exceeds u32"));
    plans.push_back(plan_track(static_cast<std::uint32_t>(f), at_or_zero(in.pause_before, k),
                               at_or_zero(in.pause_in_file, k), static_cast<std::uint8_t>(size.channels)));
    // Takes the lead after capping, so the interleaver and the plan split the file at the same
    // frame.
    leads.push_back(plans.back().lead);
  }
  McInterleaver state = with_lead_in_frames(
      with_marked_sound_flags(new_mc_interleaver(in.files, in.pause_before, in.channels, roles.roles,
                                                 roles.mute_masks, in.area, in.silence_empty_channels),
                              marked),
      leads);
  const auto muted = tracks_with_muted_positions(roles.roles, roles.mute_masks, count, marked);
  // Must run before the state is moved into the frame source, and is skipped when no track has a
  // muted position.
  if (!muted.empty()) VN_TRY(scan_muted_tracks(state, muted, in.cancel ? *in.cancel : kNeverCancelled));
  McFrameSource source(std::move(state));
  // The multichannel frame size is bounded by the format; a weaker level may not fit it.
  VN_TRY_ASSIGN(AreaAudio out, write_area_frames(in, source, track_frames_of(plans), count, dst::CompressionLevel::Max));
  // The Area TOC and Track_List_2 tell players which channels each track switches off.
  out.track_flags = std::move(roles.mute_masks);
  return out;
}

}  // namespace

// The end of the last track is the length of the area, pauses included, or 0 without tracks. The
// plain branch uses neither the channel count nor the level.
BuildResult<AreaAudio> write_area_frames(const AreaAudioInput& in, FrameSource& source,
                                         std::span<const TrackFrames> tracks, std::uint8_t channels,
                                         dst::CompressionLevel level) {
  if (!in.dst) return plain_write_area(in, source, tracks);
  const std::vector<std::uint64_t> ends = track_ends(tracks);
  return dst_code_area(in, CodingJob{source, tracks, ends.empty() ? 0 : ends.back(), channels, level});
}

std::uint32_t coding_workers() { return std::max<std::uint32_t>(dst::available_processors(), 1); }

BuildResult<sacd::NewTempFile> create_audio_temp_file(const std::string& path) {
  auto made = sacd::create_temp_file(path, kFileMode);
  if (!made) return std::unexpected(temp_file_error(FileStep::Create, made.error(), path));
  return std::move(*made);
}

// Half-open ranges: 1200 frames give (0, 512), (512, 1024) and (1024, 1200); 0 frames give an
// empty list.
std::vector<std::pair<std::size_t, std::size_t>> encode_chunk_ranges(std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t from = 0; from < n; from += kChunkFrames) out.emplace_back(from, std::min(from + kChunkFrames, n));
  return out;
}

// Copies what the project holds about the area. Pauses, the temporary folder, progress and the
// cancel flag are not set here and keep their defaults until the caller fills them. File paths and
// track settings come from two separate lists, matched by index later.
AreaAudioInput area_audio_input(const project::Area& area) {
  AreaAudioInput in;
  for (const project::TrackAudio& t : area.audio.tracks) in.files.push_back(t.dff_path.string());
  in.dst = area.frame_format == project::FrameFormat::Dst;
  in.channels = area.channels;
  in.level = area.compression;
  in.silence_empty_channels = area.silence_empty_channels;
  in.area_channel_map = area.channel_map;
  for (const project::Track& t : area.tracks) {
    in.track_channel_maps.push_back(t.channel_map);
    in.stereo_routing.push_back(t.stereo_channels);
    in.marked_sound.push_back(t.marked_channel_sound);
  }
  return in;
}

BuildResult<AreaAudio> encode_area_audio(const AreaAudioInput& in) {
  // The mute flags are checked against the channel count first, since both paths below rely on
  // that pair; a refusal is reported as a bad channel count.
  if (!mute_mask_allowed(in.channels.count, in.channels.track_mute_flags))
    return std::unexpected(BuildError(area_encode::ChannelCount{in.channels.count}));
  if (in.channels.count == 2) return encode_stereo(in);
  return encode_multichannel(in);
}

}  // namespace velnomar::audio_source
