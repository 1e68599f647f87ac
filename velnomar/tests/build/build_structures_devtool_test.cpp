// `velnomar-devtool build-structures` from outside: run on the project of a
// whole build, it writes exactly the Master TOC and the Area TOC sectors that
// the built image holds at the LSNs it prints, and its refusals leave the
// output folder empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "velnomar/testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;

std::string sector_at(const std::string& image, std::uint64_t lsn) {
  return ts::read_file(image).substr(static_cast<std::size_t>(lsn * 2048), 2048);
}

void make_project(const ts::TempDir& dir) {
  ASSERT_EQ(ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "2", "--seconds", "1", dir.file("a.dff")}).exit_code, 0);
  ASSERT_EQ(ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "6", "--seconds", "1", dir.file("b.dff")}).exit_code, 0);
  ts::write_file(dir.file("p.json"), R"({"specVersion": {"major": 1, "minor": 20}, "fileSystem": true,
 "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"}],
 "masterText": [{"albumTitle": "Structures", "albumArtist": "", "albumPublisher": "", "albumCopyright": "",
   "discTitle": "", "discArtist": "", "discPublisher": "", "discCopyright": "", "albumTitlePhonetic": "",
   "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "", "discTitlePhonetic": "",
   "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": ""}],
 "areas": [
  {"kind": "stereo", "channels": {"count": 2}, "frameFormat": "plainDsd",
   "audio": {"tracks": [{"dffPath": ")" + dir.file("a.dff") + R"("}]},
   "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]},
  {"kind": "multichannel", "channels": {"count": 6}, "frameFormat": "dst", "compression": "max",
   "audio": {"tracks": [{"dffPath": ")" + dir.file("b.dff") + R"("}]},
   "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]})");
}

TEST(BuildStructuresDevtool, WritesTheSectorsTheBuiltImageHolds) {
  ts::TempDir dir;
  make_project(dir);
  const std::string image = dir.file("disc.iso");
  const auto built = ts::run({VELNOMAR_DEVTOOL, "build", "--threads", "2", dir.file("p.json"), image});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  fs::create_directory(dir.file("out"));
  const auto r = ts::run({VELNOMAR_DEVTOOL, "build-structures", "--threads", "2", dir.file("p.json"), dir.file("out")});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  EXPECT_EQ(ts::read_file(dir.file("out/master_toc.bin")), sector_at(image, 510));
  const std::regex line(R"(area (\d) toc_1_start (\d+) audio_start (\d+) toc_2_start (\d+) toc_length (\d+)\n)");
  int areas = 0;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it, ++areas) {
    const std::string a = (*it)[1];
    const std::uint64_t toc_1 = std::stoull((*it)[2]), toc_2 = std::stoull((*it)[4]);
    EXPECT_EQ(std::stoull((*it)[3]), toc_1 + std::stoull((*it)[5]));
    const std::string toc = ts::read_file(dir.file("out/area_" + a + "_toc.bin"));
    EXPECT_EQ(toc, sector_at(image, toc_1)) << "area " << a;
    EXPECT_EQ(toc, sector_at(image, toc_2)) << "area " << a;
    EXPECT_EQ(ts::read_file(dir.file("out/area_" + a + "_trl1.bin")), sector_at(image, toc_1 + 1)) << "area " << a;
  }
  EXPECT_EQ(areas, 2) << r.out;
  // Only the DST area has an Access_List; no temporary audio is left.
  EXPECT_FALSE(fs::exists(dir.file("out/area_0_access.bin")));
  EXPECT_TRUE(fs::exists(dir.file("out/area_1_access.bin")));
  for (const auto& e : fs::directory_iterator(dir.file("out")))
    EXPECT_EQ(e.path().extension(), ".bin") << e.path();
}

TEST(BuildStructuresDevtool, RefusalLeavesTheFolderEmpty) {
  ts::TempDir dir;
  make_project(dir);
  std::string json = ts::read_file(dir.file("p.json"));
  // A six-channel area coded plain is refused by the step itself (the project checks do not run).
  json.replace(json.rfind("\"dst\""), 5, "\"plainDsd\"");
  ts::write_file(dir.file("p.json"), json);
  fs::create_directory(dir.file("out"));
  const auto r = ts::run({VELNOMAR_DEVTOOL, "build-structures", dir.file("p.json"), dir.file("out")});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_FALSE(r.err.empty());
  EXPECT_TRUE(fs::is_empty(dir.file("out")));
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "build-structures", dir.file("p.json")}).exit_code, 2);
}

}  // namespace
