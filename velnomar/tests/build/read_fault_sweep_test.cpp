// Every read of a tiny build failed in turn, read k alone, every read before
// and after it going through, with and without the file system, whose checks
// read the image most. A build that met the failed read never ends with an
// image: it fails, leaves its output folder as it was, and when the read it
// lost was one of the self-check's reads of the written image it says so with
// the read-back text. Only the k past the build's last read (the fault not
// reached) ends with the image.
//
// One read fails, not every read from k on: a reader that took its failed read
// for an absent structure would otherwise be covered by the next reader, which
// fails too and reports it.
//
// The reads are swept in three groups that together are every read the build
// makes: the source track's, the temporary area audio files', and the written
// image's. The image's reads are the many (each conformance rule reads its own
// sectors), so their sweep is split in parts that run side by side.
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sacd/base/posix_file.h"
#include "whole_build.h"

namespace {

using namespace velnomar;
using namespace velnomar::build_test;
namespace be = velnomar::build::build_error;

enum class Reads { Source, AreaAudio, Image };

struct ReadSweep {
  std::string name;
  bool file_system;
  Reads reads;
  // Part p fails reads p, p + parts, ... of the group.
  int part = 0;
  int parts = 1;
};
void PrintTo(const ReadSweep& c, std::ostream* os) { *os << c.name; }

// The part of the paths of the group's files that no other file's path holds.
std::string path_part(const TinyDisc& disc, Reads reads) {
  switch (reads) {
    case Reads::Source: return disc.src + "/";
    case Reads::AreaAudio: return disc.out + "/audio.";
    case Reads::Image: break;
  }
  return disc.output + ".";  // the temporary image and its scratch file
}

// The reads of the group in an undisturbed build, counted by a fault that never fires.
int count_reads(const TinyDisc& disc, const std::string& part) {
  sacd::ScopedIoFault counter(sacd::IoOp::Read, EIO, part, std::numeric_limits<int>::max());
  EXPECT_TRUE(run_build(disc).result.has_value());
  disc.clear_output();
  return static_cast<int>(counter.matched());
}

class ReadFaultSweep : public ::testing::TestWithParam<ReadSweep> {};

TEST_P(ReadFaultSweep, AFailedReadFailsTheBuild) {
  const ReadSweep& c = GetParam();
  TinyDisc disc;
  disc.project.file_system = c.file_system;
  const auto src_before = folder_names(disc.src);
  const int reads = count_reads(disc, path_part(disc, c.reads));
  ASSERT_GT(reads, 0);
  if (c.part == 0) {
    // The three groups are every read of the build.
    int all = count_reads(disc, "");
    for (Reads r : {Reads::Source, Reads::AreaAudio, Reads::Image}) all -= count_reads(disc, path_part(disc, r));
    EXPECT_EQ(all, 0) << "reads of files outside the three groups";
  }
  RecordProperty("reads", reads);

  for (int k = c.part; k <= reads; k += c.parts) {
    SCOPED_TRACE("read " + std::to_string(k) + " of " + std::to_string(reads) + " fails, and no other");
    bool fired = false;
    BuildRun run;
    {
      sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, path_part(disc, c.reads), sacd::ScopedIoFault::OnlyCall{k});
      run = run_build(disc);
      fired = fault.fired();
    }
    if (!fired) {
      ASSERT_EQ(k, reads) << "the fault was not reached before the build's last read";
      ASSERT_TRUE(run.result.has_value()) << run.result.error().debug();
      EXPECT_TRUE(disc.only_image_added());
    } else {
      ASSERT_FALSE(run.result.has_value()) << "the build ended with its image after a read of it failed";
      const build::BuildError& e = run.result.error();
      EXPECT_TRUE(disc.output_folder_clean()) << e.debug();
      EXPECT_FALSE(e.is<be::BuildCancelled>()) << e.debug();
      if (c.reads == Reads::Image) {
        EXPECT_TRUE(e.is<be::ReadBackUnreadable>()) << e.debug();
        EXPECT_TRUE(e.message(messages::Lang::English)
                        .ends_with(" could not be read back: the file could not be read - nothing was left behind"))
            << e.debug();
      } else {
        EXPECT_FALSE(e.is<be::ReadBackUnreadable>()) << "a source's failed read blamed on the image: " << e.debug();
      }
    }
    disc.expect_sources_untouched(src_before);
    if (::testing::Test::HasFatalFailure()) return;
    disc.clear_output();
  }
}

