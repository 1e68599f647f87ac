// A laid-out and assembled two-area disc with its file system, judged from
// outside: isoinfo, xorriso, 7-Zip and udfinfo must find every bridge file at
// the sectors the image's own Master TOC, Area TOCs and Track_List_1 give, and
// extract the bytes that lie there.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include <fmt/format.h>

#include "hand_work.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;
using namespace velnomar::build;

// Each byte is forced odd, so no byte is zero and the audio can't be mistaken for zero padding.
// The sector number shifts the values, so neighbouring sectors differ: byte 0 is 3 in sector 0,
// and in sector 1 it is 37 + 3 = 40, made 41.
std::string bridge_pattern(std::uint64_t sectors) {
  std::string s(sectors * 2048, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i / 2048 * 37 + i * 11 + 3) | 1);
  return s;
}

// Returns a view into image without copying, so the string must outlive it. There is no range
// check: lsn must lie below image.size() / 2048.
sacd::ByteView image_sector(const std::string& image, std::uint64_t lsn) {
  return {reinterpret_cast<const std::uint8_t*>(image.data()) + lsn * 2048, 2048};
}

TEST(AssembledBridge, OutsideReadersFindEveryFileWhereTheTocsSay) {
  if (!ts::need_tools({"isoinfo", "xorriso", "7zz", "udfinfo"})) return;
  ts::TempDir dir;
  const std::string source = dir.file("audio.partial");
  ts::write_file(source, bridge_pattern(60 + 24));
  testwork::HandWork hand({{.tracks = 3, .audio_sectors = 60}, {.multichannel = true, .dst = true, .tracks = 2, .audio_sectors = 24}},
                          source, true);
  ASSERT_TRUE(lay_out_disc(hand.work));
  const std::string path = dir.file("disc.iso.t.build-temp");
  auto built = assemble_image(hand.work, path);
  ASSERT_TRUE(built) << built.error().debug();
  const std::string image = ts::read_file(path);
  const std::uint64_t sectors = image.size() / 2048;

  // What the image's own structures say.
  auto master = sacd::MasterToc::parse(image_sector(image, 510));
  ASSERT_TRUE(master);
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> expected;
  for (int copy = 1; copy <= 3; ++copy) expected[fmt::format("/MASTER{}.TOC", copy)] = {500u + 10u * unsigned(copy), 20480};
  expected["/SRM0.LST"] = {400, 48 * 2048};
  // Index 0 must be the stereo area and index 1 the multichannel one, because the loop picks
  // folder, prefix and extension by index alone.
  const std::pair<std::uint32_t, std::uint32_t> areas[] = {{master->area_1_toc_1_start, master->area_1_toc_2_start},
                                                           {master->area_2_toc_1_start, master->area_2_toc_2_start}};
  for (int a = 0; a < 2; ++a) {
    const std::string dir_name = a == 0 ? "/2C_AUDIO/" : "/MC_AUDIO/";
    const std::string prefix = a == 0 ? "2C_" : "MC_";
    const std::string ext = a == 0 ? "2CH" : "MCH";
    auto toc = sacd::AreaToc::parse(image_sector(image, areas[a].first));
    ASSERT_TRUE(toc);
    // Track_List_1 lies in the sector right after the Area TOC's first one, and its parser needs
    // the track count, so the Area TOC is read first.
    auto trl1 = sacd::Trl1::parse(image_sector(image, areas[a].first + 1), toc->track_count);
    ASSERT_TRUE(trl1);
    const std::uint64_t toc_bytes = std::uint64_t{toc->area_toc_length} * 2048;
    // The end address names the area's last sector, so one is added to get an exclusive end;
    // without it the area and its last track would each come out 2048 bytes short.
    const std::uint64_t end = toc->track_area_end_address + 1u;
    expected[dir_name + prefix + "AREA1.TOC"] = {areas[a].first, toc_bytes};
    expected[dir_name + prefix + "AREA2.TOC"] = {areas[a].second, toc_bytes};
    expected[dir_name + prefix + "TAREA." + ext] = {toc->track_area_start_address,
                                                     (end - toc->track_area_start_address) * 2048};
    for (std::size_t t = 0; t < toc->track_count; ++t) {
      const std::uint64_t start = trl1->track_start_addresses[t];
      // A track file runs up to the next track's start, so a gap between two tracks goes to the
      // earlier one, and the last track runs to the area's end.
      const std::uint64_t stop = t + 1 < toc->track_count ? trl1->track_start_addresses[t + 1] : end;
      expected[fmt::format("{}TRACK{:03}.{}", dir_name, t + 1, ext)] = {start, (stop - start) * 2048};
    }
  }

  auto info = ts::run({"isoinfo", "-d", "-i", path});
  EXPECT_NE(info.out.find(fmt::format("Volume size is: {}\n", sectors)), std::string::npos) << info.out;

  auto lba = ts::run({"xorriso", "-abort_on", "NEVER", "-indev", path, "-find", "/", "-type", "f", "-exec",
                      "report_lba", "--"});
  ASSERT_EQ(lba.exit_code, 0) << lba.err;
  EXPECT_EQ(lba.err.find("WARNING"), std::string::npos) << lba.err;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> got;
  const std::regex line(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*\d+\s*,\s*(\d+)\s*,\s*'([^']*)')");
  for (std::sregex_iterator it(lba.out.begin(), lba.out.end(), line), stop; it != stop; ++it) {
    got[(*it)[3]] = {std::stoull((*it)[1]), std::stoull((*it)[2])};
  }
  // Comparing whole maps also catches a file that xorriso lists but the TOCs don't imply.
  EXPECT_EQ(got, expected) << lba.out;

  // isoinfo -l agrees with xorriso on every file's first sector.
  auto listing = ts::run({"isoinfo", "-l", "-i", path});
  for (const auto& [name, extent] : expected) {
    // The listing shows bare names with a version number. Dropping the folder is unambiguous, as
    // stereo and multichannel names differ in prefix or extension.
    const std::string file = name.substr(name.rfind('/') + 1) + ";1";
    const std::regex entry(fmt::format(R"(\[\s*{}\s+\d+\]\s+{})", extent.first, std::regex_replace(file, std::regex(R"(\.)"), R"(\.)")));
    EXPECT_TRUE(std::regex_search(listing.out, entry)) << name << " at " << extent.first << "\n" << listing.out;
  }

  const auto bytes_of = [&](const std::string& name) {
    const auto [lsn, len] = expected.at(name);
    return image.substr(lsn * 2048, len);
  };
  // One file is fetched through ISO 9660 and one through UDF, since -tudf makes 7-Zip open that
  // file system; the UDF path has neither leading slash nor version.
  auto track = ts::run({"isoinfo", "-i", path, "-x", "/2C_AUDIO/TRACK001.2CH;1"});
  EXPECT_TRUE(track.out == bytes_of("/2C_AUDIO/TRACK001.2CH"));
  auto tarea = ts::run({"7zz", "e", "-tudf", "-so", path, "MC_AUDIO/MC_TAREA.MCH"});
  EXPECT_TRUE(tarea.out == bytes_of("/MC_AUDIO/MC_TAREA.MCH"));

  auto udf = ts::run({"udfinfo", path});
  EXPECT_NE(udf.out.find("\nudfrev=1.02\n"), std::string::npos) << udf.out;
  EXPECT_NE(udf.out.find("start=256, blocks=1, type=ANCHOR"), std::string::npos) << udf.out;
  // The second anchor must be the file's very last sector, so sectors appended after it would fail
  // here.
  EXPECT_NE(udf.out.find(fmt::format("start={}, blocks=1, type=ANCHOR", sectors - 1)), std::string::npos) << udf.out;
}

}  // namespace
