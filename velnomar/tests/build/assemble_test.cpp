// Image assembly: the image is the regions' bytes in order, the audio copied
// from the source; a file that fails is named with its cause (a refusal of the
// regions names "assemble"), every failure leaves neither the temporary image
// nor its scratch file, and nothing is written through a link, over the input
// or over a file already there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "../../src/build/disc_layout.h"
#include "hand_work.h"
#include "sacd/base/placed_file.h"
#include "velnomar/build/assemble.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
using namespace velnomar::build;
using testwork::AreaShape;
using testwork::HandWork;

// Sectors that differ by number, so that a misplaced or shifted sector shows.
std::string assembly_pattern(std::uint64_t sectors) {
  std::string s(sectors * 2048, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i / 2048 * 131 + i * 7 + 1) | 1);
  return s;
}

std::string slice(const std::string& image, std::uint64_t lsn, std::uint64_t sectors = 1) {
  return image.substr(lsn * 2048, sectors * 2048);
}

bool is_all_zero(const std::string& s) { return s.find_first_not_of('\0') == std::string::npos; }

struct AssemblyDisc {
  ts::TempDir dir;
  std::string source = dir.file("audio.x.partial");
  std::string temp = dir.file("out.iso.tok.build-temp");
  std::string scratch = temp + ".partial";
  std::string audio;
  HandWork hand;
  explicit AssemblyDisc(std::vector<AreaShape> shapes, std::uint64_t audio_sectors)
      : audio(assembly_pattern(audio_sectors)), hand(shapes, source) {
    ts::write_file(source, audio);
    auto r = lay_out_disc(hand.work);
    if (!r) throw std::runtime_error(r.error().debug());
  }
  BuildResult<void> assemble() { return assemble_image(hand.work, temp); }
  bool leaves_nothing() const { return !sacd::path_exists(temp) && !sacd::path_exists(scratch); }
};

TEST(Assemble, ImageIsTheRegionsInOrder) {
  AssemblyDisc disc({{.audio_sectors = 20}, {.multichannel = true, .dst = true, .tracks = 2, .audio_sectors = 9}}, 29);
  ASSERT_TRUE(disc.assemble());
  EXPECT_FALSE(sacd::path_exists(disc.scratch));
  const std::string image = ts::read_file(disc.temp);
  // 544 + (5 + 20 + 5) + (37 + 9 + 37) sectors, the master regions as laid out.
  ASSERT_EQ(image.size(), (544u + 30 + 83) * 2048);
  EXPECT_TRUE(is_all_zero(slice(image, 0, 510)));
  EXPECT_TRUE(is_all_zero(slice(image, 540, 4)));
  for (const std::uint64_t copy : {510u, 520u, 530u}) {
    EXPECT_EQ(slice(image, copy, 10), slice(image, 510, 10));
    EXPECT_EQ(image.substr(copy * 2048, 8), "SACDMTOC");
    EXPECT_EQ(image.substr((copy + 9) * 2048, 8), "SACD_Man");
    EXPECT_TRUE(is_all_zero(image.substr((copy + 9) * 2048 + 8, 2040)));
    for (std::uint64_t slot = 2; slot <= 8; ++slot) {
      EXPECT_EQ(image.substr((copy + slot) * 2048, 8), "SACDText");
      EXPECT_TRUE(is_all_zero(image.substr((copy + slot) * 2048 + 8, 2040)));
    }
  }
  EXPECT_EQ(image.substr(544 * 2048, 8), "TWOCHTOC");
  EXPECT_EQ(slice(image, 549, 20), disc.audio.substr(0, 20 * 2048));
  EXPECT_EQ(slice(image, 569, 5), slice(image, 544, 5));
  EXPECT_EQ(image.substr(574 * 2048, 8), "MULCHTOC");
  EXPECT_EQ(slice(image, 611, 9), disc.audio.substr(20 * 2048));
  EXPECT_EQ(slice(image, 620, 37), slice(image, 574, 37));
}

