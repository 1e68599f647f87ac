/*
 * Reads and writes 2048-byte audio sectors: one header byte, two bytes per packet, three or four
 * per frame start, then the payloads and zero stuffing up to the end. parse_audio_sector_head
 * decodes the header and checks the sector's structure down to the stuffing; parse_audio_sector
 * builds on it and copies the payloads out. write_audio_sector_into goes the other way. The frame
 * format decides the size of a frame start, so reading, writing and computing offsets for one
 * sector must use the same value.
 */
#include "sacd/audio/sector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace sacd::audio {

std::optional<TimeCode> time_code_from_frames(std::uint64_t f) {
  // Without a bound, the minutes of a large count would be cut to one byte by the cast below.
  if (f > MAX_TIME_CODE_FRAMES) return std::nullopt;
  // A second has 75 frames and a minute 4500: frame 4576 becomes minute 1, second 1, frame 1.
  return TimeCode{static_cast<std::uint8_t>(f / 4500), static_cast<std::uint8_t>((f / 75) % 60),
                  static_cast<std::uint8_t>(f % 75)};
}

namespace {

// One overload per error type; a new type needs its own overload for AudioSectorError::text to
// handle it.
struct SectorErrorText {
  std::string operator()(const audio_sector::WrongSectorSize& e) const {
    return fmt::format("audio sector is not 2048 bytes (got {})", e.got);
  }
  std::string operator()(const audio_sector::BitsOverrun& e) const {
    return fmt::format("audio header read past end of sector: need {} bits, have {}", e.need, e.have);
  }
  std::string operator()(const audio_sector::ReservedNotZero& e) const {
    return fmt::format("reserved field {} was not zero (refusing to guess)", e.field);
  }
  std::string operator()(const audio_sector::ReservedFrameFormat& e) const {
    return fmt::format("reserved Frame_Format value {} (only 0, 2, 3 are defined)", e.value);
  }
  std::string operator()(const audio_sector::DstCodedContradicts& e) const {
    return fmt::format("DST_Coded={} contradicts Frame_Format={} - the file says both, and they cannot both be true",
                       e.dst_coded ? "true" : "false", e.frame_format);
  }
  std::string operator()(const audio_sector::ReservedDataType& e) const {
    return fmt::format("reserved Data_Type value {} (only 2, 3, 7 are defined)", e.value);
  }
  std::string operator()(const audio_sector::PacketLengthOutOfRange& e) const {
    return fmt::format("Packet_Length {} outside 1..=2045", e.value);
  }
  std::string operator()(const audio_sector::NSectorsOutOfRange& e) const {
    return fmt::format("N_Sectors {} outside 1..=16", e.value);
  }
  std::string operator()(const audio_sector::NoPackets& e) const {
    return fmt::format("N_Packets {} below the spec minimum of 1", e.value);
  }
  std::string operator()(const audio_sector::SectorOverfull& e) const {
    return fmt::format("header ({} bytes) + packets ({} bytes) exceed the 2048-byte sector", e.header, e.packets);
  }
  std::string operator()(const audio_sector::StuffingNotZero& e) const {
    return fmt::format("stuffing byte at offset {} was not zero", e.offset);
  }
  std::string operator()(const audio_sector::DemuxRefused& e) const {
    return fmt::format("cannot demux audio area (refusing to guess): {}", e.text);
  }
  std::string operator()(const audio_sector::PacketCountMismatch& e) const {
    return fmt::format("audio sector header declares {} packet(s) but {} payload(s) were given", e.declared, e.given);
  }
  std::string operator()(const audio_sector::PayloadLengthMismatch& e) const {
    return fmt::format("audio sector payload[{}] is {} bytes but its header declares Packet_Length {}", e.index, e.len,
                       e.declared);
  }
  std::string operator()(const audio_sector::HeaderLengthMismatch& e) const {
    return fmt::format("audio sector header wrote {} bytes but byte_len advertises {}", e.wrote, e.advertised);
  }
  std::string operator()(const audio_sector::CountTooLarge& e) const {
    return fmt::format("audio sector header cannot declare {} {} - the field holds 0..=7", e.field, e.value);
  }
};

bool valid_frame_format(std::uint8_t ff) { return ff == 0 || ff == 2 || ff == 3; }

}  // namespace

