// The file-system readers on a small bridge image patched with the input, so
// that mutations land in descriptors: recognition, both trees, both UDF walks
// and the CRC checks must end in a value or an FsError, never a crash, a hang
// or an unbounded allocation, and never in a failed read of the image in memory.
//
// Input: an optional length byte (high bit set: the image is cut to that many
// 4 KiB steps), then patches of (sector selector, offset in sector (2 bytes),
// count, bytes); the selector picks one of the sectors the bridge wrote.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "sacd/fs/build/iso9660.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/udf.h"
#include "sacd/fs/udf_file.h"
#include "support.h"

namespace {

struct Image {
  sacd::Bytes bytes;
  std::vector<std::uint64_t> sectors;  // LSNs the bridge wrote
};

const Image& base_image() {
  static const Image image = [] {
    sacd::bridge::BridgeLayout layout{"FUZZ", {}, 0};
    layout.entries.push_back({{"MASTER1.TOC"}, 2 * 2048, 510, false});
    layout.entries.push_back({{"2C_AUDIO"}, 0, 0, true});
    layout.entries.push_back({{"2C_AUDIO", "2C_AREA1.TOC"}, 2 * 2048, 512, false});
    layout.entries.push_back({{"2C_AUDIO", "TRACK001.2CH"}, 3 * 2048 + 5, 514, false});
    layout.entries.push_back({{"2C_AUDIO", "DEEP"}, 0, 0, true});
    layout.entries.push_back({{"2C_AUDIO", "DEEP", "X"}, 0, 518, false});
    layout.total_sectors = 521;
    auto sectors = sacd::bridge::build_bridge_iso9660(layout, 520);
    if (!sectors) std::abort();
    Image out;
    out.bytes.assign(layout.total_sectors * 2048, 0);
    for (const auto& s : *sectors) {
      std::memcpy(out.bytes.data() + s.lsn * 2048, s.bytes.data(), 2048);
      out.sectors.push_back(s.lsn);
    }
    return out;
  }();
  return image;
}

// A memory image reads every window that lies inside it, so no reader may
// call its refusal a failed read: each is a judgement of the bytes.
template <typename T>
const std::expected<T, sacd::FsError>& judged(const std::expected<T, sacd::FsError>& result) {
  if (!result) fuzz_support::check(!result.error().is_read_failure());
  return result;
}

void exercise(const sacd::ByteSource& source) {
  (void)judged(sacd::recognise_volume(source));
  if (judged(sacd::has_iso9660(source)).value_or(false)) {
    if (auto pvd = judged(sacd::read_iso9660_pvd(source))) (void)judged(sacd::read_iso9660_tree(source, *pvd));
  }
  auto avdp = judged(sacd::read_udf_avdp(source, 256));
  if (!avdp) return;
  (void)judged(sacd::read_udf_tree(source, avdp->main_vds));
  (void)judged(sacd::read_udf_tree_detailed(source, avdp->main_vds));
  if (auto vds = judged(sacd::read_udf_vds(source, avdp->main_vds)))
    (void)judged(sacd::verify_descriptor_crcs(source, *vds));
  auto info = judged(sacd::read_udf_partition_info(source, avdp->main_vds));
  if (!info) return;
  std::vector<sacd::FieldRef> fields;
  std::vector<sacd::DescriptorPosition> descriptors{{info->fsd.position, info->fsd.position + 16, 0}};
  std::vector<sacd::FieldRef> lengths;
  std::set<std::uint32_t> visited;
  sacd::WalkTotals totals;
  (void)judged(sacd::read_descriptor_tag_at(source, info->fsd.position, info->fsd.block, info->partition_start,
                                            "UDF.FSD", fields));
  (void)judged(sacd::list_udf_length_fields(source, info->partition_start, info->fsd.root_icb.block, "", fields,
                                            descriptors, lengths, visited, totals, 0));
  for (const auto& d : descriptors) (void)judged(sacd::verify_descriptor_crc(source, d.tag_position));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Image& base = base_image();
  sacd::Bytes image = base.bytes;
  std::size_t pos = 0;
  if (size > 0 && (data[0] & 0x80) != 0) {
    const std::size_t cut = std::size_t{data[0] & 0x7Fu} * 4096;
    if (cut < image.size()) image.resize(cut);
    pos = 1;
  }
  while (pos + 4 <= size) {
    const std::uint64_t lsn = base.sectors[data[pos] % base.sectors.size()];
    const std::size_t offset = (std::size_t{data[pos + 1]} | std::size_t{data[pos + 2]} << 8) % 2048;
    const std::size_t count = std::min<std::size_t>(data[pos + 3] % 32 + 1, size - pos - 4);
    pos += 4;
    const std::size_t at = static_cast<std::size_t>(lsn) * 2048 + offset;
    for (std::size_t i = 0; i < count && at + i < image.size(); ++i) image[at + i] = data[pos + i];
    pos += count;
  }
  exercise(sacd::ByteSource::memory(image));
  return 0;
}
