// Judges the bridge from outside: disc images from the test image builder get
// their bridge, and independent readers (xorriso, 7-Zip, isoinfo, isovfy,
// udfinfo, blkid) must list and extract exactly what the image's Master TOC,
// Area TOCs and Track_List_1 imply.
#include "velnomar/build/bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>

#include <fmt/format.h>

#include "velnomar/testkit/image_builder.h"
#include "sacd/structures/area_toc.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::build {
namespace {

namespace ts = velnomar::testsupport;
namespace ti = sacd::testimage;

using velnomar::testsupport::need_tools;

// image already includes the bridge tail, so its size is bridge.total_sectors * 2048, and a file
// entry's start_lsn can be used as a sector offset into it.
struct LaidOutDisc {
  sacd::Bytes image;
  sacd::bridge::BridgeLayout layout;  // the file list the image's structures imply
  BridgeImage bridge;
};

// The view points into image, so it must be finished with before make_disc appends the tail, which
// may move the bytes.
sacd::ByteView disc_sectors(const sacd::Bytes& image, std::uint64_t lsn, std::size_t count = 1) {
  return sacd::ByteView(image).subspan(lsn * 2048, count * 2048);
}

// Lays out a disc, reads the geometry back from its own TOCs, adds the bridge.
LaidOutDisc make_disc(const ti::ImageSpec& spec, std::uint8_t major) {
  LaidOutDisc d;
  ti::ImagePlan plan;
  d.image = ti::build_image_bytes(spec, &plan);
  auto master = sacd::MasterToc::parse(disc_sectors(d.image, 510));
  EXPECT_TRUE(master);
  std::vector<AreaGeometry> areas;
  std::vector<std::vector<TrackPlacement>> tracks;
  // A zero start means the disc has no such area. A failed ASSERT leaves only this lambda; the
  // area is then left out and make_disc carries on.
  auto add_area = [&](std::uint32_t toc1, std::uint32_t toc2, bool multichannel) {
    if (toc1 == 0) return;
    auto toc = sacd::AreaToc::parse(disc_sectors(d.image, toc1));
    ASSERT_TRUE(toc);
    auto trl1 = sacd::Trl1::parse(disc_sectors(d.image, toc1 + 1), toc->track_count);
    ASSERT_TRUE(trl1);
    AreaGeometry g{toc1, toc2, toc->track_area_start_address,
                   std::uint64_t{toc->track_area_end_address} - toc->track_area_start_address + 1, multichannel};
    std::vector<TrackPlacement> list;
    for (std::size_t t = 0; t < toc->track_count; ++t) {
      // The disc stores absolute sectors while TrackPlacement wants them relative to the track
      // area: a track at 649 in an area from 549 becomes 100.
      list.push_back({static_cast<std::uint32_t>(trl1->track_start_addresses[t] - g.track_area_lsn),
                      trl1->track_lengths[t]});
    }
    areas.push_back(g);
    tracks.push_back(list);
  };
  // Stereo goes first because the folders follow this order in the layout, and the path table
  // needs them in identifier order.
  add_area(master->area_1_toc_1_start, master->area_1_toc_2_start, false);
  add_area(master->area_2_toc_1_start, master->area_2_toc_2_start, true);

  project::Project project;
  project.spec_version = {major, 30};
  project::MasterTextLocale text;
  // VolumeCheckersAgree looks for this title as the UDF label and as the ISO volume id
  // BRIDGE_CHECK.
  text.album_title = "Bridge Check";
  project.master_text.push_back(text);
  auto bridge = build_disc_bridge(project, tracks, areas, plan.total_sectors);
  EXPECT_TRUE(bridge) << bridge.error().text();
  d.bridge = *bridge;
  // The layout is built after the bridge because the final sector count, extra sectors included,
  // is known only from the built bridge.
  auto layout = build_bridge_layout(project, tracks, areas, bridge->total_sectors);
  d.layout = *layout;
  // The head runs to LSN 509, but SRM0.LST is already in image from 400 on; copying the whole head
  // would overwrite it.
  std::memcpy(d.image.data(), d.bridge.head.data(), 400 * 2048);  // LSN 400.. belongs to the disc build
  // The tail goes straight after the last disc sector, which is where its sector numbers start;
  // bytes in between would shift the anchor.
  d.image.insert(d.image.end(), d.bridge.tail.begin(), d.bridge.tail.end());
  return d;
}

ti::ImageSpec demo_spec() {
  ti::ImageSpec s;
  s.areas = {ti::AreaSpec{.tracks = 3, .audio_sectors = 300, .access_list = false},
             ti::AreaSpec{.multichannel = true, .tracks = 2, .audio_sectors = 120, .access_list = true}};
  return s;
}

// 255 tracks in each area give 520 files, enough that the file system no longer fits in the head
// and spills into extra sectors.
ti::ImageSpec full_spec() {
  ti::ImageSpec s;
  s.areas = {ti::AreaSpec{.tracks = 255, .audio_sectors = 255, .access_list = false, .track_text_sectors = 16},
             ti::AreaSpec{.multichannel = true, .tracks = 255, .audio_sectors = 510, .access_list = true,
                          .track_text_sectors = 16}};
  return s;
}

// {"2C_AUDIO", "TRACK001.2CH"} becomes /2C_AUDIO/TRACK001.2CH. This is xorriso's form; isoinfo
// needs ;1 added, and 7-Zip gets it without the leading slash.
std::string slash_path(const sacd::bridge::Path& p) {
  std::string out;
  for (const auto& c : p) out += "/" + c;
  return out;
}

// The parameter picks the disc: false the small demo, true the 255-track one. SetUp builds and
// writes a fresh image for each test, so none sees another's changes.
class BridgeOutside : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    disc_ = make_disc(GetParam() ? full_spec() : demo_spec(), 1);
    path_ = dir_.file("disc.img");
    ts::write_file(path_, std::string(disc_.image.begin(), disc_.image.end()));
  }
  ts::TempDir dir_;
  std::string path_;
  LaidOutDisc disc_;
};

