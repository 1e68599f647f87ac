// Entries 288, 291, 295 and 296: the Descriptor CRC of every UDF volume and
// file-level descriptor, whether a reader can follow the UDF tree past every
// tag, and whether each File Entry's pieces and block count agree with it.
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rules_bridge.h"
#include "sacd/conformance/bridge_access.h"
#include "sacd/fs/udf_file.h"

namespace sacd::conformance::rules {

namespace {

// checked counts the descriptors whose CRC gave a verdict, good or bad; first_bad is the image
// byte position of the first bad one and stays empty when there is none.
struct CrcCount {
  std::size_t checked = 0;
  std::optional<std::uint64_t> first_bad;
};

// The File Set Descriptor and every File Entry and File Identifier Descriptor
// of the tree, in visiting order, or the first step's error.
std::expected<std::vector<std::uint64_t>, FsError> file_level_descriptors(const ByteSource& source,
                                                                          UdfExtent main_vds) {
  VN_TRY_ASSIGN(const UdfPartitionInfo info, read_udf_partition_info(source, main_vds));
  std::vector<FieldRef> fields;
  // The field list is needed by the calls but not by this function; only the positions are passed
  // on.
  VN_TRY(read_descriptor_tag_at(source, info.fsd.position, info.fsd.block, info.partition_start, "UDF.FSD", fields));
  std::vector<DescriptorPosition> visited_descriptors;
  std::vector<FieldRef> length_fields;
  std::set<std::uint32_t> visited;
  WalkTotals totals;
  // The walk starts at the root directory with an empty path, no visited blocks and depth 0. This
  // state is built anew for each call, so one walk does not affect the next.
  VN_TRY(list_udf_length_fields(source, info.partition_start, info.fsd.root_icb.block, "", fields, visited_descriptors,
                                length_fields, visited, totals, 0));
  // The File Set Descriptor leads the list since the walk starts below it, at the root directory,
  // and its position would otherwise be lost.
  std::vector<std::uint64_t> positions{info.fsd.position};
  for (const DescriptorPosition& d : visited_descriptors) positions.push_back(d.tag_position);
  return positions;
}

// An Unchecked verdict does not raise the count, which lets the caller tell "all good" from
// "nothing to check". The loop goes on after a bad CRC but keeps only the first; a failed read
// gives up the whole count.
std::expected<CrcCount, FsError> verify_all(const ByteSource& source, const std::vector<std::uint64_t>& positions) {
  CrcCount count;
  for (std::uint64_t p : positions) {
    VN_TRY_ASSIGN(const CrcVerdict v, verify_descriptor_crc(source, p));
    if (v == CrcVerdict::Unchecked) continue;
    ++count.checked;
    if (v == CrcVerdict::Bad && !count.first_bad) count.first_bad = p;
  }
  return count;
}

// The File Entry records of the UDF tree, or Inconclusive with `what` naming
// what could not be checked (ReadError when its bytes could not be read).
std::expected<std::vector<FileEntryDetail>, RuleOutcome> tree_records(const CheckSubject& s, std::string_view what) {
  VN_TRY_ASSIGN(const UdfVolume volume, open_udf_volume(s));
  auto records = read_udf_tree_detailed(volume.source, volume.anchor.main_vds);
  if (!records)
    return std::unexpected(unread_or(records.error(), RuleOutcome::inconclusive(fmt::format(
                                                          "the UDF directory tree did not read, so {} ({})", what,
                                                          records.error().text()))));
  return std::move(*records);
}

}  // namespace

// Checks the main sequence, then the reserve, then the file-level descriptors, and stops at the
// first group with a bad CRC, so the message names one descriptor. The counts are added up across
// the groups for the final decision.
RuleOutcome bridge_udf_descriptor_crc(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  const ByteSource& source = volume->source;
  // Descriptors that did not make their structure are left unchecked; bytes
  // that could not be read leave the rule unjudged (ReadError).
  const auto main = read_udf_vds(source, volume->anchor.main_vds);
  // Without a main sequence the rule has no base to judge from. The two later groups are treated
  // more mildly: if they do not make their structure they are skipped and the result rests on what
  // was checked.
  if (!main) return unread_or(main.error(), RuleOutcome::not_applicable());
  const auto main_crcs = verify_descriptor_crcs(source, *main);
  if (!main_crcs) return RuleOutcome::read_error(main_crcs.error().text());
  if (main_crcs->first_bad)
    return RuleOutcome::fail(fmt::format(
        "the UDF volume descriptor at logical sector {} fails its own Descriptor CRC - its tag is intact but its body "
        "does not match (ECMA-167 §7.2.6)",
        *main_crcs->first_bad / kFsSector));
  std::size_t checked = main_crcs->checked;
  const auto reserve = read_udf_vds(source, volume->anchor.reserve_vds);
  // made() returns an error only for bytes that could not be read. A reserve that read but made no
  // sense passes this line and is left out by the test below.
  if (const auto reserve_read = made(reserve); !reserve_read) return reserve_read.error();
  if (reserve) {
    const auto reserve_crcs = verify_descriptor_crcs(source, *reserve);
    if (!reserve_crcs) return RuleOutcome::read_error(reserve_crcs.error().text());
    if (reserve_crcs->first_bad)
      return RuleOutcome::fail(fmt::format(
          "the UDF volume descriptor at logical sector {} - in the RESERVE Volume Descriptor Sequence - fails its own "
          "Descriptor CRC (ECMA-167 §7.2.6); the reserve sequence must stay equivalent to the main one (ECMA-167 "
          "§8.4.2.2)",
          *reserve_crcs->first_bad / kFsSector));
    checked += reserve_crcs->checked;
  }
  // One damaged step makes the whole list fail, so no file-level CRC is checked then;
  // bridge_udf_file_tags_intact reports a damaged tag in the tree.
  const auto positions = file_level_descriptors(source, volume->anchor.main_vds);
  if (const auto positions_read = made(positions); !positions_read) return positions_read.error();
  if (positions) {
    const auto files = verify_all(source, *positions);
    if (!files) return RuleOutcome::read_error(files.error().text());
    if (files->first_bad)
      return RuleOutcome::fail(fmt::format(
          "the UDF file-level descriptor at image byte {} fails its own Descriptor CRC - its tag is intact but its "
          "body does not match (ECMA-167 §7.2.6)",
          *files->first_bad));
    checked += files->checked;
  }
  // A pass needs at least one descriptor whose CRC was really compared. If all were left
  // unchecked, nothing was shown either way.
  return checked == 0 ? RuleOutcome::not_applicable() : RuleOutcome::pass();
}

// The detailed tree reader does the checking: if it gets through the tree, the tags on its way
// were intact. Its records are not used here.
RuleOutcome bridge_udf_file_tags_intact(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  const auto records = read_udf_tree_detailed(volume->source, volume->anchor.main_vds);
  if (records) return RuleOutcome::pass();
  // Only this kind of error proves a damaged tag and fails the rule. Other structural errors stop
  // the walk for different reasons, so they leave the rule Inconclusive.
  if (const auto* bad = records.error().get_if<fs_error::BadDescriptorTag>())
    return RuleOutcome::fail(fmt::format(
        "a descriptor of the UDF file tree has a damaged tag, so a UDF reader cannot follow the tree past it: {} "
        "(ECMA-167 §4/7.2.3, ECMA-167 §4/7.2.8)",
        bad->reason));
  return unread_or(records.error(),
                   RuleOutcome::inconclusive(fmt::format(
                       "the UDF directory tree did not read, so its descriptor tags could not all be checked ({})",
                       records.error().text())));
}

RuleOutcome bridge_udf_pieces_add_up_to_length(const CheckSubject& s) {
  // The phrase is set into the sentence "did not read, so ... (...)" in tree_records and has to
  // fit there grammatically.
  const auto records = tree_records(s, "the File Entry lengths could not be checked");
  if (!records) return records.error();
  std::vector<std::string> items;
  // check_fe_pieces returns a text for an entry that does not add up and nothing for a good one,
  // so an empty list means the whole tree agrees.
  for (const FileEntryDetail& r : *records)
    if (auto item = check_fe_pieces(r)) items.push_back(std::move(*item));
  if (items.empty()) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("a UDF File Entry's pieces do not add up to its length (ECMA-167 4/14.9.10): {}",
                                       fmt::join(items, "; ")));
}

