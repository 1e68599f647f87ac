/*
 * Builds small disc images in memory and checks the name each sector gets, from its own bytes or
 * from the volume's extents. The Image helpers write descriptors and tags at chosen LSNs, and the
 * finished bytes go through ByteSource::memory to iso9660_named_extents and build_sector_map. A
 * zero sector is named zero even inside an extent, while a non-zero one without a valid descriptor
 * falls back to the first extent that covers it, or stays unnamed. The remaining tests cover
 * volume edges, the limit on the path table walk and the UDF identifier table.
 */
#include "sacd/fs/sector_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sacd/fs/udf_tag.h"

namespace sacd {
namespace {

constexpr std::size_t kSector = 2048;

// Starts as all zeros, so a sector that no helper writes to reads as a zero sector. The LSN passed
// to a helper must be below the sector count given here, since at() only computes an address.
struct Image {
  Bytes bytes;
  explicit Image(std::size_t sectors) : bytes(sectors * kSector, 0) {}
  std::uint8_t* at(std::uint64_t lsn) { return bytes.data() + lsn * kSector; }

  // Needs an `id` of at least five characters: exactly five are copied to bytes 1 to 5, without a
  // terminator, and the version follows at byte 6.
  void volume_descriptor(std::uint64_t lsn, std::uint8_t type, const char* id = "CD001") {
    at(lsn)[0] = type;
    std::memcpy(at(lsn) + 1, id, 5);
    at(lsn)[6] = 1;
  }
  // A Primary Volume Descriptor at LSN 16 naming the path tables and the root.
  void pvd(std::uint32_t table_size, std::uint32_t l, std::uint32_t opt_l, std::uint32_t m, std::uint32_t opt_m,
           std::uint32_t root, std::uint32_t root_length) {
    volume_descriptor(16, 1);
    std::uint8_t* p = at(16);
    // Type L locations are stored little-endian and type M ones big-endian. A location of 0 means
    // that the table is absent, so it yields no extent.
    raw::put_u32le(p + 132, table_size);
    raw::put_u32le(p + 140, l);
    raw::put_u32le(p + 144, opt_l);
    raw::put_u32be(p + 148, m);
    raw::put_u32be(p + 152, opt_m);
    // The root's directory record sits inside the descriptor at byte 156. It has the layout that
    // directory() writes: record length 34 first, extent length at +10.
    p[156] = 34;
    raw::put_u32le(p + 156 + 2, root);
    raw::put_u32le(p + 156 + 10, root_length);
  }
  // A directory whose first record (34 bytes) holds `length`.
  void directory(std::uint64_t lsn, std::uint32_t length) {
    at(lsn)[0] = 34;
    raw::put_u32le(at(lsn) + 10, length);
  }
  void udf_tag(std::uint64_t lsn, std::uint16_t id, std::uint32_t location, bool good_checksum = true) {
    std::uint8_t* p = at(lsn);
    raw::put_u16le(p, id);
    raw::put_u16le(p + 2, 2);
    raw::put_u32le(p + 12, location);
    // Written last because the checksum covers the fields set above; byte 4 itself is not part of
    // the sum. Adding 1 makes it wrong for any sum, as 255 wraps to 0.
    p[4] = static_cast<std::uint8_t>(udf_tag::checksum(p) + (good_checksum ? 0 : 1));
  }
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed build is
// reported and gives an empty map.
std::vector<SectorName> map_of(const Image& image, std::uint64_t first, std::uint64_t last) {
  const ByteSource source = ByteSource::memory(image.bytes);
  auto map = build_sector_map(source, first, last);
  EXPECT_TRUE(map.has_value());
  return map ? *map : std::vector<SectorName>{};
}

TEST(SectorMap, NamesBySectorBytes) {
  Image image(40);
  // All locations are 0, so the volume has no extents and the sectors below can be named only by
  // their own bytes.
  image.pvd(10, 0, 0, 0, 0, 0, 0);
  image.volume_descriptor(17, 255);
  image.volume_descriptor(18, 0);
  image.volume_descriptor(19, 2);
  image.volume_descriptor(20, 3);
  image.volume_descriptor(21, 9);
  image.volume_descriptor(22, 0, "NSR02");
  image.volume_descriptor(23, 0, "BEA01");
  image.udf_tag(24, udf_tag::kAnchor, 256);
  image.udf_tag(25, udf_tag::kFileEntry, 7);
  image.udf_tag(26, 300, 7);                     // a valid tag nobody names
  std::memset(image.at(27), 0xFF, kSector);
  image.udf_tag(28, udf_tag::kAnchor, 256, false);

  struct Case {
    std::uint64_t lsn;
    std::string name;
    std::string_view section;
    SectorNameKind kind;
  };
  const std::string ff(32, 'f');
  // Unnamed rows hold just the start of the name. Tag 300 is 0x012C, stored as 2c 01, and version
  // 2 follows as 02 00, which gives 2c010200; the checksum after it is left out of the row.
  const Case cases[] = {
      {15, "zero", "SACD §2.2.1 / unused", SectorNameKind::Zero},
      {16, "ISO9660 Primary Volume Descriptor", "ECMA-119 2nd ed. §8.4 / 6th ed. §9.4", SectorNameKind::Iso9660},
      {17, "ISO9660 Volume Descriptor Set Terminator", "ECMA-119 2nd ed. §8.3 / 6th ed. §9.3",
       SectorNameKind::Iso9660},
      {18, "ISO9660 Boot Record", "ECMA-119 2nd ed. §8.2 / 6th ed. §9.2", SectorNameKind::Iso9660},
      {19, "ISO9660 Supplementary Volume Descriptor", "ECMA-119 2nd ed. §8.5 / 6th ed. §9.5",
       SectorNameKind::Iso9660},
      {20, "ISO9660 Volume Partition Descriptor", "ECMA-119 2nd ed. §8.6 / 6th ed. §9.6", SectorNameKind::Iso9660},
      {21, "ISO9660 Volume Descriptor (reserved type)", "ECMA-119 2nd ed. §8.1 / 6th ed. §9.1",
       SectorNameKind::Iso9660},
      {22, "UDF Volume Structure Descriptor \"NSR02\"", "ECMA-167 §2/9.1", SectorNameKind::Udf},
      {23, "UDF Volume Structure Descriptor \"BEA01\"", "ECMA-167 §2/9.1", SectorNameKind::Udf},
      {24, "UDF Anchor Volume Descriptor Pointer (tag_location 256)", "ECMA-167 §3/10.2", SectorNameKind::Udf},
      {25, "UDF File Entry (tag_location 7)", "ECMA-167 §4/14.9", SectorNameKind::Udf},
      {26, "UNNAMED (first 16 bytes 2c010200", "-", SectorNameKind::Unnamed},
      {27, "UNNAMED (first 16 bytes " + ff + ")", "-", SectorNameKind::Unnamed},
  };
  // Both ends are included: LSN 15 to 28 gives 14 entries, and LSN n is at index n - 15.
  const std::vector<SectorName> map = map_of(image, 15, 28);
  ASSERT_EQ(map.size(), 14u);
  for (const Case& c : cases) {
    const SectorName& s = map[c.lsn - 15];
    EXPECT_EQ(s.lsn, c.lsn);
    if (c.kind == SectorNameKind::Unnamed)
      EXPECT_TRUE(s.name.starts_with(c.name)) << s.name;
    else
      EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.section, c.section) << c.lsn;
    EXPECT_EQ(s.kind, c.kind) << c.lsn;
  }
  // A wrong checksum is no UDF descriptor; without the volume's extents nothing else names it.
  EXPECT_EQ(map[28 - 15].kind, SectorNameKind::Unnamed);
}

// A type L path table at LSN 20 with the root (at 30) and two directories.
Image volume_with_directories() {
  Image image(64);
  // The table size of 40 is more than the three 10-byte records written below. The zero LEN_DI
  // after them ends the walk at byte 30.
  image.pvd(40, 20, 21, 22, 0, 30, 2048 * 2);
  image.directory(30, 2048 * 2);
  image.directory(40, 5000);  // three sectors
  image.directory(50, 0);     // a zero length: one sector
  std::uint8_t* t = image.at(20);
  const std::uint32_t locations[] = {30, 40, 50};
  std::size_t at = 0;
  for (std::uint32_t loc : locations) {
    t[at] = 1;  // LEN_DI
    raw::put_u32le(t + at + 2, loc);
    // Eight fixed bytes, one identifier byte and one pad byte put the records at 0, 10 and 20.
    at += 8 + 1 + 1;  // an odd identifier is padded
  }
  return image;
}

TEST(SectorMap, PathTablesAndDirectories) {
  Image image = volume_with_directories();
  // The bad checksum makes this sector non-zero without making it a UDF descriptor. Left all zero,
  // it would be named "zero" instead.
  image.udf_tag(42, udf_tag::kAnchor, 42, false);  // inside a directory: the directory's name
  const std::vector<NamedExtent> extents = iso9660_named_extents(ByteSource::memory(image.bytes));
  // Three path tables, the root from the volume descriptor and three path table records. The root
  // therefore appears twice, and the optional type M table at 0 is left out.
  ASSERT_EQ(extents.size(), 7u);
  EXPECT_EQ(extents[0], (NamedExtent{"ISO9660 type L Path Table", 20, 1, "ECMA-119 2nd ed. §8.4.14 / 6th ed. §9.4.15"}));
  EXPECT_EQ(extents[1].name, "ISO9660 optional type L Path Table");
  EXPECT_EQ(extents[2].name, "ISO9660 type M Path Table");
  EXPECT_EQ(extents[3], (NamedExtent{"ISO9660 root directory", 30, 2, "ECMA-119 2nd ed. §8.4.18 / 6th ed. §9.4.19"}));
  EXPECT_EQ(extents[4], (NamedExtent{"ISO9660 directory", 30, 2, "ECMA-119 2nd ed. §6.8.1 / 6th ed. §7.8.1"}));
  EXPECT_EQ(extents[5].first_lsn, 40u);
  // 5000 bytes fill two sectors (4096 bytes) and part of a third, so the count is rounded up and
  // covers LSN 40 to 42.
  EXPECT_EQ(extents[5].sectors, 3u);
  EXPECT_EQ(extents[6].first_lsn, 50u);
  EXPECT_EQ(extents[6].sectors, 1u);

  const std::vector<SectorName> map = map_of(image, 20, 52);
  auto name_at = [&](std::uint64_t lsn) { return map[lsn - 20].name; };
  EXPECT_EQ(name_at(20), "ISO9660 type L Path Table");
  EXPECT_EQ(name_at(30), "ISO9660 root directory");  // the root comes first in the list
  EXPECT_EQ(name_at(31), "zero");                     // zero wins over an extent
  EXPECT_EQ(name_at(40), "ISO9660 directory");
  EXPECT_EQ(name_at(42), "ISO9660 directory");
  EXPECT_EQ(name_at(50), "ISO9660 directory");
}

TEST(SectorMap, EdgesOfTheVolume) {
  // A path table of size 0 at a non-zero location names one sector.
  Image empty_table(40);
  empty_table.pvd(0, 20, 0, 0, 0, 0, 0);
  const auto extents = iso9660_named_extents(ByteSource::memory(empty_table.bytes));
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].sectors, 1u);
  // Without a Primary Volume Descriptor there are no extents at all.
  Image no_pvd = volume_with_directories();
  // Only the descriptor is cleared. The directory record at LSN 40 is still there, so that sector
  // is non-zero but has no extent to name it.
  std::memset(no_pvd.at(16), 0, kSector);
  EXPECT_TRUE(iso9660_named_extents(ByteSource::memory(no_pvd.bytes)).empty());
  EXPECT_EQ(map_of(no_pvd, 40, 40)[0].kind, SectorNameKind::Unnamed);
  // first = last gives one entry, first > last none.
  EXPECT_EQ(map_of(empty_table, 5, 5).size(), 1u);
  EXPECT_TRUE(map_of(empty_table, 6, 5).empty());
  // A sector past the end fails the whole map.
  const auto past = build_sector_map(ByteSource::memory(empty_table.bytes), 38, 40);
  // The image ends at LSN 39, so the readable sectors 38 and 39 are not returned as a partial map.
  ASSERT_FALSE(past.has_value());
  EXPECT_TRUE(past.error().is<fs_error::Truncated>());
  EXPECT_TRUE(sector_map_or_empty(past).empty());
}

