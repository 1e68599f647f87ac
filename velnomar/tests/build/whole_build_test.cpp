// Whole builds of a tiny disc: a success leaves the image alone in its folder
// and ends in the finished state; a cancel at each stage and a file appearing at
// the output while the build runs end the build with nothing of its own left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#include "sacd/base/posix_file.h"
#include "velnomar/build/stranded.h"

#include "whole_build.h"

namespace {

using namespace velnomar;
using namespace velnomar::build_test;
using build::BuildError;
namespace ev = build::progress;
using Format = project::FrameFormat;

// Stages only move forward, and the record's state at each event is its stage.
void expect_stage_order(const BuildRun& run) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < run.events.size(); ++i) {
    const std::size_t kind = run.events[i].index();
    EXPECT_NE(kind, 0u) << "the build never sends Preparing";
    EXPECT_GE(kind, last) << "event " << i << " goes back a stage";
    EXPECT_EQ(run.states[i], kind) << "the record's state at event " << i;
    last = kind;
  }
  EXPECT_LE(count_events<ev::Assembling>(run), 1u);
}

// A build that stops at a step this tree does not have yet must stop cleanly.
void expect_clean_pending_stop(const TinyDisc& disc, const BuildRun& run) {
  ASSERT_FALSE(run.result.has_value());
  EXPECT_NE(pending_step(run.result.error()), nullptr) << run.result.error().debug();
  EXPECT_TRUE(disc.output_folder_clean());
}

TEST(WholeBuild, SuccessLeavesOnlyTheImageAndEndsFinished) {
  for (const Format format : {Format::PlainDsd, Format::Dst}) {
    SCOPED_TRACE(format == Format::Dst ? "DST" : "plain DSD");
    TinyDisc disc(format);
    const auto src_before = folder_names(disc.src);
    const BuildRun run = run_build(disc);
    expect_stage_order(run);
    disc.expect_sources_untouched(src_before);
    if (!run.result) {
      expect_clean_pending_stop(disc, run);
      continue;
    }
    EXPECT_TRUE(disc.only_image_added());
    const auto size = fs::file_size(disc.output);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size % 2048, 0u);
    EXPECT_EQ(run.final_state, 4);
    EXPECT_EQ(run.frames_done, run.frames_total);
    EXPECT_GE(count_events<ev::Encoding>(run), 1u);
    EXPECT_EQ(count_events<ev::Assembling>(run), 1u);
    EXPECT_GE(count_events<ev::SelfCheck>(run), 1u);
  }
}

// A caller whose output is a temporary of its own gets the lock that marks it
// as a running build's, held on past the rename: a look at the folder then
// does not take the image for a killed build's file. Without the setting the
// lock goes with the build.
TEST(WholeBuild, TheImagesLockOutlivesTheBuildWhenAsked) {
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    TinyDisc disc;
    sacd::FileLock lock;
    RunOptions options;
    if (asked) options.output_lock = &lock;
    const BuildRun run = run_build(disc, options);
    if (!run.result) {
      expect_clean_pending_stop(disc, run);
      continue;
    }
    EXPECT_EQ(lock.held(), asked);
    EXPECT_EQ(sacd::probe_held_file(disc.output).state,
              asked ? sacd::HeldFileProbe::State::Held : sacd::HeldFileProbe::State::Free);
    lock = sacd::FileLock{};
    EXPECT_EQ(sacd::probe_held_file(disc.output).state, sacd::HeldFileProbe::State::Free);
  }
}

// Where a cancel comes: the n-th event of a stage, the middle one when n is null.
struct CancelCase {
  const char* name;
  std::size_t kind;           // the stage's event kind
  std::optional<std::size_t> nth;
  const char* excused_by;     // a step whose absence lets the build end before its next cancel poll
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelAt : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelAt, EndsCancelledWithTheFolderClean) {
  const CancelCase& c = GetParam();
  TinyDisc disc(Format::Dst);
  const auto src_before = folder_names(disc.src);
  const BuildRun reference = run_build(disc);
  disc.clear_output();
  std::size_t seen = 0;
  for (const auto& e : reference.events) seen += e.index() == c.kind ? 1u : 0u;
  if (seen == 0) {
    // The stage is not reached in this tree: the build must still stop cleanly.
    expect_clean_pending_stop(disc, reference);
    return;
  }
  const std::size_t target = c.nth ? *c.nth : seen / 2;
  std::size_t count = 0;
  RunOptions options;
  options.cancel_at = [&](const build::BuildProgressEvent& e, std::size_t) {
    return e.index() == c.kind && count++ == target;
  };
  const BuildRun run = run_build(disc, options);
  ASSERT_GT(count, target) << "the cancel point was not reached";
  ASSERT_FALSE(run.result.has_value()) << "a cancelled build succeeded";
  const char* step = pending_step(run.result.error());
  if (step == nullptr || std::string_view(step) != c.excused_by) {
    EXPECT_EQ(run.result.error(), BuildError(build::build_error::BuildCancelled{})) << run.result.error().debug();
  }
  for (const auto& e : run.events) EXPECT_LE(e.index(), c.kind) << "the build went on to a later stage";
  expect_stage_order(run);
  EXPECT_TRUE(disc.output_folder_clean());
  disc.expect_sources_untouched(src_before);
}

