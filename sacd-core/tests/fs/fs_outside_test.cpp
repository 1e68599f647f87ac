// The readers judged from outside, through `velnomar-devtool fs-list`:
// genisoimage writes an ISO 9660 + UDF image of a nested tree, xorriso and
// 7-Zip list it; mkudffs writes UDF 1.02 volumes with short_ad and with its
// in-ICB default; Python's binascii.crc_hqx re-checks every CRC verdict, and
// every listed field is read back from the image bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

using velnomar::testsupport::need_tools;

// Matching lines come back in output order without their newline, so callers can compare whole
// vectors. Callers end the prefix with a space to make it match a complete leading word.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

// The exit code and both streams go back unjudged, because some callers expect the listing to
// fail.
ts::RunResult fs_list(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VELNOMAR_DEVTOOL, "fs-list"};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv);
}

TEST(FsOutside, GenisoimageTreeMatchesXorrisoAndSevenZip) {
  if (!need_tools({"genisoimage", "xorriso", "7zz"})) return;
  ts::TempDir dir;
  const std::string root = dir.file("tree");
  ASSERT_EQ(ts::run({"mkdir", "-p", root + "/SUB/DEEP/DEEPER"}).exit_code, 0);
  // The sizes sit around the 2048-byte sector: 3 bytes use part of one, 2048 fills one exactly,
  // 4097 needs a third for its last byte, and 0 needs none. The names fit the 8.3 form of ISO
  // level 1.
  const std::map<std::string, std::size_t> files = {{"A.TXT", 5000},           {"SUB/B.DAT", 3},
                                                    {"SUB/DEEP/C.BIN", 70000},  {"SUB/DEEP/D.BIN", 2048},
                                                    {"SUB/DEEP/DEEPER/E.BIN", 0}, {"Z.DAT", 4097}};
  for (const auto& [name, size] : files) ts::write_file(root + "/" + name, std::string(size, 'x'));
  const std::string image = dir.file("g.iso");
  auto made = ts::run({"genisoimage", "-quiet", "-udf", "-iso-level", "1", "-o", image, root});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  auto listed = fs_list({image});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const auto iso = lines_with(listed.out, "iso ");
  const auto udf = lines_with(listed.out, "udf ");
  // The map holds files alone, so a directory listed as an iso line would break this count.
  ASSERT_EQ(iso.size(), files.size()) << listed.out;

  // xorriso: "File data lba:  0 ,      276 ,        3 ,     5000 , '/A.TXT'"
  auto report = ts::run({"xorriso", "-indev", image, "-find", "/", "-exec", "report_lba", "--"});
  ASSERT_EQ(report.exit_code, 0) << report.err;
  std::vector<std::string> expected;
  // The groups take the start sector, byte length and path, and skip the extent index and block
  // count. The sample line becomes "iso 276 5000 1 /A.TXT", where 1 is the number of extents.
  const std::regex lba(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*\d+\s*,\s*(\d+)\s*,\s*'(.*)')");
  for (const auto& line : lines_with(report.out, "File data lba:")) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, lba)) << line;
    expected.push_back(fmt::format("iso {} {} 1 {}", m[1].str(), m[2].str(), m[3].str()));
  }
  // Vector equality compares order as well, so both tools must report the tree in the same
  // sequence.
  EXPECT_EQ(iso, expected);

  // The UDF side names the same sectors; an empty file has no extent there.
  ASSERT_EQ(udf.size(), iso.size());
  for (std::size_t i = 0; i < iso.size(); ++i) {
    // The leading space limits the match to a size of exactly 0: in "5000 1 /" a digit stands
    // before the last 0. ISO 9660 still lists one extent for such a file.
    if (iso[i].find(" 0 1 /") != std::string::npos) {
      EXPECT_EQ(udf[i], "udf - 0 0 " + iso[i].substr(iso[i].find('/'))) << iso[i];
    } else {
      EXPECT_EQ(udf[i], "udf" + iso[i].substr(3));
    }
  }

  // 7-Zip's UDF reader gives each file's size.
  auto seven = ts::run({"7zz", "l", "-slt", "-tudf", image});
  ASSERT_EQ(seven.exit_code, 0) << seven.err;
  std::map<std::string, std::string> sizes;
  std::string path;
  bool folder = false;
  std::istringstream in(seven.out);
  for (std::string line; std::getline(in, line);) {
    // The listing is made of key and value lines, so path and folder carry over until a Size line
    // uses them. Its paths have no leading slash, hence the one added to the key.
    if (line.starts_with("Path = ")) path = line.substr(7);
    if (line.starts_with("Folder = ")) folder = line == "Folder = +";
    if (line.starts_with("Size = ") && !folder) sizes["/" + path] = line.substr(7);
  }
  for (const auto& line : udf) {
    std::istringstream words(line);
    std::string side, start, bytes, count, p;
    words >> side >> start >> bytes >> count >> p;
    // A path that 7-Zip did not list makes operator[] insert an empty string, which differs from
    // the byte count and fails here.
    EXPECT_EQ(sizes[p], bytes) << line;
  }
}