TEST(SectorMap, PathTableWalkIsBounded) {
  // 5000 records of 10 bytes, each naming LSN 30: the walk keeps 4096 directories.
  constexpr std::size_t kRecords = 5000;
  // The path table is appended right after these 40 sectors, at LSN 40.
  Image image(40);
  image.pvd(kRecords * 10, 40, 0, 0, 0, 0, 0);
  Bytes bytes = image.bytes;
  bytes.resize(40 * kSector + kRecords * 10, 0);
  for (std::size_t i = 0; i < kRecords; ++i) {
    std::uint8_t* r = bytes.data() + 40 * kSector + i * 10;
    // An identifier of two bytes is even and needs no padding, so a record is 8 + 2 = 10 bytes.
    r[0] = 2;
    raw::put_u32le(r + 2, 30);
  }
  // The 1 is the path table itself. Repeated locations are not merged, or the limit would never be
  // reached here.
  EXPECT_EQ(iso9660_named_extents(ByteSource::memory(bytes)).size(), 1u + 4096u);
  // A record whose LEN_DI is 0 ends the walk.
  bytes[40 * kSector + 10] = 0;
  // Byte 10 is the LEN_DI of the second record, so only the first directory remains.
  EXPECT_EQ(iso9660_named_extents(ByteSource::memory(bytes)).size(), 1u + 1u);
}

TEST(UdfTagName, KnownIdentifiers) {
  EXPECT_EQ(udf_tag_name(2), (UdfTagName{"Anchor Volume Descriptor Pointer", "ECMA-167 §3/10.2"}));
  EXPECT_EQ(udf_tag_name(9), (UdfTagName{"Logical Volume Integrity Descriptor", "ECMA-167 §3/10.10"}));
  EXPECT_EQ(udf_tag_name(266), (UdfTagName{"Extended File Entry", "ECMA-167 §4/14.17"}));
  for (const int none : {0, 10, 255, 267, 65535}) EXPECT_FALSE(udf_tag_name(static_cast<std::uint16_t>(none)).has_value()) << none;
  int named = 0;
  // The counter is 32 bits wide because a 16-bit one would wrap at 65535 and never end the loop.
  // Counting all identifiers also catches a name added or lost outside the samples above.
  for (std::uint32_t id = 0; id <= 0xFFFF; ++id) named += udf_tag_name(static_cast<std::uint16_t>(id)) ? 1 : 0;
  EXPECT_EQ(named, 20);
}

}  // namespace
}  // namespace sacd
