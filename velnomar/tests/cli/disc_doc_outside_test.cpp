// disc-doc's map of the file systems against programs that share no code with
// it: on a disc the author command built with its ISO 9660 + UDF bridge,
// isoinfo, udfinfo and xorriso say where the volume ends, where the audio and
// the track files lie and where the UDF descriptors and ISO 9660 directories
// are; a few lines of Python read the path tables from the Primary Volume
// Descriptor. Then images of two other makers: genisoimage (an ISO 9660 + UDF
// volume whose file data disc-doc cannot name) and mkudffs (UDF alone).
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
#include "programs.h"

namespace {

namespace ts = velnomar::testsupport;
using velnomar::cli::testing::udfinfo;
using velnomar::cli::testing::UdfInfo;


using velnomar::cli::testing::run_devtool;

// The sectors the report names one by one: section 2 and the file-system tails.
std::map<std::uint64_t, std::string> named_sectors(const std::string& report) {
  static const std::regex line(R"(^ {2,4}LSN +(\d+) \+ +1  (.*?) +(ECMA-.*|SACD §.*|-)$)");
  std::map<std::uint64_t, std::string> names;
  std::istringstream in(report);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) names[std::stoull(m[1])] = m[2];
  }
  return names;
}

std::uint64_t json_number(const std::string& json, const std::string& key) {
  const std::regex r("\"" + key + "\":(\\d+)");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(json, m, r)) << key;
  return m.empty() ? 0 : std::stoull(m[1]);
}

struct Lba {
  std::uint64_t start = 0;
  std::uint64_t blocks = 0;
};
// xorriso's data extents of every file, by path.
std::map<std::string, Lba> xorriso_files(const std::string& image) {
  const ts::RunResult r =
      ts::run({"xorriso", "-indev", image, "-find", "/", "-type", "f", "-exec", "report_lba", "--"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  static const std::regex line(R"(File data lba: +\d+ , +(\d+) , +(\d+) , +\d+ , '(.*)'$)");
  std::map<std::string, Lba> files;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) files[m[3]] = {std::stoull(m[1]), std::stoull(m[2])};
  }
  return files;
}

// Directory extents from isoinfo -l: the "." entry of every listing.
std::map<std::string, std::uint64_t> isoinfo_directories(const std::string& image) {
  const ts::RunResult r = ts::run({"isoinfo", "-l", "-i", image});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::uint64_t> dirs;
  std::istringstream in(r.out);
  std::string current;
  static const std::regex heading(R"(^Directory listing of (.*)$)");
  static const std::regex dot(R"(\[ *(\d+) +\d+\] +\. *$)");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, heading)) {
      current = m[1];
    } else if (!current.empty() && std::regex_search(l, m, dot)) {
      dirs[current] = std::stoull(m[1]);
      current.clear();
    }
  }
  return dirs;
}

constexpr const char* kPathTables = R"(
import struct, sys
with open(sys.argv[1], 'rb') as f:
    f.seek(16 * 2048)
    pvd = f.read(2048)
size = struct.unpack('<I', pvd[132:136])[0]
l, opt_l = struct.unpack('<II', pvd[140:148])
m, opt_m = struct.unpack('>II', pvd[148:156])
print(size, l, opt_l, m, opt_m)
)";