// Regions the writer refuses, and a source that is shorter than its span.
TEST(Assemble, RefusedRegionsAndShortSource) {
  struct Case {
    const char* name;
    sacd::Region region;
    std::string detail;  // of the refusal; empty: the source ran short
  };
  const Case cases[] = {
      {"2049-byte Bytes", sacd::region::Bytes{sacd::Bytes(2049, 0), sacd::SpanKind::TailArea},
       "Malformed(\"transformed FS region is 2049 bytes, not a 2048-byte sector multiple\")"},
      {"span past the source end", sacd::region::SourceSpan{10 * 2048, 2048, sacd::SpanKind::TrackArea}, ""},
      {"padding from offset 0", sacd::region::BytesWithPadding{{}, 0, 2048},
       "Malformed(\"streamed-tail padding has a zero source offset but non-zero length\")"},
      {"ragged window", sacd::region::BytesWithPadding{sacd::Bytes(100, 0), 2048, 0},
       "Malformed(\"streamed-tail FS window is 100 bytes, not a 2048-byte sector multiple\")"},
      {"padding extent wraps", sacd::region::BytesWithPadding{{}, 2048, ~std::uint64_t{0}},
       "Malformed(\"streamed-tail padding extent overflows u64\")"},
      {"padding past the source", sacd::region::BytesWithPadding{{}, 2048, 10 * 2048},
       "Malformed(\"streamed-tail padding [2048..22528) runs past the source length 20480\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssemblyDisc disc({{.audio_sectors = 10}}, 10);
    // Put the refused region in front of the last TOC-2 sector: nothing after it may be written.
    auto& regions = disc.hand.work.layout.regions;
    regions.insert(regions.end() - 4, c.region);
    auto r = disc.assemble();
    ASSERT_FALSE(r);
    const BuildError expected =
        c.detail.empty() ? BuildError(build_error::BuildFileIo{FileStep::Read, IoReason::Truncated, disc.source})
                         : BuildError(build_error::BlockBuild{c.detail, "assemble"});
    EXPECT_EQ(r.error(), expected) << r.error().debug();
    EXPECT_TRUE(disc.leaves_nothing());
  }
}

TEST(Assemble, PaddingIsCopiedFromTheSource) {
  AssemblyDisc disc({{.audio_sectors = 4}}, 4);
  disc.hand.work.layout.regions.push_back(
      sacd::region::BytesWithPadding{testwork::signed_block("TAIL"), 2 * 2048, 2 * 2048});
  ASSERT_TRUE(disc.assemble());
  const std::string image = ts::read_file(disc.temp);
  ASSERT_EQ(image.size(), (544u + 14 + 3) * 2048);
  EXPECT_EQ(image.substr((544 + 14) * 2048, 4), "TAIL");
  EXPECT_EQ(slice(image, 544 + 15, 2), disc.audio.substr(2 * 2048));
}

// A failure at every step of the file layer: the source's open and read, the
// scratch file's creation, write, sync and rename.
TEST(Assemble, FileFaultsNameTheFileAndTheCause) {
  struct Case {
    sacd::IoOp op;
    const char* path_part;
    int skip;
    int err;
    FileStep step;
    IoReason reason;
    bool on_source;
  };
  const Case cases[] = {
      {sacd::IoOp::Open, "audio", 0, ENOENT, FileStep::Read, IoReason::NotFound, true},
      {sacd::IoOp::Read, "audio", 1, EIO, FileStep::Read, IoReason::Other, true},
      {sacd::IoOp::Open, "build-temp.partial", 0, EACCES, FileStep::Create, IoReason::PermissionDenied, false},
      {sacd::IoOp::Write, "build-temp.partial", 2, ENOSPC, FileStep::WriteImage, IoReason::NoSpace, false},
      {sacd::IoOp::Sync, "build-temp.partial", 0, EDQUOT, FileStep::Sync, IoReason::NoSpace, false},
      {sacd::IoOp::Rename, "build-temp.partial", 0, EROFS, FileStep::Rename, IoReason::ReadOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(velnomar::build::file_step_name(c.step));
    AssemblyDisc disc({{.audio_sectors = 1200}}, 1200);  // more than one copy piece
    sacd::ScopedIoFault fault(c.op, c.err, c.path_part, c.skip);
    auto r = disc.assemble();
    ASSERT_FALSE(r);
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(r.error(), BuildError(build_error::BuildFileIo{c.step, c.reason, c.on_source ? disc.source : disc.scratch}))
        << r.error().debug();
    EXPECT_TRUE(disc.leaves_nothing());
  }
}

// A file already at the scratch name (of someone else, or a link) is refused
// as a temporary whose place is taken, neither truncated nor written through
// nor removed.
TEST(Assemble, NothingAlreadyThereIsWrittenOver) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    AssemblyDisc disc({{.audio_sectors = 3}}, 3);
    const std::string victim = disc.dir.file("victim");
    ts::write_file(victim, "precious");
    if (link) {
      fs::create_symlink(victim, disc.scratch);
    } else {
      fs::copy_file(victim, disc.scratch);
    }
    auto r = disc.assemble();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), BuildError(build_error::BuildFileIo{FileStep::Create, IoReason::TemporaryTaken, disc.scratch}));
    EXPECT_EQ(ts::read_file(disc.scratch), "precious");
    EXPECT_EQ(ts::read_file(victim), "precious");
    EXPECT_FALSE(sacd::path_exists(disc.temp));
  }
  {  // a link at the temporary image is never replaced: the rename refuses it
    AssemblyDisc disc({{.audio_sectors = 3}}, 3);
    const std::string victim = disc.dir.file("victim");
    ts::write_file(victim, "precious");
    fs::create_symlink(victim, disc.temp);
    auto r = disc.assemble();
    ASSERT_FALSE(r);
    const auto* io = r.error().get_if<build_error::BuildFileIo>();
    ASSERT_NE(io, nullptr) << r.error().debug();
    EXPECT_EQ(io->step, FileStep::Rename);
    EXPECT_EQ(ts::read_file(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(disc.temp));
    EXPECT_FALSE(sacd::path_exists(disc.scratch));
  }
}

