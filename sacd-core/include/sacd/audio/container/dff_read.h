// The DSDIFF (.dff) reader: walks the top-level chunks up to the sound chunk and
// hands back the file's channels, rate, coding and sound size with the file left
// at the first sound byte; over a DST-coded file it walks the DSTF frames.
//
// Two readings: strict (what a disc can carry: 2 822 400 Hz, plain DSD, a whole
// number of channel frames) and lenient (any rate, DST, any sound length).
// Numbers are big-endian; chunk sizes are padded to even and every size sum
// saturates instead of wrapping. Every refusal is a DffReadError; a field that
// runs past the end of the file is FieldTruncated with the field's label, never Io.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "dst/frame_coding.h"
#include "sacd/audio/container/counting_reader.h"
#include "sacd/audio/container/payload_frame.h"
#include "sacd/audio/roles.h"
#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"

namespace sacd::audio {

inline constexpr std::uint64_t kDstFrameBytesPerChannel = 4704;

namespace dff_error {
struct NotDsdiff { bool operator==(const NotDsdiff&) const = default; };
struct FieldTruncated { std::string field; bool operator==(const FieldTruncated&) const = default; };
struct MissingChunk { std::string id; bool operator==(const MissingChunk&) const = default; };
struct UnsupportedVersion { std::uint32_t version; bool operator==(const UnsupportedVersion&) const = default; };
struct UnsupportedSampleRate { std::uint32_t rate; bool operator==(const UnsupportedSampleRate&) const = default; };
struct DstCompressed { bool operator==(const DstCompressed&) const = default; };
struct UnknownCompression {
  std::array<std::uint8_t, 4> kind;
  bool operator==(const UnknownCompression&) const = default;
};
struct PayloadNotWholeFrames {
  std::uint64_t bytes;
  std::uint16_t channels;
  bool operator==(const PayloadNotWholeFrames&) const = default;
};
struct DstFrameTooLarge {
  std::uint64_t size, limit;
  bool operator==(const DstFrameTooLarge&) const = default;
};
struct FramesMissing {
  std::uint32_t declared, read;
  bool operator==(const FramesMissing&) const = default;
};
// Raised by the frame-decoding stage of the track frame source, not by this reader.
struct DstDecode { dst::DstError error; bool operator==(const DstDecode&) const = default; };
struct DecodedFrameShape { bool operator==(const DecodedFrameShape&) const = default; };
struct Io { IoClass io_class; bool operator==(const Io&) const = default; };
}  // namespace dff_error

class DffReadError
    : public common::VariantError<dff_error::NotDsdiff, dff_error::FieldTruncated, dff_error::MissingChunk,
                                  dff_error::UnsupportedVersion, dff_error::UnsupportedSampleRate,
                                  dff_error::DstCompressed, dff_error::UnknownCompression,
                                  dff_error::PayloadNotWholeFrames, dff_error::DstFrameTooLarge,
                                  dff_error::FramesMissing, dff_error::DstDecode, dff_error::DecodedFrameShape,
                                  dff_error::Io> {
 public:
  using VariantError::VariantError;

  static DffReadError from_read_failure(const ReadFailure& f, std::string_view label);
  // The English reason text of the audio-read catalogue (the code of dff_error_reason).
  std::string text() const;
  // `Name { field: value }`, e.g. `MissingChunk { id: "DSD " }`.
  std::string debug() const;
};

template <typename T>
using DffResult = std::expected<T, DffReadError>;

// The AUDIO_READ_TEXTS code of an error: NotDsdiff 0, FieldTruncated 1, ... Io its I/O
// class's code (io_class_reason).
std::uint8_t dff_error_reason(const DffReadError& e);

// Labelled big-endian field reads on a CountingReader with DffReadError.
namespace dff {
inline DffResult<void> read_field(CountingReader& r, std::span<std::uint8_t> out, std::string_view label) {
  return field::read<DffReadError>(r, out, label);
}
inline DffResult<std::array<std::uint8_t, 4>> read_field_id(CountingReader& r, std::string_view label) {
  return field::id<DffReadError>(r, label);
}
inline DffResult<std::uint16_t> read_field_u16(CountingReader& r, std::string_view label) {
  return field::number<DffReadError, std::uint16_t, raw::u16be>(r, label);
}
inline DffResult<std::uint32_t> read_field_u32(CountingReader& r, std::string_view label) {
  return field::number<DffReadError, std::uint32_t, raw::u32be>(r, label);
}
inline DffResult<std::uint64_t> read_field_u64(CountingReader& r, std::string_view label) {
  return field::number<DffReadError, std::uint64_t, raw::u64be>(r, label);
}
inline DffResult<void> skip_field(CountingReader& r, std::uint64_t n, std::string_view label) {
  return field::skip<DffReadError>(r, n, label);
}
// Passes over one pad byte.
inline DffResult<void> skip_pad_byte(CountingReader& r, std::string_view label) { return skip_field(r, 1, label); }
// The next top-level chunk id, or none at a clean end of the file (no byte
// left); 1 to 3 bytes left is FieldTruncated ("top-level chunk id").
DffResult<std::optional<std::array<std::uint8_t, 4>>> read_top_chunk_id(CountingReader& r);
}  // namespace dff

inline DffResult<Bytes> dff_read_bytes(CountingReader& r, std::uint64_t n, std::string_view label) {
  return field::bytes<DffReadError>(r, n, label);
}
namespace dff {
// The tags reader's name for dff_read_bytes.
inline DffResult<Bytes> read_field_bytes(CountingReader& r, std::uint64_t n, std::string_view label) {
  return dff_read_bytes(r, n, label);
}
}  // namespace dff

struct DffInfo {
  std::vector<DffChannelId> channels;
  std::uint64_t sound_bytes = 0;  // the sound chunk's ckDataSize (unpadded)
  std::uint32_t sample_rate = 0;
  CountingReader reader;          // at the first byte of the sound chunk's data
  bool is_dst = false;
  std::uint64_t remaining = 0;    // sound bytes not yet consumed by the frame source
};

struct DffHeader {
  std::vector<DffChannelId> channels;
  std::uint64_t sound_bytes = 0;
  std::uint32_t sample_rate = 0;
  bool operator==(const DffHeader&) const = default;
};

struct DffDstHeader {
  std::vector<DffChannelId> channels;
  std::uint64_t sound_bytes = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t frame_count = 0;  // FRTE numFrames
  bool operator==(const DffDstHeader&) const = default;
};

struct DffSummary {
  std::vector<DffChannelId> channels;
  std::uint64_t sound_bytes = 0;
  std::uint64_t frames = 0;
  std::uint32_t sample_rate = 0;
  bool is_dst = false;
  bool operator==(const DffSummary&) const = default;
};

// The state of a walk over the DSTF frames of a "DST " sound chunk.
struct DstFrameReader {
  std::vector<DffChannelId> channels;
  std::uint64_t sound_bytes = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t frame_count = 0;  // FRTE numFrames
  CountingReader reader;          // at the first local chunk after FRTE
  std::uint64_t remaining = 0;    // bytes of the DST chunk after FRTE not yet walked
  std::uint32_t frames_read = 0;  // advanced only by next_counted_dst_frame
  std::uint8_t channel_count = 0;
};

// One step of a DST frame walk.
struct DstStep {
  enum class Kind : std::uint8_t { End, Skipped, Frame };
  Kind kind = Kind::End;
  std::uint64_t size = 0;  // the DSTF size (Skipped and Frame)
  Bytes body;              // Frame only
};

struct FrteInfo {
  std::uint64_t total = 0;  // the FRTE chunk's padded size + 12, saturating
  std::uint32_t frames = 0;
  CountingReader reader;
};

DffResult<DffInfo> parse_dff_header(CountingReader reader, bool lenient);
DffResult<DffHeader> read_dff_header_file(const std::string& path);
DffResult<DffInfo> open_dff_reader(const std::string& path);
DffResult<DffDstHeader> read_dff_dst_header_file(const std::string& path);
DffResult<DstFrameReader> open_dff_dst_reader(const std::string& path);
DffResult<DffSummary> open_dff_file(const std::string& path);
DffResult<FrteInfo> read_dst_frte(CountingReader reader);
// The fields of a DstFrameReader over a lenient parse (frames_read 0, channel_count unset).
DffResult<DstFrameReader> dff_dst_stream(CountingReader reader);
// dff_dst_stream over an open file behind an 8192-byte buffer; more than 255
// channels is PayloadNotWholeFrames (0, 65535).
DffResult<DstFrameReader> dff_dst_reader(File file);
// dff_dst_reader over any reader at position 0 (an unbuffered one for the
// channel measurement, bytes in memory for fuzzing).
DffResult<DstFrameReader> dff_dst_reader_from(CountingReader reader);

// The next `frame_len` bytes of a plain-DSD sound chunk opened by
// open_dff_reader (`remaining` counts what is left); a short last frame is
// filled up with 0x69. None once nothing remains.
DffResult<std::optional<PayloadFrame>> next_dff_payload_frame(DffInfo& reader, std::uint64_t frame_len);
// The same frame written into `out` (frame_len = out.size()): its fill count,
// or none at the end (out is then left as it was).
DffResult<std::optional<std::uint64_t>> next_dff_payload_frame_into(DffInfo& reader, std::span<std::uint8_t> out);

DffResult<DstStep> next_dst_frame(DstFrameReader& walk, bool want_body);
// The channel measurement's walk: ends once frame_count frames were read,
// and fails with FramesMissing when the body ends before that.
DffResult<DstStep> next_counted_dst_frame(DstFrameReader& walk, bool want_body);

}  // namespace sacd::audio
