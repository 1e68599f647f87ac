// disc-doc's rows of the file-system sectors against programs that share no
// code with it. On images of several makers (genisoimage with UDF, xorriso
// with ISO 9660 alone, mkudffs, the devtool's demo bridge and a disc the author
// command built with its bridge) every value the report prints in section 2
// for the Primary Volume Descriptor, the path tables, the directory records
// and the UDF descriptors is what isoinfo, xorriso, udfinfo and 7-Zip read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "udfinfo.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

// ---- the report's blocks -----------------------------------------------------------

struct Row {
  // Byte position and length as the report prints them after "+" and before "B". Only the length
  // is used by the checks here, to add up the path table.
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::string name;
  std::string value;
};

// One described sector or structure of section 2 with its rows in printed order. The order matters
// to records(), and names are looked up by exact text.
struct Block {
  std::uint64_t lsn = 0;
  std::string title;
  std::vector<Row> rows;

  // The first row of that name wins. The pointer leads into rows, so it holds only while the block
  // lives and its rows are left unchanged.
  const Row* row(const std::string& name) const {
    for (const Row& r : rows)
      if (r.name == name) return &r;
    return nullptr;
  }
  // A missing row gives a text that names it, not an exception, so a comparison with a tool's
  // value fails and its message says which row was absent.
  std::string value(const std::string& name) const {
    const Row* r = row(name);
    return r ? r->value : "<no row " + name + ">";
  }
  // The record numbers n of the rows "<prefix>[n].<field>".
  std::vector<int> records(const std::string& prefix) const {
    // Comparing with the last number alone is enough because the rows of one record stand
    // together: DR[0].A, DR[0].B, DR[1].A gives 0, 1. Rows of a record split by another record's
    // would bring its number up twice.
    std::vector<int> numbers;
    for (const Row& r : rows) {
      if (!r.name.starts_with(prefix + "[")) continue;
      // std::stoi stops at the closing bracket: for the prefix "DR", "DR[12].File_Flags" is cut to
      // "12].File_Flags" and gives 12.
      const int n = std::stoi(r.name.substr(prefix.size() + 1));
      if (numbers.empty() || numbers.back() != n) numbers.push_back(n);
    }
    return numbers;
  }
};

// The type texts of the file-system rows, longest first, to split the name
// from the type (both may hold blanks).
const std::vector<std::string>& type_texts() {
  // Built and sorted once, on the first call. A type the report prints that is not in this list
  // leaves its row without a name, which section2_blocks records as a failure.
  static const std::vector<std::string> types = [] {
    std::vector<std::string> t = {"Uint8",        "Uint16",       "Uint32",       "Uint64",           "Uint32 (MSB first)",
                                  "Uint8 = 0",    "bytes",        "a-characters", "d-characters",     "both-byte 16",
                                  "both-byte 32", "directory record", "date and time", "7-byte date", "dstring",
                                  "tag",          "timestamp"};
    std::sort(t.begin(), t.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return t;
  }();
  return types;
}

// The blocks of section 2, by LSN.
std::map<std::uint64_t, Block> section2_blocks(const std::string& report) {
  // The two patterns are tied to the report's exact indentation: four blanks before a block's
  // header, six before a row. In a row, the standard's reference is the fixed point that parts
  // name and type on its left from the value on its right.
  static const std::regex header(R"(^    === LSN (\d+), (.*) ===$)");
  static const std::regex row(
      R"(^      \+(\d+) +(\d+) B  (.*?) (ECMA-119 2nd ed\. §[\d.]+ / 6th ed\. §[\d.]+|ECMA-167 §[\d/.]+) (.*)$)");
  std::map<std::uint64_t, Block> blocks;
  // When no section 3 heading is found, find gives npos and the whole report is read.
  const std::string section = report.substr(0, report.find("=== 3. "));
  std::istringstream in(section);
  Block* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      // The pointer stays good while later blocks are added, since std::map does not move its
      // elements. A second header with the same LSN goes on filling the same block and replaces
      // its title.
      current = &blocks[std::stoull(m[1])];
      current->lsn = std::stoull(m[1]);
      current->title = m[2];
      continue;
    }
    // Text ahead of the first header and lines that are not rows are passed over in silence. A row
    // whose layout changed is therefore noticed only later, as a missing value or a wrong count.
    if (current == nullptr || !std::regex_match(line, m, row)) continue;
    std::string name_and_type = m[3];
    while (!name_and_type.empty() && name_and_type.back() == ' ') name_and_type.pop_back();
    // The name starts empty and is set only once a known type has been split off below.
    Row r{static_cast<std::uint32_t>(std::stoul(m[1])), static_cast<std::uint32_t>(std::stoul(m[2])), "", m[5]};
    for (const std::string& type : type_texts()) {
      // The size test makes sure something is left for the name, and the blank in front of the
      // type keeps a match from starting inside a word. "Volume_Space_Size both-byte 32" becomes
      // "Volume_Space_Size".
      if (name_and_type.size() > type.size() && name_and_type.ends_with(" " + type)) {
        r.name = name_and_type.substr(0, name_and_type.size() - type.size());
        while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
        break;
      }
    }
    // The mark follows the value on some rows. It is cut off so that the checks can compare the
    // bare value with what a tool prints.
    const std::string mark = " [mandatory §1.3]";
    if (r.value.ends_with(mark)) r.value.resize(r.value.size() - mark.size());
    // An empty name means that no known type ended the text. The row is still stored, so the
    // message with its line is what points to the cause.
    EXPECT_FALSE(r.name.empty()) << line;
    current->rows.push_back(std::move(r));
  }
  return blocks;
}