std::string AudioSectorError::text() const { return visit(SectorErrorText{}); }

// Reads the most significant bit first. n must be at most 32, since earlier bits would be shifted
// out of the result. A failed read leaves the position where it was.
SectorResult<std::uint32_t> MsbBitReader::read_bits(unsigned n) {
  const std::uint64_t have = std::uint64_t{8} * data_.size();
  // The error reports the bit position the read would have reached, not n itself.
  if (pos_ + n > have) return std::unexpected(audio_sector::BitsOverrun{pos_ + n, have});
  std::uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) {
    const std::uint64_t k = pos_ + i;
    // Bit k lies in byte k / 8, counted from its top: bit 10 is in byte 1 and is shifted down by
    // 5.
    value = (value << 1) | ((data_[k / 8] >> (7 - k % 8)) & 1u);
  }
  pos_ += n;
  return value;
}

SectorResult<std::uint32_t> read_bits(MsbBitReader& reader, unsigned n) { return reader.read_bits(n); }

void MsbBitWriter::write_bit(bool bit) {
  // Each new byte starts as zero, so a 0 bit only has to advance the position and a 1 bit is ORed
  // in.
  if (pos_ % 8 == 0) out_.push_back(0);
  if (bit) out_.back() |= static_cast<std::uint8_t>(1u << (7 - pos_ % 8));
  ++pos_;
}

// Writes the low width bits, highest first: value 5 with width 3 gives 1, 0, 1. Bits above width
// are dropped without an error, and width must not exceed 32.
void MsbBitWriter::write_bits(std::uint32_t value, unsigned width) {
  for (unsigned i = width; i-- > 0;) write_bit((value >> i) & 1u);
}

void MsbBitWriter::skip_bits(unsigned n) {
  for (unsigned i = 0; i < n; ++i) write_bit(false);
}

// Only format 0 has the fourth byte per frame start. Two packets and one frame start take 1 + 4 +
// 4 = 9 bytes there and 8 in the other formats.
std::size_t audio_header_byte_len(std::size_t packets, std::size_t frame_starts, std::uint8_t frame_format) {
  return 1 + 2 * packets + (frame_format == 0 ? 4 : 3) * frame_starts;
}

