// The self-check's audio comparison: the written audio sectors demultiplexed
// strictly, frame by frame, and every frame compared with its source.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "common/ordered_workers.h"
#include "dst/parallel.h"
#include "sacd/audio/plain_dsd.h"
#include "sacd/audio/sector.h"
#include "sacd/base/posix_file.h"
#include "self_check_support.h"
#include "velnomar/build/self_check.h"

namespace velnomar::build {

namespace be = build_error;
using sacd::audio::SECTOR_BYTES;

namespace {

constexpr std::uint64_t kBatchBytes = 67'108'864;
constexpr std::uint64_t kChunkSectors = 2048;  // 4 MiB read at a time
constexpr std::uint64_t kProgressEveryFrames = 4096;
constexpr std::size_t kFrameReserve = 9408;
constexpr const char* kAudioComparison = "self-check audio comparison";

// The most sectors one DST frame may span for a channel count.
std::uint8_t n_sectors_limit(std::uint8_t channels) {
  if (channels == 2) return 7;
  if (channels == 5) return 14;
  return 16;
}

// One slice of the frame being collected: `len` bytes at image byte `offset`.
struct Slice {
  std::uint64_t offset = 0;
  std::uint16_t len = 0;
};

// What a decode worker finds for one DST frame.
enum class DstCheck : std::uint8_t { Match, NotDecoded, NotInterleaved, Differs };

// One DST frame as read from the image, with the source frame it must decode to.
struct DstCheckJob {
  std::vector<std::uint8_t> coded;
  sacd::Bytes source;
  std::uint8_t channels = 0;
};

BuildError dst_check_error(DstCheck c) {
  switch (c) {
    case DstCheck::NotDecoded: return read_back("self-check could not decode an assembled DST frame");
    case DstCheck::NotInterleaved: return read_back("self-check could not interleave a decoded DST frame");
    default: return read_back("assembled audio does not match the source DSD");
  }
}

}  // namespace

// The decode workers of one comparison, shared by its DST areas: each frame is
// decoded, interleaved and compared on a worker while the comparing thread
// reads the next sectors and source frames. At most one batch of frames is in
// flight.
class DstCheckWorkers {
 public:
  DstCheckWorkers(std::uint32_t threads, std::size_t capacity, std::atomic<std::uint64_t>* shared_frames_done)
      : workers_(
            threads, capacity, static_cast<std::uint32_t>(dst::kDecodeClaimFrames),
            [shared_frames_done](DstCheckJob& job, std::uint64_t) { return check(job, shared_frames_done); }, {},
            [shared_frames_done](DstCheckJob& first, DstCheckJob& second, std::uint64_t) {
              return check_pair(first, second, shared_frames_done);
            }) {}
  common::OrderedWorkers<DstCheckJob, DstCheck>& workers() { return workers_; }

 private:
  static DstCheck check(DstCheckJob& job, std::atomic<std::uint64_t>* shared_frames_done) {
    DstCheck result = DstCheck::NotDecoded;
    try {
      result = compare(job, dst::decode_dst_frame(job.coded, job.channels, sacd::audio::FRAME_BYTES_PER_CHANNEL),
                       shared_frames_done);
    } catch (...) {  // out of memory: the frame counts as not decoded
    }
    job = {};
    return result;
  }

  // Two frames decoded together, each compared as check() compares it.
  static std::pair<DstCheck, DstCheck> check_pair(DstCheckJob& first, DstCheckJob& second,
                                                  std::atomic<std::uint64_t>* shared_frames_done) {
    std::pair<DstCheck, DstCheck> result{DstCheck::NotDecoded, DstCheck::NotDecoded};
    try {
      auto [decoded0, decoded1] =
          dst::decode_dst_frames_together({first.coded, first.channels, sacd::audio::FRAME_BYTES_PER_CHANNEL},
                                          {second.coded, second.channels, sacd::audio::FRAME_BYTES_PER_CHANNEL});
      try {
        result.first = compare(first, decoded0, shared_frames_done);
      } catch (...) {  // out of memory: the frame counts as not decoded
      }
      result.second = compare(second, decoded1, shared_frames_done);
    } catch (...) {  // out of memory: the frame counts as not decoded
    }
    first = {};
    second = {};
    return result;
  }