INSTANTIATE_TEST_SUITE_P(Stages, CancelAt,
                         ::testing::Values(CancelCase{"FirstEncoding", 1, 0, ""},
                                           CancelCase{"MiddleEncoding", 1, std::nullopt, ""},
                                           CancelCase{"Assembling", 2, 0, "assemble"},
                                           CancelCase{"FirstSelfCheck", 3, 0, ""}),
                         [](const auto& p) { return std::string(p.param.name); });

// An output folder the build cannot create files in is refused before the
// build makes its first file, and the refusal names the folder and the reason.
TEST(WholeBuild, OutputFolderThatCannotTakeFilesIsRefusedWithNothingLeft) {
  struct Case {
    const char* name;
    bool read_only;
    build::IoReason reason;
  };
  const Case cases[] = {{"missing folder", false, build::IoReason::NotFound},
                        {"read-only folder", true, build::IoReason::PermissionDenied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Permission bits do not bind the superuser, so that row says nothing there.
    if (c.read_only && ::geteuid() == 0) continue;
    TinyDisc disc;
    const std::string folder = disc.out + "/inner";
    if (c.read_only) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    disc.output = folder + "/disc.iso";
    const BuildRun run = run_build(disc);
    ASSERT_FALSE(run.result.has_value());
    if (pending_step(run.result.error()) == nullptr) {
      const BuildError expected = c.read_only
                                      ? BuildError(build::build_error::OutputFolderNotWritable{folder, c.reason})
                                      : BuildError(build::build_error::OutputFolderMissing{folder});
      EXPECT_EQ(run.result.error(), expected) << run.result.error().debug();
    }
    if (c.read_only) {
      EXPECT_TRUE(fs::is_empty(folder));
      fs::permissions(folder, fs::perms::owner_all);
      fs::remove(folder);
    }
    EXPECT_TRUE(disc.output_folder_clean());
  }
}

// A full disk or a failed write at each step of each file the build writes: the
// message is one sentence that names the step, the file and the cause, the
// write side never says that a file could not be read, and the Russian one has
// no English word in it.
TEST(WholeBuild, BuildFileFaultsNameTheStepAndTheCauseInBothLanguages) {
  struct Case {
    const char* file;       // the file's kind, as the path names it
    sacd::IoOp op;
    int skip;               // matching operations let through first
    build::FileStep step;
    const char* english;    // {path} and {cause} as the message fills them
  };
  const Case cases[] = {
      {"/audio.", sacd::IoOp::Open, 0, build::FileStep::Create, "could not create the build file {path}: {cause}"},
      {"/audio.", sacd::IoOp::Write, 0, build::FileStep::Write, "could not write to the build file {path}: {cause}"},
      {"/audio.", sacd::IoOp::Sync, 0, build::FileStep::Sync, "could not save the build file {path} to the disk: {cause}"},
      {".build-temp.partial", sacd::IoOp::Open, 0, build::FileStep::Create, "could not create the build file {path}: {cause}"},
      {".build-temp.partial", sacd::IoOp::Write, 0, build::FileStep::WriteImage, "could not write the disc image {path}: {cause}"},
      {".build-temp.partial", sacd::IoOp::Sync, 0, build::FileStep::Sync,
       "could not save the build file {path} to the disk: {cause}"},
      {".build-temp.partial", sacd::IoOp::Rename, 0, build::FileStep::Rename, "could not rename the build file {path}: {cause}"},
      // The scratch file's rename comes first; the second is the temporary image's onto the output.
      {".build-temp", sacd::IoOp::Rename, 1, build::FileStep::PlaceOutput,
       "could not move the finished image {path} onto the output path: {cause}"},
  };
  struct Errno {
    int err;
    build::IoReason reason;
    const char* cause;
  };
  const Errno errnos[] = {{EIO, build::IoReason::Other, "the write to the disk failed"},
                          {ENOSPC, build::IoReason::NoSpace, "no space left on the disk"}};
  const auto replaced = [](std::string text, const std::string& name, const std::string& value) {
    if (const std::size_t at = text.find(name); at != std::string::npos) text.replace(at, name.size(), value);
    return text;
  };
  for (const Case& c : cases) {
    for (const Errno& e : errnos) {
      SCOPED_TRACE(std::string(c.file) + " " + std::string(sacd::io_op_name(c.op)) + " " + std::to_string(e.err));
      TinyDisc disc;
      std::optional<BuildRun> run;
      {
        const sacd::ScopedIoFault fault(c.op, e.err, c.file, c.skip);
        run.emplace(run_build(disc));
        EXPECT_TRUE(fault.fired());
      }
      ASSERT_FALSE(run->result.has_value());
      const BuildError& error = run->result.error();
      const auto* io = error.get_if<build::build_error::BuildFileIo>();
      ASSERT_NE(io, nullptr) << error.debug();
      EXPECT_EQ(io->step, c.step) << error.debug();
      EXPECT_EQ(io->reason, e.reason);
      EXPECT_NE(io->path.find(c.file), std::string::npos) << io->path;
      const std::string english = error.message(messages::Lang::English);
      EXPECT_EQ(english, replaced(replaced(c.english, "{path}", io->path), "{cause}", e.cause));
      EXPECT_EQ(english.find("could not be read"), std::string::npos) << english;
      std::string russian = error.message(messages::Lang::Russian);
      russian = replaced(russian, io->path, "");
      EXPECT_TRUE(std::none_of(russian.begin(), russian.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; }))
          << russian;
      EXPECT_TRUE(disc.output_folder_clean());
    }
  }
}