// The result is in rising LSN order and points into the map, which has to outlive it. No match
// gives an empty list.
std::vector<const Block*> blocks_titled(const std::map<std::uint64_t, Block>& blocks, const std::string& start) {
  std::vector<const Block*> out;
  for (const auto& [lsn, b] : blocks)
    if (b.title.starts_with(start)) out.push_back(&b);
  return out;
}

// Blanks that pad a fixed-width identifier are dropped before quoting, so a field of blanks and an
// empty one both become a bare pair of quotes.
std::string quoted(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return "\"" + text + "\"";
}

// A value that does not open with a quote, such as a description in words, comes back as it is.
std::string unquoted(const std::string& value) {
  return value.size() >= 2 && value.front() == '"' ? value.substr(1, value.size() - 2) : value;
}

// "key: value" lines of a tool's output, the value without trailing blanks.
std::map<std::string, std::string> colon_lines(const std::string& out, const std::string& separator) {
  // Each line is split at its first separator, so a value may hold further ones: "Application id:
  // A: B" gives "A: B". When a key comes again, emplace keeps the earlier value.
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    const auto at = l.find(separator);
    if (at == std::string::npos) continue;
    std::string key = l.substr(0, at);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = l.substr(at + separator.size());
    while (!value.empty() && value.back() == ' ') value.pop_back();
    lines.emplace(key, value);
  }
  return lines;
}


// The report's file is named after the image, so maps of differently named images can share one
// directory.
std::string map_image(const std::string& image, const ts::TempDir& dir) {
  const std::string out = dir.file(std::filesystem::path(image).filename().string() + ".map.txt");
  const ts::RunResult r = ts::run({VELNOMAR_CLI, "disc-doc", image, "--out", out});
  // A failed run is recorded without stopping the test: the fatal ASSERT forms cannot be used in a
  // function that returns a value.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ts::read_file(out);
}

// ---- ISO 9660 --------------------------------------------------------------------------

