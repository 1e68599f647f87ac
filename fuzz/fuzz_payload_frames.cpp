// The plain payload readers of DSDIFF and DSF track files, and the placement of
// their frames on an area's positions, on any bytes, roles and masks.
//
// Input: byte 0 picks the container (bit 0) and whether the frame length is the
// file's own frame or a fuzzed one (bit 1); byte 1 the area's channel count
// (5 or 6) and mask; bytes 2-7 the roles; bytes 8-9 a fuzzed frame length; the
// rest is the file. Every frame must have exactly the asked length with a fill
// that fits it, and a placed frame must hold one silent plane per switched-off
// position.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support.h"
#include "velnomar/audio_source/channel_placement.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"

namespace {

using namespace sacd::audio;
using fuzz_support::check;

void place(const PayloadFrame& f, std::uint8_t file_channels, const std::vector<std::uint8_t>& roles,
           std::uint8_t area_channels, MuteMask mask) {
  auto planes = deinterleave_frame(f.bytes, file_channels);
  if (!planes) return;
  velnomar::audio_source::silence_muted_positions(*planes, roles, area_channels, mask);
  auto placed = velnomar::audio_source::map_file_channels(std::move(*planes), roles, area_channels, mask, 0, 0);
  if (!placed) {
    check(placed.error().is<velnomar::build::build_error::ChannelPlacement>());
    check(!placed.error().debug().empty());
    return;
  }
  check(placed->planes.size() == area_channels && placed->channels == area_channels);
  for (const auto& p : placed->planes) check(p.size() == FRAME_BYTES_PER_CHANNEL);
  for (const ChannelPosition p : muted_channel_numbers(area_channels, mask))
    check(velnomar::audio_source::is_dsd_silence(placed->planes[p - 1]));
}

template <typename Reader, typename Next>
void drain(Reader& reader, std::uint8_t file_channels, std::uint64_t frame_len, bool own_len,
           const std::vector<std::uint8_t>& roles, std::uint8_t area_channels, MuteMask mask, Next next) {
  for (int i = 0; i < 64; ++i) {
    auto f = next(reader, frame_len);
    if (!f) {
      check(!f.error().debug().empty());
      return;
    }
    if (!*f) return;
    check((*f)->bytes.size() == frame_len);
    check((*f)->fill <= frame_len);
    for (std::uint64_t j = frame_len - (*f)->fill; j < frame_len; ++j) check((*f)->bytes[j] == 0x69);
    if (own_len) place(**f, file_channels, roles, area_channels, mask);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  const bool dsf = (data[0] & 1) != 0;
  const bool own_len = (data[0] & 2) == 0;
  const std::uint8_t area_channels = (data[1] & 1) != 0 ? 6 : 5;
  const MuteMask mask = static_cast<MuteMask>((data[1] >> 1) & 0x0F);
  const std::uint64_t fuzzed_len = (std::uint64_t{data[8]} << 8 | data[9]);
  const sacd::ByteView file(data + 10, size - 10);

  std::vector<std::uint8_t> roles;
  if (dsf) {
    auto info = parse_dsf_header(CountingReader::over_bytes(file), true);
    if (!info) return 0;
    const std::uint8_t n = info->channel_num;
    for (std::uint8_t i = 0; i < n; ++i) roles.push_back(static_cast<std::uint8_t>(data[2 + i] % 8));
    DsfReader reader{std::move(*info), {}, 0};
    const std::uint64_t len = own_len ? std::uint64_t{n} * FRAME_BYTES_PER_CHANNEL : fuzzed_len;
    drain(reader, n, len, own_len, roles, area_channels, mask,
          [](DsfReader& r, std::uint64_t l) { return next_dsf_payload_frame(r, l); });
    return 0;
  }
  auto info = parse_dff_header(CountingReader::over_bytes(file), true);
  if (!info || info->is_dst || info->channels.empty() || info->channels.size() > 6) return 0;
  const auto n = static_cast<std::uint8_t>(info->channels.size());
  for (std::uint8_t i = 0; i < n; ++i) roles.push_back(static_cast<std::uint8_t>(data[2 + i] % 8));
  const std::uint64_t len = own_len ? std::uint64_t{n} * FRAME_BYTES_PER_CHANNEL : fuzzed_len;
  drain(*info, n, len, own_len, roles, area_channels, mask,
        [](DffInfo& r, std::uint64_t l) { return next_dff_payload_frame(r, l); });
  return 0;
}