std::vector<ReadSweep> read_sweeps() {
  constexpr int kImageParts = 4;
  std::vector<ReadSweep> cases;
  for (const bool fs : {false, true}) {
    const std::string with = fs ? "WithFileSystem" : "WithoutFileSystem";
    cases.push_back({"SourceReads" + with, fs, Reads::Source});
    cases.push_back({"AreaAudioReads" + with, fs, Reads::AreaAudio});
    for (int part = 0; part < kImageParts; ++part)
      cases.push_back({"ImageReads" + with + "Part" + std::to_string(part + 1) + "Of" + std::to_string(kImageParts),
                       fs, Reads::Image, part, kImageParts});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryRead, ReadFaultSweep, ::testing::ValuesIn(read_sweeps()),
                         [](const auto& p) { return p.param.name; });

// A self-check that could not open or read the written image says so in one
// sentence of the person's language that names the image and the cause: the
// same sentence whichever step or conformance rule met the failure, with no
// rule's id or text of its own in it.
TEST(ReadBackFailure, OneSentenceNamesTheImageAndTheCause) {
  TinyDisc disc;
  disc.project.file_system = true;
  const std::string image = disc.output + ".";  // the temporary image and its scratch file
  struct Fault {
    const char* name;
    sacd::IoOp op;
    int err;
    int k;  // the call that fails; from the end when negative
    const char* reader;  // the start of what the debug form names as reading
    const char* english;
    const char* russian;
  };
  const Fault faults[] = {
      {"the re-read cannot open it", sacd::IoOp::Open, EACCES, 1, "self-check import_iso: ", "permission denied",
       "нет доступа к файлу"},
      // The conformance rules are the self-check's last readers.
      {"a conformance rule cannot open it", sacd::IoOp::Open, EIO, -1, "bridge.", "the file could not be read",
       "файл не прочитался"},
      {"a conformance rule cannot read it", sacd::IoOp::Read, EIO, -1, "bridge.", "the file could not be read",
       "файл не прочитался"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    const auto build_failing = [&](int k) {
      const sacd::ScopedIoFault fault(f.op, f.err, image, sacd::ScopedIoFault::OnlyCall{k});
      BuildRun run = run_build(disc);
      EXPECT_TRUE(fault.fired());
      return run;
    };
    BuildRun run;
    if (f.k >= 0) {
      run = build_failing(f.k);
    } else {
      int calls = 0;
      {
        const sacd::ScopedIoFault counter(f.op, f.err, image, std::numeric_limits<int>::max());
        ASSERT_TRUE(run_build(disc).result.has_value());
        calls = static_cast<int>(counter.matched());
        disc.clear_output();
      }
      // The last calls may be the placing of the checked image: the last one
      // of the self-check is the last whose failure it reports.
      for (int k = calls + f.k; k >= calls - 8 && k >= 0; --k) {
        run = build_failing(k);
        if (!run.result && run.result.error().is<be::ReadBackUnreadable>()) break;
        disc.clear_output();
      }
    }
    ASSERT_FALSE(run.result.has_value());
    const build::BuildError& e = run.result.error();
    const auto* unread = e.get_if<be::ReadBackUnreadable>();
    ASSERT_NE(unread, nullptr) << e.debug();
    ASSERT_TRUE(unread->image.starts_with(image)) << e.debug();
    ASSERT_FALSE(unread->readers.empty());
    EXPECT_TRUE(unread->readers.front().starts_with(f.reader)) << e.debug();
    EXPECT_EQ(e.message(messages::Lang::English),
              "the written image " + unread->image + " could not be read back: " + f.english +
                  " - nothing was left behind");
    EXPECT_EQ(e.message(messages::Lang::Russian),
              "записанный образ " + unread->image + " не удалось прочитать заново: " + f.russian +
                  " - ничего не оставлено");
    EXPECT_TRUE(disc.output_folder_clean()) << e.debug();
    disc.clear_output();
  }
}

}  // namespace
