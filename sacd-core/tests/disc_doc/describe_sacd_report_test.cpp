// The SACD descriptions inside the report: the dispatch hands them their
// blocks, and a test disc with every list documents with no refusal and no
// unnamed byte.
#include <gtest/gtest.h>

#include "report_support.h"
#include "sacd/disc_doc/describers.h"
#include "sacd/disc_doc/dispatch.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/image_builder.h"
#include "velnomar/testkit/test_disc.h"

namespace sacd::disc_doc {
namespace {

namespace tk = velnomar::testkit;

TEST(DescribeSacdInTheReport, ZeroSectorInsideTheAudioIsRefusedWithTheParsersText) {
  using testimage::AreaSpec;
  // With write_audio off the audio sectors stay zero, and 7000 of them reach far enough for LSN
  // 7000 to lie in the Track Area. A zero sector has no signature, so only its position sends it
  // to the audio describer, which then refuses it for N_Packets 0.
  testimage::ImageSpec spec{.areas = {AreaSpec{.tracks = 1, .audio_sectors = 7000, .access_list = false}},
                            .write_audio = false};
  const test::MemoryDisc d(testimage::build_image_bytes(spec));
  const MemorySectorSource source(d.bytes);
  const RegionIndex regions(d.disc);
  const DispatchContext context{source, regions, report_texts(ReportLanguage::English), default_describers()};
  const auto line = describe_blocks(context, 7000, 0);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error(),
            "LSN 7000: inside a Track Area but not a readable audio sector (audio sector: N_Packets 0 below the spec "
            "minimum of 1)");
}

TEST(DescribeSacdInTheReport, TestDiscWithEveryListDocumentsEveryByte) {
  tk::SignalOptions options;
  options.seed = 45;
  const std::vector<std::uint8_t> all = tk::generate_dsd_frames(2, 150, options).interleaved();
  tk::TestDiscArea stereo;
  // Cuts the interleaved signal into plain frames of 9408 bytes. The condition tests the end of a
  // frame, so a short remainder would be dropped instead of read past the end.
  for (std::size_t at = 0; at + 9408 <= all.size(); at += 9408)
    stereo.plain_frames.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + 9408));
  tk::TestDiscSpec spec;
  spec.stereo = stereo;
  spec.tracks = 2;  // of 75 frames each
  // Turns on the lists whose rows are looked for below, such as index times and web links. Without
  // them the report could reach zero refusals with those describers left untried.
  spec.lists = true;
  auto disc = tk::TestDisc::plan(spec);
  ASSERT_TRUE(disc) << disc.error();
  const test::MemoryDisc d(disc->bytes());

  const test::ReportRun run = test::run_report(d, {}, default_describers());
  ASSERT_TRUE(run.result) << run.text;
  // The whole report is printed when a check fails, since the counters alone do not tell which
  // block was refused or left bytes unparsed.
  EXPECT_EQ(run.result->refusals, 0u) << run.text;
  EXPECT_EQ(run.result->not_parsed_bytes, 0u) << run.text;
  EXPECT_EQ(run.result->balance_sum, run.result->total_sectors);
  // One row from each of several describers shows that their output reaches the report. The space
  // after "Album_Title" matters: without it the text would also be found in Album_Title_Ptr.
  for (const char* row : {"B  Track_Start_Address[1] ", "Index_Start_TC[1][2]", "Track_WebLink[1]",
                          "Sp_String[2][2][1]", "Frame_Info[1].Time_Code", "Album_Title "})
    EXPECT_NE(run.text.find(row), std::string::npos) << row;
  EXPECT_EQ(run.text.find("(unclaimed)"), std::string::npos);
}

}  // namespace
}  // namespace sacd::disc_doc
