// The 2048-byte audio sector: its header (Audio_Header, Packet_Info list,
// Frame_Info list), the packets that follow it and the zero stuffing after them;
// the most-significant-bit-first bit reader and writer the header is built with.
//
// Frame_Format is the area's value from its Area TOC: 0 DST coded, 2 plain DSD in
// the 14-sector format, 3 plain DSD in the 16-sector format. A DST sector carries
// 4-byte Frame_Infos (Time_Code, channel bits, N_Sectors), a plain-DSD sector
// 3-byte ones (Time_Code only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "sacd/base/bytes.h"

namespace sacd::audio {

inline constexpr std::size_t SECTOR_BYTES = 2048;
inline constexpr std::uint32_t FRAMES_PER_SECOND = 75;
// 255:59:74, the last frame count a Time_Code can hold.
inline constexpr std::uint32_t MAX_TIME_CODE_FRAMES = 1'151'999;

struct TimeCode {
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t frames = 0;
  bool operator==(const TimeCode&) const = default;
};

// The Time_Code of a frame count; nothing for counts above 1 151 999, which no
// Time_Code can hold (callers turn that into their own refusal).
std::optional<TimeCode> time_code_from_frames(std::uint64_t frame_count);

struct DstFrameInfo {
  bool ch_bit_1 = false;
  std::uint8_t n_sectors = 0;
  bool ch_bit_2 = false;
  bool ch_bit_3 = false;
  bool operator==(const DstFrameInfo&) const = default;
};

struct FrameInfo {
  TimeCode time_code;
  std::optional<DstFrameInfo> dst;  // present in DST areas only
  bool operator==(const FrameInfo&) const = default;
};

enum class DataType : std::uint8_t { Audio = 2, Supplementary = 3, Padding = 7 };

struct PacketInfo {
  std::uint16_t packet_length = 0;
  DataType data_type = DataType::Audio;
  bool frame_start = false;
  bool operator==(const PacketInfo&) const = default;
};

struct AudioSectorHeader {
  std::vector<PacketInfo> packets;  // its length is N_Packets
  std::vector<FrameInfo> frames;    // its length is N_Frame_Starts
  bool dst_coded = false;
  std::vector<Bytes> payloads;      // one per packet, in packet order
  bool operator==(const AudioSectorHeader&) const = default;
};

namespace audio_sector {
struct WrongSectorSize { std::uint64_t got; bool operator==(const WrongSectorSize&) const = default; };
struct BitsOverrun { std::uint64_t need, have; bool operator==(const BitsOverrun&) const = default; };
struct ReservedNotZero { std::string_view field; bool operator==(const ReservedNotZero&) const = default; };
struct ReservedFrameFormat { std::uint8_t value; bool operator==(const ReservedFrameFormat&) const = default; };
struct DstCodedContradicts {
  bool dst_coded;
  std::uint8_t frame_format;
  bool operator==(const DstCodedContradicts&) const = default;
};
struct ReservedDataType { std::uint8_t value; bool operator==(const ReservedDataType&) const = default; };
struct PacketLengthOutOfRange { std::uint16_t value; bool operator==(const PacketLengthOutOfRange&) const = default; };
struct NSectorsOutOfRange { std::uint8_t value; bool operator==(const NSectorsOutOfRange&) const = default; };
struct NoPackets { std::uint8_t value; bool operator==(const NoPackets&) const = default; };
struct SectorOverfull { std::uint64_t header, packets; bool operator==(const SectorOverfull&) const = default; };
struct StuffingNotZero { std::uint64_t offset; bool operator==(const StuffingNotZero&) const = default; };
struct DemuxRefused { std::string text; bool operator==(const DemuxRefused&) const = default; };
struct PacketCountMismatch { std::uint64_t declared, given; bool operator==(const PacketCountMismatch&) const = default; };
struct PayloadLengthMismatch {
  std::uint64_t index, len, declared;
  bool operator==(const PayloadLengthMismatch&) const = default;
};
struct HeaderLengthMismatch { std::uint64_t wrote, advertised; bool operator==(const HeaderLengthMismatch&) const = default; };
// The writer's refusal of a count its 3-bit field cannot hold (N_Packets or
// N_Frame_Starts of 8 or more), rather than writing a header that declares
// fewer packets or frame starts than the sector carries.
struct CountTooLarge {
  std::string_view field;
  std::uint64_t value;
  bool operator==(const CountTooLarge&) const = default;
};
}  // namespace audio_sector

// The error of the bit reader, the sector parser and the sector writer.
class AudioSectorError
    : public common::VariantError<audio_sector::WrongSectorSize, audio_sector::BitsOverrun,
                                  audio_sector::ReservedNotZero, audio_sector::ReservedFrameFormat,
                                  audio_sector::DstCodedContradicts, audio_sector::ReservedDataType,
                                  audio_sector::PacketLengthOutOfRange, audio_sector::NSectorsOutOfRange,
                                  audio_sector::NoPackets, audio_sector::SectorOverfull, audio_sector::StuffingNotZero,
                                  audio_sector::DemuxRefused, audio_sector::PacketCountMismatch,
                                  audio_sector::PayloadLengthMismatch, audio_sector::HeaderLengthMismatch,
                                  audio_sector::CountTooLarge> {
 public:
  using VariantError::VariantError;

  std::string text() const;
};

template <typename T>
using SectorResult = std::expected<T, AudioSectorError>;

class MsbBitReader {
 public:
  explicit MsbBitReader(ByteView data) : data_(data) {}
  std::uint64_t position() const { return pos_; }
  // The next n bits (1..32), first bit read most significant; on overrun the
  // position stays where it was.
  SectorResult<std::uint32_t> read_bits(unsigned n);

