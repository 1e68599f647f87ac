/*
 * Reads DSF files and delivers their sound as interleaved frames with the most significant bit
 * first. parse_dsf_header checks the three chunks in their fixed order and leaves the reader at
 * the first sound block; open_strict runs it for both the header-only and the payload entry
 * points. Payload reads then work in two stages: stage_next_block turns one block of every channel
 * into interleaved bytes in the staging buffer, and next_dsf_payload_frame_into cuts frames of the
 * caller's length from it. Blocks and frames need not line up, so bytes left from one call carry
 * over to the next.
 */
#include "sacd/audio/container/dsf_read.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "../stereo_bytes.h"
#include "chunk_math.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/read_reason.h"
#include "sacd/base/debug_fmt.h"

namespace sacd::audio {
namespace {

using Id = std::array<std::uint8_t, 4>;

using chunk::is;

}  // namespace

DsfReadError DsfReadError::from_read_failure(const ReadFailure& f, std::string_view label) {
  if (f.truncated) return dsf_error::FieldTruncated{std::string(label)};
  return dsf_error::Io{f.io_class};
}

// Truncation and sample rate use the same codes as in dff_error_reason, 1 and 5, so both formats
// give the same sentence for them.
std::uint8_t dsf_error_reason(const DsfReadError& e) {
  return e.visit(common::overloaded{
      [](const dsf_error::NotDsf&) -> std::uint8_t { return 17; },
      [](const dsf_error::FieldTruncated&) -> std::uint8_t { return 1; },
      [](const dsf_error::MissingChunk&) -> std::uint8_t { return 18; },
      [](const dsf_error::MetadataTooLarge&) -> std::uint8_t { return 25; },
      [](const dsf_error::UnsupportedVersion&) -> std::uint8_t { return 19; },
      [](const dsf_error::UnsupportedFormat&) -> std::uint8_t { return 20; },
      [](const dsf_error::UnsupportedSampleRate&) -> std::uint8_t { return 5; },
      [](const dsf_error::UnsupportedBitsPerSample&) -> std::uint8_t { return 21; },
      [](const dsf_error::UnsupportedBlockSize&) -> std::uint8_t { return 22; },
      [](const dsf_error::BadChannelCount&) -> std::uint8_t { return 23; },
      [](const dsf_error::ChannelLayoutMismatch&) -> std::uint8_t { return 24; },
      [](const dsf_error::BadSampleCount&) -> std::uint8_t { return 26; },
      [](const dsf_error::DataSizeMismatch&) -> std::uint8_t { return 27; },
      [](const dsf_error::Io& i) -> std::uint8_t { return io_class_reason(i.io_class); },
  });
}

std::string DsfReadError::text() const { return std::string(audio_read_reason_english(dsf_error_reason(*this))); }

std::string DsfReadError::debug() const {
  return visit(common::overloaded{
      [](const dsf_error::NotDsf&) { return std::string("NotDsf"); },
      [](const dsf_error::FieldTruncated& f) { return DebugStruct("FieldTruncated").str("field", f.field).finish(); },
      [](const dsf_error::MissingChunk& m) { return DebugStruct("MissingChunk").str("id", m.id).finish(); },
      [](const dsf_error::MetadataTooLarge& m) { return DebugStruct("MetadataTooLarge").num("size", m.size).finish(); },
      [](const dsf_error::UnsupportedVersion& v) { return DebugStruct("UnsupportedVersion").num("version", v.version).finish(); },
      [](const dsf_error::UnsupportedFormat& v) { return DebugStruct("UnsupportedFormat").num("format_id", v.format_id).finish(); },
      [](const dsf_error::UnsupportedSampleRate& v) { return DebugStruct("UnsupportedSampleRate").num("rate", v.rate).finish(); },
      [](const dsf_error::UnsupportedBitsPerSample& v) {
        return DebugStruct("UnsupportedBitsPerSample").num("bits", v.bits).finish();
      },
      [](const dsf_error::UnsupportedBlockSize& v) { return DebugStruct("UnsupportedBlockSize").num("size", v.size).finish(); },
      [](const dsf_error::BadChannelCount& v) { return DebugStruct("BadChannelCount").num("channel_num", v.channel_num).finish(); },
      [](const dsf_error::ChannelLayoutMismatch& v) {
        return DebugStruct("ChannelLayoutMismatch")
            .num("channel_type", v.channel_type)
            .num("channel_num", v.channel_num)
            .finish();
      },
      [](const dsf_error::BadSampleCount& v) { return DebugStruct("BadSampleCount").num("sample_count", v.sample_count).finish(); },
      [](const dsf_error::DataSizeMismatch& v) {
        return DebugStruct("DataSizeMismatch").num("actual", v.actual).num("expected", v.expected).finish();
      },
      [](const dsf_error::Io& i) { return DebugStruct("Io").raw("class", io_class_name(i.io_class)).finish(); },
  });
}

// Types 4 and 5 both have four channels, so the count alone does not tell the type. Type 0 and
// anything from 8 up give 0, which matches no channel_num that parse_dsf_header lets through, and
// so they are refused there.
std::uint8_t dsf_channel_type_count(std::uint32_t channel_type) {
  static constexpr std::uint8_t kCounts[8] = {0, 1, 2, 3, 4, 4, 5, 6};
  return channel_type < 8 ? kCounts[channel_type] : 0;
}

// `lenient` relaxes one rule only: any sampling rate except 0 is accepted, instead of just
// kDsd64SampleRate. The fields are read in file order, and the first one found wrong decides the
// error.
DsfResult<DsfInfo> parse_dsf_header(CountingReader reader, bool lenient) {
  CountingReader& r = reader;
  auto dsd_id = dsf::read_field_id(r, "DSD id");
  if (!dsd_id) {
    // A file too short for even the first id is reported as not being DSF; later truncations name
    // the field that was cut off.
    if (dsd_id.error().is<dsf_error::FieldTruncated>()) return std::unexpected(dsf_error::NotDsf{});
    return std::unexpected(dsd_id.error());
  }
  if (!is(*dsd_id, "DSD ")) return std::unexpected(dsf_error::NotDsf{});
  VN_TRY_ASSIGN(const std::uint64_t dsd_size, dsf::read_field_u64(r, "DSD size"));
  // Sizes here include the chunk's own 12-byte header, unlike those in the DFF reader: 12 plus two
  // 8-byte fields make 28.
  if (dsd_size != 28) return std::unexpected(dsf_error::NotDsf{});
  VN_TRY(dsf::read_field_u64(r, "DSD totalFileSize"));
  VN_TRY(dsf::read_field_u64(r, "DSD metadataPointer"));

  VN_TRY_ASSIGN(const Id fmt_id, dsf::read_field_id(r, "fmt id"));
  if (!is(fmt_id, "fmt ")) return std::unexpected(dsf_error::MissingChunk{"fmt "});
  VN_TRY_ASSIGN(const std::uint64_t fmt_size, dsf::read_field_u64(r, "fmt size"));
  VN_TRY_ASSIGN(const std::uint32_t version, dsf::read_field_u32(r, "fmt formatVersion"));
  if (version != 1) return std::unexpected(dsf_error::UnsupportedVersion{version});
  VN_TRY_ASSIGN(const std::uint32_t format_id, dsf::read_field_u32(r, "fmt formatID"));
  if (format_id != 0) return std::unexpected(dsf_error::UnsupportedFormat{format_id});
  VN_TRY_ASSIGN(const std::uint32_t channel_type, dsf::read_field_u32(r, "fmt channelType"));
  VN_TRY_ASSIGN(const std::uint32_t channel_num, dsf::read_field_u32(r, "fmt channelNum"));
  // This range and the type check below also make the 8-bit casts at the end lossless: channel_num
  // is at most 6 and channel_type at most 7.
  if (channel_num < 1 || channel_num > 6) return std::unexpected(dsf_error::BadChannelCount{channel_num});
  if (dsf_channel_type_count(channel_type) != channel_num) {
    return std::unexpected(dsf_error::ChannelLayoutMismatch{channel_type, channel_num});
  }
  VN_TRY_ASSIGN(const std::uint32_t rate, dsf::read_field_u32(r, "fmt samplingFrequency"));
  if ((!lenient && rate != kDsd64SampleRate) || rate == 0) return std::unexpected(dsf_error::UnsupportedSampleRate{rate});
  VN_TRY_ASSIGN(const std::uint32_t bits, dsf::read_field_u32(r, "fmt bitsPerSample"));
  if (bits != 1) return std::unexpected(dsf_error::UnsupportedBitsPerSample{bits});
  VN_TRY_ASSIGN(const std::uint64_t sample_count, dsf::read_field_u64(r, "fmt sampleCount"));
  // A sample is one bit, so a multiple of 8 means whole bytes per channel, and the division by 8
  // below loses nothing.
  if (sample_count % 8 != 0) return std::unexpected(dsf_error::BadSampleCount{sample_count});
  VN_TRY_ASSIGN(const std::uint32_t block_size, dsf::read_field_u32(r, "fmt blockSizePerChannel"));
  if (block_size != kDsfBlockBytes) return std::unexpected(dsf_error::UnsupportedBlockSize{block_size});
  VN_TRY(dsf::read_field_u32(r, "fmt reserved"));
  // The 12-byte header and the 40 bytes of fields read above make 52; a smaller size would wrap
  // the subtraction below.
  if (fmt_size < 52) return std::unexpected(dsf_error::FieldTruncated{"fmt size"});
  // The extension is passed over, never held: its size is the file's own claim.
  VN_TRY(field::skip<DsfReadError>(r, fmt_size - 52, "fmt extra"));

  VN_TRY_ASSIGN(const Id data_id, dsf::read_field_id(r, "data id"));
  if (!is(data_id, "data")) return std::unexpected(dsf_error::MissingChunk{"data"});
  VN_TRY_ASSIGN(const std::uint64_t data_size, dsf::read_field_u64(r, "data size"));
  if (data_size < 12) return std::unexpected(dsf_error::FieldTruncated{"data size"});
  // For 2 channels of 40000 samples, per_channel is 5000 bytes. A 4096-byte block holds 32768
  // samples, so 40000 gives one full block and a remainder: 2 blocks. expected is then 2 * 2 *
  // 4096 = 16384, and data_size must be 16396. With no samples there are 0 blocks, and a data_size
  // of 12 is accepted.
  const std::uint64_t per_channel = sample_count / 8;
  const std::uint64_t blocks = sample_count / 32768 + (sample_count % 32768 != 0 ? 1 : 0);
  // blocks < 2^49 and channel_num <= 6, so the product cannot overflow.
  const std::uint64_t expected = std::uint64_t{channel_num} * blocks * kDsfBlockBytes;
  if (data_size - 12 != expected) return std::unexpected(dsf_error::DataSizeMismatch{data_size - 12, expected});

  // The payload size counts valid bytes only, 10000 in the example above, and leaves out the
  // padding that fills up the last blocks.
  return DsfInfo{std::move(reader),
                 std::uint64_t{channel_num} * per_channel,
                 rate,
                 static_cast<std::uint8_t>(channel_num),
                 static_cast<std::uint8_t>(channel_type),
                 per_channel,
                 blocks};
}

namespace {
DsfResult<DsfInfo> open_strict(const std::string& path) {
  auto reader = CountingReader::open(path, kReadBufferBytes);
  if (!reader) return std::unexpected(dsf_error::Io{reader.error().io_class()});
  return parse_dsf_header(std::move(*reader), false);
}
}  // namespace

DsfResult<DsfHeader> read_dsf_header_file(const std::string& path) {
  VN_TRY_ASSIGN(const DsfInfo info, open_strict(path));
  return DsfHeader{info.payload_bytes, info.sampling_frequency, info.channel_num, info.channel_type};
}

DsfResult<DsfReader> open_dsf_reader(const std::string& path) {
  VN_TRY_ASSIGN(DsfInfo info, open_strict(path));
  info.reader.grow_buffer(kPayloadReadBufferBytes);
  return DsfReader{std::move(info), {}, 0, 0, {}};
}

}  // namespace sacd::audio

