// The bridge rules (entries 285-317) on the demo disc damaged in memory, on
// small hand-made volumes, and the shared judgements on their own.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <fmt/format.h>

#include "bridge_test_image.h"
#include "conformance_test_util.h"
#include "sacd/conformance/bridge_access.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/udf_file.h"

namespace sacd::conformance {
namespace {

using testing::pass;
using testing::na;
using testing::fail;
using testing::inconclusive;

using testing::BridgeImage;
using testing::run_bridge_rule;

// One row of the damage table: `damage` changes a fresh demo image, the single rule at `entry`
// runs on the result, and its outcome must equal `expected` in kind and text.
struct BridgeRuleCase {
  const char* name;
  std::function<void(BridgeImage&)> damage;
  // Index into CONFORMANCE_RULES. The same damage may appear in several rows with different
  // entries, since neighbouring rules judge it differently.
  std::size_t entry;
  // Built from the undamaged image, so that texts can name its positions.
  std::function<RuleOutcome(const BridgeImage&)> expected;
};

// For outcomes whose text names no position in the image; the returned function ignores its
// argument and hands back a copy of `o`.
std::function<RuleOutcome(const BridgeImage&)> is(RuleOutcome o) {
  return [o](const BridgeImage&) { return o; };
}

// Byte position of the first sector of the integrity extent that the main Logical Volume
// Descriptor points to. The location is widened before the multiplication: sector 2097152 times
// 2048 is already 2^32 and would wrap to 0 in 32 bits.
std::uint64_t lvid_of(const BridgeImage& d) {
  return std::uint64_t{d.main_descriptor<vds::LogicalVolume>().integrity_sequence.location} * 2048;
}
// Counted in logical sectors. Partition block numbers plus this value give sectors of the image,
// and the expected texts subtract it to get from a sector back to a block.
std::uint64_t partition_start_of(const BridgeImage& d) { return d.main_descriptor<vds::Partition>().start; }
// Follows the anchor to the main sequence and on to the File Set Descriptor. If that fails, the
// check is recorded and an empty UdfFsd comes back, so the missing value is not dereferenced. Call
// it while the descriptors on that path are still intact.
UdfFsd fsd_of(const BridgeImage& d) {
  auto info = read_udf_partition_info(d.source(), d.anchor().main_vds);
  EXPECT_TRUE(info.has_value());
  return info ? info->fsd : UdfFsd{};
}

// Shared by the three rules that meet the broken block size. Rules 316 and 302 quote it whole,
// while rule 293 quotes only what follows the first ": ", which is why its row cuts the front off.
const std::string kBrokenIsoText =
    "ISO9660 inventory did not read: unrecognised file-system layout (refusing to guess): ISO9660 logical block size "
    "1000 is not a power of two between 512 and 2048 (ECMA-119 2nd ed. §6.2.2 / 6th ed. §7.2.2)";
// Sector 16 starts at byte 32768, and the Logical Block Size field starts 128 bytes into the
// Primary Volume Descriptor. 1000 lies within 512 to 2048, so it is refused only for not being a
// power of two.
void break_iso_block_size(BridgeImage& d) { d.put16(16 * 2048 + 128, 1000); }

// A File Entry of SRM0.LST: one recorded piece of 225280 bytes (110 blocks).
constexpr std::uint64_t kSrmBytes = 225280;

// Runs one rule per row, so a row says nothing about the other rules on the same damage. Where a
// stored CRC or checksum would also give the change away, the damage calls recrc after a change in
// the body or retag after a change in the tag, if the row is to show one defect alone.
TEST(BridgeRules, DamagedDemoDiscs) {
  const BridgeRuleCase cases[] = {
      // UDF revisions
      {"LVD revision 0x0201", [](BridgeImage& d) {
         const auto lvd = d.main_descriptor<vds::LogicalVolume>().position;
         // The domain identifier starts at byte 216 with one flag byte and 23 identifier bytes, so
         // its suffix, which opens with the UDF revision, is at 240. 0x0201 is above the required
         // 0x0102 and passes.
         d.put16(lvd + 240, 0x0201);
         d.recrc(lvd);
       }, 286, is(pass())},
      {"LVD revision 0x0101", [](BridgeImage& d) {
         const auto lvd = d.main_descriptor<vds::LogicalVolume>().position;
         // One step below 0x0102, the nearest lower value, so the row pins the lower bound of the
         // comparison.
         d.put16(lvd + 240, 0x0101);
         d.recrc(lvd);
       }, 286, is(fail("UDF revision 0x0101, below the required 0x0102 (UDF 1.02 or higher) (OSTA UDF 1.02 §2.1.5.3)"))},
      {"LVD domain not UDF", [](BridgeImage& d) {
         // Byte 217 holds the '*' of "*OSTA UDF Compliant" and 218 the 'O'. With an 'X' there the
         // domain is no longer UDF, so its suffix is not read as a UDF revision and the rule does
         // not apply.
         d.bytes[d.main_descriptor<vds::LogicalVolume>().position + 218] = 'X';
       }, 286, is(na())},
      {"LVID Minimum UDF Read Revision 0x0201", [](BridgeImage& d) {
         const auto lvid = lvid_of(d);
         d.put16(lvid + 120 + 8 * raw::u32le(&d.bytes[lvid + 72]), 0x0201);
       }, 287, is(fail("the Logical Volume Integrity Descriptor declares Minimum UDF Read Revision 0x0201; the SACD "
                       "standard requires it to be set to 0x0102 (UDF 1.02 §2.2.6.4), so a player that supports only "
                       "UDF 1.02 is told it cannot read this disc"))},
      {"LVID Implementation Use of 41 bytes", [](BridgeImage& d) { d.put32(lvid_of(d) + 76, 41); }, 287, is(na())},

      // Descriptor CRCs
      {"Partition Descriptor body byte flipped", [](BridgeImage& d) {
         // The tag in the first 16 bytes is untouched, so the descriptor is still recognised and
         // only its CRC disagrees.
         d.bytes[d.main_descriptor<vds::Partition>().position + 300] ^= 0x40;
       }, 288, [](const BridgeImage& d) {
         return fail(fmt::format("the UDF volume descriptor at logical sector {} fails its own Descriptor CRC - its tag "
                                 "is intact but its body does not match (ECMA-167 §7.2.6)",
                                 d.main_descriptor<vds::Partition>().position / 2048));
       }},
      {"reserve Partition Descriptor body byte flipped", [](BridgeImage& d) {
         // Only the reserve copy is changed. The main sequence stays intact, which shows that the
         // rule checks both and words the reserve case differently.
         for (const VdsEntry& e : d.sequence(d.anchor().reserve_vds))
           if (std::holds_alternative<vds::Partition>(e.v)) d.bytes[e.position() + 300] ^= 0x40;
       }, 288, [](const BridgeImage& d) {
         // Finds the same descriptor again in the undamaged image; the text names its sector, so
         // the byte position is divided by 2048.
         std::uint64_t pd = 0;
         for (const VdsEntry& e : d.sequence(d.anchor().reserve_vds))
           if (std::holds_alternative<vds::Partition>(e.v)) pd = e.position();
         return fail(fmt::format("the UDF volume descriptor at logical sector {} - in the RESERVE Volume Descriptor "
                                 "Sequence - fails its own Descriptor CRC (ECMA-167 §7.2.6); the reserve sequence must "
                                 "stay equivalent to the main one (ECMA-167 §8.4.2.2)",
                                 pd / 2048));
       }},
      {"File Entry body byte flipped", [](BridgeImage& d) { d.bytes[d.file_entry_of_length(kSrmBytes) + 80] ^= 1; },
       288, [](const BridgeImage& d) {
         // File-level descriptors are reported by image byte, not by sector, so the position goes
         // into the text undivided.
         return fail(fmt::format("the UDF file-level descriptor at image byte {} fails its own Descriptor CRC - its tag "
                                 "is intact but its body does not match (ECMA-167 §7.2.6)",
                                 d.file_entry_of_length(kSrmBytes)));
       }},
      {"every Descriptor CRC Length 0", [](BridgeImage& d) {
         // Collects the byte position of every descriptor to be changed before the first write,
         // because the sequences and the directory tree are read from the same bytes. A length of
         // 0 means that the CRC covers nothing, so with no descriptor left to check the rule does
         // not apply.
         std::vector<std::uint64_t> all;
         for (UdfExtent e : {d.anchor().main_vds, d.anchor().reserve_vds})
           for (const VdsEntry& v : d.sequence(e)) all.push_back(v.position());
         const UdfFsd fsd = fsd_of(d);
         all.push_back(fsd.position);
         // The walk fills all three lists, but only `descriptors` is used here. `visited` and
         // `totals` start empty because this is the start of a new walk.
         std::vector<FieldRef> fields, lengths;
         std::vector<DescriptorPosition> descriptors;
         std::set<std::uint32_t> visited;
         WalkTotals totals;
         // A failed walk would leave descriptors out and let the row test less than its name says.
         // The ASSERT ends only this lambda; the loop over the rows goes on.
         ASSERT_TRUE(list_udf_length_fields(d.source(), std::uint32_t(partition_start_of(d)), fsd.root_icb.block, "",
                                            fields, descriptors, lengths, visited, totals, 0));
         for (const DescriptorPosition& p : descriptors) all.push_back(p.tag_position);
         for (std::uint64_t p : all) {
           // Bytes 10 and 11 of a tag hold the Descriptor CRC Length.
           d.put16(p + 10, 0);
           // The changed length lies inside the tag, whose checksum covers it, so without this the
           // descriptor would be refused for its tag instead.
           d.retag(p);
         }
       }, 288, is(na())},

      // Descriptor sequences
      {"sector after the LVD unrecorded", [](BridgeImage& d) {
         // Blank sectors are allowed between the descriptors of a volume descriptor sequence, so
         // this one must not be taken for its end.
         d.zero_sector(d.main_descriptor<vds::LogicalVolume>().position / 2048 + 1);
       }, 290, is(pass())},
      {"Partition Descriptor Tag Location one off", [](BridgeImage& d) {
         const auto pd = d.main_descriptor<vds::Partition>().position;
         // Byte 12 of the tag is the Tag Location. With the checksum renewed afterwards, the wrong
         // sector number is the only defect.
         d.put32(pd + 12, std::uint32_t(pd / 2048 + 1));
         d.retag(pd);
       }, 290, [](const BridgeImage& d) {
         // `q` is where the descriptor really is and q + 1 is what its tag now claims; the text
         // names both.
         const auto q = d.main_descriptor<vds::Partition>().position / 2048;
         return fail(fmt::format("sector {} of the MAIN Volume Descriptor Sequence is neither a volume descriptor nor "
                                 "an unrecorded sector: its Tag Location says sector {} (ECMA-167 §3/7.2.8); the "
                                 "sequence may end only with a terminator (ECMA-167 §3/8.4.2)",
                                 q, q + 1));
       }},
      {"LVD tag checksum damaged (290)", [](BridgeImage& d) {
         // Byte 4 is the Tag Checksum itself, so the tag's other fields keep their values and only
         // the checksum is wrong.
         d.bytes[d.main_descriptor<vds::LogicalVolume>().position + 4] ^= 1;
       }, 290, [](const BridgeImage& d) {
         return fail(fmt::format("sector {} of the MAIN Volume Descriptor Sequence is neither a volume descriptor nor "
                                 "an unrecorded sector: its Tag Checksum is wrong (ECMA-167 §3/7.2.3); the sequence "
                                 "may end only with a terminator (ECMA-167 §3/8.4.2)",
                                 d.main_descriptor<vds::LogicalVolume>().position / 2048));
       }},
      {"LVD tag checksum damaged (291)", [](BridgeImage& d) {
         d.bytes[d.main_descriptor<vds::LogicalVolume>().position + 4] ^= 1;
       }, 291, [](const BridgeImage& d) {
         // The tree is reached through this descriptor. With its tag unreadable the file
         // descriptors cannot be visited, so this rule is Inconclusive where rule 290, which looks
         // at the sequence itself, says Fail.
         return inconclusive(fmt::format(
             "the UDF directory tree did not read, so its descriptor tags could not all be checked (unrecognised "
             "file-system layout (refusing to guess): UDF volume descriptor at logical sector {} has an invalid "
             "Descriptor Tag checksum)",
             d.main_descriptor<vds::LogicalVolume>().position / 2048));
       }},
      {"File Entry tag checksum damaged", [](BridgeImage& d) { d.bytes[d.file_entry_of_length(kSrmBytes) + 4] ^= 1; },
       291, [](const BridgeImage& d) {
         // The text counts in partition blocks: the entry's byte position gives its sector, and
         // the start of the partition is taken off.
         return fail(fmt::format("a descriptor of the UDF file tree has a damaged tag, so a UDF reader cannot follow "
                                 "the tree past it: UDF File Entry at partition block {} has an invalid Descriptor Tag "
                                 "checksum (ECMA-167 §4/7.2.3, ECMA-167 §4/7.2.8)",
                                 d.file_entry_of_length(kSrmBytes) / 2048 - partition_start_of(d)));
       }},
      {"reserve extent of length 0 (297)", [](BridgeImage& d) {
         // The anchor at sector 256 keeps the main extent at bytes 16 to 23 and the reserve extent
         // at 24 to 31, length before location. Only the length is cleared, so the location is
         // still there for the text to name.
         d.put32(256 * 2048 + 24, 0);
         d.recrc(256 * 2048);
       }, 297, [](const BridgeImage& d) {
         return fail(fmt::format("a UDF Volume Descriptor Sequence extent is shorter than the 16 sectors (32768 bytes) "
                                 "UDF 1.02 asks of the main and of the reserve sequence: the reserve sequence at LSN "
                                 "{} is 0 bytes",
                                 d.anchor().reserve_vds.location));
       }},
      {"reserve extent of length 0 (290)", [](BridgeImage& d) {
         // The same damage as in the row above, but an empty extent has no sector that could be
         // wrong, so the sequence rule passes and the shortness is left to rule 297.
         d.put32(256 * 2048 + 24, 0);
         d.recrc(256 * 2048);
       }, 290, is(pass())},
      {"integrity extent unrecorded", [](BridgeImage& d) { d.zero_sector(lvid_of(d) / 2048); }, 298,
       [](const BridgeImage& d) {
         // A blank sector is an error here, unlike in the volume descriptor sequence. The extent
         // is named by its start and length, and the failing sector is its first one, hence the
         // location appears twice.
         const UdfExtent e = d.main_descriptor<vds::LogicalVolume>().integrity_sequence;
         return fail(fmt::format("sector LSN {} of the UDF integrity extent (LSN {}, {} bytes) holds neither a Logical "
                                 "Volume Integrity Descriptor nor a Terminating Descriptor - the sequence is not ended "
                                 "(ECMA-167 3/8.8.2)",
                                 e.location, e.location, e.length));
       }},
      {"File Set Descriptor retagged as a FID", [](BridgeImage& d) {
         const auto fsd = fsd_of(d).position;
         // The identifier is the first field of the tag. After retag the block holds a well-formed
         // tag of the wrong kind, so it is the kind that the rule objects to.
         d.put16(fsd, udf_tag::kFileId);
         d.retag(fsd);
       }, 299, [](const BridgeImage& d) {
         const auto lvd = d.main_descriptor<vds::LogicalVolume>().position;
         // The extent of the File Set Descriptor is a long allocation descriptor at byte 248. The
         // top two bits of its length word give the extent type, so the mask keeps the 30 bits
         // that are the length.
         const std::uint32_t len = raw::u32le(&d.bytes[lvd + 248]) & 0x3FFFFFFF;
         // The descriptor stores a block relative to the partition, while the text names a sector
         // of the volume.
         const std::uint64_t start = partition_start_of(d) + raw::u32le(&d.bytes[lvd + 252]);
         return fail(fmt::format("block LSN {} of the UDF File Set Descriptor extent (LSN {}, {} bytes) holds neither "
                                 "a File Set Descriptor nor a Terminating Descriptor - the sequence is not ended "
                                 "(ECMA-167 4/8.3.1)",
                                 fsd_of(d).position / 2048, start, len));
       }},
      {"LVD given the Partition Descriptor's sequence number", [](BridgeImage& d) {
         const auto pd = d.main_descriptor<vds::Partition>().position;
         const auto lvd = d.main_descriptor<vds::LogicalVolume>().position;
         // Byte 16 is the Volume Descriptor Sequence Number. The two descriptors keep their
         // different contents, so sharing a number is what breaks the rule.
         d.put32(lvd + 16, raw::u32le(&d.bytes[pd + 16]));
         d.recrc(lvd);
       }, 300, [](const BridgeImage& d) {
         const auto pd = d.main_descriptor<vds::Partition>().position / 2048;
         const auto lvd = d.main_descriptor<vds::LogicalVolume>().position / 2048;
         EXPECT_LT(pd, lvd);  // the builder records the Partition Descriptor first
         return fail(fmt::format("different UDF volume descriptors share a Volume Descriptor Sequence Number - "
                                 "descriptors with one number must be identical (ECMA-167 3/8.4.2): LSN {} (tag 5) and "
                                 "LSN {} (tag 6) share number {}",
                                 pd, lvd, raw::u32le(&d.bytes[pd * 2048 + 16])));
       }},

      // File Entries
      {"SRM0.LST one byte longer than its piece",
       [](BridgeImage& d) { raw::put_u64le(&d.bytes[d.file_entry_of_length(kSrmBytes) + 56], kSrmBytes + 1); }, 295,
       is(fail("a UDF File Entry's pieces do not add up to its length (ECMA-167 4/14.9.10): /SRM0.LST: 225281 bytes "
               "long, its pieces hold only 225280 bytes"))},
      {"SRM0.LST Logical Blocks Recorded 2",
       [](BridgeImage& d) { raw::put_u64le(&d.bytes[d.file_entry_of_length(kSrmBytes) + 64], 2); }, 296,
       is(fail("a UDF File Entry's Logical Blocks Recorded does not count the blocks its pieces record (ECMA-167 "
               "4/14.9.11): /SRM0.LST: its pieces record 110 block(s), the field says 2"))},

      {"SRM0.LST and MC_TAREA.MCH miscounted", [](BridgeImage& d) {
         // Two entries are miscounted at once to show that the rule gathers them into one text,
         // joined by "; ". The second is found by its length of 120 sectors, which is also the
         // block count its pieces record.
         raw::put_u64le(&d.bytes[d.file_entry_of_length(kSrmBytes) + 64], 2);
         raw::put_u64le(&d.bytes[d.file_entry_of_length(120 * 2048) + 64], 0);
       }, 296, is(fail("a UDF File Entry's Logical Blocks Recorded does not count the blocks its pieces record "
                       "(ECMA-167 4/14.9.11): /SRM0.LST: its pieces record 110 block(s), the field says 2; "
                       "/MC_AUDIO/MC_TAREA.MCH: its pieces record 120 block(s), the field says 0"))},

      // ISO 9660
      {"2C_AUDIO directory of 3000 bytes", [](BridgeImage& d) { d.set_iso_length("2C_AUDIO", 3000); }, 293,
       is(fail("an ISO 9660 directory length is not a whole number of 2048-byte sectors - the unused tail of its last "
               "sector belongs to it (ECMA-119 6th ed. §7.8.1.4): /2C_AUDIO: 3000 bytes"))},
      {"TRACK002 recorded before TRACK001", [](BridgeImage& d) {
         // Both records are looked up before either is renamed; after the first write two records
         // would carry the name TRACK002.2CH;1.
         const auto one = d.iso_record("TRACK001.2CH;1");
         const auto two = d.iso_record("TRACK002.2CH;1");
         // The identifier starts at byte 33 of a directory record, and index 7 of "TRACK001" is
         // its last digit. Swapping the two digits reverses the order of the names while the
         // records stay where they are.
         d.bytes[one + 33 + 7] = '2';
         d.bytes[two + 33 + 7] = '1';
       }, 294, is(fail("the records of an ISO 9660 directory are not in the order of their identifiers (ECMA-119 2nd "
                       "ed. §9.3 / 6th ed. §10.3): /2C_AUDIO: TRACK002.2CH;1 before TRACK001.2CH;1"))},
      {"logical block size 1000 (316)", break_iso_block_size, 316,
       is(fail("the bridge ISO9660 file system is not self-consistent: " + kBrokenIsoText +
               " (ECMA-119 2nd ed. §8-9 / 6th ed. §9-10)"))},
      {"logical block size 1000 (293)", break_iso_block_size, 293,
       is(inconclusive("the ISO 9660 directory tree did not read, so the directory lengths could not be checked (" +
                       kBrokenIsoText.substr(kBrokenIsoText.find(": ") + 2) + ")"))},
      {"logical block size 1000 (302)", break_iso_block_size, 302,
       is(inconclusive("the bridge file system did not parse, so this file's extent could not be verified (" +
                       kBrokenIsoText + ")"))},
      {"PVD reserved bytes 883 and 1397", [](BridgeImage& d) {
         // The standard counts byte positions from 1, so offset 882 is BP 883 and offset 1396 is
         // BP 1397.
         d.bytes[16 * 2048 + 882] = 1;
         d.bytes[16 * 2048 + 1396] = 1;
         // A second stray byte in the field BP 1396-2048. The expected text names only byte 1397,
         // so each field is reported once, at its first byte that is not zero.
         d.bytes[16 * 2048 + 1400] = 1;
       }, 317, is(fail("the bridge ISO9660 Primary Volume Descriptor at LSN 16 carries data in a field the standard "
                       "reserves: ECMA-119 2nd ed. §8.4.31 / 6th ed. §9.4.32 (BP 883) is not zero at byte 883; "
                       "ECMA-119 2nd ed. §8.4.33 / 6th ed. §9.4.34 (BP 1396-2048) is not zero at byte 1397 "
                       "(ECMA-119 2nd ed. §8.4 / 6th ed. §9.4)"))},
      {"PVD at LSN 17 behind a blank sector 16", [](BridgeImage& d) {
         // Copy first, then blank: the other order would copy zeros. The rule has to look past the
         // blank sector 16 and name LSN 17 in its text.
         d.copy_sector(16, 17);
         d.zero_sector(16);
         // Offset 7 is BP 8, the byte right after the descriptor version at offset 6.
         d.bytes[17 * 2048 + 7] = 9;
       }, 317, is(fail("the bridge ISO9660 Primary Volume Descriptor at LSN 17 carries data in a field the standard "
                       "reserves: ECMA-119 2nd ed. §8.4.4 / 6th ed. §9.4.5 (BP 8) is not zero at byte 8 (ECMA-119 "
                       "2nd ed. §8.4 / 6th ed. §9.4)"))},
      {"UDF-only bridge (293)", [](BridgeImage& d) { d.zero_sector(16); }, 293, is(na())},
      {"UDF-only bridge (316)", [](BridgeImage& d) { d.zero_sector(16); }, 316, is(na())},
      {"UDF-only bridge (303)", [](BridgeImage& d) { d.zero_sector(16); }, 303, is(pass())},
      {"UDF-only bridge with a damaged File Entry (316)", [](BridgeImage& d) {
         // With sector 16 blank there is no ISO 9660 side, so rule 316 judges the UDF inventory
         // instead, and the damaged File Entry surfaces there under the rule's usual wording.
         d.zero_sector(16);
         d.bytes[d.file_entry_of_length(kSrmBytes) + 4] ^= 1;
       }, 316, [](const BridgeImage& d) {
         return fail(fmt::format("the bridge ISO9660 file system is not self-consistent: UDF inventory did not read: "
                                 "malformed UDF descriptor tag: UDF File Entry at partition block {} has an invalid "
                                 "Descriptor Tag checksum (ECMA-119 2nd ed. §8-9 / 6th ed. §9-10)",
                                 d.file_entry_of_length(kSrmBytes) / 2048 - partition_start_of(d)));
       }},

      // Bridge files against the disc's structures
      {"SRM0.LST missing on a 1.30 disc", [](BridgeImage& d) { d.rename_iso("SRM0.LST;1", "SRM9.LST;1"); }, 301,
       is(fail("the bridge ROOT is missing the required file /SRM0.LST"))},
      {"MASTER2.TOC at LSN 521", [](BridgeImage& d) { d.set_iso_extent("MASTER2.TOC;1", 521); }, 302,
       is(fail("/MASTER2.TOC extent starts at LSN 521, expected 520"))},
      {"MASTER3.TOC missing", [](BridgeImage& d) { d.rename_iso("MASTER3.TOC;1", "MASTER9.TOC;1"); }, 302,
       is(inconclusive("one of the three Master TOC copies the SACD standard requires is missing from the bridge file "
                       "system, so its extent could not be verified"))},
      {"SRM0.LST of 98304 bytes on a 1.30 disc", [](BridgeImage& d) { d.set_iso_length("SRM0.LST;1", 98304); }, 303,
       is(fail("/SRM0.LST length is 98304 bytes, expected exactly 225280 (110 sectors) on a disc of version 1.30 or "
               "lower"))},
      {"SRM0.LST of 3000 bytes", [](BridgeImage& d) { d.set_iso_length("SRM0.LST;1", 3000); }, 303,
       is(fail("/SRM0.LST length 3000 is not a whole number of 2048-byte sectors"))},
      {"EXTENS.DAT without an Extension", [](BridgeImage& d) { d.rename_iso("MASTER3.TOC;1", "EXTENS.DAT;11"); }, 306,
       is(fail("the Extension is absent (E_TOC_Length = 0) but the bridge carries /EXTENS.DAT, which shall not be "
               "present"))},
      {"MC_AREA4.TOC with TOC_B_Length 0", [](BridgeImage& d) { d.rename_iso("MC_TAREA.MCH;1", "MC_AREA4.TOC;1"); },
       313, is(fail("MC TOC-B is absent (TOC_B_Length = 0) but the bridge carries /MC_AUDIO/MC_AREA4.TOC, which shall "
                    "not exist"))},
      {"MC_TAREA.MCH missing", [](BridgeImage& d) { d.rename_iso("MC_TAREA.MCH;1", "MC_AREA4.TOC;1"); }, 314,
       is(fail("the bridge is missing the required /MC_AUDIO/MC_TAREA.MCH"))},
      {"no 2C_AUDIO directory for the stereo area", [](BridgeImage& d) { d.rename_iso("2C_AUDIO", "2C_AUDIX"); }, 308,
       is(fail("the 2-Channel Stereo Area is present but the bridge has no /2C_AUDIO directory"))},
      {"2C_AREA2.TOC misplaced", [](BridgeImage& d) { d.set_iso_extent("2C_AREA2.TOC;1", 9); }, 309,
       [](const BridgeImage& d) {
         // The expected start is the address in the Master TOC at sector 510, read big-endian from
         // byte 68, so the row holds wherever the builder puts the area TOC.
         return fail(fmt::format("/2C_AUDIO/2C_AREA2.TOC extent starts at LSN 9, expected {}",
                                 raw::u32be(&d.bytes[510 * 2048 + 68])));  // 2CH_TOC_2_Address
       }},
      {"TRACK001 and TRACK003 of 3", [](BridgeImage& d) { d.rename_iso("TRACK002.2CH;1", "TRACK0X2.2CH;1"); }, 311,
       is(fail("/2C_AUDIO/TRACK002 is missing: expected the full run 001..003 (N_Tracks)"))},
      {"mixed-case track file", [](BridgeImage& d) { d.rename_iso("TRACK001.2CH;1", "track001.2ch;1"); }, 311,
       is(pass())},
      {"TRACK03.2CH is not a track file", [](BridgeImage& d) { d.rename_iso("TRACK003.2CH;1", "TRACK03.2CH;11"); },
       311, is(fail("the highest TRACKnnn number in /2C_AUDIO is 2 but N_Tracks is 3"))},
      {"TRACK002.MCH under 2C_AUDIO is ignored", [](BridgeImage& d) { d.rename_iso("TRACK002.2CH;1", "TRACK002.MCH;1"); },
       311, is(fail("/2C_AUDIO/TRACK002 is missing: expected the full run 001..003 (N_Tracks)"))},
      {"TRACK002.2CH a sector late", [](BridgeImage& d) {
         const auto r = d.iso_record("TRACK002.2CH;1");
         // Byte 2 of a directory record is the extent's location, in its little-endian half.
         // Moving it by one sector keeps the length right and leaves the start as the only
         // difference.
         d.set_iso_extent("TRACK002.2CH;1", raw::u32le(&d.bytes[r + 2]) + 1);
       }, 311, [](const BridgeImage& d) {
         const std::uint32_t lsn = raw::u32le(&d.bytes[d.iso_record("TRACK002.2CH;1") + 2]);
         return fail(fmt::format("/2C_AUDIO/TRACK002.2CH extent starts at LSN {}, but Track_Start_Address[2] is {}",
                                 lsn + 1, lsn));
       }},
  };
  // The outcome is compared with a text built from a second, untouched image, because positions
  // read from the damaged one could already be wrong or impossible to find.
  for (const BridgeRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BridgeImage original;
    BridgeImage damaged;
    c.damage(damaged);
    EXPECT_EQ(run_bridge_rule(c.entry, damaged.bytes), c.expected(original)) << c.entry;
  }
}

// The demo is a 1.30 disc. Raising only the version in the Master TOC at sector 510 makes the
// rules for 2.00 and later apply to a bridge that still has the older set of files.
TEST(BridgeRules, Version200DiscNeedsItsFiles) {
  BridgeImage d;
  d.bytes[510 * 2048 + 8] = 2;  // Spec_Version 2.00 in the Master TOC the rules read
  d.bytes[510 * 2048 + 9] = 0;
  // SRM0.LST keeps its 110 sectors, while 2.00 asks for 48 (98304 bytes). Rule 307 ends earlier
  // than its neighbours: without a Rev Area address there is no place to expect REVOC.DAT at, so
  // the text speaks of the address.
  const std::pair<std::size_t, RuleOutcome> expected[] = {
      {301, fail("the bridge ROOT is missing the required file /EKB1.DAT")},
      {303, fail("/SRM0.LST length is 225280 bytes, expected exactly 98304 (48 sectors) on a disc of version 2.00 or "
                 "later")},
      {304, fail("a disc of version 2.00 or later must carry EKB1.DAT at LSN 448 but it is absent from the bridge")},
      {305, fail("a disc of version 2.00 or later must carry REVTOC.TOC at LSN 540 but it is absent from the bridge")},
      {307, fail("a disc of version 2.00 or later must carry REVOC.DAT but Disc_Info_2 declares no Rev Area address")},
  };
  for (const auto& [entry, outcome] : expected) EXPECT_EQ(run_bridge_rule(entry, d.bytes), outcome) << entry;
}

// Three ways of having nothing to judge, run through all 33 entries: no image path is
// NotApplicable, a path that cannot be opened is a read error and not a Fail, and an image that is
// too short holds no file system.
TEST(BridgeRules, NoImageMissingImageAndTinyImage) {
  CheckSubject none;
  none.disc = std::make_shared<const TypedDisc>();
  velnomar::testsupport::TempDir dir;
  CheckSubject missing = none;
  missing.image_path = dir.file("missing.img");
  const RuleOutcome cannot_open = RuleOutcome::read_error(
      "cannot open the image to check the bridge file system: No such file or directory (os error 2)");
  // Sectors 0 to 15 only, so sector 16, where volume recognition starts, already lies beyond the
  // end.
  const Bytes tiny(16 * 2048, 0);
  for (std::size_t entry = 285; entry <= 317; ++entry) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(CONFORMANCE_RULES[entry].check(none), na());
    EXPECT_EQ(CONFORMANCE_RULES[entry].check(missing), cannot_open);
    // Shorter than 17 sectors: nothing is recognised, so only rule 285 can pass.
    EXPECT_EQ(run_bridge_rule(entry, tiny, false), entry == 285 ? pass() : na());
  }
}

// Without anchors and recognition sequence the UDF rules must step back to NotApplicable instead
// of reporting each missing structure as a Fail.
TEST(BridgeRules, AnchorsAndRecognitionRemoved) {
  BridgeImage d;
  for (std::uint64_t lsn : {17u, 18u, 19u, 256u}) d.zero_sector(lsn);
  d.zero_sector(d.sectors() - 1);
  for (std::size_t entry = 285; entry <= 300; ++entry) {
    if (entry == 293 || entry == 294) continue;  // the ISO 9660 side still reads
    EXPECT_EQ(run_bridge_rule(entry, d.bytes), entry == 285 ? pass() : na()) << entry;
  }
  // The ISO 9660 side is untouched, and on its own it is enough for the consistency rule.
  EXPECT_EQ(run_bridge_rule(316, d.bytes), pass());
}

// ---- hand-made volumes ---------------------------------------------------

// `sectors` zero sectors with the demo's anchor copied to each of `anchors`
// and a volume descriptor with each of `ids` from sector 16 on.
Bytes volume(std::uint64_t sectors, std::initializer_list<std::uint64_t> anchors,
             std::initializer_list<const char*> ids) {
  // Serves only as the source of a valid anchor sector. The descriptor sequences that the anchor
  // points to are not copied, so these volumes suit only rules that stop at the recognition
  // sequence and the anchors.
  const BridgeImage demo;
  Bytes out(sectors * 2048, 0);
  for (std::uint64_t a : anchors)
    std::copy_n(demo.bytes.begin() + 256 * 2048, 2048, out.begin() + std::ptrdiff_t(a * 2048));
  std::uint64_t s = 16;
  for (const char* id : ids) {
    // A type byte of 1 marks an ISO 9660 Primary Volume Descriptor; the extended area descriptors
    // carry 0. Byte 6 below is the structure version.
    out[s * 2048] = std::string_view(id) == "CD001" ? 1 : 0;
    // Copies exactly five characters without the terminating zero, so each id must be at least
    // that long.
    std::memcpy(&out[s * 2048 + 1], id, 5);
    out[s * 2048 + 6] = 1;
    ++s;
  }
  return out;
}

// The first id lands on sector 16, so with three ids the first blank sector is 19 and with two it
// is 18, the numbers the texts name. The text names the first part of BEA01, NSR, TEA01 that is
// missing in that order. In the last row the sequence is complete, but without an anchor the rule
// does not apply.
TEST(BridgeRules, RecognitionSequences) {
  const std::string tail = "; a UDF reader looking for the NSR descriptor from sector 16 does not find this disc's UDF "
                           "volume (ECMA-167 §2/8.3.1, UDF 1.02 §6.9.2.1)";
  const std::pair<Bytes, RuleOutcome> rows[] = {
      {volume(300, {256}, {"CD001", "BEA01", "NSR02", "TEA01"}), pass()},
      {volume(300, {256}, {"CD001", "BOOT2", "BEA01", "CDW02", "NSR03", "TEA01"}), pass()},
      {volume(300, {256}, {"CD001", "NSR02", "TEA01"}),
       fail("sector 19 is not a valid volume structure descriptor, so the volume recognition sequence ends there - "
            "before a Beginning Extended Area Descriptor (BEA01)" + tail)},
      {volume(300, {256}, {"CD001", "BEA01"}),
       fail("sector 18 is not a valid volume structure descriptor, so the volume recognition sequence ends there - "
            "before the NSR descriptor" + tail)},
      {volume(300, {256}, {"CD001", "BEA01", "NSR02"}),
       fail("sector 19 is not a valid volume structure descriptor, so the volume recognition sequence ends there - "
            "before the Terminating Extended Area Descriptor (TEA01)" + tail)},
      {volume(300, {}, {"CD001", "BEA01", "NSR02", "TEA01"}), na()},
  };
  for (const auto& [image, outcome] : rows) EXPECT_EQ(run_bridge_rule(289, image, false), outcome);
}

TEST(BridgeRules, AnchorPositions) {
  // Works on its own copy of the volume. One byte that is not zero is enough to show that the
  // sector is recorded and not padding.
  auto with_data_at = [](Bytes b, std::uint64_t lsn) {
    b[lsn * 2048 + 100] = 7;
    return b;
  };
  const RuleOutcome padded = inconclusive(
      "the backup Anchor VDP was not found at either sector derived from the FILE length, and the true end of the "
      "Volume Space cannot be read from a possibly-padded image, so this rule could not be judged");
  // With 1000 sectors the last is 999 and the other permitted place is 999 - 256 = 743. If neither
  // holds an anchor, a blank last sector leaves the end of the volume open and one with data
  // settles it. With 257 sectors the last sector is 256, so a single anchor fills both roles.
  const std::pair<Bytes, RuleOutcome> rows[] = {
      {volume(1000, {256, 999}, {"CD001"}), pass()},
      {volume(1000, {256, 743}, {"CD001"}), pass()},
      {volume(1000, {256}, {"CD001"}), padded},
      {with_data_at(volume(1000, {256}, {"CD001"}), 999),
       fail("no backup Anchor VDP at the end of the volume: the image's last sector 999 holds data, so the volume ends "
            "there, and neither it nor sector 743 is an Anchor VDP, where the SACD standard requires one")},
      {volume(1000, {999, 743}, {"CD001"}), fail("no Anchor VDP at sector 256, where the SACD standard requires one")},
      {volume(1000, {}, {"CD001"}), na()},
      {volume(257, {256}, {"CD001"}), pass()},
  };
  for (const auto& [image, outcome] : rows) EXPECT_EQ(run_bridge_rule(292, image, false), outcome);
}

// ---- shared judgements ---------------------------------------------------

TEST(BridgeHelpers, FileDataExtent) {
  // Runs are pairs of first sector and byte length, and they join only if each starts right behind
  // the sectors of the one before. 3000 bytes take two sectors, so from 100 the next run must
  // start at 102: 101 overlaps. An empty run takes no sector, so its successor may start at 100 as
  // well.
  const std::pair<std::vector<FileExtent>, std::optional<DataExtent>> rows[] = {
      {{}, std::nullopt},
      {{{510, 20480}}, DataExtent{510, 20480}},
      {{{100, 4096}, {102, 2048}}, DataExtent{100, 6144}},  // end to end
      {{{100, 4096}, {103, 2048}}, std::nullopt},           // one sector apart
      {{{100, 3000}, {102, 10}}, DataExtent{100, 3010}},    // a partial sector still takes its whole sector
      {{{100, 3000}, {101, 10}}, std::nullopt},
      {{{100, 0}, {100, 2048}}, DataExtent{100, 2048}},
      {{{0xFFFFFFFF, 2048}}, std::nullopt},  // its sectors would run past LSN 2^32 - 1
      {{{0xFFFFFFFE, 2048}}, DataExtent{0xFFFFFFFE, 2048}},
  };
  for (const auto& [runs, extent] : rows) EXPECT_EQ(file_data_extent({"/F", runs}), extent) << runs.size();
}

TEST(BridgeHelpers, FindAndCompareFiles) {
  // Besides the plain hits the list holds near misses: a track in a subdirectory, a four-digit
  // track number, a foreign extension, a directory whose name only begins like /MC_AUDIO, and a
  // file with a hole between its two runs.
  const std::vector<InventoryFile> files = {
      {"/master1.toc", {{510, 20480}}},
      {"/2C_AUDIO/TRACK001.2CH", {{600, 4096}}},
      {"/2C_AUDIO/SUB/TRACK002.2CH", {{602, 2048}}},
      {"/2C_AUDIO/TRACK0001.2CH", {{700, 2048}}},
      {"/2C_AUDIO/TRACK003.MCH", {{700, 2048}}},
      {"/MC_AUDIOX/TRACK001.MCH", {{800, 2048}}},
      {"/GAP", {{10, 2048}, {12, 2048}}},
  };
  // Compares addresses, so the search must return a pointer into the caller's list and not into a
  // copy. Letter case is ignored.
  EXPECT_EQ(find_bridge_file(files, "/MASTER1.TOC"), &files[0]);
  EXPECT_EQ(find_bridge_file(files, "/2c_audio/track001.2ch"), &files[1]);
  // The dot is matched literally, and a path that is only the beginning of a longer one does not
  // count.
  EXPECT_EQ(find_bridge_file(files, "/MASTER1_TOC"), nullptr);
  EXPECT_EQ(find_bridge_file(files, "/MASTER1.TO"), nullptr);

  using K = ExtentCheck::Kind;
  EXPECT_EQ(check_bridge_file_extent(files, "/MASTER1.TOC", 510, 20480), (ExtentCheck{K::Match, {}}));
  EXPECT_EQ(check_bridge_file_extent(files, "/MASTER2.TOC", 520, 20480), (ExtentCheck{K::Absent, {}}));
  // Start and length are both wrong here, and only the start is named: it is compared first.
  EXPECT_EQ(check_bridge_file_extent(files, "/MASTER1.TOC", 511, 1),
            (ExtentCheck{K::Mismatch, "/MASTER1.TOC extent starts at LSN 510, expected 511"}));
  EXPECT_EQ(check_bridge_file_extent(files, "/MASTER1.TOC", 510, 2048),
            (ExtentCheck{K::Mismatch, "/MASTER1.TOC extent length is 20480 bytes, expected 2048"}));
  // The two runs add up to 4096 bytes from sector 10, yet sector 11 lies between them, so there is
  // no single extent to compare. The text repeats the path as it was asked for.
  EXPECT_EQ(check_bridge_file_extent(files, "/gap", 10, 4096), (ExtentCheck{K::Mismatch, "/gap has no data extent"}));

  EXPECT_TRUE(has_files_under(files, "/2c_audio"));
  EXPECT_FALSE(has_files_under(files, "/MC_AUDIO"));  // /MC_AUDIOX is another directory

  std::vector<TrackFile> found;
  for (std::size_t at = 0; auto t = next_track_file(files, at, "/2C_AUDIO", "2ch");) {
    found.push_back(*t);
    // The search resumes behind the last hit; starting at the hit itself would return the same
    // file again and never end.
    at = t->index + 1;
  }
  // List index 1 is track 1 and index 2 is track 2. The file below SUB counts, while TRACK0001 and
  // the .MCH file are passed over.
  EXPECT_EQ(found, (std::vector<TrackFile>{{1, 1}, {2, 2}}));
}

TEST(BridgeHelpers, RecordOrder) {
  auto ids = [](std::initializer_list<std::string_view> list) {
    std::vector<Bytes> out;
    for (std::string_view s : list) out.emplace_back(s.begin(), s.end());
    return out;
  };
  // Names are compared first, then extensions, each padded with blanks: "A" counts as "A " and so
  // belongs before "AB". In the last row both C, B and B, A are out of order, and only the first
  // pair is reported.
  const std::pair<std::vector<Bytes>, std::optional<std::string>> rows[] = {
      {ids({}), std::nullopt},
      {ids({"TRACK001.2CH;1"}), std::nullopt},
      {ids({"TRACK001.2CH;1", "TRACK002.2CH;1"}), std::nullopt},
      {ids({"TRACK002.2CH;1", "TRACK001.2CH;1"}), "/D: TRACK002.2CH;1 before TRACK001.2CH;1"},
      {ids({"A;1", "A.B;1"}), std::nullopt},  // the empty extension comes first
      {ids({"AB;1", "A;1"}), "/D: AB;1 before A;1"},  // the shorter name is padded with blanks
      {ids({"A.B;2", "A.B;1"}), std::nullopt},  // versions never decide
      {ids({"A", "C", "B", "A"}), "/D: C before B"},
  };
  for (const auto& [list, item] : rows) EXPECT_EQ(first_record_out_of_order("/D", list), item);
}

TEST(BridgeHelpers, FileEntryPieces) {
  // Each piece is its length in bytes and its extent type: 0 is recorded, 1 is allocated but not
  // recorded.
  auto fe = [](std::uint64_t length, std::vector<std::pair<std::uint32_t, std::uint8_t>> pieces) {
    FileEntryDetail d;
    d.path = "/F";
    d.information_length = length;
    d.pieces = std::move(pieces);
    return d;
  };
  // The pieces must end exactly at the file's length. For 5000 bytes, 4096 falls short and 4096 +
  // 2048 = 6144 goes past it. Once 5000 is reached, more pieces are allowed only with type 1, so
  // the same 1048 bytes pass as type 1 and fail as type 0.
  const std::pair<FileEntryDetail, std::optional<std::string>> rows[] = {
      {fe(5000, {{4096, 0}}), "/F: 5000 bytes long, its pieces hold only 4096 bytes"},
      {fe(5000, {{4096, 0}, {2048, 0}}), "/F: 5000 bytes long, its pieces reach 6144 bytes"},
      {fe(5000, {{5000, 0}, {1048, 1}}), std::nullopt},
      {fe(5000, {{5000, 0}, {1048, 0}}), "/F: after its 5000 bytes comes a piece that is not an allocated, unrecorded tail"},
      {fe(0, {}), std::nullopt},
      {fe(0, {{2048, 0}}), "/F: after its 0 bytes comes a piece that is not an allocated, unrecorded tail"},
      {fe(7, {}), "/F: 7 bytes long, its pieces hold only 0 bytes"},
  };
  for (const auto& [record, item] : rows) EXPECT_EQ(check_fe_pieces(record), item);
}

TEST(BridgeHelpers, DescriptorCrcVector) {
  // The customary check string for CRC algorithms. 0x31C3 is its result for the polynomial 0x1021
  // with an initial value of 0, so another start value or a reflected bit order would fail here.
  const std::string_view check = "123456789";
  EXPECT_EQ(udf_crc16(ByteView(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0x31C3);
}

}  // namespace
}  // namespace sacd::conformance
