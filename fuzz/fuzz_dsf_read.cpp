// The DSF header reader on any bytes, strict and lenient. Nothing may crash, a
// short input is never an I/O failure, and an accepted header is consistent.
#include <cstddef>
#include <cstdint>

#include "sacd/audio/container/dsf_read.h"

namespace {
void check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::audio;
  const sacd::ByteView bytes(data, size);
  for (bool lenient : {false, true}) {
    auto info = parse_dsf_header(CountingReader::over_bytes(bytes), lenient);
    if (!info) {
      check(!info.error().is<dsf_error::Io>());
      check(!info.error().debug().empty());
      continue;
    }
    check(info->channel_num >= 1 && info->channel_num <= 6);
    check(dsf_channel_type_count(info->channel_type) == info->channel_num);
    check(info->reader.position() >= kDsfFixedHeaderBytes && info->reader.position() <= size);
    check(info->payload_bytes == info->channel_num * info->bytes_per_channel);
    check(lenient || info->sampling_frequency == 2822400);
  }
  return 0;
}