// The final rename fails: the build removes its temporary image itself and
// says so, or says plainly that the file is still on disk; a name taken at
// that very moment (EEXIST) is a taken output, never replaced.
TEST(WholeBuild, FailedFinalRenameCleansUpOrSaysWhatIsLeft) {
  struct Case {
    const char* name;
    int rename_err;
    bool removal_fails;
    BuildError expected;
  };
  const Case cases[] = {
      {"rename fails", EIO, false,
       BuildError(build::build_error::BuildFileIo{build::FileStep::PlaceOutput, build::IoReason::Other})},
      {"rename refused for permission", EACCES, false,
       BuildError(build::build_error::BuildFileIo{build::FileStep::PlaceOutput, build::IoReason::PermissionDenied})},
      {"rename and removal fail", EIO, true,
       BuildError(build::build_error::BuildFileIo{build::FileStep::PlaceOutputLeftBehind, build::IoReason::Other})},
      {"name taken at the rename", EEXIST, false, BuildError(build::build_error::OutputExists{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TinyDisc disc;
    BuildError expected = c.expected;
    if (expected.is<build::build_error::OutputExists>()) expected = BuildError(build::build_error::OutputExists{disc.output});
    // Armed once the image is checked, so the next rename is the final one.
    std::optional<sacd::ScopedIoFault> final_rename;
    std::optional<sacd::ScopedIoFault> removal;
    RunOptions options;
    options.before_rename = [&] {
      final_rename.emplace(sacd::IoOp::Rename, c.rename_err);
      if (c.removal_fails) removal.emplace(sacd::IoOp::Remove, EBUSY, ".build-temp");
    };
    const BuildRun run = run_build(disc, options);
    const bool fired = final_rename && final_rename->fired();
    removal.reset();
    final_rename.reset();
    if (!fired) {
      expect_clean_pending_stop(disc, run);
      continue;
    }
    ASSERT_FALSE(run.result.has_value());
    // A failed rename names the temporary image it could not place.
    if (const auto* io = expected.get_if<build::build_error::BuildFileIo>()) {
      if (const auto* got = run.result.error().get_if<build::build_error::BuildFileIo>()) {
        EXPECT_EQ(fs::path(got->path).parent_path(), fs::path(disc.out)) << got->path;
        EXPECT_TRUE(build::is_build_temporary_name(fs::path(got->path).filename().string())) << got->path;
        const build::build_error::BuildFileIo named{io->step, io->reason, got->path};
        expected = BuildError(named);
      }
    }
    EXPECT_EQ(run.result.error(), expected) << run.result.error().debug();
    if (c.removal_fails) {
      // What the message says is true: the temporary image is there, and only it.
      const auto names = folder_names(disc.out);
      ASSERT_EQ(names.size(), 2u);
      EXPECT_TRUE(names[0].starts_with("disc.iso.") && names[0].ends_with(".build-temp")) << names[0];
      disc.clear_output();
    }
    EXPECT_TRUE(disc.output_folder_clean());
  }
}

// Another thread sets the flag once the first encoding event has come, while
// the DST workers code the area's first batch: the build's thread waits in
// that event until the flag is set, so the cancel meets the coding however
// the threads are scheduled. The devtool's own timer sets it from the start
// of the build.
TEST(WholeBuild, CancelByTimerDuringDstCoding) {
  TinyDisc disc(Format::Dst, 150);
  const auto src_before = folder_names(disc.src);
  std::atomic<bool> cancel_flag{false};
  std::jthread timer;
  bool started = false;
  std::atomic<std::size_t> events{0};
  std::atomic<std::size_t> events_at_cancel{0};
  RunOptions options;
  options.cancel = &cancel_flag;
  options.on_event = [&](const build::BuildProgressEvent& e, std::atomic<bool>& cancel) {
    events.fetch_add(1);
    if (e.index() != 1 || started) return;
    started = true;
    timer = std::jthread([&cancel, &events_at_cancel, &events] {
      events_at_cancel.store(events.load());
      cancel.store(true);
      cancel.notify_all();
    });
    cancel.wait(false);
  };
  const BuildRun run = run_build(disc, options);
  if (timer.joinable()) timer.join();
  if (started) {
    ASSERT_FALSE(run.result.has_value()) << "a cancelled build succeeded";
    EXPECT_EQ(run.result.error(), BuildError(build::build_error::BuildCancelled{}))
        << run.result.error().debug() << " (events before the cancel: " << events_at_cancel.load() << ")";
    EXPECT_EQ(count_events<ev::Assembling>(run), 0u);
  } else {
    expect_clean_pending_stop(disc, run);
  }
  EXPECT_TRUE(disc.output_folder_clean());
  disc.expect_sources_untouched(src_before);

  const auto r = ts::run({VELNOMAR_DEVTOOL, "build", disc.project_file(), disc.output, "--threads", "2",
                          "--cancel-after-ms", "0"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(disc.output_folder_clean());
  const std::string cancelled = BuildError(build::build_error::BuildCancelled{}).text() + "\n";
  if (started) {
    EXPECT_TRUE(r.err.ends_with(cancelled)) << r.err;
  }
}

// Something appears at the output while the build runs: the build refuses to
// replace it, leaves it as it was and removes everything of its own.
enum class Intruder { File, DanglingLink, Folder };
struct IntruderCase {
  const char* name;
  std::optional<std::size_t> at_kind;  // created at the first event of this kind, else just before the rename
  Intruder what;
};
void PrintTo(const IntruderCase& c, std::ostream* os) { *os << c.name; }

class IntruderAtOutput : public ::testing::TestWithParam<IntruderCase> {};

TEST_P(IntruderAtOutput, IsLeftAloneAndRefused) {
  const IntruderCase& c = GetParam();
  TinyDisc disc(Format::PlainDsd);
  const std::string target = disc.dir.file("elsewhere");
  bool planted = false;
  const auto plant = [&] {
    if (planted) return;
    planted = true;
    switch (c.what) {
      case Intruder::File: ts::write_file(disc.output, "someone else's work"); break;
      case Intruder::DanglingLink: fs::create_symlink(target, disc.output); break;
      case Intruder::Folder: fs::create_directory(disc.output); break;
    }
  };
  RunOptions options;
  if (c.at_kind) {
    options.on_event = [&](const build::BuildProgressEvent& e, std::atomic<bool>&) {
      if (e.index() == *c.at_kind) plant();
    };
  } else {
    options.before_rename = plant;
  }
  const BuildRun run = run_build(disc, options);
  if (!planted) {
    expect_clean_pending_stop(disc, run);
    return;
  }
  ASSERT_FALSE(run.result.has_value()) << "the build replaced a file that appeared at its output";
  EXPECT_EQ(run.result.error(), BuildError(build::build_error::OutputExists{disc.output})) << run.result.error().debug();
  EXPECT_TRUE(disc.only_image_added());
  switch (c.what) {
    case Intruder::File: EXPECT_EQ(ts::read_file(disc.output), "someone else's work"); break;
    case Intruder::DanglingLink:
      EXPECT_EQ(fs::read_symlink(disc.output), target);
      EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link was followed";
      break;
    case Intruder::Folder: EXPECT_TRUE(fs::is_empty(disc.output)); break;
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, IntruderAtOutput,
                         ::testing::Values(IntruderCase{"FileWhileEncoding", 1, Intruder::File},
                                           IntruderCase{"FileDuringSelfCheck", 3, Intruder::File},
                                           IntruderCase{"FileBeforeRename", std::nullopt, Intruder::File},
                                           IntruderCase{"DanglingLinkBeforeRename", std::nullopt, Intruder::DanglingLink},
                                           IntruderCase{"FolderBeforeRename", std::nullopt, Intruder::Folder}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