void check_primary_volume_descriptor(const std::string& image, const std::map<std::uint64_t, Block>& blocks) {
  // ISO 9660 keeps the first 16 sectors for system use, so its volume descriptors begin at LSN 16.
  // The assertion comes before at(16), which would throw on a missing block.
  ASSERT_TRUE(blocks.count(16)) << image;
  const Block& pvd = blocks.at(16);
  ASSERT_EQ(pvd.title, "ISO9660 Primary Volume Descriptor");
  const ts::RunResult iso = ts::run({"isoinfo", "-d", "-i", image});
  ASSERT_EQ(iso.exit_code, 0) << iso.err;
  // isoinfo puts the word "is" before the colon of its numeric lines, hence keys such as "Volume
  // size is" below.
  const auto d = colon_lines(iso.out, ": ");
  const std::vector<std::pair<std::string, std::string>> identifiers = {
      {"System id", "System_Identifier"},
      {"Volume id", "Volume_Identifier"},
      {"Volume set id", "Volume_Set_Identifier"},
      {"Publisher id", "Publisher_Identifier"},
      {"Data preparer id", "Data_Preparer_Identifier"},
      {"Application id", "Application_Identifier"},
      {"Copyright File id", "Copyright_File_Identifier"},
      {"Abstract File id", "Abstract_File_Identifier"},
      {"Bibliographic File id", "Bibliographic_File_Identifier"},
  };
  for (const auto& [key, field] : identifiers) {
    // An identifier isoinfo does not print counts as empty, and the report must then show an empty
    // pair of quotes for it.
    const std::string seen = d.count(key) ? d.at(key) : std::string();
    EXPECT_EQ(pvd.value(field), quoted(seen)) << image << " " << field;
  }
  EXPECT_EQ(pvd.value("Volume_Set_Size"), d.at("Volume set size is"));
  EXPECT_EQ(pvd.value("Volume_Sequence_Number"), d.at("Volume set sequence number is"));
  EXPECT_EQ(pvd.value("Logical_Block_Size"), d.at("Logical block size is") + " B");
  EXPECT_EQ(pvd.value("Volume_Space_Size"), d.at("Volume size is") + " logical blocks");

  // A second reader takes the same descriptor for its four dates, and its session size is compared
  // with the Volume_Space_Size that isoinfo has already been held against.
  const ts::RunResult x = ts::run({"xorriso", "-indev", image, "-pvd_info", "-toc"});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  const auto info = colon_lines(x.out, ": ");
  for (const auto& [key, field] :
       std::vector<std::pair<std::string, std::string>>{{"Creation Time", "Volume_Creation_Date_and_Time"},
                                                        {"Modif. Time", "Volume_Modification_Date_and_Time"},
                                                        {"Expir. Time", "Volume_Expiration_Date_and_Time"},
                                                        {"Eff. Time", "Volume_Effective_Date_and_Time"}}) {
    ASSERT_TRUE(info.count(key)) << x.out;
    // Sixteen digits: year, month, day, hour, minute, second and hundredths. "2024031512304500"
    // must appear as "2024-03-15 12:30:45"; the hundredths are not compared.
    const std::string& t = info.at(key);
    const std::string shown = pvd.value(field);
    // For a date of all zeros the report may use either of two texts, and both are accepted.
    if (t == "0000000000000000") {
      EXPECT_TRUE(shown == "not specified (all zero digits)" || shown == "0000-00-00 00:00:00") << field << shown;
    } else {
      EXPECT_EQ(shown, t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(8, 2) + ":" +
                           t.substr(10, 2) + ":" + t.substr(12, 2))
          << image << " " << field;
    }
  }
  // The captured number is the session's size in sectors: "ISO session : 1 , 0 , 182s ," gives
  // 182, and the report must say "182 logical blocks".
  std::smatch m;
  ASSERT_TRUE(std::regex_search(x.out, m, std::regex(R"(ISO session *: *1 , *\d+ , *(\d+)s ,)"))) << x.out;
  EXPECT_EQ(pvd.value("Volume_Space_Size"), std::string(m[1]) + " logical blocks");
}