SectorResult<SectorHeadView> parse_audio_sector_head(ByteView sector, std::uint8_t frame_format) {
  if (!valid_frame_format(frame_format)) return std::unexpected(audio_sector::ReservedFrameFormat{frame_format});
  if (sector.size() != SECTOR_BYTES) return std::unexpected(audio_sector::WrongSectorSize{sector.size()});
  const bool expect_dst = frame_format == 0;
  SectorHeadView h;
  const std::uint8_t b0 = sector[0];
  if (b0 & 0x02) return std::unexpected(audio_sector::ReservedNotZero{"Audio_Header.Reserved"});
  const bool dst_coded = (b0 & 0x01) != 0;
  // The coding bit must be set for format 0 and clear for formats 2 and 3.
  if (dst_coded != expect_dst) return std::unexpected(audio_sector::DstCodedContradicts{dst_coded, frame_format});
  h.dst_coded = dst_coded;
  // The top three bits count packets and the next three count frame starts: 0x45 means 2 packets,
  // 1 frame start and the DST bit set.
  h.n_packets = static_cast<std::uint8_t>(b0 >> 5);
  h.n_frames = static_cast<std::uint8_t>((b0 >> 2) & 0x07);
  if (h.n_packets == 0) return std::unexpected(audio_sector::NoPackets{0});

  // The longest header is 1 + 14 + 28 = 43 bytes, well inside the sector, so the
  // byte reads below cannot run past it.
  std::size_t pos = 1;
  std::uint64_t packet_total = 0;
  for (std::size_t i = 0; i < h.n_packets; ++i, pos += 2) {
    // From the top: one frame start bit, one reserved bit, three bits of data type, eleven bits of
    // length. 0x9064 is a frame start of type 2 with 100 bytes.
    const std::uint16_t w = raw::u16be(sector.data() + pos);
    if (w & 0x4000) return std::unexpected(audio_sector::ReservedNotZero{"Packet_Info.Reserved"});
    const std::uint8_t dt = static_cast<std::uint8_t>((w >> 11) & 0x07);
    if (dt != 2 && dt != 3 && dt != 7) return std::unexpected(audio_sector::ReservedDataType{dt});
    const std::uint16_t len = w & 0x07FF;
    // Eleven bits can hold up to 2047, so the upper limit needs a test. 2045 is what remains of a
    // sector after the header byte and one packet entry.
    if (len < 1 || len > 2045) return std::unexpected(audio_sector::PacketLengthOutOfRange{len});
    h.packets[i] = PacketInfo{len, static_cast<DataType>(dt), (w & 0x8000) != 0};
    packet_total += len;
  }
  for (std::size_t i = 0; i < h.n_frames; ++i) {
    FrameInfo fi;
    fi.time_code = TimeCode{sector[pos], sector[pos + 1], sector[pos + 2]};
    pos += 3;
    if (expect_dst) {
      const std::uint8_t b = sector[pos++];
      // The count sits in bits 2 to 6, between three single flags. Its five bits can hold 0 to 31,
      // hence the range test.
      const std::uint8_t n = static_cast<std::uint8_t>((b >> 2) & 0x1F);
      if (n < 1 || n > 16) return std::unexpected(audio_sector::NSectorsOutOfRange{n});
      fi.dst = DstFrameInfo{(b & 0x80) != 0, n, (b & 0x02) != 0, (b & 0x01) != 0};
    }
    h.frames[i] = fi;
  }
  h.header_len = static_cast<std::uint16_t>(pos);
  // This test must precede the stuffing scan and any use of the payloads: it ensures that every
  // declared packet ends inside the sector.
  if (pos + packet_total > SECTOR_BYTES) return std::unexpected(audio_sector::SectorOverfull{pos, packet_total});
  const std::size_t end = pos + packet_total;
  for (std::size_t i = end; i < SECTOR_BYTES; ++i) {
    if (sector[i] != 0) return std::unexpected(audio_sector::StuffingNotZero{i});
  }
  return h;
}

SectorResult<AudioSectorHeader> parse_audio_sector(ByteView sector, std::uint8_t frame_format) {
  VN_TRY_ASSIGN(const SectorHeadView head, parse_audio_sector_head(sector, frame_format));
  AudioSectorHeader out;
  out.dst_coded = head.dst_coded;
  out.packets.assign(head.packets, head.packets + head.n_packets);
  out.frames.assign(head.frames, head.frames + head.n_frames);
  out.payloads.reserve(head.n_packets);
  // Payloads follow the header back to back in packet order, so each start is the sum of the
  // lengths before it. The head parser has already checked that they fit.
  std::size_t at = head.header_len;
  for (const PacketInfo& p : out.packets) {
    out.payloads.emplace_back(sector.begin() + static_cast<std::ptrdiff_t>(at),
                              sector.begin() + static_cast<std::ptrdiff_t>(at + p.packet_length));
    at += p.packet_length;
  }
  return out;
}

