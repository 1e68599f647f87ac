/*
 * Runs the disc report over images held in memory and checks its text and totals. A test builds
 * image bytes, may overwrite some sectors, and then passes the typed disc to describe_disc with a
 * describer table of empty blocks, so the checks look at the frame: headings, region walk, sector
 * counts and the closing balance. The head of the report is compared with golden files, later
 * parts by searching for exact lines. Edited bytes reach the typed disc through reread(), so that
 * call has to come between the edit and the run. The last tests leave discs aside and check the
 * file sink, the JSON line and the layout rows directly.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "report_support.h"
#include "sacd/base/posix_file.h"
#include "sacd/disc_doc/disc_doc.h"
#include "sacd/disc_doc/dispatch.h"
#include <fmt/format.h>
#include "velnomar/testkit/bridge_disc.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd::disc_doc {
namespace {

using test::MemoryDisc;
using test::run_report;
namespace tk = velnomar::testkit;
namespace ts = velnomar::testsupport;

// LSN times this is a byte offset into the image, as LSN 510 starts at byte 1,044,480.
constexpr std::size_t kReportSector = 2048;

DiscDocRange in_language(ReportLanguage language) {
  DiscDocRange r;
  r.language = language;
  return r;
}

// Both ends belong to the range: from 7 to 7 asks for one sector, from n to n + 3 for four.
DiscDocRange range_of(std::uint64_t from, std::uint64_t to) {
  DiscDocRange r;
  r.from = from;
  r.to = to;
  return r;
}

// A hole count of zero leaves that audio area out of the disc. A plan that fails is recorded as a
// test failure and yields empty bytes, because a helper that returns a value cannot use ASSERT.
Bytes test_disc(std::uint8_t major, std::uint8_t minor, std::uint64_t stereo_holes, std::uint64_t mch_holes,
                bool lists = false) {
  tk::TestDiscSpec spec;
  spec.spec_major = major;
  spec.spec_minor = minor;
  spec.lists = lists;
  if (stereo_holes) {
    spec.stereo.emplace();
    spec.stereo->hole_sectors = stereo_holes;
  }
  if (mch_holes) {
    spec.mch.emplace();
    spec.mch->channels = 6;
    spec.mch->hole_sectors = mch_holes;
  }
  auto disc = tk::TestDisc::plan(spec);
  EXPECT_TRUE(disc.has_value()) << (disc ? "" : disc.error());
  return disc ? disc->bytes() : Bytes{};
}

// Bytes that are no SACD image: a pattern that differs by sector.
Bytes not_sacd(std::size_t sectors) {
  // Values run from 1 to 251, so no sector is all zeros. Inside a sector a byte is 7 above the one
  // before it, or 244 below at the wrap, so the step from 'S' down to 'A' cannot occur and no SACD
  // signature appears by chance. Sector starts move by 30 modulo 251: sector 0 begins with 1,
  // sector 1 with 31.
  Bytes b(sectors * kReportSector);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / kReportSector) % 251);
  return b;
}

std::string golden_path(const std::string& name) {
  return std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/disc_doc/golden/" + name + ".txt";
}

// Compares the whole text and prints the golden file's path on a mismatch. It does not stop the
// test, so the remaining cases still run.
void expect_golden(const std::string& name, const std::string& text) {
  EXPECT_EQ(text, ts::read_file(golden_path(name))) << golden_path(name);
}

// Without a section 2 heading find gives npos and the whole report comes back, which then shows up
// as a golden mismatch.
std::string head_of(const std::string& report) { return report.substr(0, report.find("=== 2.")); }

// Looks at the first 8 bytes of each whole sector from `from` on; a partial sector at the end is
// not read. The signature must hold at least 8 bytes, since memcmp reads that many. Zero means not
// found, so a match at LSN 0 cannot be told from none.
std::uint64_t lsn_of_signature(const Bytes& bytes, std::string_view signature, std::uint64_t from = 0) {
  for (std::uint64_t lsn = from; (lsn + 1) * kReportSector <= bytes.size(); ++lsn)
    if (std::memcmp(bytes.data() + lsn * kReportSector, signature.data(), 8) == 0) return lsn;
  return 0;
}

TEST(Report, HeaderAndVolumeLayout) {
  struct Case {
    std::string golden;
    std::uint8_t major, minor;
    bool hybr;
    ReportLanguage language;
  };
  const Case cases[] = {
      {"header_1_20_en", 1, 20, false, ReportLanguage::English},
      {"header_2_00_en", 2, 0, false, ReportLanguage::English},
      {"header_2_00_ru", 2, 0, false, ReportLanguage::Russian},
      {"header_1_30_hybr_en", 1, 30, true, ReportLanguage::English},
      {"header_1_30_hybr_ru", 1, 30, true, ReportLanguage::Russian},
  };
  for (const Case& c : cases) {
    MemoryDisc d(test_disc(c.major, c.minor, 20, 0));
    if (c.hybr) {
      // Sets the top bit of byte 80 in the sector at LSN 510, leaving every other sector as built.
      // The disc was already parsed by the constructor, so without the reread the report would
      // still describe the old value.
      d.bytes[510 * kReportSector + 80] = 0x80;
      d.reread();
    }
    const auto run = run_report(d, in_language(c.language));
    ASSERT_TRUE(run.result.has_value()) << c.golden;
    expect_golden(c.golden, head_of(run.text));
    // Checked in both directions: the note has to be there with the bit set and absent without it.
    const bool note = run.text.find("Hybr = 1") != std::string::npos;
    EXPECT_EQ(note, c.hybr) << c.golden;
  }
}

TEST(Report, FileThatIsNoSacdImage) {
  for (const ReportLanguage language : {ReportLanguage::English, ReportLanguage::Russian}) {
    const MemoryDisc d(not_sacd(600));
    const auto run = run_report(d, in_language(language));
    ASSERT_TRUE(run.result.has_value());
    const bool en = language == ReportLanguage::English;
    expect_golden(en ? "header_not_sacd_en" : "header_not_sacd_ru", head_of(run.text));
    EXPECT_NE(run.text.find(en ? "\n--- [  0] LSN 0 + 600 sec (1228800 bytes)  whole file ---\n"
                               : "\n--- [  0] LSN 0 + 600 сект (1228800 байт)  whole file ---\n"),
              std::string::npos);
    // Its first 510 sectors are counted in section 2 and again in the walk.
    const DiscDocTotals& t = *run.result;
    // The balance comes to 510 + 600 = 1110 against 600 sectors in the file, hence the 510 too
    // many in the line checked below.
    EXPECT_EQ(t.fs_head_sectors, 510u);
    EXPECT_EQ(t.unassigned_sectors, 600u);
    EXPECT_EQ(t.total_sectors, 600u);
    EXPECT_FALSE(t.spec_version.has_value());
    EXPECT_NE(run.text.find(en ? "    matches:                      NO, 510 more counted than the file holds\n"
                               : "    сходится:                     НЕТ, посчитано на 510 больше, чем в файле\n"),
              std::string::npos);
    EXPECT_EQ(totals_json_line(t).substr(0, 20), "{\"spec_version\":null");
  }
}

// Every Master_Text index the walk hands the slot, in order.
std::vector<int> master_text_indexes(const MemoryDisc& d) {
  // The slot's lambda holds `seen` by reference, which works because the table is used and dropped
  // inside this function. The run's own result is ignored; a refused run would show as a list that
  // is too short.
  std::vector<int> seen;
  DescriberTable table = test::frame_only_describers();
  table.sacd.master_text = [&seen](ByteView, std::uint8_t, std::uint8_t index, std::optional<CharacterSet>) {
    seen.push_back(index);
    return DescribeResult(FieldBlock{});
  };
  (void)run_report(d, {}, table);
  return seen;
}

TEST(Report, RegionWalk) {
  MemoryDisc d(test_disc(2, 0, 40, 30));
  // The sector after the eight Master_Text sectors of each copy, made a Master_Text too.
  for (const std::uint64_t lsn : {519u, 529u, 539u}) d.put(lsn, "SACDText");
  d.reread();
  // Nine text sectors in a row per copy, as in LSN 511..519: the ninth gets index 0 again instead
  // of 8, and the next copy also begins at 0.
  const std::vector<int> copy = {0, 1, 2, 3, 4, 5, 6, 7, 0};
  std::vector<int> expected;
  for (int c = 0; c < 3; ++c) expected.insert(expected.end(), copy.begin(), copy.end());
  EXPECT_EQ(master_text_indexes(d), expected);

  const RegionIndex index(d.disc);
  const auto runs = index.audio_runs();
  ASSERT_EQ(runs.size(), 2u);
  const std::uint64_t from = runs[0].first + 10;
  const auto run = run_report(d, range_of(from, from + 3));
  ASSERT_TRUE(run.result.has_value());
  const std::string& text = run.text;
  EXPECT_NE(text.find("\n--- [  0] LSN 0 + 510 sec (1044480 bytes)  pre-master ---\n"
                      "  Listed above, in section 2 (file system).\n"),
            std::string::npos);
  const std::string asked = fmt::format("\n  As asked by --from {} --to {}: sector headers LSN {}..{} (4 of them)\n",
                                        from, from + 3, from, from + 3);
  // The sector headers are searched from this position on, so one printed earlier, for the first
  // sector of a track, cannot satisfy the check.
  const std::size_t at = text.find(asked);
  ASSERT_NE(at, std::string::npos);
  for (std::uint64_t lsn = from; lsn <= from + 3; ++lsn)
    EXPECT_NE(text.find(fmt::format("    === LSN {}, Audio Sector, Frame_Format = ", lsn), at), std::string::npos);
  EXPECT_EQ(run.result->audio_detailed, 3u + 3u + 4u);  // the first sector of each track and the range
  // 40 stereo and 30 multichannel sectors. Those shown in detail are part of the 70 and add
  // nothing to the balance, which is why it still equals the file's total.
  EXPECT_EQ(run.result->audio_sectors, 70u);
  EXPECT_EQ(run.result->balance_sum, run.result->total_sectors);
}

// The loop below restarts one sector after each hit, so it reaches every copy and ends when the
// search returns 0. Clearing begins at byte 8 to keep the signature: the list is still recognised
// as a list, but gives no usable track start.
TEST(Report, AudioRegionWithoutTrackStarts) {
  MemoryDisc d(test_disc(1, 30, 30, 0));
  // Both Track_List_1 copies point every track at LSN 0.
  for (std::uint64_t lsn = lsn_of_signature(d.bytes, "SACDTRL1"); lsn != 0;
       lsn = lsn_of_signature(d.bytes, "SACDTRL1", lsn + 1))
    std::memset(d.bytes.data() + lsn * kReportSector + 8, 0, 1020);
  d.reread();
  const auto run = run_report(d);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_NE(run.text.find("  Tracks starting here: 0\n"), std::string::npos);
  // With no track start the heading is left out altogether, not printed over an empty list.
  EXPECT_EQ(run.text.find("First sector of each track"), std::string::npos);
  EXPECT_EQ(run.result->audio_detailed, 0u);
}

TEST(Report, BalanceHoldsOnBuiltDiscs) {
  std::vector<std::pair<std::string, Bytes>> discs;
  discs.emplace_back("1.20 stereo", test_disc(1, 20, 25, 0));
  discs.emplace_back("1.30 two areas with lists", test_disc(1, 30, 25, 20, true));
  discs.emplace_back("2.00 multichannel", test_disc(2, 0, 0, 33, true));
  // This image comes from a different builder, and its three extra sectors lie behind the disc's
  // own structures.
  sacd::testimage::ImageSpec with_tail;
  with_tail.tail_sectors = 3;
  discs.emplace_back("a tail of patterned sectors", sacd::testimage::build_image_bytes(with_tail));
  auto bridge = tk::plan_bridge_disc(tk::demo_bridge_disc());
  // Has to stop the test here, since the plan is dereferenced on the next line.
  ASSERT_TRUE(bridge.has_value());
  discs.emplace_back("bridged", tk::bridge_disc_bytes(*bridge));
  for (const auto& [what, bytes] : discs) {
    const MemoryDisc d(bytes);
    const auto run = run_report(d);
    ASSERT_TRUE(run.result.has_value()) << what;
    EXPECT_EQ(run.result->balance_sum, run.result->total_sectors) << what;
    // The match runs on into the following paragraph, so it also proves that nothing is printed
    // between YES and the audio part.
    EXPECT_NE(run.text.find("    matches:                      YES\n\n  Inside the audio"), std::string::npos)
        << what;
  }
}

TEST(Report, TailOfUnnamedSectors) {
  sacd::testimage::ImageSpec spec;
  spec.tail_sectors = 3;
  const MemoryDisc d(sacd::testimage::build_image_bytes(spec));
  const auto run = run_report(d);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(run.result->fs_tail_sectors, 3u);
  EXPECT_EQ(run.result->fs_tail_unnamed, 3u);
  // ends_with pins this as the very last line of the report, with the three tail sectors counted
  // as unnamed.
  EXPECT_TRUE(run.text.ends_with(
      "  Sectors of the file-system areas this map could not name: 0 at the head, 3 at the tail\n"));
}

// The planted block starts on the last sector of its region, so everything after its first sector
// is counted once with the block and again with what follows. A block of 2 sectors gives an excess
// of 1, one of 32 sectors gives 31.
TEST(Report, BlockPastItsRegionCountsTwice) {
  struct Case {
    std::string_view signature;
    std::uint64_t excess;
  };
  for (const Case c : {Case{"SACD_IGL", 1}, Case{"SACD_ACC", 31}}) {
    MemoryDisc d(test_disc(1, 30, 60, 0));
    d.put(519, c.signature);  // the last sector of the first Master TOC copy's region run
    d.reread();
    const auto run = run_report(d);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.result->balance_sum, run.result->total_sectors + c.excess);
    EXPECT_NE(run.text.find(fmt::format("    matches:                      NO, {} more counted than the file holds\n",
                                        c.excess)),
              std::string::npos);
  }
}

// A real file is needed because the fault acts on reads of a named file. The disc is parsed before
// the fault is armed, so that parsing does not use up the one read allowed through.
TEST(Report, HeadMapThatFails) {
  const ts::TempDir dir;
  const std::string path = dir.file("disc.iso");
  const Bytes bytes = test_disc(1, 30, 40, 0);
  ts::write_file(path, std::string(bytes.begin(), bytes.end()));
  const auto disc = read_image(path);
  ASSERT_TRUE(disc.has_value());
  test::KeepingSink sink;
  // Declared outside the fault's scope so that the checks run after the fault is lifted. It starts
  // as an error, so it cannot pass for a result before it is assigned.
  std::expected<DiscDocTotals, DiscDocError> totals = std::unexpected(disc_doc_error::PlantMasterImage{});
  {
    // The map reads the Primary Volume Descriptor, then every sector from LSN 0: that read fails.
    const ScopedIoFault fault(IoOp::Read, EIO, "disc.iso", 1);
    totals = describe_disc(path, FileImageAccess(path), *disc, {}, sink, test::frame_only_describers());
  }
  // A failed head map does not fail the report: the run goes on and the 510 head sectors stay
  // uncounted, so here the balance falls short of the total instead of exceeding it.
  ASSERT_TRUE(totals.has_value());
  EXPECT_EQ(totals->fs_head_sectors, 0u);
  EXPECT_EQ(totals->total_sectors - totals->balance_sum, 510u);
  EXPECT_NE(sink.text.find("    not one structure was opened field by field - what these sectors hold\n"
                           "    is said in section 2 above (0 at the head, 0 at the tail)."),
            std::string::npos);
  EXPECT_NE(sink.text.find("    matches:                      NO, 510 sectors not covered\n"), std::string::npos);
}

TEST(Report, RefusalsBeforeAnyWrite) {
  const MemoryDisc two_areas(test_disc(2, 0, 40, 30));
  const auto runs = RegionIndex(two_areas.disc).audio_runs();
  // Guards the indexing of both runs in the expected message.
  ASSERT_EQ(runs.size(), 2u);
  const auto lead_in = run_report(two_areas, range_of(0, 5));
  ASSERT_FALSE(lead_in.result.has_value());
  EXPECT_EQ(lead_in.result.error().text(),
            fmt::format("disc-doc: the range --from 0 --to 5 touches no audio sector, so the map would come out the "
                        "same as without it. Audio is at LSN {}..{}, {}..{}.",
                        runs[0].first, runs[0].second, runs[1].first, runs[1].second));
  // An empty sink shows that the range is checked before the first write, so a refusal leaves no
  // half-written report behind.
  EXPECT_TRUE(lead_in.text.empty());

  // With no audio at all the message ends differently, as there are no LSN ranges to offer.
  const MemoryDisc plain(not_sacd(600));
  const auto none = run_report(plain, range_of(7, 7));
  ASSERT_FALSE(none.result.has_value());
  EXPECT_EQ(none.result.error().text(), "disc-doc: the range --from 7 --to 7 touches no audio sector: this image has none.");

  // The same disc as a plant master: 2064-byte frames, user data at byte 12 of each.
  const Bytes& image = two_areas.bytes;
  // Each frame is 12 + 2048 + 4 = 2064 bytes, so sector n of the image lands at byte 2064 * n +
  // 12. The copy takes whole sectors and relies on the image length being a multiple of 2048.
  Bytes frames;
  for (std::size_t lsn = 0; lsn * kReportSector < image.size(); ++lsn) {
    frames.insert(frames.end(), 12, 0);
    frames.insert(frames.end(), image.begin() + std::ptrdiff_t(lsn * kReportSector),
                  image.begin() + std::ptrdiff_t((lsn + 1) * kReportSector));
    frames.insert(frames.end(), 4, 0);
  }
  const MemoryDisc plant(frames);
  const auto refused = run_report(plant, {});
  ASSERT_FALSE(refused.result.has_value());
  EXPECT_TRUE(refused.result.error().is<disc_doc_error::PlantMasterImage>());
  EXPECT_TRUE(refused.text.empty());
  // 1,052,659 bytes are never a plant master.
  Bytes short_one(frames.begin(), frames.begin() + 1'052'659);
  // In frames of 2064 bytes the user data of LSN 510 would start at 510 * 2064 + 12 = 1,052,652.
  // The cut leaves 7 bytes of it, one short of an 8-byte signature, so the bytes are reported like
  // any other file.
  EXPECT_TRUE(run_report(MemoryDisc(short_one), {}).result.has_value());
}

TEST(Report, AFailedWriteEndsTheReportAndTheFlushNamesIt) {
  // A sink that fails from its k-th write on: the report stops at its next
  // step instead of walking the rest of the image for nobody, and the flush
  // reports the first failure.
  struct Failing final : ReportSink {
    // Counts from 1 and must be set before use: with 40, writes 1 to 39 succeed and the 40th is
    // the first to fail.
    int fail_from = 0;
    int writes = 0;
    std::optional<IoError> first;
    std::optional<IoError> write(std::string_view) override {
      if (++writes < fail_from) return std::nullopt;
      // The first failure is ENOSPC and later ones are EIO, so the errno in the result tells
      // whether the first error was kept or replaced by a later one.
      IoError e{writes == fail_from ? ENOSPC : EIO, false, IoOp::Write, "out"};
      if (!first) first = e;
      return e;
    }
    std::optional<IoError> flush() override { return first; }
  };
  // Every sector of this image is one line of its own: a long report.
  const MemoryDisc d(not_sacd(3000));
  const MemoryImageAccess image(d.bytes);
  // A run that never fails measures the full length. More than 3000 writes means that even a
  // failure at write 1500 falls well inside the report.
  Failing whole;
  whole.fail_from = std::numeric_limits<int>::max();
  ASSERT_TRUE(describe_disc("disc.iso", image, d.disc, {}, whole, test::frame_only_describers()).has_value());
  ASSERT_GT(whole.writes, 3000);
  for (const int k : {1, 40, 1500}) {
    Failing sink;
    sink.fail_from = k;
    const auto result = describe_disc("disc.iso", image, d.disc, {}, sink, test::frame_only_describers());
    ASSERT_FALSE(result.has_value()) << k;
    ASSERT_TRUE(result.error().is<disc_doc_error::Io>()) << k;
    EXPECT_EQ(result.error().get_if<disc_doc_error::Io>()->error.err, ENOSPC) << k;
    // A block or a line more at most; the walk and the totals would be thousands.
    EXPECT_LT(sink.writes, k + 60) << k;
  }
}

TEST(FileReportSink, KeepsTheFirstFailureForTheFlush) {
  // Linux lets this device be opened but fails writes to it with ENOSPC, so the error appears when
  // the buffer is emptied and not at the first small write.
  auto full_file = File::open_output("/dev/full");
  ASSERT_TRUE(full_file.has_value());
  FileReportSink full(*full_file);
  EXPECT_FALSE(full.write("short"));  // buffered
  const auto e = full.flush();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->err, ENOSPC);
  EXPECT_TRUE(full.flush().has_value());  // stays failed

  const ts::TempDir dir;
  auto out = File::open_output(dir.file("map.txt"));
  ASSERT_TRUE(out.has_value());
  FileReportSink file(*out);
  // Ten bytes more than the buffer holds, placed between two short writes: the buffered head must
  // go out before it and the tail after it.
  const std::string big(FileReportSink::kBufferCapacity + 10, 'x');
  EXPECT_FALSE(file.write("head\n"));
  EXPECT_FALSE(file.write(big));
  EXPECT_FALSE(file.write("tail\n"));
  EXPECT_FALSE(file.flush());
  // Read while the output is still open, so it is the flush that must have delivered the bytes,
  // not a close.
  EXPECT_EQ(ts::read_file(dir.file("map.txt")), "head\n" + big + "tail\n");
}

TEST(TotalsJson, KeysInOrder) {
  DiscDocTotals t;
  // The counters get different values, so two swapped keys would show in the line. Total and
  // balance are both 18 because their equality is what makes "balances" true.
  t.blocks_described = 1, t.sectors_described = 2, t.not_parsed_bytes = 3, t.reserved_bytes = 4, t.refusals = 5;
  t.unassigned_sectors = 6, t.fs_head_sectors = 7, t.fs_head_unnamed = 8, t.fs_tail_sectors = 9;
  t.fs_tail_unnamed = 10, t.fs_parsed = 11, t.fs_not_parsed = 12, t.fs_not_parsed_bytes = 13;
  t.fs_reserved_bytes = 14, t.zero_sectors = 15, t.audio_sectors = 16, t.audio_detailed = 17, t.total_sectors = 18;
  t.balance_sum = 18, t.spec_version = std::pair<std::uint8_t, std::uint8_t>{2, 0};
  EXPECT_EQ(totals_json_line(t),
            "{\"spec_version\":\"2.00\",\"blocks_described\":1,\"sectors_described\":2,\"not_parsed_bytes\":3,"
            "\"reserved_bytes\":4,\"refusals\":5,\"fs_head_sectors\":7,\"fs_head_unnamed\":8,\"fs_tail_sectors\":9,"
            "\"fs_tail_unnamed\":10,\"fs_parsed\":11,\"fs_not_parsed\":12,\"fs_not_parsed_bytes\":13,"
            "\"fs_reserved_bytes\":14,\"zero_sectors\":15,\"audio_sectors\":16,\"audio_detailed\":17,"
            "\"unassigned_sectors\":6,\"total_sectors\":18,\"balance_sum\":18,\"balances\":true}");
  t.spec_version.reset();
  // One more than the total of 18, which is enough to turn "balances" false.
  t.balance_sum = 19;
  const std::string line = totals_json_line(t);
  EXPECT_TRUE(line.starts_with("{\"spec_version\":null,"));
  EXPECT_TRUE(line.ends_with(",\"balances\":false}"));
}

TEST(VolumeLayout, RowsByVersion) {
  const auto v1 = volume_layout_rows(false);
  ASSERT_EQ(v1.size(), 4u);
  EXPECT_EQ(v1[1], (LayoutRow{"DTCP Area", "§2.2.2", 400, 110, Obligation::ForeignStandard}));
  EXPECT_EQ(v1[3], (LayoutRow{"gap before the first Audio Area", "§2.2", 540, 4, Obligation::Mandatory}));
  const auto v2 = volume_layout_rows(true);
  ASSERT_EQ(v2.size(), 6u);
  // The gap ends at the same place in both layouts: 540 + 4 and 541 + 3 both give 544.
  EXPECT_EQ(v2[5], (LayoutRow{"gap before the first Audio Area", "§2.2", 541, 3, Obligation::Mandatory}));
  EXPECT_EQ(spec_version_text(1, 20), "1.20");
  // The minor number is padded to two digits, so 2 and 0 give 2.00.
  EXPECT_EQ(spec_version_text(2, 0), "2.00");
}

}  // namespace
}  // namespace sacd::disc_doc