namespace sacd::audio {
namespace {

// DSF stores each byte least significant bit first; the disc most significant
// first. Writes the first `valid` bytes of each channel's block (the blocks lie
// one after another) interleaved, byte i of channel 0, of channel 1, and so on,
// with the bit order of every byte reversed.
void interleave_reversed(const std::uint8_t* blocks, std::size_t channels, std::size_t valid, std::uint8_t* out) {
  if (channels == 2) return stereo::interleave<true>(blocks, blocks + kDsfBlockBytes, valid, out);
  // Each channel starts at its own offset and then steps over the others: with 3 channels, byte 2
  // of channel 1 lands at out[7]. A source byte of 0x01 is written as 0x80.
  for (std::size_t c = 0; c < channels; ++c) {
    const std::uint8_t* src = blocks + c * kDsfBlockBytes;
    std::uint8_t* dst = out + c;
    for (std::size_t i = 0; i < valid; ++i) dst[i * channels] = stereo::kBitReversed[src[i]];
  }
}

// Reads block index `blocks_delivered` of every channel (channel after channel,
// 4096 bytes each) and appends its valid bytes to the staging buffer,
// interleaved and bit-reversed.
DsfResult<void> stage_next_block(DsfReader& r) {
  const DsfInfo& info = r.info;
  // Offset of this block within one channel's sound. With 5000 bytes per channel, the first block
  // has 4096 valid bytes and the second, where done is 4096, has 904.
  const std::uint64_t done = r.blocks_delivered * kDsfBlockBytes;
  const std::uint64_t valid64 =
      info.bytes_per_channel > done ? std::min<std::uint64_t>(kDsfBlockBytes, info.bytes_per_channel - done) : 0;
  const auto valid = static_cast<std::size_t>(valid64);
  const std::size_t channels = info.channel_num;
  r.block.resize(channels * kDsfBlockBytes);
  // Whole blocks are read even when few of their bytes are valid, as the file stores the last ones
  // padded to full length. Only the valid part is staged below.
  VN_TRY(dsf::read_field(r.info.reader, r.block, "DSF block"));
  // Drop what was handed out before growing the buffer, so it stays near one frame.
  if (r.staging_at > 0) {
    r.staging.erase(r.staging.begin(), r.staging.begin() + static_cast<std::ptrdiff_t>(r.staging_at));
    r.staging_at = 0;
  }
  const std::size_t at = r.staging.size();
  r.staging.resize(at + valid * channels);
  interleave_reversed(r.block.data(), channels, valid, r.staging.data() + at);
  // Counted only once the block is staged, because the next call works out its valid length from
  // this number.
  ++r.blocks_delivered;
  return {};
}

}  // namespace

DsfResult<std::optional<std::uint64_t>> next_dsf_payload_frame_into(DsfReader& reader, std::span<std::uint8_t> out) {
  const std::size_t frame_len = out.size();
  const bool blocks_left = reader.blocks_delivered < reader.info.blocks_per_channel;
  // A zero length could never use up the sound, so it is an error while any remains and the
  // ordinary end otherwise.
  if (frame_len == 0) {
    if (blocks_left || reader.staging.size() > reader.staging_at)
      return std::unexpected(dsf_error::FieldTruncated{"DSF payload zero stride"});
    return std::optional<std::uint64_t>{};
  }
  // Stages as many blocks as one frame needs. With 2 channels of 5000 bytes and a 6000-byte frame,
  // the first call stages 8192 bytes and leaves 2192. The second adds 1808 to make 4000, finds no
  // further block and returns them with 2000 fill bytes. A third call reports the end.
  while (reader.staging.size() - reader.staging_at < frame_len) {
    if (reader.blocks_delivered >= reader.info.blocks_per_channel) {
      const std::size_t have = reader.staging.size() - reader.staging_at;
      if (have == 0) return std::optional<std::uint64_t>{};
      std::memcpy(out.data(), reader.staging.data() + reader.staging_at, have);
      std::memset(out.data() + have, kPayloadFillByte, frame_len - have);
      // Emptied so that the next call finds nothing and reports the end, rather than handing out
      // the tail again.
      reader.staging.clear();
      reader.staging_at = 0;
      return std::optional<std::uint64_t>{frame_len - have};
    }
    VN_TRY(stage_next_block(reader));
  }
  std::memcpy(out.data(), reader.staging.data() + reader.staging_at, frame_len);
  // Only the offset moves here; stage_next_block erases the used bytes when it next adds a block.
  reader.staging_at += frame_len;
  return std::optional<std::uint64_t>{0};
}

DsfResult<std::optional<PayloadFrame>> next_dsf_payload_frame(DsfReader& reader, std::uint64_t frame_len) {
  // Nothing is allocated for a frame that is not there.
  const bool exhausted = reader.blocks_delivered >= reader.info.blocks_per_channel &&
                         reader.staging.size() == reader.staging_at;
  // A zero length is let through to the call below, which tells the error from the end. That end
  // is why fill is tested again afterwards.
  if (frame_len != 0 && exhausted) return std::optional<PayloadFrame>{};
  Bytes out(static_cast<std::size_t>(frame_len));
  VN_TRY_ASSIGN(const std::optional<std::uint64_t> fill, next_dsf_payload_frame_into(reader, out));
  if (!fill) return std::optional<PayloadFrame>{};
  return std::optional<PayloadFrame>{PayloadFrame{std::move(out), *fill}};
}

}  // namespace sacd::audio
