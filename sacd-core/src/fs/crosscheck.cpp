/*
 * Checks that the ISO 9660 and UDF trees of one image describe the same files at the same sectors.
 * read_bridge_trees loads both inventories; fs_crosscheck turns each into a map from upper-cased
 * path to FileSpan and compares the maps. The first disagreement ends the check with an error,
 * while agreement returns the number of files compared.
 */
#include "sacd/fs/crosscheck.h"

#include <string_view>

#include <fmt/format.h>

#include "sacd/base/debug_fmt.h"
#include "sacd/fs/udf.h"
#include "fs_refuse.h"

namespace sacd {

namespace {

std::string runs_text(const FileSpan& span) {
  std::vector<std::string> forms;
  forms.reserve(span.runs.size());
  for (const auto& [start, count] : span.runs) forms.push_back(fmt::format("({}, {})", start, count));
  return debug_list(forms);
}

constexpr std::uint64_t kUdfAnchorSector = 256;

}  // namespace

// Folds ASCII a-z only. Other bytes, including those of multi-byte UTF-8 characters, pass through
// unchanged, so names that differ only in the case of accented letters stay distinct.
std::string normalise_fs_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::expected<BridgeTrees, FsError> read_bridge_trees(const ByteSource& source) {
  VN_TRY_ASSIGN(const bool iso9660, has_iso9660(source));
  if (!iso9660) {
    return refuse_unrecognised(
        "this image carries a UDF file system and no ISO 9660 one; the FS report cross-checks the two against each "
        "other and has nothing to compare");
  }
  BridgeTrees trees;
  auto pvd = read_iso9660_pvd(source);
  if (!pvd) return std::unexpected(pvd.error());
  auto iso = read_iso9660_tree(source, *pvd);
  if (!iso) return std::unexpected(iso.error());
  trees.iso9660 = std::move(*iso);
  auto avdp = read_udf_avdp(source, kUdfAnchorSector);
  if (!avdp) return std::unexpected(avdp.error());
  auto udf = read_udf_tree(source, avdp->main_vds);
  if (!udf) return std::unexpected(udf.error());
  trees.udf = std::move(*udf);
  return trees;
}

std::expected<FileMap, FsError> build_file_map(const std::vector<InventoryFile>& files, std::string_view tree) {
  FileMap map;
  for (const InventoryFile& file : files) {
    auto span = file_span(file.extents);
    // A file with no extents has no span and is left out of the map, so neither the comparison nor
    // the returned count sees it.
    if (!span) continue;
    std::string key = normalise_fs_path(file.path);
    // The ISO 9660 walk cuts version suffixes, so A;1 and A;2 in the root both arrive as /A and
    // collide here.
    if (map.contains(key)) {
      return refuse_unrecognised(fmt::format("FS cross-check: {} tree has two files normalising to {} (e.g. version-suffix "
                                "duplicates) - refusing to guess which extent set is authoritative",
                                tree, debug_quote(key)));
    }
    map.emplace(std::move(key), std::move(*span));
  }
  return map;
}

std::expected<std::size_t, FsError> fs_crosscheck(const BridgeTrees& trees) {
  auto iso = build_file_map(trees.iso9660, "ISO9660");
  if (!iso) return std::unexpected(iso.error());
  auto udf = build_file_map(trees.udf, "UDF");
  if (!udf) return std::unexpected(udf.error());
  for (const auto& [key, span] : *iso) {
    if (!udf->contains(key))
      return refuse_unrecognised(fmt::format("FS cross-check: file {} is in the ISO9660 tree but not the UDF tree", debug_quote(key)));
  }
  for (const auto& [key, span] : *udf) {
    if (!iso->contains(key))
      return refuse_unrecognised(fmt::format("FS cross-check: file {} is in the UDF tree but not the ISO9660 tree", debug_quote(key)));
  }
  // Membership has been checked in both directions by now, so at(key) cannot throw.
  for (const auto& [key, a] : *iso) {
    const FileSpan& b = udf->at(key);
    if (a.start_lsn != b.start_lsn || a.sectors != b.sectors) {
      return refuse_unrecognised(fmt::format("FS cross-check: file {} differs - ISO9660 {} vs UDF {}", debug_quote(key), a.debug(),
                                b.debug()));
    }
    // file_span joins adjoining extents, so a file recorded as one piece in one tree and as two
    // adjoining pieces in the other still has equal runs; a difference here means different
    // placement.
    if (a.runs != b.runs) {
      return refuse_unrecognised(fmt::format(
          "FS cross-check: file {} starts at the same LSN and spans the same {} sector(s) in both file systems, but "
          "its data lies in different places - ISO9660 runs {} vs UDF runs {}",
          debug_quote(key), a.sectors, runs_text(a), runs_text(b)));
    }
  }
  return iso->size();
}

}  // namespace sacd