// All checks run before the first write to out, so a failed call leaves the caller's buffer as it
// was. The header is therefore built in a local array first.
SectorResult<void> write_audio_sector_into(std::span<const PacketInfo> packets, std::span<const FrameInfo> frames,
                                           bool dst_coded, std::span<const ByteView> payloads,
                                           std::uint8_t frame_format, std::span<std::uint8_t, SECTOR_BYTES> out) {
  if (packets.size() != payloads.size())
    return std::unexpected(audio_sector::PacketCountMismatch{packets.size(), payloads.size()});
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (payloads[i].size() != packets[i].packet_length)
      return std::unexpected(audio_sector::PayloadLengthMismatch{i, payloads[i].size(), packets[i].packet_length});
  }
  // Each count has a 3-bit field; a larger count would be written as its low
  // bits and the sector would then declare fewer packets than it carries.
  if (packets.size() > 7) return std::unexpected(audio_sector::CountTooLarge{"N_Packets", packets.size()});
  if (frames.size() > 7) return std::unexpected(audio_sector::CountTooLarge{"N_Frame_Starts", frames.size()});

  // Room for the largest header, 7 packets and 7 frame starts of four bytes, 43 in all. The count
  // checks above keep the writes below within it.
  std::uint8_t head[1 + 2 * 7 + 4 * 7];
  std::size_t n = 0;
  head[n++] = static_cast<std::uint8_t>(packets.size() << 5 | frames.size() << 2 | (dst_coded ? 1 : 0));
  for (const PacketInfo& p : packets) {
    // A length too big for the 11-bit field is cut here but never reaches out: its payload has
    // that same size, so the sector total check refuses it.
    const std::uint16_t w = static_cast<std::uint16_t>((p.frame_start ? 0x8000 : 0) |
                                                       (static_cast<unsigned>(p.data_type) & 0x07) << 11 |
                                                       (p.packet_length & 0x07FF));
    raw::put_u16be(head + n, w);
    n += 2;
  }
  for (const FrameInfo& f : frames) {
    head[n++] = f.time_code.minutes;
    head[n++] = f.time_code.seconds;
    head[n++] = f.time_code.frames;
    if (f.dst) {
      // N_Sectors has 5 bits; a value that does not fit would be written as its
      // low bits, so it is refused instead.
      if (f.dst->n_sectors > 31) return std::unexpected(audio_sector::NSectorsOutOfRange{f.dst->n_sectors});
      head[n++] = static_cast<std::uint8_t>((f.dst->ch_bit_1 ? 0x80 : 0) | f.dst->n_sectors << 2 |
                                            (f.dst->ch_bit_2 ? 0x02 : 0) | (f.dst->ch_bit_3 ? 0x01 : 0));
    }
  }
  const std::size_t advertised = audio_header_byte_len(packets.size(), frames.size(), frame_format);
  // Catches frame starts whose DST details do not fit the format. With one packet and one frame
  // start in format 0, missing details give 6 bytes written against 7 expected.
  if (n != advertised) return std::unexpected(audio_sector::HeaderLengthMismatch{n, advertised});
  std::uint64_t total = 0;
  for (const ByteView& p : payloads) total += p.size();
  if (n + total > SECTOR_BYTES) return std::unexpected(audio_sector::SectorOverfull{n, total});

  std::memcpy(out.data(), head, n);
  std::size_t at = n;
  for (const ByteView& p : payloads) {
    // An empty view may have a null pointer, which memcpy must not get even for a length of 0.
    if (!p.empty()) std::memcpy(out.data() + at, p.data(), p.size());
    at += p.size();
  }
  // The rest must be zero, because the parser refuses any other stuffing byte.
  std::memset(out.data() + at, 0, SECTOR_BYTES - at);
  return {};
}

// Despite its name it returns the full sector, with payloads and stuffing. The views only borrow
// from header.payloads for the duration of the call.
SectorResult<Bytes> write_audio_sector_header(const AudioSectorHeader& header, std::uint8_t frame_format) {
  std::vector<ByteView> views(header.payloads.begin(), header.payloads.end());
  Bytes out(SECTOR_BYTES);
  VN_TRY(write_audio_sector_into(header.packets, header.frames, header.dst_coded, views, frame_format,
                                 std::span<std::uint8_t, SECTOR_BYTES>(out.data(), SECTOR_BYTES)));
  return out;
}

// Offsets count from the start of the sector and come from the declared lengths, not from the
// payloads. With packets of 100 and 50 bytes and one frame start in format 0, they are 9 and 109.
std::vector<PacketOffset> audio_packet_offsets(const AudioSectorHeader& header, std::uint8_t frame_format) {
  std::vector<PacketOffset> out;
  out.reserve(header.packets.size());
  std::uint64_t at = audio_header_byte_len(header.packets.size(), header.frames.size(), frame_format);
  for (const PacketInfo& p : header.packets) {
    out.push_back({at, p.packet_length});
    at += p.packet_length;
  }
  return out;
}

}  // namespace sacd::audio