  // A decoded frame interleaved and compared with its source.
  static DstCheck compare(const DstCheckJob& job, const dst::DecodeResult& decoded,
                          std::atomic<std::uint64_t>* shared_frames_done) {
    if (shared_frames_done != nullptr) shared_frames_done->fetch_add(1, std::memory_order_relaxed);
    if (!decoded) return DstCheck::NotDecoded;
    // Each worker interleaves into its own buffer, kept from frame to frame.
    thread_local sacd::Bytes interleaved;
    interleaved.resize(std::size_t{job.channels} * sacd::audio::FRAME_BYTES_PER_CHANNEL);
    return !sacd::audio::interleave_planes_into(*decoded, job.channels, interleaved) ? DstCheck::NotInterleaved
           : interleaved == job.source                                                 ? DstCheck::Match
                                                                                       : DstCheck::Differs;
  }

  common::OrderedWorkers<DstCheckJob, DstCheck> workers_;
};

namespace {

class AreaComparison {
 public:
  AreaComparison(AudioCompareRun& run, const SourceFrameFn& source, const sacd::File& slices, std::uint8_t format,
                 std::uint8_t channels)
      : run_(run), source_(source), slices_(slices), format_(format), channels_(channels),
        batch_size_(dst_batch_frames(run.threads, channels)) {
    frame_.reserve(kFrameReserve);
  }

  // The sectors most recently read: `bytes` from image byte `offset` on.
  void set_chunk(const sacd::Bytes* bytes, std::uint64_t offset) {
    chunk_ = bytes;
    chunk_offset_ = offset;
  }

  bool pending() const { return pending_.has_value(); }
  void start_frame() {
    pending_.emplace();
    pending_->reserve(8);
  }
  void add_slice(std::uint64_t offset, std::uint16_t len) { pending_->push_back({offset, len}); }

  // Completes the pending frame, if there is one: false once an error is recorded.
  bool complete() {
    if (!pending_) return true;
    std::vector<Slice> slices = std::move(*pending_);
    pending_.reset();
    if (auto r = assemble(slices); !r) return record(r.error());
    auto next = source_();
    if (!next) return record(next.error());
    if (!*next) return record(read_back("assembled disc has more audio frames than source"));
    if (format_ == 0) {
      if (run_.shared_frames_done) run_.shared_frames_done->fetch_add(1, std::memory_order_relaxed);
      if (auto r = collect_dst(std::move(**next)); !r) return record(r.error());
      return true;
    }
    if (**next != frame_) return record(read_back("assembled audio does not match the source DSD"));
    run_.frames_done = saturating_add(run_.frames_done, 1);
    if (run_.shared_frames_done) run_.shared_frames_done->store(run_.frames_done, std::memory_order_relaxed);
    if (run_.frames_done % kProgressEveryFrames == 0) {
      if (run_.progress) run_.progress(run_.frames_done, run_.frames_total);
      if (run_.cancel.load(std::memory_order_relaxed)) return record(be::BuildCancelled{});
    }
    return true;
  }

  // The DST frames are checked as they come, on the decode workers, but their
  // outcomes count batch by batch (at most dst_batch_frames frames), as if each
  // batch were decoded and compared once it is full: a batch's first failure
  // is the area's error, progress follows each checked batch and the cancel
  // flag is read after it, and a failure in a batch still open when the
  // reading stops for another reason is never reported.

  // Closes the open batch (the end of the area) and waits for every frame's outcome.
  BuildResult<void> finish_dst() {
    if (collected_ > closed_) close_batch();
    while (checked_ < collected_) VN_TRY(take_outcome());
    return {};
  }

  // The reading stopped with an error: the batches closed before it are checked
  // first, since their failure came first.
  BuildResult<void> settle_closed_batches() {
    if (outcomes_failed_) return {};  // the recorded error came from the outcomes themselves
    while (checked_ < closed_) VN_TRY(take_outcome());
    return {};
  }

  std::optional<BuildError>& error() { return error_; }

 private:
  bool record(BuildError e) {
    error_ = std::move(e);
    return false;
  }

  common::OrderedWorkers<DstCheckJob, DstCheck>& checker() {
    if (!run_.dst_workers) {
      run_.dst_workers = std::make_shared<DstCheckWorkers>(std::max<std::uint32_t>(run_.threads, 1),
                                                           static_cast<std::size_t>(batch_size_),
                                                           run_.shared_frames_done);
    }
    return run_.dst_workers->workers();
  }