 private:
  ByteView data_;
  std::uint64_t pos_ = 0;
};

class MsbBitWriter {
 public:
  void write_bit(bool bit);
  void write_bits(std::uint32_t value, unsigned width);  // most significant bit first
  void skip_bits(unsigned n);                            // reserved bits, left zero
  std::uint64_t position() const { return pos_; }
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
  std::uint64_t pos_ = 0;
};

SectorResult<std::uint32_t> read_bits(MsbBitReader& reader, unsigned n);

// Header length: 1 + 2 x packets + (4 when Frame_Format is 0, else 3) x frame starts.
std::size_t audio_header_byte_len(std::size_t packets, std::size_t frame_starts, std::uint8_t frame_format);

SectorResult<AudioSectorHeader> parse_audio_sector(ByteView sector, std::uint8_t frame_format);
SectorResult<Bytes> write_audio_sector_header(const AudioSectorHeader& header, std::uint8_t frame_format);

struct PacketOffset {
  std::uint64_t offset;
  std::uint16_t length;
  bool operator==(const PacketOffset&) const = default;
};
std::vector<PacketOffset> audio_packet_offsets(const AudioSectorHeader& header, std::uint8_t frame_format);

// ---------------------------------------------------------------------------
// Allocation-free forms used by the packers and the demultiplex check. They
// behave exactly as the functions above; the payloads are views.

inline constexpr std::size_t MAX_SECTOR_PACKETS = 7;
inline constexpr std::size_t MAX_SECTOR_FRAME_STARTS = 7;

struct SectorHeadView {
  std::uint8_t n_packets = 0;
  std::uint8_t n_frames = 0;
  bool dst_coded = false;
  PacketInfo packets[MAX_SECTOR_PACKETS];
  FrameInfo frames[MAX_SECTOR_FRAME_STARTS];
  std::uint16_t header_len = 0;  // where the first packet starts
};

// Parses the header and checks the packets and stuffing; payload k lies at
// header_len + the lengths of the packets before it.
SectorResult<SectorHeadView> parse_audio_sector_head(ByteView sector, std::uint8_t frame_format);

// Writes a whole sector into `out` (2048 bytes) from header lists and payload views.
SectorResult<void> write_audio_sector_into(std::span<const PacketInfo> packets, std::span<const FrameInfo> frames,
                                           bool dst_coded, std::span<const ByteView> payloads,
                                           std::uint8_t frame_format, std::span<std::uint8_t, SECTOR_BYTES> out);

}  // namespace sacd::audio
