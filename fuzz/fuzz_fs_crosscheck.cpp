// The self-check's file-system report over any image bytes: recognition, both
// trees, the cross-check and, when the bytes read as a SACD disc, the bridge
// inventory must end in a value or a build error, never a crash, a hang or an
// unbounded allocation.
//
// Input: a base byte (bit 0 set: start from a built bridge disc, else from
// zeros), the image length in sectors (2 bytes, big-endian, at most 4096),
// then patches of (sector (2 bytes), offset in sector (2 bytes), count (2
// bytes), bytes), each clipped to the image. A sparse image of any bytes is
// one patch list; the built disc is one base byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sacd/layout/image_reader.h"
#include "velnomar/build/self_check.h"
#include "velnomar/testkit/bridge_disc.h"

namespace {

constexpr std::size_t kMaxSectors = 4096;

const sacd::Bytes& bridge_base() {
  static const sacd::Bytes image = [] {
    auto disc = velnomar::testkit::plan_bridge_disc(velnomar::testkit::demo_bridge_disc());
    if (!disc) std::abort();
    return velnomar::testkit::bridge_disc_bytes(*disc);
  }();
  return image;
}

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t sectors = std::min<std::size_t>(u16(data + 1), kMaxSectors);
  sacd::Bytes image;
  if ((data[0] & 1) != 0) image = bridge_base();
  image.resize(sectors * 2048, 0);
  std::size_t at = 3;
  while (at + 6 <= size) {
    const std::size_t offset = std::size_t{u16(data + at)} * 2048 + u16(data + at + 2);
    std::size_t count = std::min<std::size_t>(u16(data + at + 4), size - at - 6);
    at += 6;
    if (offset < image.size()) std::memcpy(image.data() + offset, data + at, std::min(count, image.size() - offset));
    at += count;
  }

  const auto source = sacd::ByteSource::memory(image);
  const auto report = velnomar::build::file_system_report(source, "fuzz.iso");
  const sacd::MemorySectorSource sectors_source(image);
  const sacd::TypedDisc disc = sacd::read_image_from(sectors_source, image.size(), "fuzz.iso");
  const auto expected = velnomar::build::expected_bridge_files(disc);
  if (report && expected) (void)velnomar::build::bridge_check(disc, report->trees);
  return 0;
}