  // Hands a frame and its source to the workers (after taking outcomes while
  // a batch is in flight) and closes the batch once it is full.
  BuildResult<void> collect_dst(sacd::Bytes source) {
    auto& workers = checker();
    // The workers may be sized for another area's batch: this area's bounds its frames in flight.
    while (!workers.has_room() || collected_ - checked_ >= batch_size_) VN_TRY(take_outcome());
    workers.push(DstCheckJob{frame_, std::move(source), channels_});
    ++collected_;
    if (collected_ - closed_ >= batch_size_) close_batch();
    return {};
  }

  void close_batch() {
    batch_ends_.push_back(collected_);
    closed_ = collected_;
  }

  // The next frame's outcome, in frame order: a failure counts once its batch
  // is closed; the batch's end brings its progress and the cancel check.
  BuildResult<void> take_outcome() {
    auto r = next_outcome();
    if (!r) outcomes_failed_ = true;
    return r;
  }
  BuildResult<void> next_outcome() {
    const std::optional<DstCheck> outcome = checker().take();
    if (!outcome) return std::unexpected(read_back("self-check could not decode an assembled DST frame"));
    if (*outcome != DstCheck::Match && !failure_) failure_ = dst_check_error(*outcome);
    ++checked_;
    if (batch_ends_.empty() || checked_ != batch_ends_.front()) return {};
    const std::uint64_t length = checked_ - batch_start_;
    batch_start_ = checked_;
    batch_ends_.erase(batch_ends_.begin());
    if (failure_) return std::unexpected(std::move(*failure_));
    run_.frames_done = saturating_add(run_.frames_done, saturating_add(length, length));
    if (run_.shared_frames_done) run_.shared_frames_done->store(run_.frames_done, std::memory_order_relaxed);
    if (run_.progress) run_.progress(run_.frames_done, run_.frames_total);
    if (run_.cancel.load(std::memory_order_relaxed)) return std::unexpected(BuildError(be::BuildCancelled{}));
    return {};
  }

  // The frame's bytes, from the chunk in memory where it still holds them.
  BuildResult<void> assemble(const std::vector<Slice>& slices) {
    frame_.clear();
    for (const Slice& s : slices) {
      const std::size_t at = frame_.size();
      frame_.resize(at + s.len);
      const std::span<std::uint8_t> out(frame_.data() + at, s.len);
      if (chunk_ != nullptr && s.offset >= chunk_offset_ && s.offset - chunk_offset_ <= chunk_->size() &&
          s.len <= chunk_->size() - (s.offset - chunk_offset_)) {
        std::memcpy(out.data(), chunk_->data() + (s.offset - chunk_offset_), s.len);
        continue;
      }
      if (auto read = slices_.pread_exact(out, s.offset); !read)
        return std::unexpected(unread_image(slices_.path(), read.error(), kAudioComparison));
    }
    return {};
  }

