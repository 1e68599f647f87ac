/*
 * Collects where a UDF image stores its block addresses, tag locations and file lengths, and
 * checks descriptor CRCs. The collecting walk goes depth first: it lists a directory's File Entry,
 * then takes the File Identifier Descriptors in order, and at each live one descends into the
 * child directory or lists the child's File Entry. Visited blocks and text totals are shared by
 * the whole recursion, so they bound the tree and not one directory. A failure ends the walk and
 * goes up to the caller.
 */
#include "sacd/fs/udf_file.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "sacd/fs/udf_fields.h"
#include "sacd/fs/udf_tag.h"
#include "udf_walk.h"
#include "fs_refuse.h"

namespace sacd {

namespace {

namespace u = udf_fields;

// Stores a field, counting its label against the walk's text total.
std::expected<void, FsError> add_field(std::vector<FieldRef>& list, WalkTotals& totals, FieldRef field) {
  VN_TRY(totals.store_text(field.label.size()));
  list.push_back(std::move(field));
  return {};
}

// A File Entry's address fields, its tag location and its descriptor position.
std::expected<void, FsError> list_file_entry(const ByteSource& source, std::uint32_t partition_start,
                                             const FileEntry& fe, std::vector<FieldRef>& fields,
                                             std::vector<DescriptorPosition>& descriptors, WalkTotals& totals) {
  for (std::size_t k = 0; k < fe.descriptors.size(); ++k) {
    const AllocationDescriptor& ad = fe.descriptors[k];
    VN_TRY(add_field(fields, totals,
                     {kFieldBlockAddress, ad.position, fmt::format("UDF.FE@{}.extent{}", fe.position, k), ad.location,
                      1}));
  }
  const std::string label = fmt::format("UDF.FE@{}", fe.position);
  // read_descriptor_tag_at does not see the totals, so its label is charged here: 13 is the length
  // of ".tag_location". The label "UDF.FE@4096" therefore costs 11 + 13 = 24.
  VN_TRY(totals.store_text(label.size() + 13));
  VN_TRY(read_descriptor_tag_at(source, fe.position, fe.block, partition_start, label, fields));
  descriptors.push_back({fe.position, fe.position + udf_tag::kTagBytes, fe.crc_length});
  return {};
}

// Information length, extent length and blocks recorded of an area TOC file.
std::expected<void, FsError> list_length_fields(const FileEntry& fe, const std::string& path, std::uint8_t area_class,
                                                std::vector<FieldRef>& length_fields, WalkTotals& totals) {
  // A file with no descriptors is refused just like one with several, which also makes the front()
  // below valid.
  if (fe.descriptors.size() != 1) {
    return refuse_unrecognised(fmt::format(
        "UDF: {} is recorded in {} extents; the standard fixes the length of the file, not of a piece of it - "
        "refusing to rewrite it",
        path, fe.descriptors.size()));
  }
  const AllocationDescriptor& ad = fe.descriptors.front();
  // ECMA-167 keeps the extent type in the top two bits of the length word, so with type 0 the
  // stored word equals the plain length listed below.
  if (ad.extent_type != 0) {
    return refuse_unrecognised(fmt::format(
        "UDF: {} is recorded in a piece of extent type {} (not \"recorded and allocated\") - refusing to rewrite its "
        "length",
        path, ad.extent_type));
  }
  VN_TRY(add_field(length_fields, totals,
                   {kFieldInformationLength, fe.position + u::fe::kInformationLength, fmt::format("UDF FE {} information_length", path),
                    fe.information_length, area_class}));
  // ad.position is where the block address is stored; the 32-bit extent length sits in the four
  // bytes before it.
  VN_TRY(add_field(length_fields, totals,
                   {kFieldExtentLength, ad.position - 4, fmt::format("UDF FE {} extent_length", path), ad.length,
                    area_class}));
  VN_TRY(add_field(length_fields, totals,
                   {kFieldBlocksRecorded, fe.position + u::fe::kBlocksRecorded, fmt::format("UDF FE {} logical_blocks_recorded", path),
                    fe.logical_blocks_recorded, area_class}));
  return {};
}

}  // namespace

std::expected<std::vector<FileEntryDetail>, FsError> read_udf_tree_detailed(const ByteSource& source,
                                                                            UdfExtent main_vds) {
  std::vector<InventoryFile> inventory;
  std::vector<FileEntryDetail> details;
  VN_TRY(udf_walk::walk_tree(source, main_vds, inventory, details));
  return details;
}

std::expected<CrcVerdict, FsError> verify_descriptor_crc(const ByteSource& source, std::uint64_t tag_position) {
  // Whether the descriptor lies inside the image is asked of its length, before
  // anything is read: every read that then fails is handed up, never taken for
  // a descriptor that is not there.
  const auto inside = [&source, tag_position](std::uint64_t bytes) {
    // Subtracting from the length avoids a wrapping sum: at 9990 of 10000 bytes, 10 remain and a
    // request for 20 fails. The first test keeps the subtraction from underflowing.
    return tag_position <= source.length() && bytes <= source.length() - tag_position;
  };
  if (!inside(udf_tag::kTagBytes)) return CrcVerdict::Unchecked;
  VN_TRY_ASSIGN(const Bytes tag, source.read_at(tag_position, udf_tag::kTagBytes));
  const std::uint16_t crc_length = raw::u16le(tag.data() + u::tag::kCrcLength);
  // Zero, or a length running past the image, gives no verdict instead of a bad one.
  if (crc_length == 0 || !inside(udf_tag::kTagBytes + std::uint64_t{crc_length})) return CrcVerdict::Unchecked;
  const auto whole = source.read_at(tag_position, udf_tag::kTagBytes + crc_length);
  if (!whole) return std::unexpected(whole.error());
  const std::uint16_t crc = udf_crc16(ByteView(*whole).subspan(udf_tag::kTagBytes));
  return crc == raw::u16le(tag.data() + u::tag::kCrc) ? CrcVerdict::Good : CrcVerdict::Bad;
}

// Goes on after a bad descriptor, so checked counts all that got a verdict while first_bad stays
// at the earliest failure in entry order. A read error ends the run without a summary.
std::expected<CrcSummary, FsError> verify_descriptor_crcs(const ByteSource& source,
                                                          const std::vector<VdsEntry>& entries) {
  CrcSummary summary;
  for (const VdsEntry& e : entries) {
    VN_TRY_ASSIGN(const CrcVerdict verdict, verify_descriptor_crc(source, e.position()));
    if (verdict == CrcVerdict::Unchecked) continue;
    ++summary.checked;
    if (verdict == CrcVerdict::Bad && !summary.any_bad) {
      summary.any_bad = true;
      summary.first_bad = e.position();
    }
  }
  return summary;
}

// Lists the tag's location field after finding which of two forms it uses. With partition_start
// 1000 and block 5, a stored 5 is listed with qualifier 1, a stored 1005 with qualifier 0, and
// another value is refused. The relative form is tested first, so it wins when partition_start is
// 0. Charging the label to the text total is left to the caller.
std::expected<void, FsError> read_descriptor_tag_at(const ByteSource& source, std::uint64_t tag_position,
                                                    std::uint32_t block, std::uint32_t partition_start,
                                                    std::string_view label, std::vector<FieldRef>& fields) {
  VN_TRY_ASSIGN(const Bytes tag, source.read_at(tag_position, udf_tag::kTagBytes));
  const std::uint32_t location = raw::u32le(tag.data() + u::tag::kLocation);
  // Summed in 64 bits, so an address above the 32-bit range matches nothing instead of wrapping
  // onto a valid one.
  const std::uint64_t absolute = std::uint64_t{partition_start} + block;
  FieldRef field{kFieldBlockAddress, tag_position + u::tag::kLocation, fmt::format("{}.tag_location", label), 0, 0};
  if (location == block) {
    field.value = block;
    field.qualifier = 1;
  } else if (location == absolute) {
    field.value = absolute;
  } else {
    return refuse_unrecognised(fmt::format("{} Tag Location {} matches neither block {} nor absolute LSN {}", label, location,
                              block, absolute));
  }
  fields.push_back(std::move(field));
  return {};
}

// Appends to the caller's lists, which keep what was gathered before a failure. The same visited
// set goes down with a depth one higher per level, and enter_directory's checks work from both. An
// empty path at the root gives children such as "/2C_AUDIO/2C_AREA1.TOC", the form
// classify_area_toc_path compares with.
std::expected<void, FsError> list_udf_length_fields(const ByteSource& source, std::uint32_t partition_start,
                                                    std::uint32_t block, std::string_view path,
                                                    std::vector<FieldRef>& fields,
                                                    std::vector<DescriptorPosition>& descriptors,
                                                    std::vector<FieldRef>& length_fields,
                                                    std::set<std::uint32_t>& visited, WalkTotals& totals,
                                                    unsigned depth) {
  VN_TRY_ASSIGN(auto dir, udf_walk::enter_directory(source, partition_start, block, visited, depth));
  VN_TRY(list_file_entry(source, partition_start, dir.fe, fields, descriptors, totals));
  VN_TRY(udf_walk::read_data(source, partition_start, block, dir, totals));

  const std::uint64_t partition_bytes = std::uint64_t{partition_start} * kFsSector;
  const std::uint64_t end = dir.fe.information_length;
  for (std::uint64_t o = 0; o < end;) {
    VN_TRY_ASSIGN(auto next, udf_walk::next_fid(dir, o));
    if (!next) break;
    const Fid* fid = &next->fid;
    const DirectoryPiece* piece = next->piece;
    if (fid->icb.partition != 0) return refuse_unrecognised("UDF FID ICB partition reference != 0 (single-partition assumption)");
    // The field offsets added below need the whole descriptor in one run of bytes. In a piece at
    // offset 0 of length 2048, a descriptor at 2040 of length 40 ends at 2080 and is refused; one
    // ending exactly at 2048 passes.
    if (piece == nullptr || o + fid->length > piece->offset + piece->length) {
      return refuse_unrecognised(fmt::format(
          "UDF FID at image byte {} spans a directory extent boundary; its fields have no single image address, so "
          "this image cannot be safely rewritten (refused)",
          fid->position));
    }
    // Advanced before the skips below, since a continue would otherwise read the same descriptor
    // again.
    o += fid->length;

    VN_TRY(add_field(fields, totals,
                     {kFieldBlockAddress, fid->position + (u::fid::kIcb + u::group::kLongAdBlock), fmt::format("UDF.FID@{}.icb", fid->position),
                      fid->icb.block, 1}));
    if (fid->position < partition_bytes) return refuse_unrecognised("UDF FID sits before the partition start");
    // The check above keeps this subtraction from going below zero. With partition_start 300, a
    // descriptor starting in sector 305 belongs to block 5; the limit below protects the narrowing
    // cast.
    const std::uint64_t fid_block = fid->position / kFsSector - partition_start;
    if (fid_block > 0xFFFFFFFFu) return refuse_unrecognised("UDF FID partition block overflow");
    const std::string label = fmt::format("UDF.FID@{}", fid->position);
    VN_TRY(totals.store_text(label.size() + 13));
    VN_TRY(read_descriptor_tag_at(source, fid->position, static_cast<std::uint32_t>(fid_block), partition_start,
                                  label, fields));
    descriptors.push_back({fid->position, fid->position + udf_tag::kTagBytes, fid->crc_length});

    // Parent and deleted entries have had their stored addresses listed above, but following a
    // parent would lead back up the tree.
    if (fid->is_parent || fid->is_deleted) continue;
    const std::string child = fmt::format("{}/{}", path, fid->name);
    VN_TRY(totals.store_text(child.size()));
    if (fid->is_directory) {
      VN_TRY(list_udf_length_fields(source, partition_start, fid->icb.block, child, fields, descriptors,
                                    length_fields, visited, totals, depth + 1));
      continue;
    }
    VN_TRY_ASSIGN(const FileEntry fe, read_file_entry(source, partition_start, fid->icb.block));
    VN_TRY(list_file_entry(source, partition_start, fe, fields, descriptors, totals));
    if (const auto area_class = classify_area_toc_path(child)) {
      VN_TRY(list_length_fields(fe, child, *area_class, length_fields, totals));
    }
  }
  return {};
}

// Matches the whole path exactly, case included, so a file of the same name in another directory
// gets nothing. Two files share a class: AREA1 and AREA2 under /2C_AUDIO both give 0.
std::optional<std::uint8_t> classify_area_toc_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 8> kAreaTocs = {{
      {"/2C_AUDIO/2C_AREA1.TOC", 0}, {"/2C_AUDIO/2C_AREA2.TOC", 0},
      {"/2C_AUDIO/2C_AREA3.TOC", 1}, {"/2C_AUDIO/2C_AREA4.TOC", 1},
      {"/MC_AUDIO/MC_AREA1.TOC", 2}, {"/MC_AUDIO/MC_AREA2.TOC", 2},
      {"/MC_AUDIO/MC_AREA3.TOC", 3}, {"/MC_AUDIO/MC_AREA4.TOC", 3},
  }};
  for (const auto& [name, area_class] : kAreaTocs) {
    if (path == name) return area_class;
  }
  return std::nullopt;
}

}  // namespace sacd
