// The file-system describer of this build: what a sector at the head of an
// image holds, decided from its own bytes first and from the sector map's
// label only for path tables and directories.
#include <algorithm>
#include <cstring>

#include "sacd/disc_doc/describers.h"
#include "sacd/disc_doc/fs_describers.h"
#include "sacd/fs/iso9660_fields.h"
#include "sacd/fs/udf_fields.h"
#include "sacd/fs/udf_tag.h"

namespace sacd::disc_doc {
namespace {

constexpr std::uint16_t kStandardIdentifier = iso9660_fields::pvd::kStandardIdentifier;
constexpr auto& kStructureIdentifiers = udf_fields::kVolumeStructureIdentifiers;

// The describer of a UDF descriptor by its tag identifier; null for one
// without a describer.
using UdfDescriber = FieldBlock (*)(ByteView);
UdfDescriber udf_describer(std::uint16_t tag_identifier) {
  switch (tag_identifier) {
    case udf_tag::kPrimaryVd: return describe_udf_pvd;
    case udf_tag::kAnchor: return describe_udf_avdp;
    case udf_tag::kVolumePointer: return describe_udf_vdp;
    case udf_tag::kImplUseVd: return describe_udf_iuvd;
    case udf_tag::kPartitionVd: return describe_udf_pd;
    case udf_tag::kLogicalVd: return describe_udf_lvd;
    case udf_tag::kUnallocatedSpace: return describe_udf_usd;
    case udf_tag::kTerminating: return describe_udf_td;
    case udf_tag::kIntegrity: return describe_udf_lvid;
    case udf_tag::kFileSet: return describe_udf_fsd;
    case udf_tag::kFileId: return describe_udf_fids;
    case udf_tag::kFileEntry: return describe_udf_file_entry;
    default: return nullptr;
  }
}

}  // namespace

std::optional<FieldBlock> describe_fs_sector(ByteView sector, std::string_view label) {
  if (sector.size() < kFsSectorBytes) return std::nullopt;
  sector = sector.first(kFsSectorBytes);
  const std::string_view id(reinterpret_cast<const char*>(sector.data() + kStandardIdentifier), 5);
  if (id == "CD001") {
    if (sector[0] == 1) return describe_iso_pvd(sector);
    if (sector[0] == 255) return describe_iso_terminator(sector);
    return std::nullopt;
  }
  if (std::find(kStructureIdentifiers.begin(), kStructureIdentifiers.end(), id) != kStructureIdentifiers.end())
    return describe_vrs_descriptor(sector);
  // A holding checksum with an identifier no describer takes is no UDF
  // descriptor to show: the first bytes of a directory sector pass the
  // checksum by chance about once in 256 (the sector map names such a sector
  // by its extent, and so does this).
  if (udf_tag::checksum_ok(sector.data())) {
    if (const UdfDescriber describe = udf_describer(raw::u16le(sector.data()))) return describe(sector);
  }
  if (label.find("Path Table") != std::string_view::npos)
    return describe_iso_path_table(sector, label.find("type M") != std::string_view::npos);
  if (label.find("directory") != std::string_view::npos) return describe_iso_directory(sector);
  return std::nullopt;
}

FsSectorDescriber fs_sector_describer() { return describe_fs_sector; }

}  // namespace sacd::disc_doc