// One line of isoinfo's listing. The flags stay as its two hexadecimal digits, without "0x".
struct Listed {
  std::uint64_t extent = 0;
  std::uint64_t size = 0;
  std::string flags;
};
struct Listing {
  std::uint64_t extent = 0;  // of "."
  std::uint64_t size = 0;
  // A multimap, because records of one directory may share a name, as the sections of a
  // multi-extent file do.
  std::multimap<std::string, Listed> entries;
};

// isoinfo -l: per directory, every line's name, extent, size and flags.
std::vector<Listing> isoinfo_listings(const std::string& image) {
  const ts::RunResult r = ts::run({"isoinfo", "-l", "-i", image});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  static const std::regex heading(R"(^Directory listing of (.*)$)");
  // The captures are size, extent, flags and name. The date between size and bracket is skipped,
  // and blanks after the name are left out.
  static const std::regex entry(R"(^\S+ +\d+ +\d+ +\d+ +(\d+) .*\[ *(\d+) +([0-9A-Fa-f]{2})\]  (.*?) *$)");
  std::vector<Listing> listings;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, heading)) {
      listings.emplace_back();
    } else if (!listings.empty() && std::regex_match(l, m, entry)) {
      // Extent comes before size in Listed but after it in the printed line, so the captures are
      // taken in swapped order.
      const Listed e{std::stoull(m[2]), std::stoull(m[1]), m[3]};
      // The first entry of a directory is its own record, which tells where the directory lies.
      // Later code finds the listing for a sector from these two numbers.
      if (m[4] == "." && listings.back().entries.empty()) {
        listings.back().extent = e.extent;
        listings.back().size = e.size;
      }
      listings.back().entries.emplace(m[4], e);
    }
  }
  return listings;
}

// Walks the report's directory blocks, finds isoinfo's listing for each by sector and looks up
// every record in it by name, extent, length and flags. The totals are compared last, so the
// agreement is tested in both directions.
void check_directories(const std::string& image, const std::map<std::uint64_t, Block>& blocks) {
  const std::vector<Listing> listings = isoinfo_listings(image);
  ASSERT_FALSE(listings.empty()) << image;
  std::size_t records = 0;
  for (const Block* dir : blocks_titled(blocks, "ISO9660 ")) {
    // The prefix also covers the volume descriptors and path tables; the ending of the title
    // leaves only the directories.
    if (!dir->title.ends_with("directory")) continue;
    // A directory may fill several sectors, each possibly a block of its own. With extent 30 and
    // size 5000, (5000 + 2047) / 2048 is 3, so LSN 30, 31 and 32 all belong to that listing. The
    // minimum of 1 still gives a zero size its first sector.
    const auto listing = std::find_if(listings.begin(), listings.end(), [&](const Listing& l) {
      return l.extent <= dir->lsn && dir->lsn < l.extent + std::max<std::uint64_t>(1, (l.size + 2047) / 2048);
    });
    ASSERT_NE(listing, listings.end()) << image << " LSN " << dir->lsn;
    for (const int n : dir->records("DR")) {
      const std::string p = "DR[" + std::to_string(n) + "].";
      std::string name = dir->value(p + "File_Identifier");
      // The report describes the first two records in words, while isoinfo writes them as "." and
      // "..".
      if (name.starts_with("the directory itself")) name = ".";
      else if (name.starts_with("the parent directory")) name = "..";
      else name = unquoted(name);
      const auto [first, last] = listing->entries.equal_range(name);
      ASSERT_NE(first, last) << image << " LSN " << dir->lsn << " " << name;
      // With several entries of one name, a single entry has to match in extent, length and flags
      // together; a mix taken from two entries does not count.
      bool found = false;
      for (auto it = first; it != last && !found; ++it) {
        char flags[8];
        std::snprintf(flags, sizeof flags, "0x%s", it->second.flags.c_str());
        found = dir->value(p + "Location_of_Extent") == "LSN " + std::to_string(it->second.extent) &&
                dir->value(p + "Data_Length") == std::to_string(it->second.size) + " B" &&
                dir->value(p + "File_Flags") == flags;
      }
      EXPECT_TRUE(found) << image << " LSN " << dir->lsn << " " << name << ": "
                         << dir->value(p + "Location_of_Extent") << ", " << dir->value(p + "Data_Length") << ", "
                         << dir->value(p + "File_Flags");
      ++records;
    }
  }
  // The lookups above cannot notice a record the report leaves out. Equal totals over all
  // directories do.
  std::size_t listed = 0;
  for (const Listing& l : listings) listed += l.entries.size();
  EXPECT_EQ(records, listed) << image << ": every record isoinfo lists is described once";
}