// A folder where the scratch file goes takes its place too: it is named with
// that cause, and nothing is left.
TEST(Assemble, AFolderAtTheScratchPathLeavesNothing) {
  AssemblyDisc disc({{.audio_sectors = 3}}, 3);
  fs::create_directory(disc.scratch);
  auto r = disc.assemble();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BuildError(build_error::BuildFileIo{FileStep::Create, IoReason::TemporaryTaken, disc.scratch}))
      << r.error().debug();
  EXPECT_FALSE(sacd::path_exists(disc.temp));
  EXPECT_TRUE(fs::is_directory(disc.scratch));
}

// The temporary image the build names beside an output of the longest name
// the file system takes, Latin or Cyrillic, takes its scratch suffix too.
TEST(Assemble, TheBuildsTemporaryForALongestOutputNameAssembles) {
  std::string cyrillic = "x";
  for (int i = 0; i < 125; ++i) cyrillic += "д";
  for (const std::string& output : {std::string(251, 'n') + ".iso", cyrillic + ".iso"}) {
    ASSERT_EQ(output.size(), 255u);
    AssemblyDisc disc({{.audio_sectors = 3}}, 3);
    disc.temp = sacd::temp_path_beside(disc.dir.file(output), ".build-temp");
    disc.scratch = disc.temp + ".partial";
    auto r = disc.assemble();
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(fs::file_size(disc.temp), (544u + 5 + 3 + 5) * 2048);
    EXPECT_FALSE(sacd::path_exists(disc.scratch));
  }
}

// The temporary image or its scratch file naming the source, by any spelling.
TEST(Assemble, SourceIsNeverTheDestination) {
  const std::string dest = "Io(IoError { code: 22, kind: InvalidInput, op: Open, message: \"assemble: source and dest "
                           "refer to the same file - refusing to truncate the input\" })";
  const std::string partial = "Io(IoError { code: 22, kind: InvalidInput, op: Open, message: \"assemble: source and "
                              "dest's \\\".partial\\\" scratch file refer to the same file - refusing to truncate the "
                              "input\" })";
  struct Case {
    const char* name;
    bool scratch;  // the source appears at the scratch path, else at the temporary image
    bool hard;     // a hard link, else the source's own path by another spelling
    const std::string& detail;
  };
  const Case cases[] = {{"hard link at T", false, true, dest},
                        {"hard link at P", true, true, partial},
                        {"T spelled through ..", false, false, dest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssemblyDisc disc({{.audio_sectors = 3}}, 3);
    std::string target = c.scratch ? disc.scratch : disc.temp;
    if (c.hard) {
      fs::create_hard_link(disc.source, target);
    } else {
      // The source's own path, reached through a folder and "..".
      fs::create_directory(disc.dir.file("sub"));
      disc.temp = disc.dir.file("sub/../audio.x.partial");
      disc.scratch = disc.temp + ".partial";
    }
    auto r = disc.assemble();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), BuildError(build_error::BlockBuild{c.detail, "assemble"}));
    EXPECT_EQ(ts::read_file(disc.source), disc.audio);
    if (c.hard) (void)sacd::remove_file(target);
  }
}

}  // namespace
