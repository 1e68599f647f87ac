// One audio sector: the Audio_Header byte, every Packet_Info word, every
// Frame_Info, every packet and the stuffing after the last one. The sector's
// structure and validity are the audio sector parser's; the bit groups shown
// are read from the raw bytes.
#include <algorithm>

#include "describe_support.h"
#include "sacd/audio/sector.h"
#include "sacd/disc_doc/sacd_structures.h"

namespace sacd::disc_doc {

using namespace detail;

namespace {

// Names the three-bit Data_Type of a Packet_Info word; 0, 1, 4, 5 and 6 come out as reserved.
std::string_view packet_kind(std::uint32_t data_type) {
  switch (data_type) {
    case 2: return "Audio Packet";
    case 3: return "Supplementary Data Packet";
    case 7: return "Padding";
    default: return "reserved";
  }
}

// Read as a three-bit number with Ch_Bit_1 highest, 0 means 2 channels, 1 means 5 and 2 means 6.
// The values 3 to 7 are reserved.
std::string_view channel_text(const audio::DstFrameInfo& d) {
  if (!d.ch_bit_1 && !d.ch_bit_2 && !d.ch_bit_3) return "N_Channels = 2";
  if (!d.ch_bit_1 && !d.ch_bit_2 && d.ch_bit_3) return "N_Channels = 5";
  if (!d.ch_bit_1 && d.ch_bit_2 && !d.ch_bit_3) return "N_Channels = 6";
  return "reserved for future use";
}

}  // namespace

// The parser runs first and its error becomes the refusal text. Its header supplies the packet and
// frame counts that place every later row, so the raw reads below depend on the sector having been
// accepted.
DescribeResult describe_audio_sector(ByteView sector, std::uint8_t frame_format) {
  auto parsed = audio::parse_audio_sector(sector, frame_format);
  if (!parsed) return refuse("audio sector: " + parsed.error().text());
  const audio::AudioSectorHeader& header = *parsed;
  const std::size_t n = header.packets.size();
  // A frame entry is a three-byte time code, with one more byte of channel bits when the sector is
  // DST coded.
  const std::size_t frame_info_bytes = header.dst_coded ? 4 : 3;
  std::vector<FieldRow> rows;
  rows.reserve(1 + 2 * n + 2 * header.frames.size() + 1);

  FieldRow head = field_row(sector, "Audio_Header", "Audio_Header", "§5.3.1.1", 0, 1);
  head.value = hex_byte(sector[0]);
  head.bits = {bit_group("N_Packets", "§5.3.1.1.1", sector[0], 7, 5),
               bit_group("N_Frame_Starts", "§5.3.1.1.2", sector[0], 4, 2),
               bit_group("Reserved", "§5.3.1.1", sector[0], 1, 1),
               bit_group("DST_Coded", "§5.3.1.1.3", sector[0], 0, 0)};
  rows.push_back(std::move(head));

  for (std::size_t i = 0; i < n; ++i) {
    // The words follow the header byte directly, so the third (i = 2) is at 5.
    const std::size_t at = 1 + 2 * i;
    const std::uint16_t word = u16_at(sector, at);
    // Bits 13 to 11. The word 0x9064 has Frame_Start 1, Data_Type 2 (audio) and Packet_Length 100.
    const std::uint32_t data_type = (word >> 11) & 7u;
    FieldRow info = field_row(sector, indexed("Packet_Info", i + 1), "Packet_Info", "§5.3.1.1.4", at, 2);
    info.value = fmt::format("0x{:04X} ({} B, {})", word, header.packets[i].packet_length, packet_kind(data_type));
    info.bits = {bit_group("Frame_Start", "§5.3.1.1.4.1", word, 15, 15),
                 bit_group("Reserved", "§5.3.1.1.4", word, 14, 14),
                 bit_group("Data_Type", "§5.3.1.1.4.2", word, 13, 11),
                 bit_group("Packet_Length", "§5.3.1.1.4.3", word, 10, 0)};
    rows.push_back(std::move(info));
  }

  for (std::size_t j = 0; j < header.frames.size(); ++j) {
    // Frame entries start after the last Packet_Info word. With three packets and DST coding, the
    // second entry is at 1 + 6 + 4 = 11.
    const std::size_t at = 1 + 2 * n + frame_info_bytes * j;
    rows.push_back(time_code_row(sector, static_cast<std::uint32_t>(at), indexed("Frame_Info", j + 1) + ".Time_Code",
                                 "§5.3.1.1.5.1"));
    const auto& dst = header.frames[j].dst;
    // Without DST information there is no fourth byte to show; at + 3 would already belong to what
    // follows this entry.
    if (!dst) continue;
    const std::uint8_t byte = sector[at + 3];
    FieldRow channels =
        field_row(sector, indexed("Frame_Info", j + 1) + " channel bits", "Frame_Info", "§5.3.1.1.5", at + 3, 1);
    channels.value = fmt::format("N_Sectors = {}, {}", dst->n_sectors, channel_text(*dst));
    channels.bits = {bit_group("Ch_Bit_1", "§5.3.1.1.5.2", byte, 7, 7), bit_group("N_Sectors", "§5.3.1.1.5.3", byte, 6, 2),
                     bit_group("Ch_Bit_2", "§5.3.1.1.5.2", byte, 1, 1), bit_group("Ch_Bit_3", "§5.3.1.1.5.2", byte, 0, 0)};
    rows.push_back(std::move(channels));
  }

  // Starts at the end of the frame entries, so a sector without packet rows shows its stuffing
  // from there.
  std::uint64_t end = 1 + 2 * n + frame_info_bytes * header.frames.size();
  const std::vector<audio::PacketOffset> packets = audio::audio_packet_offsets(header, frame_format);
  for (std::size_t k = 0; k < packets.size(); ++k) {
    const audio::PacketOffset& p = packets[k];
    // An empty packet, or one that would pass the sector's end, gets no row and does not move the
    // end. The numbering still counts it.
    if (p.length == 0 || p.offset + p.length > kSector) continue;
    rows.push_back(field_row(sector, indexed("Packet", k + 1), "Packet", "§5.3.1.2", p.offset, p.length));
    end = std::max<std::uint64_t>(end, p.offset + p.length);
  }
  // A sector filled to its last byte has no stuffing row.
  if (end < kSector) rows.push_back(field_row(sector, "Stuffing", "Uint8 = 0", "§5.3.1.3", end, kSector - end));
  return finish_block(sector, std::move(rows), kSector);
}

}  // namespace sacd::disc_doc