// A path table holds one record for each directory, so the extents in both tables must be the same
// set as the directories isoinfo lists. The check for LSN 16 has to come first, as the size is
// read from that block.
void check_path_tables(const std::string& image, const std::map<std::uint64_t, Block>& blocks) {
  std::set<std::string> directories;
  for (const Listing& l : isoinfo_listings(image)) directories.insert("LSN " + std::to_string(l.extent));
  const Block& pvd = blocks.at(16);
  for (const char* kind : {"ISO9660 type L Path Table", "ISO9660 type M Path Table"}) {
    const auto tables = blocks_titled(blocks, kind);
    ASSERT_EQ(tables.size(), 1u) << image << " " << kind;
    std::set<std::string> extents;
    std::uint64_t bytes = 0;
    for (const int n : tables[0]->records("PT")) extents.insert(tables[0]->value("PT[" + std::to_string(n) + "].Location_of_Extent"));
    // The set above would hide a record described twice, but its bytes would raise this sum. A
    // record's padding byte has to be a row under "PT[" too: the root's record is 8 fixed bytes, 1
    // of identifier and 1 of padding, 10 B in all.
    for (const Row& r : tables[0]->rows)
      if (r.name.starts_with("PT[")) bytes += r.length;
    EXPECT_EQ(extents, directories) << image << " " << kind;
    EXPECT_EQ(pvd.value("Path_Table_Size"), std::to_string(bytes) + " B") << image << " " << kind;
  }
}

// A fatal assertion leaves only the function it stands in, so a failure in one of these checks
// does not keep the next from running.
void check_iso9660(const std::string& image, const std::map<std::uint64_t, Block>& blocks) {
  check_primary_volume_descriptor(image, blocks);
  check_directories(image, blocks);
  check_path_tables(image, blocks);
}

// ---- UDF -------------------------------------------------------------------------------

// 7-Zip's UDF listing: every item's name (its last path element) with its size.
std::multimap<std::string, std::string> seven_zip_items(const std::string& image) {
  // The type is forced to UDF, since a bridge image could also be opened as ISO 9660 and would
  // then list the other file system's names.
  const ts::RunResult r = ts::run({"7zz", "l", "-slt", "-tudf", image});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::multimap<std::string, std::string> items;
  // The properties of the image itself, with a Path of their own, stand above this rule and must
  // not be taken for an item.
  const auto listing = r.out.find("----------");
  if (listing == std::string::npos) return items;
  std::istringstream in(r.out.substr(listing));
  std::string path;
  for (std::string l; std::getline(in, l);) {
    if (l.starts_with("Path = ")) {
      path = l.substr(7);
      // "music/live/set.txt" gives "set.txt". Without a slash, rfind returns npos, adding 1 makes
      // it 0, and the whole name is kept.
      path = path.substr(path.rfind('/') + 1);
    } else if (l.starts_with("Size = ") && !path.empty()) {
      items.emplace(path, l.substr(7));
      // Clearing the path closes the item, so whichever of Size and Folder comes first decides the
      // entry and the other cannot add it a second time.
      path.clear();
    } else if (l.starts_with("Folder = +") && !path.empty()) {
      items.emplace(path, "folder");
      path.clear();
    }
  }
  return items;
}