TEST_P(BridgeOutside, SpillsOnlyWhenTheHeadIsFull) {
  if (GetParam()) {
    EXPECT_GT(disc_.bridge.extra_sectors, 0u);
  } else {
    EXPECT_EQ(disc_.bridge.extra_sectors, 0u);
  }
  EXPECT_EQ(disc_.image.size(), disc_.bridge.total_sectors * 2048);
}

TEST_P(BridgeOutside, XorrisoReportsEveryFileAtItsSectors) {
  if (!need_tools({"xorriso"})) return;
  auto r = ts::run({"xorriso", "-abort_on", "NEVER", "-indev", path_, "-find", "/", "-type", "f", "-exec",
                    "report_lba", "--"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // With -abort_on NEVER xorriso goes on after a problem, so its severity words in stderr are
  // searched as well as the exit code.
  EXPECT_EQ(r.err.find("FAILURE"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("SORRY"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
  // "File data lba:  0 ,      510 ,       10 ,      20480 , '/MASTER1.TOC'"
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> got;
  const std::regex line(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*\d+\s*,\s*(\d+)\s*,\s*'([^']*)')");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
    got[(*it)[3]] = {std::stoull((*it)[1]), std::stoull((*it)[2])};
  }
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> expected;
  for (const auto& e : disc_.layout.entries) {
    if (!e.is_dir) expected[slash_path(e.path)] = {e.start_lsn, e.length_bytes};
  }
  EXPECT_EQ(got, expected) << r.out;
}

TEST_P(BridgeOutside, SevenZipListsTheUdfFiles) {
  if (!need_tools({"7zz"})) return;
  auto r = ts::run({"7zz", "l", "-slt", "-tudf", path_});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  std::map<std::string, std::uint64_t> got;
  // "Folder = -" straight after the path keeps out folders and the archive's own Path line, so
  // only files are counted.
  const std::regex block(R"(Path = ([^\n]*)\nFolder = -\nSize = (\d+))");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), block), end; it != end; ++it) {
    got["/" + std::string((*it)[1])] = std::stoull((*it)[2]);
  }
  std::map<std::string, std::uint64_t> expected;
  for (const auto& e : disc_.layout.entries) {
    // Only sizes are compared here; FilesExtractToTheImageBytes checks that each extent lies in
    // the right place.
    if (!e.is_dir) expected[slash_path(e.path)] = e.length_bytes;
  }
  EXPECT_EQ(got, expected) << r.out;
}

