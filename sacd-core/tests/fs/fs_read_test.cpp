// The ISO 9660 and UDF readers and the UDF inspection: the builder's own images
// read back exactly, and hand-damaged or hand-made hostile images are refused
// with their exact texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "sacd/base/posix_file.h"
#include "sacd/fs/build/iso9660.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/udf.h"
#include "sacd/fs/udf_file.h"
#include "sacd/fs/udf_tag.h"
#include "velnomar/testsupport/testsupport.h"
#include "fs_test_support.h"

namespace sacd {
namespace {

using fs_test::kUnrecognisedPrefix;

// Success turns into a fixed text, so a test that expects a refusal fails with a readable
// difference instead of reading an error that is not there.
template <typename T>
std::string error_text(const std::expected<T, FsError>& r) {
  return r ? std::string("(no error)") : r.error().text();
}

// ---------------------------------------------------------------- builder images

struct Disc {
  // The layout is the enlarged one that build_disc ends with, and main_vds is a sector number.
  // Tests copy a Disc and damage the copy, so one built image can serve many cases.
  bridge::BridgeLayout layout;
  Bytes image;
  std::uint32_t main_vds = 0;
};

// The UDF plan must come first, because its extra_blocks decide how far the volume grows past the
// content, and the ISO 9660 builder needs both the new total and the old content end. The returned
// sectors are copied to their places in a zeroed image, so file contents remain zero.
Disc build_disc(bridge::BridgeLayout layout) {
  auto plan = bridge::build_bridge_udf(layout, 400);
  EXPECT_TRUE(plan) << error_text(plan);
  const std::uint64_t content_end = layout.total_sectors;
  layout.total_sectors = content_end + plan->extra_blocks + 1;
  auto sectors = bridge::build_bridge_iso9660(layout, content_end);
  EXPECT_TRUE(sectors) << error_text(sectors);
  Disc d{layout, Bytes(layout.total_sectors * 2048, 0), plan->main_vds_lsn};
  for (const auto& s : *sectors) std::memcpy(d.image.data() + s.lsn * 2048, s.bytes.data(), 2048);
  return d;
}

// Entries give path, byte length, start sector and directory flag. The files do not overlap:
// TRACK001.2CH fills sectors 560 to 659 and TRACK002.2CH starts at 660. The latter is 7 bytes
// short of 100 sectors, which exercises rounding up.
bridge::BridgeLayout demo_layout() {
  bridge::BridgeLayout l{"Readers", {}, 0};
  l.entries = {{{"MASTER1.TOC"}, 20480, 510, false},
               {{"SRM0.LST"}, 98304, 400, false},
               {{"2C_AUDIO"}, 0, 0, true},
               {{"2C_AUDIO", "2C_AREA1.TOC"}, 16384, 540, false},
               {{"2C_AUDIO", "2C_AREA2.TOC"}, 16384, 760, false},
               {{"2C_AUDIO", "TRACK001.2CH"}, 100 * 2048, 560, false},
               {{"2C_AUDIO", "TRACK002.2CH"}, 100 * 2048 - 7, 660, false},
               {{"MC_AUDIO"}, 0, 0, true},
               {{"MC_AUDIO", "MC_AREA1.TOC"}, 4096, 780, false}};
  l.total_sectors = 800;
  return l;
}

// Each component gets a leading slash, giving the absolute form the readers use in their paths. An
// empty path gives an empty string, not "/".
std::string slash(const bridge::Path& p) {
  std::string s;
  for (const auto& c : p) s += "/" + c;
  return s;
}

// Keying by path removes the listing order, so the two readers can be compared although they walk
// differently. A path listed twice is reported here, since the map alone would hide it.
std::map<std::string, FileSpan> spans(const std::vector<InventoryFile>& files) {
  std::map<std::string, FileSpan> m;
  for (const auto& f : files) {
    auto s = file_span(f.extents);
    EXPECT_TRUE(s) << f.path;
    EXPECT_TRUE(m.emplace(f.path, *s).second) << "listed twice: " << f.path;
  }
  return m;
}

// Makes a patched descriptor consistent again, so that a test meets the refusal it aims at and not
// a tag error. The CRC goes in first because the checksum covers the tag bytes that hold it. The
// CRC length at offset 10 is taken as it stands, so a caller that lengthens the descriptor must
// update it beforehand.
void retag(Bytes& img, std::uint64_t at) {
  std::uint8_t* p = img.data() + at;
  const std::uint16_t crc_len = raw::u16le(p + 10);
  raw::put_u16le(p + 8, udf_crc16(ByteView(p + 16, crc_len)));
  p[4] = udf_tag::checksum(p);
}

TEST(FsRead, BuilderImageGivesEqualSpansOnBothSidesAndTheLayoutsOwn) {
  const Disc d = build_disc(demo_layout());
  const ByteSource src = ByteSource::memory(d.image);
  ASSERT_TRUE(recognise_volume(src).value());
  auto pvd = read_iso9660_pvd(src);
  ASSERT_TRUE(pvd) << error_text(pvd);
  // The layout says "Readers"; the volume identifier is recorded in upper case.
  EXPECT_EQ(pvd->volume_id, "READERS");
  auto iso = read_iso9660_tree(src, *pvd);
  ASSERT_TRUE(iso) << error_text(iso);
  auto avdp = read_udf_avdp(src, 256);
  ASSERT_TRUE(avdp) << error_text(avdp);
  // An extent is written as length, then location: 32768 bytes are 16 sectors starting at
  // main_vds.
  EXPECT_EQ(avdp->main_vds, (UdfExtent{32768, d.main_vds}));
  auto udf = read_udf_tree(src, avdp->main_vds);
  ASSERT_TRUE(udf) << error_text(udf);

  std::map<std::string, FileSpan> expected;
  for (const auto& e : d.layout.entries) {
    if (e.is_dir) continue;
    // Rounds up to whole sectors: TRACK002.2CH has 204793 bytes, and (204793 + 2047) / 2048 gives
    // 100.
    const std::uint64_t n = (e.length_bytes + 2047) / 2048;
    FileSpan s{e.start_lsn, n, {}};
    // A run of zero sectors is not recorded, so an empty file keeps its start sector but has no
    // runs.
    if (n > 0) s.runs.emplace_back(e.start_lsn, n);
    expected[slash(e.path)] = s;
  }
  EXPECT_EQ(spans(*iso), expected);
  EXPECT_EQ(spans(*udf), expected);
  // The UDF walk keeps directory record order; ISO 9660 sorts by identifier.
  EXPECT_EQ(udf->front().path, "/MASTER1.TOC");
  EXPECT_EQ(iso->front().path, "/2C_AUDIO/2C_AREA1.TOC");
}

TEST(FsRead, DetailedWalkListsEveryFileEntryRootFirst) {
  const Disc d = build_disc(demo_layout());
  const ByteSource src = ByteSource::memory(d.image);
  auto details = read_udf_tree_detailed(src, {32768, d.main_vds});
  ASSERT_TRUE(details) << error_text(details);
  ASSERT_EQ(details->size(), 10u);  // root, 2 directories, 7 files
  EXPECT_EQ(details->front().path, "/");
  EXPECT_TRUE(details->front().is_directory);
  const auto track = std::ranges::find(*details, std::string("/2C_AUDIO/TRACK002.2CH"), &FileEntryDetail::path);
  ASSERT_NE(track, details->end());
  // The exact byte length appears in the extent and as the information length, while the recorded
  // block count is rounded up to 100.
  EXPECT_EQ(*track, (FileEntryDetail{"/2C_AUDIO/TRACK002.2CH", {{100 * 2048 - 7, 0}}, 100 * 2048 - 7, 100, false}));
}

// The first two extents take sectors 100 to 101 and 102, so they merge into the run (100, 3); the
// single byte at 200 still costs a sector, for 4 in total. An empty first extent sets start_lsn to
// 50 but adds no run. With no extents there is no span at all.
TEST(FsRead, FileSpanRunsAndDebugForm) {
  EXPECT_EQ(file_span({{100, 4096}, {102, 2048}, {200, 1}})->debug(),
            "FileSpan { start_lsn: 100, sectors: 4, runs: [(100, 3), (200, 1)] }");
  EXPECT_EQ(file_span({{50, 0}, {60, 2048}})->debug(), "FileSpan { start_lsn: 50, sectors: 1, runs: [(60, 1)] }");
  EXPECT_EQ(file_span({{510, 2048}})->debug(), "FileSpan { start_lsn: 510, sectors: 1, runs: [(510, 1)] }");
  EXPECT_FALSE(file_span({}));
}

TEST(FsRead, FlippedFsdBodyByteIsBadWhileItsTagChecksumHolds) {
  Disc d = build_disc(demo_layout());
  const ByteSource src = ByteSource::memory(d.image);
  auto info = read_udf_partition_info(src, {32768, d.main_vds});
  ASSERT_TRUE(info) << error_text(info);
  const std::uint64_t fsd = info->fsd.position;
  EXPECT_EQ(verify_descriptor_crc(src, fsd), CrcVerdict::Good);
  d.image[fsd + 120] ^= 0x40;  // inside the logical volume identifier
  // The tag checksum covers the tag alone, so it cannot notice a change in the body; the CRC can.
  // The memory source reads the live buffer, so the flip shows without making a new one.
  EXPECT_TRUE(udf_tag::checksum_ok(d.image.data() + fsd));
  EXPECT_EQ(verify_descriptor_crc(src, fsd), CrcVerdict::Bad);

  // A CRC length of 0, or one running past the image, is unchecked.
  Bytes tag(16 + 4, 0);
  const ByteSource small = ByteSource::memory(tag);
  EXPECT_EQ(verify_descriptor_crc(small, 0), CrcVerdict::Unchecked);
  // The image has 16 tag bytes and 4 body bytes, so a CRC length of 5 overruns it by one. Offset
  // 100 below leaves no room even for a tag.
  raw::put_u16le(tag.data() + 10, 5);
  EXPECT_EQ(verify_descriptor_crc(small, 0), CrcVerdict::Unchecked);
  EXPECT_EQ(verify_descriptor_crc(small, 100), CrcVerdict::Unchecked);

  auto vds = read_udf_vds(src, {32768, d.main_vds});
  ASSERT_TRUE(vds);
  // The summary holds the number of descriptors, whether one was bad, and the position of the
  // first bad one. The FSD damaged above is not part of this sequence, so the result is still
  // clean of errors.
  EXPECT_EQ(verify_descriptor_crcs(src, *vds), (CrcSummary{6, false, std::nullopt}));
  d.image[d.main_vds * 2048 + 2 * 2048 + 200] ^= 1;  // the Partition Descriptor
  EXPECT_EQ(verify_descriptor_crcs(src, *vds), (CrcSummary{6, true, (d.main_vds + 2) * 2048}));
}

TEST(FsRead, LengthWalkListsEveryDescriptorAndThreeLengthFieldsPerAreaToc) {
  const Disc d = build_disc(demo_layout());
  const ByteSource src = ByteSource::memory(d.image);
  auto info = read_udf_partition_info(src, {32768, d.main_vds});
  ASSERT_TRUE(info);
  std::vector<FieldRef> fields, lengths;
  std::vector<DescriptorPosition> descriptors;
  // The visited set and the totals belong to the caller and are carried through the recursion, so
  // they must start empty for a new walk.
  std::set<std::uint32_t> visited;
  WalkTotals totals;
  auto r = list_udf_length_fields(src, info->partition_start, info->fsd.root_icb.block, "", fields, descriptors,
                                  lengths, visited, totals, 0);
  ASSERT_TRUE(r) << error_text(r);
  // 10 File Entries, 12 FIDs (three directories' parent entries, one per child).
  EXPECT_EQ(descriptors.size(), 22u);
  for (const auto& p : descriptors) EXPECT_EQ(verify_descriptor_crc(src, p.tag_position), CrcVerdict::Good);
  for (const FieldRef& f : fields) {
    EXPECT_EQ(f.value, raw::u32le(d.image.data() + f.position)) << f.label;
  }
  // Three area TOC files with three fields each. MASTER1.TOC also ends in .TOC but is not an area
  // TOC, so it adds nothing.
  ASSERT_EQ(lengths.size(), 9u);
  const std::vector<std::pair<std::string, std::uint8_t>> tocs = {
      {"/2C_AUDIO/2C_AREA1.TOC", 0}, {"/2C_AUDIO/2C_AREA2.TOC", 0}, {"/MC_AUDIO/MC_AREA1.TOC", 2}};
  for (std::size_t i = 0; i < tocs.size(); ++i) {
    const auto& [path, cls] = tocs[i];
    // The entries come in groups of three in walk order, so file i starts at index 3 * i; the
    // second file has entries 3 to 5.
    const FieldRef* f = &lengths[3 * i];
    EXPECT_EQ(f[0].label, "UDF FE " + path + " information_length");
    EXPECT_EQ(f[1].label, "UDF FE " + path + " extent_length");
    EXPECT_EQ(f[2].label, "UDF FE " + path + " logical_blocks_recorded");
    EXPECT_EQ(f[0].value, raw::u64le(d.image.data() + f[0].position));
    // The top two bits of an extent length hold the extent type, and the listed value leaves them
    // out. The other two fields are plain 64-bit numbers.
    EXPECT_EQ(f[1].value, raw::u32le(d.image.data() + f[1].position) & 0x3FFFFFFF);
    EXPECT_EQ(f[2].value, raw::u64le(d.image.data() + f[2].position));
    for (int k = 0; k < 3; ++k) {
      // Kinds 1, 2 and 3 follow the order of the labels above. The qualifier carries the class
      // that classify_area_toc_path gives the path.
      EXPECT_EQ(f[k].kind, k + 1);
      EXPECT_EQ(f[k].qualifier, cls);
    }
  }
}

// The class identifies an area, not a file: AREA1 and AREA2 share one class and AREA4 belongs to
// another, with separate pairs for the two directories. Matching respects case, and other files in
// the same directory get no class.
TEST(FsRead, AreaTocPathsClassifyExactly) {
  EXPECT_EQ(classify_area_toc_path("/2C_AUDIO/2C_AREA1.TOC"), 0);
  EXPECT_EQ(classify_area_toc_path("/2C_AUDIO/2C_AREA4.TOC"), 1);
  EXPECT_EQ(classify_area_toc_path("/MC_AUDIO/MC_AREA2.TOC"), 2);
  EXPECT_EQ(classify_area_toc_path("/MC_AUDIO/MC_AREA4.TOC"), 3);
  EXPECT_FALSE(classify_area_toc_path("/2c_audio/2c_area1.toc"));
  EXPECT_FALSE(classify_area_toc_path("/2C_AUDIO/TRACK001.2CH"));
}

// Tag Location normally holds the block within the partition. Here it holds 257 + 5 = 262, the
// absolute sector of block 5, which is accepted and noted as qualifier 0. For block 6 neither 6
// nor 257 + 6 = 263 fits, so the same bytes are refused.
TEST(FsRead, TagLocationHoldingTheAbsoluteSectorGivesQualifierZero) {
  Bytes img(64, 0);
  raw::put_u32le(img.data() + 12, 257 + 5);
  const ByteSource src = ByteSource::memory(img);
  std::vector<FieldRef> fields;
  ASSERT_TRUE(read_descriptor_tag_at(src, 0, 5, 257, "UDF.FE@0", fields));
  EXPECT_EQ(fields.back(), (FieldRef{0, 12, "UDF.FE@0.tag_location", 262, 0}));
  auto bad = read_descriptor_tag_at(src, 0, 6, 257, "UDF.FE@0", fields);
  EXPECT_EQ(error_text(bad), kUnrecognisedPrefix + "UDF.FE@0 Tag Location 262 matches neither block 6 nor absolute LSN 263");
}

// ---------------------------------------------------------------- hostile UDF

// Byte offsets of a built disc's UDF pieces.
struct UdfMap {
  // These are absolute byte offsets into the image, while the two block numbers below count from
  // the partition start at sector 257. Being plain offsets, they hold for every unresized copy of
  // the disc they were taken from.
  std::uint64_t pd, lvd, fsd, root_fe, dir_fe, file_fe;
  std::uint32_t root_block, dir_block;
};

// Finds the pieces with the readers themselves, so the offsets follow the builder's placement
// instead of being fixed in the tests.
UdfMap map_udf(const Disc& d) {
  const ByteSource src = ByteSource::memory(d.image);
  auto info = read_udf_partition_info(src, {32768, d.main_vds});
  EXPECT_TRUE(info) << error_text(info);
  const std::uint32_t root = info->fsd.root_icb.block;
  auto root_fe = read_file_entry(src, 257, root);
  auto data = read_directory_data(src, 257, root_fe->descriptors);
  // FIDs: parent, MASTER1.TOC, SRM0.LST, 2C_AUDIO, MC_AUDIO.
  std::uint64_t o = 0;
  std::vector<Fid> fids;
  while (auto f = parse_fid(data->bytes, o, 0).value()) {
    // The data read from the extents can be longer than the information length, and bytes past
    // that length are not directory entries.
    if (o >= root_fe->information_length) break;
    o += f->length;
    fids.push_back(*f);
  }
  // The Partition Descriptor and the Logical Volume Descriptor are the third and fourth sectors of
  // the sequence. Index 3 is 2C_AUDIO and index 1 is MASTER1.TOC.
  return {(d.main_vds + 2) * 2048ull,
          (d.main_vds + 3) * 2048ull,
          info->fsd.position,
          (257ull + root) * 2048,
          (257ull + fids.at(3).icb.block) * 2048,
          (257ull + fids.at(1).icb.block) * 2048,
          root,
          fids.at(3).icb.block};
}

// The damage is a plain function pointer, so the lambdas cannot capture and take their offsets
// from the UdfMap. Texts that contain block numbers or byte positions are left empty here and
// worked out in the loop.
struct UdfCase {
  const char* name;
  void (*damage)(Disc&, const UdfMap&);
  std::string text;  // the display text, or empty for a computed one
};

TEST(FsRead, HostileUdfImagesAreRefusedWithTheirTexts) {
  const Disc base = build_disc(demo_layout());
  const UdfMap m = map_udf(base);
  const std::uint64_t main = base.main_vds * 2048ull;
  const std::vector<UdfCase> cases = {
      {"two partition descriptors",
       [](Disc& d, const UdfMap& u) {
         // The copy replaces a descriptor the sequence already holds, so the number of descriptors
         // stays the same and the second Partition Descriptor is the sole problem.
         const std::uint64_t usd = u.pd + 2 * 2048;  // the Unallocated Space Descriptor
         std::memcpy(d.image.data() + usd, d.image.data() + u.pd, 2048);
         retag(d.image, usd);
       },
       kUnrecognisedPrefix + "UDF volume has more than one Partition Descriptor (unsupported)"},
      {"partition 1",
       [](Disc& d, const UdfMap& u) {
         // Offset 22 is the partition number.
         d.image[u.pd + 22] = 1;
         retag(d.image, u.pd);
       },
       kUnrecognisedPrefix + "UDF Partition Descriptor number 1 != 0 (unsupported single-partition assumption)"},
      {"in-ICB data",
       [](Disc& d, const UdfMap& u) {
         // Offset 34 is the start of the ICB flags, whose low three bits select the allocation
         // form; 3 means the data sits inside the entry itself.
         d.image[u.file_fe + 34] = 3;
         retag(d.image, u.file_fe);
       },
       kUnrecognisedPrefix + "UDF icbtag allocation-descriptor type 3 unsupported (only short_ad/long_ad handled)"},
      {"continuation extent",
       [](Disc& d, const UdfMap& u) {
         // Byte 3 of the little-endian extent length holds its top two bits, the extent type.
         // Setting both gives type 3, a continuation.
         d.image[u.file_fe + 176 + 3] |= 0xC0;
         retag(d.image, u.file_fe);
       },
       ""},
      {"FID past the data",
       [](Disc& d, const UdfMap& u) {
         // Offset 180 is the block number in the first short_ad, which is counted from the
         // partition start. The parent FID takes 40 bytes, so the second one starts at data + 40.
         const std::uint64_t data = (257ull + raw::u32le(d.image.data() + u.root_fe + 180)) * 2048;
         raw::put_u16le(d.image.data() + data + 40 + 36, 4000);  // L_IU of the second FID
         retag(d.image, data + 40);
       },
       ""},
      {"cycle",
       [](Disc& d, const UdfMap& u) {
         const std::uint64_t data = (257ull + raw::u32le(d.image.data() + u.dir_fe + 180)) * 2048;
         // The parent entry takes 40 bytes and the two 12-character TOC names take 52 each: 38
         // fixed bytes and 13 for the identifier, rounded up to a multiple of 4.
         const std::uint64_t fid = data + 40 + 52 * 2;  // 2C_AUDIO's third child: TRACK001.2CH
         // Marks the track as a directory and points its ICB at the root, which the walk has
         // already visited.
         d.image[fid + 18] = 0x02;
         raw::put_u32le(d.image.data() + fid + 24, u.root_block);
         retag(d.image, fid);
       },
       ""},
      {"FSD bad tag checksum",
       [](Disc& d, const UdfMap& u) { d.image[u.fsd + 4] ^= 1; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps the damage from adding up, and keeps the offsets in m valid.
    Disc d = base;
    c.damage(d, m);
    const ByteSource src = ByteSource::memory(d.image);
    auto r = read_udf_tree(src, {32768, d.main_vds});
    std::string want = c.text;
    if (want.empty()) {
      const std::string name = c.name;
      const std::uint32_t file_block = static_cast<std::uint32_t>(m.file_fe / 2048 - 257);
      if (name == "continuation extent") {
        want = kUnrecognisedPrefix + fmt::format("UDF File Entry at block {} uses a continuation allocation extent (type 3) - "
                                     "unsupported",
                                     file_block);
      } else if (name == "FID past the data") {
        // The FID length is 38 fixed bytes, 4000 of implementation use and 12 of identifier,
        // rounded up to a multiple of 4: 4050 becomes 4052.
        const std::uint64_t data = (257ull + raw::u32le(d.image.data() + m.root_fe + 180)) * 2048;
        want = kUnrecognisedPrefix + fmt::format("UDF FID at image byte {} (length {}) runs past the directory data", data + 40,
                                     (38 + 4000 + 12 + 3) / 4 * 4);
      } else if (name == "cycle") {
        want = kUnrecognisedPrefix + fmt::format("UDF directory File Entry block {} visited twice (cyclic tree)", m.root_block);
      } else {
        // A broken tag checksum counts as a malformed descriptor and not as an unrecognised
        // layout, so this text has a different opening.
        want = fmt::format("malformed UDF descriptor tag: UDF FSD at partition block {} has an invalid Descriptor Tag "
                           "checksum",
                           m.fsd / 2048 - 257);
      }
    }
    EXPECT_EQ(error_text(r), want);
  }
  (void)main;
}

// Returns the first refusal of either the partition lookup or the length walk, or "(no error)".
// The state is new on each call, so one image cannot influence the next.
std::string length_walk_error(const Disc& d) {
  const ByteSource src = ByteSource::memory(d.image);
  auto info = read_udf_partition_info(src, {32768, d.main_vds});
  if (!info) return info.error().text();
  std::vector<FieldRef> fields, lengths;
  std::vector<DescriptorPosition> descriptors;
  std::set<std::uint32_t> visited;
  WalkTotals totals;
  return error_text(list_udf_length_fields(src, info->partition_start, info->fsd.root_icb.block, "", fields,
                                           descriptors, lengths, visited, totals, 0));
}

TEST(FsRead, LengthWalkRefusesWhatItCannotAddressOrRewrite) {
  const Disc base = build_disc(demo_layout());
  const UdfMap m = map_udf(base);
  {
    // The root's FIDs split over two extents, the second FID straddling them:
    // the tree walk reads it, the length walk refuses.
    Disc d = base;
    const std::uint64_t il = raw::u64le(d.image.data() + m.root_fe + 56);
    const std::uint32_t first = raw::u32le(d.image.data() + m.root_fe + 180);
    // The image is a whole number of sectors long, so the appended sector can be named by a block
    // number.
    const std::uint64_t tail = d.image.size();
    d.image.resize(tail + 2048, 0);
    // The first extent keeps 60 bytes: the 40-byte parent entry and the first 20 of the 52-byte
    // MASTER1.TOC entry. The rest moves to the new sector.
    std::memcpy(d.image.data() + tail, d.image.data() + (257ull + first) * 2048 + 60, il - 60);
    // Two short_ad descriptors of 8 bytes each replace the single one.
    raw::put_u32le(d.image.data() + m.root_fe + 172, 16);
    raw::put_u32le(d.image.data() + m.root_fe + 176, 60);
    raw::put_u32le(d.image.data() + m.root_fe + 184, static_cast<std::uint32_t>(il - 60));
    raw::put_u32le(d.image.data() + m.root_fe + 188, static_cast<std::uint32_t>(tail / 2048 - 257));
    // The second descriptor ends at byte 192, so the CRC must cover 192 - 16 = 176 bytes. This has
    // to be set before retag, which reads the length from the tag.
    raw::put_u16le(d.image.data() + m.root_fe + 10, 176);
    retag(d.image, m.root_fe);
    const ByteSource src = ByteSource::memory(d.image);
    EXPECT_TRUE(read_udf_tree(src, {32768, d.main_vds}));
    EXPECT_EQ(length_walk_error(d),
              kUnrecognisedPrefix + fmt::format("UDF FID at image byte {} spans a directory extent boundary; its fields have no "
                                    "single image address, so this image cannot be safely rewritten (refused)",
                                    (257ull + first) * 2048 + 40));
  }
  // 2C_AREA1.TOC: the first child of 2C_AUDIO.
  const std::uint64_t dir_data = (257ull + raw::u32le(base.image.data() + m.dir_fe + 180)) * 2048;
  // Skips the 40-byte parent entry and takes the block number at offset 24 of the next one.
  const std::uint64_t toc_fe = (257ull + raw::u32le(base.image.data() + dir_data + 40 + 24)) * 2048;
  {
    Disc d = base;
    // Declaring 16 bytes of descriptors brings the second slot into use, which then names 2048
    // bytes at block 300.
    raw::put_u32le(d.image.data() + toc_fe + 172, 16);
    raw::put_u32le(d.image.data() + toc_fe + 184, 2048);
    raw::put_u32le(d.image.data() + toc_fe + 188, 300);
    retag(d.image, toc_fe);
    EXPECT_EQ(length_walk_error(d), kUnrecognisedPrefix + "UDF: /2C_AUDIO/2C_AREA1.TOC is recorded in 2 extents; the standard "
                                              "fixes the length of the file, not of a piece of it - refusing to "
                                              "rewrite it");
  }
  {
    Disc d = base;
    // Bit 0x40 in the top byte of the extent length turns type 0 into type 1 and leaves the length
    // bits alone.
    d.image[toc_fe + 176 + 3] |= 0x40;
    retag(d.image, toc_fe);
    EXPECT_EQ(length_walk_error(d), kUnrecognisedPrefix + "UDF: /2C_AUDIO/2C_AREA1.TOC is recorded in a piece of extent type 1 "
                                              "(not \"recorded and allocated\") - refusing to rewrite its length");
  }
}

TEST(FsRead, AnchorAndSequenceRefusals) {
  Disc d = build_disc(demo_layout());
  const std::uint64_t anchor = 256 * 2048;
  // An anchor has tag identifier 2. The tag is made consistent again, so the identifier is what
  // gets refused.
  d.image[anchor] = 3;
  retag(d.image, anchor);
  const ByteSource src = ByteSource::memory(d.image);
  EXPECT_EQ(error_text(read_udf_avdp(src, 256)), kUnrecognisedPrefix + "UDF AVDP tag_id != 2 at logical sector 256 (got tag_id 3)");
  // 2^53 sectors of 2048 bytes make 2^64, which wraps to 0 in 64 bits. The refusal shows that the
  // reader does not go on to read byte 0.
  EXPECT_EQ(error_text(read_udf_avdp(src, std::uint64_t{1} << 53)),
            fmt::format("file system read past end of image at byte {}: need 2048 bytes, have 0", std::uint64_t{1} << 53));

  // 67 sectors of Implementation Use descriptors without a terminator.
  Bytes img(80 * 2048, 0);
  for (std::uint32_t s = 10; s < 77; ++s) {
    std::uint8_t* p = img.data() + s * 2048;
    raw::put_u16le(p, udf_tag::kImplUseVd);
    // The CRC length stays 0, so a tag checksum is enough to make these descriptors readable.
    p[4] = udf_tag::checksum(p);
  }
  const ByteSource seq = ByteSource::memory(img);
  // Sectors 10 to 76 are filled, so the scan meets neither a terminator nor a bad tag before it
  // reaches its limit of 64.
  EXPECT_EQ(error_text(read_udf_vds(seq, {67 * 2048, 10})),
            kUnrecognisedPrefix + "UDF Volume Descriptor Sequence at logical sector 10 has no Terminating Descriptor within the first "
                      "64 Sector(s) (the extent declares 67); refusing rather than acting on a partial descriptor set");
  // Without a terminator the end of a short extent also ends the sequence, and all 16 descriptors
  // are returned. The refusal above concerns an extent longer than the limit.
  auto sixteen = read_udf_vds(seq, {16 * 2048, 10});
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->size(), 16u);
  raw::put_u16le(img.data() + 12 * 2048, udf_tag::kIntegrity);
  img[12 * 2048 + 4] = udf_tag::checksum(img.data() + 12 * 2048);
  EXPECT_EQ(error_text(read_udf_vds(seq, {16 * 2048, 10})),
            kUnrecognisedPrefix + "UDF volume descriptor sequence has an unhandled descriptor type 9 at sector 12");
  // Tag identifier 0 ends the sequence quietly, even though the checksum byte still belongs to the
  // old identifier. Sectors 10 and 11 are what remains.
  img[12 * 2048] = 0;
  img[12 * 2048 + 1] = 0;
  EXPECT_EQ(read_udf_vds(seq, {16 * 2048, 10})->size(), 2u);
}

// A File Identifier Descriptor with the given identifier bytes.
Bytes fid_bytes(ByteView id, std::uint8_t characteristics = 0) {
  // The length is 38 fixed bytes and the identifier, rounded up to a multiple of 4, so an empty
  // identifier gives 40. The identifier length is stored in one byte, so callers must stay within
  // 255. The ICB is left zero for callers to fill in.
  Bytes f((38 + id.size() + 3) / 4 * 4, 0);
  raw::put_u16le(f.data(), udf_tag::kFileId);
  f[18] = characteristics;
  f[19] = static_cast<std::uint8_t>(id.size());
  std::memcpy(f.data() + 38, id.data(), id.size());
  f[4] = udf_tag::checksum(f.data());
  return f;
}

TEST(FsRead, FileIdentifierNamesDecodeAsOstaCs0) {
  struct Row {
    Bytes id;
    std::string name;  // or the refusal
  };
  // The first identifier byte gives the character width, 8 or 16 bits. A lone surrogate such as
  // D800 has no UTF-8 form and becomes U+FFFD, E9 becomes two UTF-8 bytes, and an empty
  // identifier, as in a parent entry, is an empty name.
  const std::vector<Row> rows = {
      {{8, 0x41, 0x42, 0x43}, "ABC"},
      {{16, 0x00, 0x41, 0x00, 0x42}, "AB"},
      {{16, 0xD8, 0x00}, "\xEF\xBF\xBD"},
      {{8, 0xE9}, "\xC3\xA9"},
      {{}, ""},
      {{16, 0x00, 0x41, 0x00}, kUnrecognisedPrefix + "UDF File Identifier OSTA CS0 16-bit name has an odd byte length"},
      {{254, 0x41}, kUnrecognisedPrefix + "UDF File Identifier OSTA CS0 compression ID 254 unsupported (only 8 or 16)"},
  };
  for (const Row& r : rows) {
    const Bytes f = fid_bytes(r.id);
    auto fid = parse_fid(f, 0, 0);
    EXPECT_EQ(fid ? fid.value()->name : fid.error().text(), r.name);
  }
  EXPECT_EQ(parse_fid(fid_bytes({}), 0, 0).value()->length, 40u);
  // Fewer than 38 bytes cannot hold the fixed part, which counts as the end of the data and not as
  // an error.
  EXPECT_FALSE(parse_fid(Bytes(37, 0), 0, 0).value());
}

TEST(FsRead, ThirtyThreeUdfAndIsoLevelsAreRefusedNamingThirtyTwo) {
  bridge::BridgeLayout l{"DEEP", {}, 0};
  bridge::Path p;
  // The path grows by one component per round and each entry stores a copy, so the layout is a
  // single chain D0/D1/... with 33 levels below the root.
  for (int i = 0; i < 33; ++i) {
    p.push_back(fmt::format("D{}", i));
    l.entries.push_back({p, 0, 0, true});
  }
  l.total_sectors = 600;
  const Disc d = build_disc(l);
  const ByteSource src = ByteSource::memory(d.image);
  EXPECT_EQ(error_text(read_udf_tree(src, {32768, d.main_vds})),
            kUnrecognisedPrefix + "UDF directory nesting exceeds 32 (malformed or cyclic)");
  EXPECT_EQ(error_text(read_iso9660_tree(src, read_iso9660_pvd(src).value())),
            kUnrecognisedPrefix + "ISO9660 directory nesting exceeds 32 (malformed or cyclic)");
  // Dropping the deepest directory leaves exactly 32 levels, which both readers accept. The disc
  // must be built again, since the layout alone changed.
  l.entries.pop_back();
  const Disc ok = build_disc(l);
  const ByteSource ok_src = ByteSource::memory(ok.image);
  EXPECT_TRUE(read_udf_tree(ok_src, {32768, ok.main_vds}));
  EXPECT_TRUE(read_iso9660_tree(ok_src, read_iso9660_pvd(ok_src).value()));
}

TEST(FsRead, FileExtentPastThirtyTwoBitSectorsIsRefused) {
  // A sparse file: the partition starts at sector 4,294,967,000.
  velnomar::testsupport::TempDir dir;
  const std::string path = dir.file("far.img");
  auto file = File::create_exclusive(path);
  ASSERT_TRUE(file);
  // This is 296 sectors below 2^32. Blocks 0 to 2 still have 32-bit sector numbers, while block
  // 1000 lands at 4,294,968,000, beyond the range.
  const std::uint64_t P = 4'294'967'000;
  Bytes fe(2048, 0);
  // Writes a minimal File Entry with one short_ad; the zero ICB flags select that form. Type 4 is
  // a directory and type 5 a file. The buffer is shared between calls and therefore cleared first.
  auto put_fe = [&](std::uint32_t block, std::uint8_t type, std::uint32_t ad_len, std::uint32_t ad_block) {
    std::fill(fe.begin(), fe.end(), 0);
    raw::put_u16le(fe.data(), udf_tag::kFileEntry);
    raw::put_u32le(fe.data() + 12, block);
    fe[27] = type;
    raw::put_u64le(fe.data() + 56, ad_len);
    raw::put_u32le(fe.data() + 172, 8);
    raw::put_u32le(fe.data() + 176, ad_len);
    raw::put_u32le(fe.data() + 180, ad_block);
    fe[4] = udf_tag::checksum(fe.data());
    ASSERT_TRUE(file->pwrite_all(fe, (P + block) * 2048));
  };
  // The root directory holds a 40-byte parent entry and a 44-byte child entry, whose 38 + 4 bytes
  // are rounded up to 44. Both lie in block 1.
  put_fe(0, 4, 40 + 44, 1);
  Bytes data(2048, 0);
  // 0x0A combines the directory bit 0x02 with the parent bit 0x08, so the walk does not descend
  // into this entry.
  const Bytes parent = fid_bytes({}, 0x0A);
  const std::uint8_t name[] = {8, 'F', 'A', 'R'};
  Bytes child = fid_bytes(name);
  raw::put_u32le(child.data() + 20, 2048);
  // The ICB of FAR names block 2, where its File Entry is written below.
  raw::put_u32le(child.data() + 24, 2);
  child[4] = udf_tag::checksum(child.data());
  std::memcpy(data.data(), parent.data(), parent.size());
  std::memcpy(data.data() + 40, child.data(), child.size());
  ASSERT_TRUE(file->pwrite_all(data, (P + 1) * 2048));
  put_fe(2, 5, 2048, 1000);
  ASSERT_TRUE(file->close());
  auto src = ByteSource::open_file(path);
  ASSERT_TRUE(src);
  std::vector<InventoryFile> inv;
  std::vector<FileEntryDetail> details;
  std::set<std::uint32_t> visited;
  WalkTotals totals;
  // The walk is called directly with the partition start, because the file has no anchor or volume
  // descriptors to find it through.
  auto r = walk_udf_directory(*src, static_cast<std::uint32_t>(P), 0, "", inv, details, visited, totals, 0);
  EXPECT_EQ(error_text(r), kUnrecognisedPrefix + "UDF file /FAR: extent absolute LSN 4294968000 (partition start 4294967000 + "
                                     "block 1000) does not fit a 32-bit sector address");
}

// ---------------------------------------------------------------- hostile ISO 9660

// A hand-made ISO 9660 image: a PVD at sector 16, records placed by hand.
struct Iso {
  Bytes img;
  // By default the root directory is one sector at 20, and the tests place their records there by
  // hand. Unwritten bytes are zero, which reads as no further records.
  explicit Iso(std::size_t sectors, std::uint16_t block_size = 2048, std::uint32_t root = 20,
               std::uint32_t root_len = 2048)
      : img(sectors * 2048, 0) {
    std::uint8_t* p = img.data() + 32768;
    p[0] = 1;
    std::memcpy(p + 1, "CD001", 5);
    // Numbers are written in their little-endian half alone; the big-endian copies that ISO 9660
    // also defines stay zero.
    raw::put_u16le(p + 128, block_size);
    const std::uint8_t self[] = {0};
    record(32768 + 156, 34, root, root_len, 0x02, self);
  }
  // Writes the record as told, even when its lengths contradict each other. The stored identifier
  // length is the full one, but the copy is cut to what len_dr leaves after 33 bytes, so a false
  // length does not spill into the next record.
  void record(std::uint64_t at, std::uint8_t len_dr, std::uint32_t extent, std::uint32_t len, std::uint8_t flags,
              ByteView id) {
    std::uint8_t* r = img.data() + at;
    r[0] = len_dr;
    raw::put_u32le(r + 2, extent);
    raw::put_u32le(r + 10, len);
    r[25] = flags;
    r[32] = static_cast<std::uint8_t>(id.size());
    std::memcpy(r + 33, id.data(), std::min<std::size_t>(id.size(), len_dr > 33 ? len_dr - 33u : 0));
  }
  // Computes the honest even length: "SUB" gives 36 and "BIG.DAT;1" gives 42. A 222-byte
  // identifier would come to 256, which does not fit the length byte, so such records use the
  // other overload with 255.
  void record(std::uint64_t at, std::uint32_t extent, std::uint32_t len, std::uint8_t flags, std::string_view id) {
    record(at, static_cast<std::uint8_t>((33 + id.size() + 1) / 2 * 2), extent, len, flags, as_bytes_view(id));
  }
  // A refusal of the volume descriptor is returned before the tree walk starts, so one call covers
  // both kinds.
  std::expected<std::vector<InventoryFile>, FsError> read() const {
    const ByteSource src = ByteSource::memory(img);
    VN_TRY_ASSIGN(const auto pvd, read_iso9660_pvd(src));
    return read_iso9660_tree(src, pvd);
  }
};

TEST(FsRead, HostileIsoImagesAreRefusedWithTheirTexts) {
  const std::uint64_t root = 20 * 2048;
  {
    Iso iso(24);
    iso.record(root, 33, 21, 0, 0, as_bytes_view(std::string_view("A")));
    EXPECT_EQ(error_text(iso.read()), kUnrecognisedPrefix + "ISO9660 directory record at byte 40960 has LEN_DR 33 < 34 (minimum)");
  }
  {
    Iso iso(24);
    // LEN_DR 34 leaves room for one identifier byte, while LEN_FI claims 5.
    iso.record(root, 34, 21, 0, 0, as_bytes_view(std::string_view("ABCDE")));
    EXPECT_EQ(error_text(iso.read()),
              kUnrecognisedPrefix + "ISO9660 directory record at byte 40960: file id (LEN_FI 5) exceeds LEN_DR 34");
  }
  {
    Iso iso(24, 2048, 20, 4096);
    const std::uint8_t self[] = {0};
    // Seven records of 255 bytes and one of 243 fill the sector up to byte 2028. The 40-byte
    // record after them would end at 2068, past 2048, although the directory itself goes on for
    // another sector. The fillers use the self identifier, so they are not followed.
    for (std::uint64_t k = 0; k < 7; ++k) iso.record(root + 255 * k, 255, 20, 4096, 0x02, self);
    iso.record(root + 1785, 243, 20, 4096, 0x02, self);
    iso.record(root + 2028, 40, 21, 0, 0, as_bytes_view(std::string_view("ABCDEF")));
    EXPECT_EQ(error_text(iso.read()),
              kUnrecognisedPrefix + "ISO9660 directory record at byte 42988 declares LEN_DR 40 and would end at byte 43028, past "
                        "the end of its logical sector (43008)");
  }
  {
    Iso iso(24);
    // The root at 20 leads to SUB at 21, which leads back to 20.
    iso.record(root, 21, 2048, 0x02, "SUB");
    iso.record(21 * 2048, 20, 2048, 0x02, "BACK");
    EXPECT_EQ(error_text(iso.read()), kUnrecognisedPrefix + "ISO9660 directory extent LBA 20 visited twice (cyclic tree)");
  }
  {
    Iso iso(24);
    // Flag 0x80 promises another record for the same file, and the zero bytes that follow break
    // that promise.
    iso.record(root, 22, 2048, 0x80, "BIG.DAT;1");
    EXPECT_EQ(error_text(iso.read()), kUnrecognisedPrefix + "ISO9660 file /BIG.DAT: multi-extent chain ends after 1 extent(s) "
                                                "with the Multi-extent flag still set - no final directory record");
    // The first record is 42 bytes long, so this one follows it directly. With the flag clear it
    // completes the chain, and both extents join under one path without the version suffix.
    iso.record(root + 42, 23, 100, 0, "BIG.DAT;1");
    auto ok = iso.read();
    ASSERT_TRUE(ok) << error_text(ok);
    EXPECT_EQ(*ok, (std::vector<InventoryFile>{{"/BIG.DAT", {{22, 2048}, {23, 100}}}}));
  }
  // One size is below the range, one lies inside it but is no power of two, and one is above it.
  for (std::uint16_t size : {std::uint16_t{256}, std::uint16_t{1536}, std::uint16_t{4096}}) {
    Iso iso(24, size);
    EXPECT_EQ(error_text(iso.read()),
              kUnrecognisedPrefix + fmt::format("ISO9660 logical block size {} is not a power of two between 512 and 2048 "
                                    "(ECMA-119 2nd ed. §6.2.2 / 6th ed. §7.2.2)",
                                    size));
  }
  // The root has length 0, so its extent number does not matter and the block size alone is
  // tested.
  for (std::uint16_t size : {std::uint16_t{512}, std::uint16_t{1024}}) EXPECT_TRUE(Iso(24, size, 80, 0).read());
  {
    Iso iso(24);
    iso.img[32768 + 156] = 0;
    EXPECT_EQ(error_text(iso.read()), kUnrecognisedPrefix + "ISO9660 root directory record is empty (LEN_DR 0)");
  }
}

TEST(FsRead, IsoDirectoryOfSixteenMebibytesPassesOneByteMoreIsRefused) {
  // The directory starts at sector 21 and takes 8192 sectors; the spare one at the end holds the
  // extra byte. The image is therefore large enough in both cases, and the refusal comes from the
  // limit.
  Iso iso(22 + 8192);
  iso.record(20 * 2048, 21, 16'777'216, 0x02, "FULL");
  EXPECT_TRUE(iso.read());
  iso.record(20 * 2048, 21, 16'777'217, 0x02, "FULL");
  EXPECT_EQ(error_text(iso.read()), kUnrecognisedPrefix + "ISO9660 directory claims 16777217 bytes, above the 16777216-byte limit");
}

TEST(FsRead, UdfDirectoryDataOfSixteenMebibytesPassesOneByteMoreIsRefused) {
  const Bytes img(16'777'216 + 2048, 0);
  const ByteSource src = ByteSource::memory(img);
  // Both descriptors name block 0, so the data overlaps in the image, yet the lengths add up to
  // exactly 16,777,216.
  std::vector<AllocationDescriptor> ads = {{4, 0, 16'777'216 - 2048, 0}, {12, 0, 2048, 0}};
  auto full = read_directory_data(src, 0, ads);
  ASSERT_TRUE(full) << error_text(full);
  EXPECT_EQ(full->bytes.size(), 16'777'216u);
  // A piece records its offset in the joined data, its position in the image and its length.
  EXPECT_EQ(full->pieces.back(), (DirectoryPiece{16'777'216 - 2048, 0, 2048}));
  // One more byte from a third descriptor goes over the limit; the cap applies to the sum, not to
  // a single extent.
  ads.push_back({20, 1, 1, 0});
  EXPECT_EQ(error_text(read_directory_data(src, 0, ads)), kUnrecognisedPrefix + "UDF directory data exceeds the size cap (malformed)");
}

// Each refusal names the cap it met; the totals grow one directory or one
// path at a time and are checked at each step, so the work before a refusal
// is bounded by the cap itself, on a slow machine as on a fast one.
TEST(FsRead, WalkTotalsStopOverlappingDirectoriesAndRunawayPathText) {
  {
    // Five distinct directory extents over the same 16 MiB of image.
    Iso iso(30 + 8192);
    // The start sectors differ, so the visited check does not stop them, and each directory stays
    // within its own 16 MiB limit. Together they claim 80 MiB, above the total of 64 MiB.
    for (std::uint32_t k = 0; k < 5; ++k) iso.record(20 * 2048 + 36 * k, 21 + k, 16'777'216, 0x02, fmt::format("D{}", k));
    EXPECT_EQ(error_text(iso.read()), kUnrecognisedPrefix + "ISO9660 directory tree exceeds 67108864 bytes of directory data in "
                                                "total (malformed or hostile image)");
  }
  {
    // 222-byte identifiers (the most a record holds) nested 32 deep over one
    // full directory of file records.
    Iso iso(60 + 8192);
    // Sector 20 + level names the next sector, so the chain runs from the root at 20 to sector 51,
    // which is 31 levels down.
    for (std::uint32_t level = 0; level < 31; ++level) {
      iso.record((20 + level) * 2048, 255, 21 + level, 2048, 0x02, as_bytes_view(std::string(222, 'A')));
    }
    const std::uint32_t full = 60;
    // The full directory is level 32, the deepest one allowed, so the nesting check does not stop
    // the walk first.
    iso.record(51 * 2048, 255, full, 16'777'216, 0x02, as_bytes_view(std::string(222, 'Z')));
    // Eight records of 255 bytes take 2040 of the 2048 bytes in a sector, making 65,536 files. A
    // path has 33 parts of 223 bytes with the slash, 7359 in all, so the complete text would be
    // far above the cap.
    for (std::uint32_t b = 0; b < 8192; ++b) {
      for (std::uint32_t r = 0; r < 8; ++r) {
        iso.record((full + b) * 2048ull + 255 * r, 255, 10, 1, 0, as_bytes_view(std::string(222, 'F')));
      }
    }
    EXPECT_EQ(error_text(iso.read()), kUnrecognisedPrefix + "file-system walk exceeds 67108864 bytes of path and label text "
                                                "(malformed or hostile image)");
  }
  {
    // UDF: directory File Entries whose 16 MiB of data overlap, each starting
    // one block further on, where a FID names the next one.
    Disc d = build_disc(demo_layout());
    const UdfMap m = map_udf(d);
    const std::uint64_t stream = d.image.size();
    const auto stream_block = static_cast<std::uint32_t>(stream / 2048 - 257);
    // The last directory starts 5 blocks into the stream, so the gap of 16 MiB and 6 blocks keeps
    // the copied File Entries out of the directory data.
    const std::uint64_t copies = stream + 16'777'216 + 6 * 2048;
    d.image.resize(copies + 6 * 2048, 0);
    for (std::uint32_t k = 0; k < 6; ++k) {
      const std::uint64_t at = copies + k * 2048ull;
      std::memcpy(d.image.data() + at, d.image.data() + m.dir_fe, 2048);
      raw::put_u32le(d.image.data() + at + 12, static_cast<std::uint32_t>(at / 2048 - 257));
      // The information length covers the one 44-byte FID, and the last copy has none. The extent
      // still claims 16 MiB, and it is the extent bytes that count towards the total.
      raw::put_u64le(d.image.data() + at + 56, k < 5 ? 44 : 0);
      raw::put_u32le(d.image.data() + at + 176, 16'777'216);
      // Starting one block further on gives each directory a different FID at the head of its
      // data, although the extents overlap almost completely.
      raw::put_u32le(d.image.data() + at + 180, stream_block + k);
      retag(d.image, at);
      if (k == 5) break;
      const std::uint8_t name[] = {8, 'D', 'I', static_cast<std::uint8_t>('0' + k)};
      Bytes f = fid_bytes(name, 0x02);
      raw::put_u32le(f.data() + 20, 2048);
      // The ICB names the next copy, so the walk passes through six distinct File Entries and 96
      // MiB of claimed data without a cycle.
      raw::put_u32le(f.data() + 24, static_cast<std::uint32_t>((at + 2048) / 2048 - 257));
      retag(f, 0);
      std::memcpy(d.image.data() + stream + k * 2048ull, f.data(), f.size());
    }
    // The root's 2C_AUDIO entry now names copy 0.
    const std::uint64_t root_data = (257ull + raw::u32le(d.image.data() + m.root_fe + 180)) * 2048;
    std::uint64_t fid = root_data;
    // Steps over the parent entry, MASTER1.TOC and SRM0.LST, which take 40, 52 and 48 bytes.
    // Offset 19 is the identifier length.
    for (int i = 0; i < 3; ++i) fid += (38u + d.image[fid + 19] + 3) / 4 * 4;
    raw::put_u32le(d.image.data() + fid + 24, static_cast<std::uint32_t>(copies / 2048 - 257));
    retag(d.image, fid);
    const ByteSource src = ByteSource::memory(d.image);
    EXPECT_EQ(error_text(read_udf_tree(src, {32768, d.main_vds})),
              kUnrecognisedPrefix + "UDF directory tree exceeds 67108864 bytes of directory data in total (malformed or hostile "
                        "image)");
  }
  {
    // UDF: 255-byte identifiers nested 32 deep over one full 16 MiB directory
    // whose FIDs all name one file; partition start 0.
    constexpr std::uint32_t kFileFe = 65, kFullData = 66;
    // Blocks 0 to 32 hold the directory File Entries, 33 to 64 the data of the first 32, 65 the
    // file's entry, and 66 onwards the full directory.
    Bytes img((kFullData + 8192) * 2048ull, 0);
    auto put_fe = [&](std::uint32_t block, std::uint8_t type, std::uint64_t il, std::uint32_t data) {
      std::uint8_t* p = img.data() + block * 2048ull;
      raw::put_u16le(p, udf_tag::kFileEntry);
      raw::put_u32le(p + 12, block);
      p[27] = type;
      raw::put_u64le(p + 56, il);
      // An empty file gets no allocation descriptor at all.
      if (il > 0) {
        raw::put_u32le(p + 172, 8);
        raw::put_u32le(p + 176, static_cast<std::uint32_t>(il));
        raw::put_u32le(p + 180, data);
      }
      p[4] = udf_tag::checksum(p);
    };
    // The first byte is the compression ID, which leaves 254 characters for the name itself.
    Bytes name(255, 'N');
    name[0] = 8;
    auto child_fid = [&](std::uint8_t characteristics, std::uint32_t icb) {
      Bytes f = fid_bytes(name, characteristics);
      raw::put_u32le(f.data() + 20, 2048);
      raw::put_u32le(f.data() + 24, icb);
      f[4] = udf_tag::checksum(f.data());
      return f;
    };
    const Bytes parent = fid_bytes({}, 0x0A);
    // Directory block n keeps its data in block 33 + n and names directory n + 1, down to block
    // 32, the deepest level allowed. The parent and child entries take 40 + 296 bytes, well within
    // one block.
    for (std::uint32_t level = 0; level < 32; ++level) {
      const Bytes child = child_fid(0x02, level + 1);
      put_fe(level, 4, parent.size() + child.size(), 33 + level);
      std::memcpy(img.data() + (33 + level) * 2048ull, parent.data(), parent.size());
      std::memcpy(img.data() + (33 + level) * 2048ull + parent.size(), child.data(), child.size());
    }
    const Bytes file = child_fid(0, kFileFe);
    // A FID of 296 bytes fits 56,679 times, with 232 bytes left over.
    const std::uint64_t count = 16'777'216 / file.size();
    put_fe(32, 4, count * file.size(), kFullData);
    // The extent is stretched to the full 16 MiB while the information length ends after the last
    // whole FID, so the leftover bytes are not parsed. The checksum is then set again.
    raw::put_u32le(img.data() + 32 * 2048ull + 176, 16'777'216);
    img[32 * 2048 + 4] = udf_tag::checksum(img.data() + 32 * 2048);
    put_fe(kFileFe, 5, 0, 0);
    for (std::uint64_t k = 0; k < count; ++k) {
      std::memcpy(img.data() + kFullData * 2048ull + k * file.size(), file.data(), file.size());
    }
    const ByteSource src = ByteSource::memory(img);
    std::vector<InventoryFile> inventory;
    std::vector<FileEntryDetail> details;
    std::set<std::uint32_t> visited;
    WalkTotals totals;
    // A path has 33 parts of 255 bytes with the slash, 8415 in all, so the text cap is met long
    // before the last FID. Naming the same file again and again is no cycle, since the visited
    // check concerns directories.
    EXPECT_EQ(error_text(walk_udf_directory(src, 0, 0, "", inventory, details, visited, totals, 0)),
              kUnrecognisedPrefix + "file-system walk exceeds 67108864 bytes of path and label text (malformed or hostile image)");
  }
}

}  // namespace
}  // namespace sacd
