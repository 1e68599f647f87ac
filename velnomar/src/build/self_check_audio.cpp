// The self-check's audio comparison: the written audio sectors demultiplexed
// strictly, frame by frame, and every frame compared with its source.
#include <algorithm>
#include <cstring>
#include <limits>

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
constexpr std::uint64_t kProgressEvery = 4096;
constexpr std::size_t kFrameReserve = 9408;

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
      batch_coded_.push_back(frame_);
      batch_source_.push_back(std::move(**next));
      if (batch_coded_.size() >= batch_size_) {
        if (auto r = compare_batch(); !r) return record(r.error());
      }
      return true;
    }
    if (**next != frame_) return record(read_back("assembled audio does not match the source DSD"));
    run_.frames_done = saturating_add(run_.frames_done, 1);
    if (run_.shared_frames_done) run_.shared_frames_done->store(run_.frames_done, std::memory_order_relaxed);
    if (run_.frames_done % kProgressEvery == 0) {
      if (run_.progress) run_.progress(run_.frames_done, run_.frames_total);
      if (run_.cancel.load(std::memory_order_relaxed)) return record(be::BuildCancelled{});
    }
    return true;
  }

  // Decodes the collected DST frames on the workers and compares each.
  BuildResult<void> compare_batch() {
    if (batch_coded_.empty()) return {};
    const auto decoded = dst::decode_frames_parallel(batch_coded_, channels_, run_.threads, run_.shared_frames_done);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      if (!decoded[i]) return std::unexpected(read_back("self-check could not decode an assembled DST frame"));
      auto bytes = sacd::audio::interleave_planes(*decoded[i], channels_);
      if (!bytes) return std::unexpected(read_back("self-check could not interleave a decoded DST frame"));
      if (i >= batch_source_.size()) return std::unexpected(read_back("self-check chunk lost a source frame"));
      if (*bytes != batch_source_[i]) return std::unexpected(read_back("assembled audio does not match the source DSD"));
    }
    run_.frames_done = saturating_add(run_.frames_done, saturating_add(decoded.size(), decoded.size()));
    if (run_.shared_frames_done) run_.shared_frames_done->store(run_.frames_done, std::memory_order_relaxed);
    if (run_.progress) run_.progress(run_.frames_done, run_.frames_total);
    batch_coded_.clear();
    batch_source_.clear();
    if (run_.cancel.load(std::memory_order_relaxed)) return std::unexpected(BuildError(be::BuildCancelled{}));
    return {};
  }

  std::optional<BuildError>& error() { return error_; }

 private:
  bool record(BuildError e) {
    error_ = std::move(e);
    return false;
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
      if (!slices_.pread_exact(out, s.offset)) return std::unexpected(read_back("audio slice read failed during self-check"));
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
  std::vector<std::vector<std::uint8_t>> batch_coded_;
  std::vector<sacd::Bytes> batch_source_;
  std::optional<BuildError> error_;
};

enum class Demux { Done, EndedEarly, Stopped };

// Walks every sector of the area; each finished frame goes to `cmp`.
Demux demultiplex(AreaComparison& cmp, const sacd::File& sectors, const sacd::region::SourceSpan& audio,
                  std::uint8_t format, std::uint8_t channels) {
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
      if (!sectors.pread_exact(chunk, audio.offset + s * SECTOR_BYTES)) return Demux::EndedEarly;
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
  if (!sectors) return std::unexpected(be::BuildFileIo{"self-check open assembled iso", messages::io_reason_kind(sectors.error())});
  auto slices = sacd::File::open_read(image);
  if (!slices) {
    return std::unexpected(be::BuildFileIo{"self-check reopen assembled iso for slice reassembly",
                                           messages::io_reason_kind(slices.error())});
  }
  if (audio.len % SECTOR_BYTES != 0) return std::unexpected(read_back("assembled audio area did not demux"));

  AreaComparison cmp(run, source, *slices, frame_format, channels);
  switch (demultiplex(cmp, *sectors, audio, frame_format, channels)) {
    case Demux::Stopped:
      return std::unexpected(std::move(*cmp.error()));
    case Demux::EndedEarly:
      cmp.set_chunk(nullptr, 0);
      cmp.complete();
      if (cmp.error()) return std::unexpected(std::move(*cmp.error()));
      return std::unexpected(read_back("assembled audio area did not demux"));
    case Demux::Done:
      break;
  }
  cmp.set_chunk(nullptr, 0);
  if (!cmp.complete()) return std::unexpected(std::move(*cmp.error()));
  VN_TRY(cmp.compare_batch());
  auto next = source();
  if (!next) return std::unexpected(next.error());
  if (*next) return std::unexpected(read_back("assembled disc has fewer audio frames than source"));
  if (run.progress) run.progress(run.frames_done, run.frames_total);
  return {};
}

}  // namespace velnomar::build