// Compares the volume structures with udfinfo first, then follows each named File Identifier
// Descriptor to its File Entry and compares that with 7-Zip's items.
void check_udf(const std::string& image, const std::map<std::uint64_t, Block>& blocks) {
  const velnomar::cli::testing::UdfInfo facts = velnomar::cli::testing::udfinfo(image);
  const std::string blocksize = facts.keys.at("blocksize");
  // The first extent of that type udfinfo lists.
  const auto extent = [&](const std::string& type) {
    const auto [first, last] = facts.extents.equal_range(type);
    EXPECT_NE(first, last) << image << " " << type;
    // With no such extent the failure is already recorded, and zeros are returned in place of
    // dereferencing the end of the range.
    return first != last ? first->second : std::pair<std::uint64_t, std::uint64_t>{};
  };
  // The report shows one character, a dot, ahead of the text; in UDF a compression ID byte comes
  // before the characters of such a string. The label "Fielded" is thus expected as ".Fielded"
  // inside the quotes.
  const auto dstring = [](const std::string& text) { return "\"." + text + "\""; };

  // UDF has an anchor at sector 256, from which the two descriptor sequences are found.
  ASSERT_TRUE(blocks.count(256)) << image;
  const Block& anchor = blocks.at(256);
  EXPECT_EQ(anchor.title, "UDF Anchor Volume Descriptor Pointer (tag_location 256)");
  EXPECT_EQ(anchor.value("Tag_Identifier"), "2 (Anchor Volume Descriptor Pointer)");
  // udfinfo gives an extent's length in blocks and the report in bytes: 16 blocks of 2048 are
  // expected as "32768 B".
  for (const auto& [key, field] : {std::pair{"MVDS", "Main"}, std::pair{"RVDS", "Reserve"}}) {
    const std::string p = std::string(field) + "_Volume_Descriptor_Sequence_Extent.";
    EXPECT_EQ(anchor.value(p + "Extent_Location"), "LSN " + std::to_string(extent(key).first)) << image;
    EXPECT_EQ(anchor.value(p + "Extent_Length"),
              std::to_string(extent(key).second * std::stoull(blocksize)) + " B")
        << image;
  }
  // First is the partition's start and second its length in blocks. The start is also the base for
  // the block numbers in the ICBs further down.
  const auto pspace = extent("PSPACE");
  // The first three kinds can appear in both the main and the reserve sequence, so each copy found
  // is checked and at least one is required. Exactly one integrity descriptor and one File Set
  // Descriptor are expected.
  int partitions = 0, volumes = 0, primaries = 0, integrities = 0, file_sets = 0;
  for (const auto& [lsn, b] : blocks) {
    if (b.title.starts_with("UDF Partition Descriptor")) {
      ++partitions;
      EXPECT_EQ(b.value("Partition_Starting_Location"), "LSN " + std::to_string(pspace.first)) << image;
      EXPECT_EQ(b.value("Partition_Length"), std::to_string(pspace.second) + " sect") << image;
    } else if (b.title.starts_with("UDF Logical Volume Descriptor")) {
      ++volumes;
      EXPECT_EQ(b.value("Logical_Block_Size"), blocksize + " B") << image;
      EXPECT_EQ(b.value("Logical_Volume_Identifier"), dstring(facts.keys.at("lvid"))) << image;
      EXPECT_EQ(b.value("Integrity_Sequence_Extent.Extent_Location"), "LSN " + std::to_string(extent("LVID").first))
          << image;
    } else if (b.title.starts_with("UDF Primary Volume Descriptor")) {
      ++primaries;
      EXPECT_EQ(b.value("Volume_Identifier"), dstring(facts.keys.at("vid"))) << image;
    } else if (b.title.starts_with("UDF Logical Volume Integrity Descriptor")) {
      ++integrities;
      // The integrity type is compared only when udfinfo calls the volume closed; for another
      // state the row is left unchecked.
      if (facts.keys.at("integrity") == "closed") {
        EXPECT_EQ(b.value("Integrity_Type"), "1 (Close)") << image;
      }
    } else if (b.title.starts_with("UDF File Set Descriptor")) {
      ++file_sets;
      EXPECT_EQ(b.value("File_Set_Identifier"), dstring(facts.keys.at("fsid"))) << image;
    }
  }
  EXPECT_GT(partitions, 0) << image;
  EXPECT_GT(volumes, 0) << image;
  EXPECT_GT(primaries, 0) << image;
  EXPECT_EQ(integrities, 1) << image;
  EXPECT_EQ(file_sets, 1) << image;

  // Each named File Identifier Descriptor, and the File Entry its ICB points at.
  const auto items = seven_zip_items(image);
  std::size_t named = 0;
  for (const Block* fids : blocks_titled(blocks, "UDF File Identifier Descriptor")) {
    for (const int n : fids->records("FID")) {
      const std::string p = "FID[" + std::to_string(n) + "].";
      if (!fids->row(p + "File_Identifier")) continue;  // the parent entry
      // Drops the dot that stands ahead of the text, so the name can be looked up among 7-Zip's.
      const std::string name = unquoted(fids->value(p + "File_Identifier")).substr(1);
      ASSERT_TRUE(items.count(name)) << image << ": " << name;
      // An ICB counts blocks from the start of the partition, while the report's blocks are keyed
      // by LSN: with the partition at 257, block 5 is LSN 262.
      const std::uint64_t entry = pspace.first + std::stoull(fids->value(p + "ICB.Logical_Block_Number"));
      ASSERT_TRUE(blocks.count(entry)) << image << ": the File Entry of " << name << " at LSN " << entry;
      const Block& fe = blocks.at(entry);
      EXPECT_TRUE(fe.title.starts_with("UDF File Entry")) << fe.title;
      if (fe.value("ICB_Tag.File_Type") == "5 (byte sequence file)") {
        // Items are keyed by their last path element alone, so files of one name in different
        // directories share a key. It is enough that one of them has this size.
        bool size_found = false;
        for (auto [it, end] = items.equal_range(name); it != end; ++it)
          size_found = size_found || fe.value("Information_Length") == it->second + " B";
        EXPECT_TRUE(size_found) << image << ": " << name << " " << fe.value("Information_Length");
      } else {
        EXPECT_EQ(fe.value("ICB_Tag.File_Type"), "4 (directory)") << name;
      }
      ++named;
    }
  }
  // Each named descriptor was found among the items above; the equal count shows that no item is
  // without one.
  EXPECT_EQ(named, items.size()) << image << ": every item 7-Zip lists is one described File Identifier Descriptor";
}