TEST(CliDiscDocOutside, AuthoredBridgeDisc) {
  if (!ts::need_tools({"isoinfo", "xorriso", "udfinfo", "python3"})) return;
  const ts::TempDir dir;
  for (const auto& [channels, name] : {std::pair{"2", "stereo.dff"}, std::pair{"6", "surround.dff"}})
    ASSERT_EQ(run_devtool({"dsd-gen", "--channels", channels, "--seconds", "1", "--seed", "3", dir.file(name)}).exit_code,
              0);
  namespace pj = velnomar::project;
  using velnomar::cli::testing::area_of;
  pj::Area stereo = area_of(pj::AreaKind::Stereo, 2, pj::FrameFormat::PlainDsd,
                            {dir.file("stereo.dff"), dir.file("stereo.dff")});
  pj::Area surround = area_of(pj::AreaKind::Multichannel, 6, pj::FrameFormat::Dst, {dir.file("surround.dff")});
  surround.compression = pj::CompressionLevel::Turbo;
  pj::Project disc = velnomar::cli::testing::titled_project({stereo, surround}, "Mapped");
  disc.spec_version = {1, 30};
  disc.file_system = true;
  const std::string project = velnomar::cli::testing::write_project(dir, "project.json", disc);
  const std::string image = dir.file("disc.iso");
  const ts::RunResult built = ts::run({VELNOMAR_CLI, "author", project, image, "--yes"});
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;

  const std::string map = dir.file("map.txt");
  const ts::RunResult doc = ts::run({VELNOMAR_CLI, "disc-doc", image, "--out", map, "--json"});
  ASSERT_EQ(doc.exit_code, 0) << doc.err;
  const std::string report = ts::read_file(map);
  const std::string& json = doc.out;
  std::map<std::uint64_t, std::string> names = named_sectors(report);

  // The volume's size, as isoinfo and udfinfo read it.
  const std::uint64_t total = json_number(json, "total_sectors");
  const ts::RunResult iso = ts::run({"isoinfo", "-d", "-i", image});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(iso.out, m, std::regex(R"(Volume size is: (\d+))"))) << iso.out;
  EXPECT_EQ(std::stoull(m[1]), total);
  const UdfInfo udf = udfinfo(image);
  ASSERT_EQ(udf.keys.count("blocks"), 1u);
  EXPECT_EQ(std::stoull(udf.keys.at("blocks")), total);

  // The audio, and every track line, as xorriso finds the files.
  const auto files = xorriso_files(image);
  ASSERT_TRUE(files.count("/2C_AUDIO/2C_TAREA.2CH") && files.count("/MC_AUDIO/MC_TAREA.MCH"));
  EXPECT_EQ(json_number(json, "audio_sectors"),
            files.at("/2C_AUDIO/2C_TAREA.2CH").blocks + files.at("/MC_AUDIO/MC_TAREA.MCH").blocks);
  const std::vector<std::pair<std::string, std::string>> tracks = {
      {"1", "/2C_AUDIO/TRACK001.2CH"}, {"1", "/2C_AUDIO/TRACK002.2CH"}, {"2", "/MC_AUDIO/TRACK001.MCH"}};
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& [area, path] = tracks[i];
    const Lba& f = files.at(path);
    const std::string number = path.substr(path.size() - 7, 3);
    const std::string want = "    area " + area + ", track " + (number == "002" ? " 2" : " 1") + ":  LSN " +
                             std::string(9 - std::to_string(f.start).size(), ' ') + std::to_string(f.start) + " + " +
                             std::string(8 - std::to_string(f.blocks).size(), ' ') + std::to_string(f.blocks) +
                             " sec  (" + std::to_string(f.blocks * 2048) + " bytes)\n";
    EXPECT_NE(report.find(want), std::string::npos) << want;
  }

  // The UDF anchors (the last in the tail), the integrity descriptor and the
  // descriptor sequences, where udfinfo finds them.
  std::vector<std::uint64_t> anchors;
  for (auto [it, end] = udf.extents.equal_range("ANCHOR"); it != end; ++it) anchors.push_back(it->second.first);
  ASSERT_FALSE(anchors.empty());
  for (const std::uint64_t lsn : anchors)
    EXPECT_EQ(names[lsn], "UDF Anchor Volume Descriptor Pointer (tag_location " + std::to_string(lsn) + ")") << lsn;
  EXPECT_EQ(*std::max_element(anchors.begin(), anchors.end()), total - 1);
  ASSERT_EQ(udf.extents.count("LVID"), 1u);
  const std::uint64_t lvid = udf.extents.find("LVID")->second.first;
  EXPECT_EQ(names[lvid], "UDF Logical Volume Integrity Descriptor (tag_location " + std::to_string(lvid) + ")");
  for (const std::string key : {"MVDS", "RVDS"}) {
    ASSERT_EQ(udf.extents.count(key), 1u) << key;
    const auto [start, blocks] = udf.extents.find(key)->second;
    int described = 0;
    for (std::uint64_t lsn = start; lsn < start + blocks; ++lsn) {
      const std::string& name = names[lsn];
      if (name.empty()) continue;  // a run of zero sectors
      ++described;
      EXPECT_TRUE(name.starts_with("UDF ") && name.ends_with("(tag_location " + std::to_string(lsn) + ")"))
          << key << " " << lsn << ": " << name;
    }
    EXPECT_GT(described, 0) << key;
  }
  // The volume recognition sequence.
  ASSERT_EQ(udf.extents.count("VRS"), 1u);
  const auto [vrs, vrs_blocks] = udf.extents.find("VRS")->second;
  for (std::uint64_t lsn = vrs; lsn < vrs + vrs_blocks; ++lsn) {
    const std::string& name = names[lsn];
    EXPECT_TRUE(name.starts_with("ISO9660 ") || name.starts_with("UDF Volume Structure Descriptor \"")) << lsn << name;
  }
  // The directories isoinfo lists, and the path tables of the descriptor.
  const auto dirs = isoinfo_directories(image);
  ASSERT_FALSE(dirs.empty());
  for (const auto& [path, lsn] : dirs)
    EXPECT_EQ(names[lsn], path == "/" ? "ISO9660 root directory" : "ISO9660 directory") << path;
  const ts::RunResult tables = ts::run({"python3", "-c", kPathTables, image});
  ASSERT_EQ(tables.exit_code, 0) << tables.err;
  std::istringstream t(tables.out);
  std::uint64_t size = 0, l = 0, opt_l = 0, m_loc = 0, opt_m = 0;
  t >> size >> l >> opt_l >> m_loc >> opt_m;
  EXPECT_EQ(names[l], "ISO9660 type L Path Table");
  EXPECT_EQ(names[m_loc], "ISO9660 type M Path Table");
  if (opt_l) {
    EXPECT_EQ(names[opt_l], "ISO9660 optional type L Path Table");
  }
  if (opt_m) {
    EXPECT_EQ(names[opt_m], "ISO9660 optional type M Path Table");
  }

  // Nothing left without a name, and the sectors balance.
  EXPECT_EQ(json_number(json, "fs_head_unnamed"), 0u);
  EXPECT_EQ(json_number(json, "fs_tail_unnamed"), 0u);
  EXPECT_NE(json.find("\"balances\":true"), std::string::npos) << json;
}