TEST_P(BridgeOutside, FilesExtractToTheImageBytes) {
  if (!need_tools({"isoinfo", "7zz"})) return;
  std::size_t n = 0;
  for (const auto& e : disc_.layout.entries) {
    if (e.is_dir) continue;
    // The counter moves only on the large disc, where it passes files 0, 50, 100 and so on to 500,
    // eleven of 520.
    if (GetParam() && n++ % 50 != 0) continue;  // the large disc: a sample of its files
    const std::string expected(disc_.image.begin() + static_cast<std::ptrdiff_t>(e.start_lsn * 2048),
                               disc_.image.begin() + static_cast<std::ptrdiff_t>(e.start_lsn * 2048 + e.length_bytes));
    auto iso = ts::run({"isoinfo", "-i", path_, "-x", slash_path(e.path) + ";1"});
    EXPECT_EQ(iso.exit_code, 0) << iso.err;
    EXPECT_TRUE(iso.out == expected) << "isoinfo -x " << slash_path(e.path);
    auto udf = ts::run({"7zz", "e", "-tudf", "-so", path_, slash_path(e.path).substr(1)});
    EXPECT_EQ(udf.exit_code, 0) << udf.err;
    EXPECT_TRUE(udf.out == expected) << "7zz e " << slash_path(e.path);
  }
}

TEST_P(BridgeOutside, VolumeCheckersAgree) {
  if (!need_tools({"isovfy", "udfinfo", "blkid", "isoinfo"})) return;
  auto vfy = ts::run({"isovfy", path_});
  EXPECT_EQ(vfy.exit_code, 0) << vfy.out << vfy.err;
  EXPECT_NE(vfy.out.find("No errors found"), std::string::npos) << vfy.out;
  // "rror" matches both Error and error; first and last hit at one place means a single
  // occurrence.
  EXPECT_EQ(vfy.out.find("rror"), vfy.out.rfind("rror")) << vfy.out;  // that line is the only one

  auto udf = ts::run({"udfinfo", path_});
  ASSERT_EQ(udf.exit_code, 0) << udf.out << udf.err;
  EXPECT_TRUE(udf.err.empty()) << udf.err;
  EXPECT_NE(udf.out.find("\nudfrev=1.02\n"), std::string::npos) << udf.out;
  EXPECT_NE(udf.out.find("\nintegrity=closed\n"), std::string::npos) << udf.out;
  EXPECT_NE(udf.out.find("\nlabel=Bridge Check\n"), std::string::npos) << udf.out;
  EXPECT_NE(udf.out.find("start=256, blocks=1, type=ANCHOR"), std::string::npos) << udf.out;
  // The backup anchor must sit in the volume's last sector, after any extra sectors, so this
  // number moves when the head spills.
  EXPECT_NE(udf.out.find(fmt::format("start={}, blocks=1, type=ANCHOR", disc_.bridge.total_sectors - 1)),
            std::string::npos)
      << udf.out;

  auto blkid = ts::run({"blkid", "-p", path_});
  EXPECT_NE(blkid.out.find("TYPE=\"udf\""), std::string::npos) << blkid.out;
  EXPECT_NE(blkid.out.find("VERSION=\"1.02\""), std::string::npos) << blkid.out;

  auto info = ts::run({"isoinfo", "-d", "-i", path_});
  // The ISO id comes from the same title, in capitals and with an underscore for the space.
  EXPECT_NE(info.out.find("Volume id: BRIDGE_CHECK"), std::string::npos) << info.out;
}

INSTANTIATE_TEST_SUITE_P(Discs, BridgeOutside, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "TwoAreasOf255Tracks" : "Demo"); });

}  // namespace
}  // namespace velnomar::build
