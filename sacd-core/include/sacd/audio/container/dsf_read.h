// The DSF (.dsf) reader: checks the "DSD ", "fmt " and "data" chunks at the start
// of the file, refuses every DSF form the system cannot author, and hands back
// the format with the file at the first sample byte. Numbers are little-endian.
// Strict reading takes 2 822 400 Hz only; lenient reading any non-zero rate.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sacd/audio/container/counting_reader.h"
#include "sacd/audio/container/payload_frame.h"
#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"

namespace sacd::audio {

inline constexpr std::uint32_t kDsfBlockBytes = 4096;
inline constexpr std::uint64_t kDsfFixedHeaderBytes = 92;  // DSD 28 + fmt 52 + data header 12

namespace dsf_error {
struct NotDsf { bool operator==(const NotDsf&) const = default; };
struct FieldTruncated { std::string field; bool operator==(const FieldTruncated&) const = default; };
struct MissingChunk { std::string id; bool operator==(const MissingChunk&) const = default; };
// Raised by the track file tags reader for a trailing tag above 16 MiB.
struct MetadataTooLarge { std::uint64_t size; bool operator==(const MetadataTooLarge&) const = default; };
struct UnsupportedVersion { std::uint32_t version; bool operator==(const UnsupportedVersion&) const = default; };
struct UnsupportedFormat { std::uint32_t format_id; bool operator==(const UnsupportedFormat&) const = default; };
struct UnsupportedSampleRate { std::uint32_t rate; bool operator==(const UnsupportedSampleRate&) const = default; };
struct UnsupportedBitsPerSample {
  std::uint32_t bits;
  bool operator==(const UnsupportedBitsPerSample&) const = default;
};
struct UnsupportedBlockSize { std::uint32_t size; bool operator==(const UnsupportedBlockSize&) const = default; };
struct BadChannelCount { std::uint32_t channel_num; bool operator==(const BadChannelCount&) const = default; };
struct ChannelLayoutMismatch {
  std::uint32_t channel_type, channel_num;
  bool operator==(const ChannelLayoutMismatch&) const = default;
};
struct BadSampleCount { std::uint64_t sample_count; bool operator==(const BadSampleCount&) const = default; };
struct DataSizeMismatch {
  std::uint64_t actual, expected;
  bool operator==(const DataSizeMismatch&) const = default;
};
struct Io { IoClass io_class; bool operator==(const Io&) const = default; };
}  // namespace dsf_error

class DsfReadError
    : public common::VariantError<dsf_error::NotDsf, dsf_error::FieldTruncated, dsf_error::MissingChunk,
                                  dsf_error::MetadataTooLarge, dsf_error::UnsupportedVersion,
                                  dsf_error::UnsupportedFormat, dsf_error::UnsupportedSampleRate,
                                  dsf_error::UnsupportedBitsPerSample, dsf_error::UnsupportedBlockSize,
                                  dsf_error::BadChannelCount, dsf_error::ChannelLayoutMismatch,
                                  dsf_error::BadSampleCount, dsf_error::DataSizeMismatch, dsf_error::Io> {
 public:
  using VariantError::VariantError;

  static DsfReadError from_read_failure(const ReadFailure& f, std::string_view label);
  // The English reason text of the audio-read catalogue (the code of dsf_error_reason).
  std::string text() const;
  // `Name { field: value }`, e.g. `ChannelLayoutMismatch { channel_type: 5, channel_num: 2 }`.
  std::string debug() const;
};

template <typename T>
using DsfResult = std::expected<T, DsfReadError>;

// The AUDIO_READ_TEXTS code: NotDsf 17, FieldTruncated 1, MissingChunk 18, ... Io its I/O
// class's code (io_class_reason).
std::uint8_t dsf_error_reason(const DsfReadError& e);

// Labelled little-endian field reads on a CountingReader with DsfReadError.
namespace dsf {
inline DsfResult<void> read_field(CountingReader& r, std::span<std::uint8_t> out, std::string_view label) {
  return field::read<DsfReadError>(r, out, label);
}
inline DsfResult<std::array<std::uint8_t, 4>> read_field_id(CountingReader& r, std::string_view label) {
  return field::id<DsfReadError>(r, label);
}
inline DsfResult<std::uint32_t> read_field_u32(CountingReader& r, std::string_view label) {
  return field::number<DsfReadError, std::uint32_t, raw::u32le>(r, label);
}
inline DsfResult<std::uint64_t> read_field_u64(CountingReader& r, std::string_view label) {
  return field::number<DsfReadError, std::uint64_t, raw::u64le>(r, label);
}
}  // namespace dsf

inline DsfResult<Bytes> dsf_read_bytes(CountingReader& r, std::uint64_t n, std::string_view label) {
  return field::bytes<DsfReadError>(r, n, label);
}
// An 8-byte little-endian field with the DSF reader's errors (the track file tags reader).
inline DsfResult<std::uint64_t> read_dsf_u64_plain(CountingReader& r, std::string_view label) {
  return dsf::read_field_u64(r, label);
}

struct DsfInfo {
  CountingReader reader;  // at the first byte of sample data
  std::uint64_t payload_bytes = 0;  // channel_num x sample count / 8, without block padding
  std::uint32_t sampling_frequency = 0;
  std::uint8_t channel_num = 0;
  std::uint8_t channel_type = 0;
  std::uint64_t bytes_per_channel = 0;
  std::uint64_t blocks_per_channel = 0;
};

struct DsfHeader {
  std::uint64_t payload_bytes = 0;
  std::uint32_t sampling_frequency = 0;
  std::uint8_t channel_num = 0;
  std::uint8_t channel_type = 0;
  bool operator==(const DsfHeader&) const = default;
};

// The open reader of a DSF file for the track frame sources: the parsed header,
// a staging buffer for the blocks being handed out and the blocks delivered.
struct DsfReader {
  DsfInfo info;
  Bytes staging;
  std::uint64_t blocks_delivered = 0;
  std::size_t staging_at = 0;  // bytes at the front of `staging` already handed out
  Bytes block;                 // one block index as read, kept so that it is allocated once
};

// The number of channels a DSF channel type implies (types 1 to 7); 0 otherwise.
std::uint8_t dsf_channel_type_count(std::uint32_t channel_type);

DsfResult<DsfInfo> parse_dsf_header(CountingReader reader, bool lenient);
DsfResult<DsfHeader> read_dsf_header_file(const std::string& path);
DsfResult<DsfReader> open_dsf_reader(const std::string& path);

// The next `frame_len` bytes of the file's audio, channel-interleaved (byte i of
// channel 0, of channel 1, ...) and most significant bit first; the last frame
// is filled up with 0x69. None at the end. Block padding is never handed out.
// A block that ends early is FieldTruncated "DSF block"; a frame_len of 0 with
// audio left is FieldTruncated "DSF payload zero stride".
DsfResult<std::optional<PayloadFrame>> next_dsf_payload_frame(DsfReader& reader, std::uint64_t frame_len);
// The same frame written into `out` (frame_len = out.size()): its fill count,
// or none at the end (out is then left as it was).
DsfResult<std::optional<std::uint64_t>> next_dsf_payload_frame_into(DsfReader& reader, std::span<std::uint8_t> out);

}  // namespace sacd::audio