TEST(FsOutside, MkudffsVolumesReadWithShortAdAndAreRefusedInIcb) {
  if (!need_tools({"mkudffs"})) return;
  ts::TempDir dir;
  struct Case {
    std::vector<std::string> extra;
    int exit_code;
    std::string err;
  };
  // The second case adds no option, so mkudffs picks its own allocation form, which the reader
  // must refuse with exit code 1 and this exact text.
  const std::vector<Case> cases = {
      {{"--ad=short"}, 0, ""},
      {{}, 1,
       "udf: unrecognised file-system layout (refusing to guess): UDF icbtag allocation-descriptor type 3 unsupported "
       "(only short_ad/long_ad handled)\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string image = dir.file(fmt::format("u{}.img", n++));
    // mkudffs formats an existing file, so 4 MiB of zeros are laid down first, which is 2048
    // blocks of 2048 bytes.
    ts::write_file(image, std::string(4 << 20, '\0'));
    std::vector<std::string> argv{"mkudffs", "--media-type=hd", "--blocksize=2048", "--udfrev=1.02"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    argv.push_back(image);
    auto made = ts::run(argv);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto listed = fs_list({"--detail", image});
    EXPECT_EQ(listed.exit_code, c.exit_code) << listed.err;
    // The success case expects an empty error stream, so a stray warning would fail it too.
    EXPECT_EQ(listed.err, c.err);
    if (c.exit_code == 0) {
      // A freshly made volume holds just its root directory, hence a single File Entry.
      EXPECT_EQ(lines_with(listed.out, "fe ").size(), 1u) << listed.out;
    }
  }
}

// Reads the fs-list --detail output on stdin and the image named by argv[1];
// prints one line per disagreement and "checked N" at the end.
constexpr const char* kChecker = R"(
import binascii, struct, sys
img = open(sys.argv[1], 'rb').read()
n = 0
for line in sys.stdin:
    w = line.split()
    if w and w[0] == 'crc':
        at = int(w[1]); tag = img[at:at + 16]
        length = struct.unpack_from('<H', tag, 10)[0]
        body = img[at + 16:at + 16 + length]
        if length == 0 or len(body) < length:
            want = 'unchecked'
        else:
            want = 'good' if binascii.crc_hqx(body, 0) == struct.unpack_from('<H', tag, 8)[0] else 'bad'
        if want != w[2]: print('crc', at, w[2], 'want', want)
        n += 1
    elif w and w[0] == 'field':
        kind, at, value = int(w[1]), int(w[2]), int(w[3])
        if kind in (1, 3): got = struct.unpack_from('<Q', img, at)[0]
        else: got = struct.unpack_from('<I', img, at)[0]
        if kind == 2: got &= 0x3FFFFFFF
        if got != value: print('field', ' '.join(w[5:]), value, 'image', got)
        n += 1
print('checked', n)
)";

TEST(FsOutside, CrcVerdictsAndFieldValuesAgreeWithTheImageBytes) {
  if (!need_tools({"python3"})) return;
  ts::TempDir dir;
  const std::string image = dir.file("demo.img");
  auto made = ts::run({VELNOMAR_DEVTOOL, "bridge-image", "--demo", image});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  // Flip one FSD body byte: its verdict turns bad, the rest stay good.
  auto first = fs_list({"--detail", image});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const auto crcs = lines_with(first.out, "crc ");
  ASSERT_FALSE(crcs.empty());
  // Skipping "crc " leaves the position, and stoull stops at the space before the verdict. The
  // test relies on the FSD being the first descriptor listed.
  const std::uint64_t fsd = std::stoull(crcs.front().substr(4));
  std::string bytes = ts::read_file(image);
  // Byte 120 lies past the 16-byte tag, so the body changes while the stored CRC does not. An XOR
  // with a non-zero mask is certain to change the byte.
  bytes[fsd + 120] = static_cast<char>(bytes[fsd + 120] ^ 0x40);
  ts::write_file(image, bytes);

  auto listed = fs_list({"--detail", image});
  // A wrong CRC is a verdict in the listing, not a refusal, so the exit code stays 0.
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(lines_with(listed.out, "crc ").front(), fmt::format("crc {} bad", fsd));
  EXPECT_EQ(lines_with(listed.out, "crc ").size(), crcs.size());
  EXPECT_EQ(lines_with(listed.out, "field 1 ").size(), 4u);  // two area TOC copies in each of two areas
  // The script reads kinds 1 and 3 as 64-bit values and the others as 32-bit, cutting kind 2 to
  // its low 30 bits, and recomputes the CRC verdicts from the same image.
  auto checked = ts::run({"python3", "-c", kChecker, image}, listed.out);
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  const std::size_t n = lines_with(listed.out, "crc ").size() + lines_with(listed.out, "field ").size();
  // A disagreement would print an extra line and a skipped entry would lower the count, so this
  // one comparison catches both.
  EXPECT_EQ(checked.out, fmt::format("checked {}\n", n));
}

// Exit code 2 covers a missing image argument, an unknown option and a second image. A well-formed
// command whose image cannot be opened gives 1.
TEST(FsOutside, UsageErrorsExitTwoAndMissingImagesOne) {
  EXPECT_EQ(fs_list({}).exit_code, 2);
  EXPECT_EQ(fs_list({"--deep", "x"}).exit_code, 2);
  EXPECT_EQ(fs_list({"a", "b"}).exit_code, 2);
  EXPECT_EQ(fs_list({"/nonexistent/image.iso"}).exit_code, 1);
}

}  // namespace