// An image with this program's bridge: both file systems agree with the
// tools, and the map names every sector of its file-system areas.
void check_bridge_image(const std::string& image, const ts::TempDir& dir) {
  // Both file systems are checked from one run of disc-doc, so they are judged on the same report.
  const std::string report = map_image(image, dir);
  const auto blocks = section2_blocks(report);
  check_iso9660(image, blocks);
  check_udf(image, blocks);
  std::string end = report;
  while (!end.empty() && end.back() == '\n') end.pop_back();
  // The sentence has to be the report's very last line, with only line ends after it, and to begin
  // on a line of its own.
  EXPECT_TRUE(end.ends_with("\n  Every sector of the file-system areas has a name in this map.")) << image;
}

// ---- the images -------------------------------------------------------------------------

// A nested tree of a few small files.
std::string make_tree(const ts::TempDir& dir) {
  const std::string root = dir.file("tree");
  std::filesystem::create_directories(root + "/music/live/encore");
  std::filesystem::create_directories(root + "/notes");
  std::string text;
  // The 300 lines come to 3755 bytes, so readme.txt and the 2500 bytes of cover.jpg each take two
  // 2048-byte sectors. The growing numbers make the lines differ.
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i * 7919) + "\n";
  ts::write_file(root + "/readme.txt", text);
  ts::write_file(root + "/music/cover.jpg", text.substr(0, 2500));
  ts::write_file(root + "/music/live/set.txt", "set\n");
  ts::write_file(root + "/music/live/encore/last.txt", text.substr(0, 5000));
  // A file without data covers the zero length. The tree then has 9 items, 5 files and 4
  // directories, and no two share a last path element.
  ts::write_file(root + "/notes/empty.txt", "");
  return root;
}