  AudioCompareRun& run_;
  const SourceFrameFn& source_;
  const sacd::File& slices_;
  std::uint8_t format_;
  std::uint8_t channels_;
  std::uint64_t batch_size_;
  const sacd::Bytes* chunk_ = nullptr;
  std::uint64_t chunk_offset_ = 0;
  std::optional<std::vector<Slice>> pending_;
  sacd::Bytes frame_;
  // DST frames of the area handed to the workers, in closed batches, and checked.
  std::uint64_t collected_ = 0;
  std::uint64_t closed_ = 0;
  std::uint64_t checked_ = 0;
  std::uint64_t batch_start_ = 0;         // first frame of the batch being checked
  std::vector<std::uint64_t> batch_ends_;  // closed batches not yet checked
  std::optional<BuildError> failure_;     // the first failure seen, its batch maybe still open
  bool outcomes_failed_ = false;          // an outcome ended the area
  std::optional<BuildError> error_;
};

// Unread: the sectors could not be read (`unread` holds the failure).
enum class Demux { Done, EndedEarly, Unread, Stopped };

// Walks every sector of the area; each finished frame goes to `cmp`.
Demux demultiplex(AreaComparison& cmp, const sacd::File& sectors, const sacd::region::SourceSpan& audio,
                  std::uint8_t format, std::uint8_t channels, std::optional<sacd::IoError>& unread) {
  using sacd::audio::DataType;
  const std::uint64_t total = audio.len / SECTOR_BYTES;
  sacd::Bytes chunk;
  std::uint64_t chunk_first = 0;
  std::uint64_t chunk_count = 0;
  for (std::uint64_t s = 0; s < total; ++s) {
    if (s < chunk_first || s >= chunk_first + chunk_count) {
      chunk_first = s;
      chunk_count = std::min(total - s, kChunkSectors);
      cmp.set_chunk(nullptr, 0);
      chunk.assign(chunk_count * SECTOR_BYTES, 0);
      if (auto read = sectors.pread_exact(chunk, audio.offset + s * SECTOR_BYTES); !read) {
        unread = std::move(read.error());
        return Demux::Unread;
      }
      cmp.set_chunk(&chunk, audio.offset + s * SECTOR_BYTES);
    }
    const std::uint64_t in_chunk = (s - chunk_first) * SECTOR_BYTES;
    const sacd::ByteView sector(chunk.data() + in_chunk, SECTOR_BYTES);
    const auto head = sacd::audio::parse_audio_sector_head(sector, format);
    if (!head) return Demux::EndedEarly;
    const std::uint64_t sector_offset = audio.offset + s * SECTOR_BYTES;
    std::uint64_t packet_at = head->header_len;
    std::size_t k = 0;
    for (std::size_t p = 0; p < head->n_packets; ++p) {
      const sacd::audio::PacketInfo& packet = head->packets[p];
      const bool audio_packet = packet.data_type == DataType::Audio;
      if (packet.frame_start) {
        if (k >= head->n_frames) return Demux::EndedEarly;
        const sacd::audio::FrameInfo& info = head->frames[k++];
        if (audio_packet) {
          if (info.dst && (info.dst->n_sectors < 1 || info.dst->n_sectors > n_sectors_limit(channels)))
            return Demux::EndedEarly;
          if (!cmp.complete()) return Demux::Stopped;
          cmp.start_frame();
        }
      }
      if (audio_packet) {
        if (!cmp.pending()) return Demux::EndedEarly;
        cmp.add_slice(sector_offset + packet_at, packet.packet_length);
      }
      packet_at += packet.packet_length;
    }
  }
  return Demux::Done;
}

}  // namespace

std::uint64_t dst_batch_frames(std::uint32_t threads, std::uint8_t channels) {
  const std::uint64_t frame = std::max<std::uint64_t>(1, std::uint64_t{channels} * sacd::audio::FRAME_BYTES_PER_CHANNEL);
  return std::max<std::uint64_t>(threads, kBatchBytes / (2 * frame));
}

BuildResult<void> compare_area_audio(AudioCompareRun& run, const std::string& image,
                                     const sacd::region::SourceSpan& audio, std::uint8_t frame_format,
                                     std::uint8_t channels, const SourceFrameFn& source) {
  auto sectors = sacd::File::open_read(image);
  if (!sectors) return std::unexpected(unread_image(image, sectors.error(), "self-check open assembled iso"));
  auto slices = sacd::File::open_read(image);
  if (!slices)
    return std::unexpected(unread_image(image, slices.error(), "self-check reopen assembled iso for slice reassembly"));
  if (audio.len % SECTOR_BYTES != 0) return std::unexpected(read_back("assembled audio area did not demux"));

  AreaComparison cmp(run, source, *slices, frame_format, channels);
  std::optional<sacd::IoError> unread;
  switch (demultiplex(cmp, *sectors, audio, frame_format, channels, unread)) {
    case Demux::Stopped:
      VN_TRY(cmp.settle_closed_batches());
      return std::unexpected(std::move(*cmp.error()));
    case Demux::Unread:
      // The frame in hand may lack its unread part: it is not compared.
      cmp.set_chunk(nullptr, 0);
      VN_TRY(cmp.settle_closed_batches());
      return std::unexpected(unread_image(image, *unread, kAudioComparison));
    case Demux::EndedEarly:
      cmp.set_chunk(nullptr, 0);
      cmp.complete();
      VN_TRY(cmp.settle_closed_batches());
      if (cmp.error()) return std::unexpected(std::move(*cmp.error()));
      return std::unexpected(read_back("assembled audio area did not demux"));
    case Demux::Done:
      break;
  }
  cmp.set_chunk(nullptr, 0);
  if (!cmp.complete()) {
    VN_TRY(cmp.settle_closed_batches());
    return std::unexpected(std::move(*cmp.error()));
  }
  VN_TRY(cmp.finish_dst());
  auto next = source();
  if (!next) return std::unexpected(next.error());
  if (*next) return std::unexpected(read_back("assembled disc has fewer audio frames than source"));
  if (run.progress) run.progress(run.frames_done, run.frames_total);
  return {};
}

}  // namespace velnomar::build
