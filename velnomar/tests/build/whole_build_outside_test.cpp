// Whole builds judged from outside. A plain-DSD stereo disc of one 4-second
// track (300 frames) without a file system: dd, cmp and xxd find every fixed
// structure where the layout puts it, and image-layout reads it back. A second
// build of the same project, with one worker and with every core, gives the
// same bytes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using namespace velnomar;

// `count` sectors from `lsn`, through dd.
std::string dd(const std::string& image, std::uint64_t lsn, std::uint64_t count = 1) {
  auto r = ts::run({"dd", "if=" + image, "bs=2048", fmt::format("skip={}", lsn), fmt::format("count={}", count),
                    "status=none"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

bool is_nonempty_zeros(const std::string& s) { return !s.empty() && s.find_first_not_of('\0') == std::string::npos; }

// Big-endian 32-bit value at byte `at` of the sector, through xxd.
std::uint64_t xxd_u32(const std::string& image, std::uint64_t lsn, std::uint64_t at) {
  auto r = ts::run({"xxd", "-s", std::to_string(lsn * 2048 + at), "-l", "4", "-p", image});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return std::stoull(r.out, nullptr, 16);
}

TEST(WholeBuild, PlainStereoDiscFromOutside) {
  if (!ts::need_tools({"dd", "cmp", "xxd"})) return;
  ts::TempDir dir;
  kit::SignalOptions signal;
  signal.seed = 7;
  ASSERT_TRUE(kit::write_file_bytes(dir.file("t.dff"), kit::dff_bytes(kit::generate_dsd_frames(2, 300, signal))));
  project::Project p;
  p.spec_version = {1, 30};
  p.file_system = false;
  p.text_channels.push_back(project::TextChannel{"en", sacd::CharacterSet::named(sacd::CharsetKind::Iso646)});
  p.master_text.push_back(project::MasterTextLocale{});
  p.master_text.back().album_title = "Four Seconds";
  project::Area area;
  area.kind = project::AreaKind::Stereo;
  area.channels.count = 2;
  area.frame_format = project::FrameFormat::PlainDsd;
  area.tracks.push_back(project::Track{});
  area.audio.tracks.push_back(project::TrackAudio{dir.file("t.dff")});
  p.areas.push_back(area);
  const auto text = project::serialize_project_pretty(p);
  ASSERT_TRUE(text);
  ts::write_file(dir.file("p.json"), *text);

  const std::string image = dir.file("disc.iso");
  auto built = ts::run({VELNOMAR_DEVTOOL, "build", dir.file("p.json"), image, "--threads", "1"});
  ASSERT_EQ(built.exit_code, 0) << built.err;

  // 544 + 2 x 5 + 1401 sectors.
  EXPECT_EQ(ts::read_file(image).size(), (544u + 2 * 5 + 1401) * 2048);
  EXPECT_TRUE(is_nonempty_zeros(dd(image, 0, 510)));
  EXPECT_TRUE(is_nonempty_zeros(dd(image, 540, 4)));
  const std::string master = dd(image, 510, 10);
  for (const std::uint64_t copy : {510u, 520u, 530u}) {
    EXPECT_EQ(dd(image, copy, 10), master) << copy;
    EXPECT_EQ(master.substr(0, 8), "SACDMTOC");
    const std::string manuf = dd(image, copy + 9);
    EXPECT_EQ(manuf.substr(0, 8), "SACD_Man");
    EXPECT_TRUE(is_nonempty_zeros(manuf.substr(8)));
    EXPECT_EQ(dd(image, copy + 1).substr(0, 8), "SACDText");  // channel 0 carries the title
    for (std::uint64_t slot = 2; slot <= 8; ++slot) {
      const std::string unused = dd(image, copy + slot);
      EXPECT_EQ(unused.substr(0, 8), "SACDText");
      EXPECT_TRUE(is_nonempty_zeros(unused.substr(8))) << copy + slot;
    }
  }
  EXPECT_EQ(xxd_u32(image, 510, 64), 544u);
  EXPECT_EQ(xxd_u32(image, 510, 68), 1950u);
  EXPECT_EQ(xxd_u32(image, 510, 84) >> 16, 5u);  // 2CH_TOC_Length, 16 bits
  EXPECT_EQ(xxd_u32(image, 510, 72), 0u);
  EXPECT_EQ(xxd_u32(image, 510, 76), 0u);
  const std::string toc1 = dd(image, 544, 5);
  EXPECT_EQ(toc1.substr(0, 8), "TWOCHTOC");
  EXPECT_EQ(dd(image, 1950, 5), toc1);
  auto cmp = ts::run({"cmp", fmt::format("--ignore-initial={}:{}", 544 * 2048, 1950 * 2048),
                      fmt::format("--bytes={}", 5 * 2048), image, image});
  EXPECT_EQ(cmp.exit_code, 0) << cmp.out;
  EXPECT_EQ(xxd_u32(image, 544, 72), 549u);   // Track_Area_Start_Address
  EXPECT_EQ(xxd_u32(image, 544, 76), 1949u);  // Track_Area_End_Address
  EXPECT_EQ(dd(image, 545).substr(0, 8), "SACDTRL1");
  EXPECT_EQ(xxd_u32(image, 545, 8), 549u);    // the first track starts the audio

  auto layout = ts::run({VELNOMAR_DEVTOOL, "image-layout", image});
  EXPECT_EQ(layout.exit_code, 0) << layout.err;
  EXPECT_NE(layout.out.find("549 1401 TrackArea"), std::string::npos) << layout.out;

  // The same project again, on every core: the same bytes.
  const std::string again = dir.file("again.iso");
  auto rebuilt = ts::run({VELNOMAR_DEVTOOL, "build", dir.file("p.json"), again});
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.err;
  EXPECT_EQ(ts::run({"cmp", image, again}).exit_code, 0);
}

}  // namespace