TEST(CliDiscDocOutside, GenisoimageFileDataIsWhatStaysUnnamed) {
  if (!ts::need_tools({"genisoimage", "xorriso"})) return;
  const ts::TempDir dir;
  const std::string content = dir.file("content");
  std::filesystem::create_directories(content + "/sub");
  std::string text;
  for (int i = 0; i < 900; ++i) text += "line " + std::to_string(i * 7919) + " of a file that carries text\n";
  ts::write_file(content + "/a.txt", text);
  ts::write_file(content + "/sub/b.txt", text.substr(0, 5000));
  const std::string image = dir.file("made.iso");
  const ts::RunResult made = ts::run({"genisoimage", "-quiet", "-udf", "-o", image, content});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const ts::RunResult doc = ts::run({VELNOMAR_CLI, "disc-doc", image});
  ASSERT_EQ(doc.exit_code, 0) << doc.err;
  const std::string section2 = doc.out.substr(0, doc.out.find("=== 3."));
  std::set<std::uint64_t> unnamed;
  for (const auto& [lsn, name] : named_sectors(section2))
    if (name.starts_with("UNNAMED")) unnamed.insert(lsn);
  std::set<std::uint64_t> data;
  for (const auto& [path, lba] : xorriso_files(image))
    for (std::uint64_t s = lba.start; s < lba.start + lba.blocks && s <= 509; ++s) data.insert(s);
  EXPECT_FALSE(data.empty());
  EXPECT_EQ(unnamed, data);
}

TEST(CliDiscDocOutside, MkudffsVolumeHasNoIso9660Names) {
  if (!ts::need_tools({"mkudffs"})) return;
  const ts::TempDir dir;
  const std::string image = dir.file("udf.img");
  ts::write_file(image, std::string(2 * 1024 * 1024, '\0'));
  const ts::RunResult made = ts::run({"mkudffs", "--blocksize=2048", "--media-type=hd", image});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const ts::RunResult doc = ts::run({VELNOMAR_CLI, "disc-doc", image});
  ASSERT_EQ(doc.exit_code, 0) << doc.err;
  const auto names = named_sectors(doc.out);
  bool any_udf = false;
  for (const auto& [lsn, name] : names) {
    EXPECT_EQ(name.find("Path Table"), std::string::npos) << lsn;
    EXPECT_EQ(name.find("ISO9660 directory"), std::string::npos) << lsn;
    EXPECT_EQ(name.find("ISO9660 root directory"), std::string::npos) << lsn;
    any_udf = any_udf || name.starts_with("UDF Anchor Volume Descriptor Pointer");
  }
  EXPECT_TRUE(any_udf);
}

}  // namespace
