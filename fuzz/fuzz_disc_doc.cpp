// The disc-doc report over damaged images: a small bridged disc (ISO 9660 +
// UDF, two areas, an Access_List) is patched with the input, optionally cut
// short, read back, reported whole and mapped over fuzzed ends. No crash, no
// read outside the image, and the report is valid UTF-8 whatever the bytes.
//
// With bit 3 of the flags the sink fails from one of its writes on (a full
// disk): the report must end with that failure, whatever it was writing.
//
// Input: byte 0 flags (bit 0 a --from/--to range, bit 1 cut the image after
// the patch, bit 2 the Russian report, bit 3 a failing sink), bytes 1-4 the sector the patch starts
// at (little-endian, modulo the image), bytes 5-8 and 9-12 the range and map
// ends, the rest the patch.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sacd/base/utf8.h"
#include "sacd/disc_doc/disc_doc.h"
#include "sacd/fs/sector_map.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/bridge_disc.h"

namespace {

namespace dd = sacd::disc_doc;
constexpr std::uint64_t kSector = 2048;
constexpr std::size_t kHeader = 13;

void require(bool ok) {
  if (!ok) std::abort();
}

const sacd::Bytes& base_image() {
  static const sacd::Bytes image = [] {
    // Two areas of a few sectors, the multichannel one with an Access_List.
    const velnomar::testkit::BridgeDiscSpec spec{{1, 30}, "Fuzz", {{false, 2, 4, false}, {true, 1, 3, true}}};
    auto disc = velnomar::testkit::plan_bridge_disc(spec);
    require(disc.has_value());
    return velnomar::testkit::bridge_disc_bytes(*disc);
  }();
  return image;
}

// Counts what the report writes and keeps it for the UTF-8 check; from write
// number `fail_from` on (0: never) every write fails as on a full disk.
struct CountingSink final : dd::ReportSink {
  std::string text;
  std::uint64_t writes = 0;
  std::uint64_t fail_from = 0;
  std::optional<sacd::IoError> failure;
  std::optional<sacd::IoError> write(std::string_view t) override {
    ++writes;
    if (fail_from != 0 && writes >= fail_from) {
      if (!failure) failure = sacd::IoError{ENOSPC, false, sacd::IoOp::Write, "out"};
      return failure;
    }
    text += t;
    return std::nullopt;
  }
  std::optional<sacd::IoError> flush() override { return failure; }
};

std::uint32_t u32le(const std::uint8_t* p) { return sacd::raw::u32le(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::uint8_t flags = data[0];
  const sacd::Bytes& base = base_image();
  const std::uint64_t sectors = base.size() / kSector;
  sacd::Bytes image = base;
  const std::uint64_t at = (u32le(data + 1) % sectors) * kSector;
  const std::size_t patch = std::min<std::size_t>(size - kHeader, image.size() - at);
  std::memcpy(image.data() + at, data + kHeader, patch);
  if (flags & 2) image.resize(at + patch);

  const sacd::MemorySectorSource source(image);
  const sacd::TypedDisc disc = sacd::read_image_from(source, image.size(), "fuzz.iso");
  dd::DiscDocRange range;
  range.language = (flags & 4) ? dd::ReportLanguage::Russian : dd::ReportLanguage::English;
  const std::uint64_t a = u32le(data + 5), b = u32le(data + 9);
  if (flags & 1) {
    range.from = std::min(a, b) % (sectors + 8);
    range.to = *range.from + std::min<std::uint64_t>(std::max(a, b) - std::min(a, b), 64);
  }
  CountingSink sink;
  if (flags & 8) sink.fail_from = 1 + a % 2000;
  const dd::MemoryImageAccess access(image);
  const auto totals = dd::describe_disc("fuzz.iso", access, disc, range, sink, dd::default_describers());
  require(sacd::is_valid_utf8(sink.text));
  if (sink.failure) {
    // The sink's failure, never a report that claims to be whole.
    require(!totals.has_value());
    const auto* io = totals.error().get_if<dd::disc_doc_error::Io>();
    require(io != nullptr && io->error.err == ENOSPC);
  }
  if (totals) {
    require(totals->total_sectors == image.size() / kSector);
    require(!sink.text.empty());
    require(dd::totals_json_line(*totals).starts_with("{\"spec_version\":"));
  } else if (!sink.failure) {
    require(sink.text.empty());  // every refusal comes before the first write
  }

  const sacd::ByteSource bytes = sacd::ByteSource::memory(image);
  const std::uint64_t first = a % (sectors + 4);
  const std::uint64_t last = first + b % 600;
  const auto map = sacd::build_sector_map(bytes, first, last);
  if (map) {
    require(map->size() == last - first + 1);
    for (const sacd::SectorName& s : *map) require(!s.name.empty() && sacd::is_valid_utf8(s.name));
  } else {
    require((last + 1) * kSector > image.size());
  }
  return 0;
}