TEST(CliDiscDocFsOutside, GenisoimageWithUdf) {
  if (!ts::need_tools({"genisoimage", "isoinfo", "xorriso", "udfinfo", "7zz"})) return;
  const ts::TempDir dir;
  const std::string image = dir.file("made.iso");
  // Level 1 holds the ISO 9660 names to the short 8.3 form, while the UDF side is checked by its
  // own names through 7-Zip.
  const ts::RunResult made = ts::run({"genisoimage", "-quiet", "-udf", "-iso-level", "1", "-o", image, make_tree(dir)});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string report = map_image(image, dir);
  const auto blocks = section2_blocks(report);
  check_iso9660(image, blocks);
  check_udf(image, blocks);
}

TEST(CliDiscDocFsOutside, XorrisoIso9660Only) {
  if (!ts::need_tools({"xorriso", "isoinfo"})) return;
  const ts::TempDir dir;
  const std::string image = dir.file("plain.iso");
  const ts::RunResult made =
      ts::run({"xorriso", "-as", "mkisofs", "-quiet", "-V", "PLAIN_VOLUME", "-o", image, make_tree(dir)});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string report = map_image(image, dir);
  const auto blocks = section2_blocks(report);
  check_iso9660(image, blocks);
  // With no UDF on the image, the report must not describe any.
  EXPECT_TRUE(blocks_titled(blocks, "UDF ").empty());
}

TEST(CliDiscDocFsOutside, MkudffsVolume) {
  if (!ts::need_tools({"mkudffs", "udfinfo", "7zz"})) return;
  const ts::TempDir dir;
  const std::string image = dir.file("udf.img");
  // mkudffs formats a file that already exists, so 2 MiB of zeros are written first: 1024 blocks
  // of 2048 bytes.
  ts::write_file(image, std::string(2 * 1024 * 1024, '\0'));
  const ts::RunResult made =
      ts::run({"mkudffs", "--blocksize=2048", "--media-type=hd", "--udfrev=1.02", "--label=Fielded", image});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string report = map_image(image, dir);
  const auto blocks = section2_blocks(report);
  EXPECT_TRUE(blocks_titled(blocks, "ISO9660 ").empty());
  check_udf(image, blocks);
  // check_udf reaches File Entries only through named descriptors, so on a volume with no named
  // items it would pass without seeing one. This asks for at least one.
  EXPECT_FALSE(blocks_titled(blocks, "UDF File Entry").empty());
}

TEST(CliDiscDocFsOutside, DemoBridge) {
  if (!ts::need_tools({"isoinfo", "xorriso", "udfinfo", "7zz"})) return;
  const ts::TempDir dir;
  const std::string image = dir.file("bridge.img");
  const ts::RunResult made = ts::run({VELNOMAR_DEVTOOL, "bridge-image", "--demo", image});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  check_bridge_image(image, dir);
}

TEST(CliDiscDocFsOutside, AuthoredDisc) {
  if (!ts::need_tools({"isoinfo", "xorriso", "udfinfo", "7zz"})) return;
  const ts::TempDir dir;
  namespace pj = velnomar::project;
  namespace fx = velnomar::cli::testing;
  const std::string track = fx::write_dsf(dir, "one.dsf", fx::music(2, 80));
  pj::Project disc = fx::titled_project({fx::area_of(pj::AreaKind::Stereo, 2, pj::FrameFormat::PlainDsd, {track, track})},
                                        "Fielded");
  // Has to be set before write_project stores the project, as the author command reads only that
  // file.
  disc.file_system = true;
  const std::string project = fx::write_project(dir, "project.json", disc);
  const std::string image = dir.file("disc.iso");
  const ts::RunResult built = ts::run({VELNOMAR_CLI, "author", project, image, "--yes"});
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
  check_bridge_image(image, dir);
}

}  // namespace
