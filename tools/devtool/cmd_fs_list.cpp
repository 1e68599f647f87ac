// velnomar-devtool fs-list [--detail] <image>: the file inventories of an
// image's ISO 9660 and UDF trees, as the readers see them, one line per file in
// reader order:
//   iso|udf <first extent start or -> <total bytes> <extents> <path>
// The ISO 9660 side is listed when sector 16 carries "CD001", the UDF side when
// the anchor at sector 256 reads. --detail adds, for the UDF side:
//   fe <information length> <blocks recorded> <length:type,... or -> <path>
//   crc <tag offset> good|bad|unchecked     (the FSD, then each descriptor the length walk visits)
//   field <kind> <offset> <value> <qualifier> <label>
// A tree that is present but fails prints "iso: <text>" or "udf: <text>" on
// stderr. Exit 0 when every present tree reads, 1 otherwise, 2 on a wrong
// command line.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "devtool.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/udf.h"
#include "sacd/fs/udf_file.h"

namespace velnomar::devtool {
namespace {

constexpr const char* kFsListName = "fs-list";

void print_inventory(const char* side, const std::vector<sacd::InventoryFile>& files) {
  for (const sacd::InventoryFile& f : files) {
    std::uint64_t total = 0;
    for (const auto& e : f.extents) total += e.length;
    const std::string first = f.extents.empty() ? "-" : std::to_string(f.extents.front().start);
    std::printf("%s %s %llu %zu %s\n", side, first.c_str(), static_cast<unsigned long long>(total), f.extents.size(),
                f.path.c_str());
  }
}

void print_fields(const std::vector<sacd::FieldRef>& fields) {
  for (const sacd::FieldRef& f : fields) {
    std::printf("field %u %llu %llu %u %s\n", unsigned{f.kind}, static_cast<unsigned long long>(f.position),
                static_cast<unsigned long long>(f.value), unsigned{f.qualifier}, f.label.c_str());
  }
}

const char* verdict_text(sacd::CrcVerdict v) {
  switch (v) {
    case sacd::CrcVerdict::Good: return "good";
    case sacd::CrcVerdict::Bad: return "bad";
    case sacd::CrcVerdict::Unchecked: break;
  }
  return "unchecked";
}

// The File Entry details, then the length walk seeded as the conformance rules
// seed it: the LVD's FSD address, the FSD's root ICB and tag location, and the
// FSD first in the descriptor list.
std::expected<void, sacd::FsError> print_udf_detail(const sacd::ByteSource& source, sacd::UdfExtent main_vds) {
  VN_TRY_ASSIGN(const auto details, sacd::read_udf_tree_detailed(source, main_vds));
  for (const sacd::FileEntryDetail& d : details) {
    std::string pieces;
    for (const auto& [length, type] : d.pieces) pieces += fmt::format("{}{}:{}", pieces.empty() ? "" : ",", length, type);
    std::printf("fe %llu %llu %s %s\n", static_cast<unsigned long long>(d.information_length),
                static_cast<unsigned long long>(d.logical_blocks_recorded), pieces.empty() ? "-" : pieces.c_str(),
                d.path.c_str());
  }
  VN_TRY_ASSIGN(const auto info, sacd::read_udf_partition_info(source, main_vds));
  const sacd::UdfFsd& fsd = info.fsd;
  std::vector<sacd::FieldRef> fields{
      {sacd::kFieldBlockAddress, info.lvd_position + 252, "UDF.LVD.contents_use.fsd_block", fsd.block, 1},
      {sacd::kFieldBlockAddress, fsd.position + 404, "UDF.FSD.root_dir_icb", fsd.root_icb.block, 1}};
  std::vector<sacd::DescriptorPosition> descriptors{{fsd.position, fsd.position + 16, fsd.crc_length}};
  std::vector<sacd::FieldRef> length_fields;
  std::set<std::uint32_t> visited;
  sacd::WalkTotals totals;
  VN_TRY(sacd::read_descriptor_tag_at(source, fsd.position, fsd.block, info.partition_start, "UDF.FSD", fields));
  VN_TRY(sacd::list_udf_length_fields(source, info.partition_start, fsd.root_icb.block, "", fields, descriptors,
                                      length_fields, visited, totals, 0));
  for (const sacd::DescriptorPosition& d : descriptors) {
    VN_TRY_ASSIGN(const sacd::CrcVerdict verdict, sacd::verify_descriptor_crc(source, d.tag_position));
    std::printf("crc %llu %s\n", static_cast<unsigned long long>(d.tag_position), verdict_text(verdict));
  }
  print_fields(fields);
  print_fields(length_fields);
  return {};
}

int run_fs_list(const Args& args) {
  bool detail = false;
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    if (a == "--detail") {
      detail = true;
    } else if (a.starts_with("--")) {
      return usage_error(kFsListName, "unknown option " + a);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 1) return usage_error(kFsListName, "one image path is needed");

  auto source = sacd::ByteSource::open_file(rest[0]);
  if (!source) {
    std::fprintf(stderr, "velnomar-devtool %s: cannot open %s: %s\n", kFsListName, rest[0].c_str(),
                 source.error().text().c_str());
    return 1;
  }
  bool ok = true;
  const auto iso9660 = sacd::has_iso9660(*source);
  if (!iso9660) {
    std::fprintf(stderr, "iso: %s\n", iso9660.error().text().c_str());
    ok = false;
  } else if (*iso9660) {
    const auto pvd = sacd::read_iso9660_pvd(*source);
    auto tree = pvd ? sacd::read_iso9660_tree(*source, *pvd)
                    : std::expected<std::vector<sacd::InventoryFile>, sacd::FsError>(std::unexpected(pvd.error()));
    if (tree) {
      print_inventory("iso", *tree);
    } else {
      std::fprintf(stderr, "iso: %s\n", tree.error().text().c_str());
      ok = false;
    }
  }
  if (const auto avdp = sacd::read_udf_avdp(*source, 256)) {
    auto tree = sacd::read_udf_tree(*source, avdp->main_vds);
    std::expected<void, sacd::FsError> detailed{};
    if (tree) {
      print_inventory("udf", *tree);
      if (detail) detailed = print_udf_detail(*source, avdp->main_vds);
    }
    if (!tree || !detailed) {
      std::fprintf(stderr, "udf: %s\n", (tree ? detailed.error() : tree.error()).text().c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND(kFsListName, "[--detail] <image>", run_fs_list);

}  // namespace velnomar::devtool