// Counts the blocks anew from each File Entry's pieces and compares them with the recorded field.
// A difference in either direction is reported, with both numbers.
RuleOutcome bridge_udf_blocks_recorded_match_pieces(const CheckSubject& s) {
  const auto records = tree_records(s, "the recorded block counts could not be checked");
  if (!records) return records.error();
  std::vector<std::string> items;
  for (const FileEntryDetail& r : *records) {
    std::uint64_t blocks = 0;
    // Type 0 marks a piece that is recorded and allocated; other types add no blocks. Each piece
    // is rounded up on its own, as it starts in a block of its own: pieces of 4096 and 100 bytes
    // give 2 + 1 = 3 blocks. A file with no pieces must record 0.
    for (const auto& [length, type] : r.pieces)
      if (type == 0) blocks += length / kFsSector + (length % kFsSector != 0 ? 1 : 0);
    if (blocks != r.logical_blocks_recorded)
      items.push_back(fmt::format("{}: its pieces record {} block(s), the field says {}", r.path, blocks,
                                  r.logical_blocks_recorded));
  }
  if (items.empty()) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "a UDF File Entry's Logical Blocks Recorded does not count the blocks its pieces record (ECMA-167 4/14.9.11): {}",
      fmt::join(items, "; ")));
}

}  // namespace sacd::conformance::rules
