// The bridge's two trees against each other: what passes as the same file,
// and every finding with its exact text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sacd/fs/crosscheck.h"

namespace {

using sacd::BridgeTrees;
using sacd::FileExtent;
using sacd::InventoryFile;

// Success and refusal both become one string, so a table row needs a single expected value. The
// number is the count of files compared.
std::string outcome(const BridgeTrees& trees) {
  auto r = sacd::fs_crosscheck(trees);
  if (r) return "files " + std::to_string(*r);
  return r.error().text();
}

constexpr const char* kRefusal = "unrecognised file-system layout (refusing to guess): FS cross-check: ";

TEST(FsCrosscheck, Table) {
  struct Case {
    const char* name;
    // Each file is a path and its extents, and an extent is a start LSN with a length in bytes.
    std::vector<InventoryFile> iso, udf;
    std::string want;  // after the refusal prefix, or "files N"
  };
  // Extents are joined into runs of sectors before they are compared: 4096 bytes at 600 end at
  // 602, where the next extent begins, so both trees give one run of 3 sectors. Paths are matched
  // in upper case, which is why two spellings in one tree are refused even if their extents agree.
  // A difference in start or length reports both spans; if those agree, the runs decide, as with
  // (600, 1), (700, 1) against (600, 2).
  const std::vector<Case> cases = {
      {"two ISO extents against one UDF extent over the same sectors",
       {{"/X.TOC", {{600, 4096}, {602, 2048}}}},
       {{"/X.TOC", {{600, 6144}}}},
       "files 1"},
      {"letter case does not matter to the comparison",
       {{"/2C_AUDIO/track001.2ch", {{700, 2048}}}},
       {{"/2C_AUDIO/TRACK001.2CH", {{700, 2048}}}},
       "files 1"},
      {"a file with no extent in either tree is not compared",
       {{"/EMPTY", {}}, {"/A", {{600, 10}}}},
       {{"/EMPTY", {}}, {"/A", {{600, 10}}}},
       "files 1"},
      {"an empty first extent still gives the start",
       {{"/A", {{50, 0}, {60, 2048}}}},
       {{"/A", {{50, 0}, {60, 2048}}}},
       "files 1"},
      {"two ISO files that normalise alike",
       {{"/A.TOC", {{600, 1}}}, {"/a.toc", {{601, 1}}}},
       {{"/A.TOC", {{600, 1}}}},
       "ISO9660 tree has two files normalising to \"/A.TOC\" (e.g. version-suffix duplicates) - refusing to guess "
       "which extent set is authoritative"},
      {"two UDF files that normalise alike",
       {{"/A.TOC", {{600, 1}}}},
       {{"/A.TOC", {{600, 1}}}, {"/a.TOC", {{600, 1}}}},
       "UDF tree has two files normalising to \"/A.TOC\" (e.g. version-suffix duplicates) - refusing to guess which "
       "extent set is authoritative"},
      {"only in the ISO 9660 tree",
       {{"/A", {{600, 1}}}, {"/B", {{601, 1}}}},
       {{"/A", {{600, 1}}}},
       "file \"/B\" is in the ISO9660 tree but not the UDF tree"},
      {"no extent on the ISO 9660 side counts as absent there",
       {{"/A", {{600, 1}}}, {"/B", {}}},
       {{"/A", {{600, 1}}}, {"/B", {{601, 1}}}},
       "file \"/B\" is in the UDF tree but not the ISO9660 tree"},
      {"a different start",
       {{"/A", {{600, 2048}}}},
       {{"/A", {{601, 2048}}}},
       "file \"/A\" differs - ISO9660 FileSpan { start_lsn: 600, sectors: 1, runs: [(600, 1)] } vs UDF FileSpan { "
       "start_lsn: 601, sectors: 1, runs: [(601, 1)] }"},
      {"a different length",
       {{"/A", {{600, 4096}}}},
       {{"/A", {{600, 2048}}}},
       "file \"/A\" differs - ISO9660 FileSpan { start_lsn: 600, sectors: 2, runs: [(600, 2)] } vs UDF FileSpan { "
       "start_lsn: 600, sectors: 1, runs: [(600, 1)] }"},
      {"the same start and length in different places",
       {{"/A", {{600, 2048}, {700, 2048}}}},
       {{"/A", {{600, 4096}}}},
       "file \"/A\" starts at the same LSN and spans the same 2 sector(s) in both file systems, but its data lies in "
       "different places - ISO9660 runs [(600, 1), (700, 1)] vs UDF runs [(600, 2)]"},
      {"a control character in a key is escaped",
       {{"/A\nB", {{600, 1}}}},
       {},
       "file \"/A\\nB\" is in the ISO9660 tree but not the UDF tree"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome({c.iso, c.udf});
    // Rows that expect success start with "files " and are taken as they are. Findings about a
    // single file start with "file " followed by a quote, so they do not match and get the refusal
    // prefix.
    const std::string want = c.want.rfind("files ", 0) == 0 ? c.want : kRefusal + c.want;
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(FsCrosscheck, UdfWithoutIso9660HasNothingToCompare) {
  std::vector<std::uint8_t> image(40 * 2048, 0);
  // One UDF identifier in sector 17 and no CD001 in sector 16. The rest of the image is zero, so
  // there are no UDF descriptors to read, and the refusal has to come from the missing ISO 9660
  // side, not from a failed attempt to parse UDF.
  std::memcpy(image.data() + 17 * 2048 + 1, "NSR02", 5);
  const auto source = sacd::ByteSource::memory(image);
  auto r = sacd::read_bridge_trees(source);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "unrecognised file-system layout (refusing to guess): this image carries a UDF file system and no ISO "
            "9660 one; the FS report cross-checks the two against each other and has nothing to compare");
}

}  // namespace
