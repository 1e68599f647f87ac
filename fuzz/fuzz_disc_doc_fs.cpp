// disc-doc's file-system describers over any sector: byte 0 picks the label
// the sector map would give it (an ISO 9660 name or a UDF one), the rest is
// the sector (zero-filled or cut to 2048 bytes). Whatever the bytes, a block
// comes back or none; a block's rows lie end to end over the sector and no
// row passes its end but the padding byte a path table record may leave
// there; the printed block is valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "sacd/base/utf8.h"
#include "sacd/disc_doc/fs_describers.h"
#include "sacd/disc_doc/report_sink.h"
#include "sacd/disc_doc/report_texts.h"
#include "velnomar/testkit/block_checks.h"

namespace {

namespace dd = sacd::disc_doc;

constexpr const char* kLabels[] = {
    "ISO9660 Primary Volume Descriptor",
    "ISO9660 Volume Descriptor Set Terminator",
    "ISO9660 Boot Record",
    "ISO9660 Supplementary Volume Descriptor",
    "ISO9660 type L Path Table",
    "ISO9660 optional type L Path Table",
    "ISO9660 type M Path Table",
    "ISO9660 optional type M Path Table",
    "ISO9660 root directory",
    "ISO9660 directory",
    "UDF Volume Structure Descriptor \"NSR02\"",
    "UDF Anchor Volume Descriptor Pointer (tag_location 256)",
    "UDF File Identifier Descriptor (tag_location 3)",
    "UDF File Entry (tag_location 2)",
};

struct KeepingSink final : dd::ReportSink {
  std::string text;
  std::optional<sacd::IoError> write(std::string_view t) override {
    text += t;
    return std::nullopt;
  }
  std::optional<sacd::IoError> flush() override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* label = kLabels[data[0] % std::size(kLabels)];
  sacd::Bytes sector(dd::kFsSectorBytes, 0);
  std::memcpy(sector.data(), data + 1, std::min<std::size_t>(size - 1, sector.size()));
  auto block = dd::describe_fs_sector(sector, label);
  if (!block) return 0;
  if (const auto fault = velnomar::testkit::fs_block_fault(*block)) {
    std::fprintf(stderr, "%s: %s\n", label, fault->c_str());
    std::abort();
  }
  KeepingSink sink;
  (void)dd::print_block(dd::DescribedBlock{std::move(*block), label, 1}, 16, "    ",
                        dd::report_texts(dd::ReportLanguage::English), sink);
  if (!sacd::is_valid_utf8(sink.text)) std::abort();
  return 0;
}
