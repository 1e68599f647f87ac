// Audio sector parser: any bytes as a 2048-byte sector under every
// Frame_Format. A sector that parses must write back to the same bytes, and the
// demultiplex check must refuse or accept it without fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sacd/audio/area.h"
#include "sacd/audio/sector.h"

using namespace sacd::audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t chosen = data[0];
  sacd::ByteView rest(data + 1, size - 1);

  // The input as it stands, whatever its length.
  (void)parse_audio_sector(rest, chosen);

  sacd::Bytes sector(SECTOR_BYTES, 0);
  std::memcpy(sector.data(), rest.data(), std::min(rest.size(), SECTOR_BYTES));
  for (std::uint8_t ff : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{3}, chosen}) {
    auto parsed = parse_audio_sector(sector, ff);
    if (!parsed) {
      (void)parsed.error().text();
      continue;
    }
    auto offsets = audio_packet_offsets(*parsed, ff);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      if (offsets[k].offset + offsets[k].length > SECTOR_BYTES ||
          std::memcmp(sector.data() + offsets[k].offset, parsed->payloads[k].data(), offsets[k].length) != 0)
        std::abort();
    }
    auto written = write_audio_sector_header(*parsed, ff);
    if (!written || *written != sector) std::abort();
  }
  (void)verify_area_by_demux(sector, {}, 0);
  // A frame count that disagrees with the sectors, up to far beyond any area.
  (void)verify_area_by_demux(sector, {}, std::uint64_t{chosen} << (chosen % 64));

  MsbBitReader reader(rest);
  for (unsigned n = 1; n <= 32; ++n) {
    if (!read_bits(reader, n)) break;
  }
  return 0;
}
