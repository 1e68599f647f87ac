// Every file operation of a tiny build failed in turn, through the file
// layer's fault seam: operation k of one kind fails, and so does every later
// one of that kind, as on a full disk or a failing drive. Whichever operation
// it is, the build either fails with an error and leaves the output folder as
// it was, or (when the failed operation is one the build may do without)
// leaves the very image an undisturbed build writes, alone in the folder.
//
// Removal is not swept: a removal that fails on a failure path leaves its file
// by design, and the error it would hide is the one being reported.
#include <gtest/gtest.h>

#include <cerrno>

#include "sacd/base/posix_file.h"
#include "whole_build.h"

namespace {

using namespace velnomar;
using namespace velnomar::build_test;

struct SweepCase {
  const char* name;
  sacd::IoOp op;
  int err;
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, CleanErrorOrWholeOutput) {
  const SweepCase& c = GetParam();
  TinyDisc disc;
  const auto src_before = folder_names(disc.src);
  const BuildRun reference = run_build(disc);
  std::string image;
  if (reference.result) {
    image = ts::read_file(disc.output);
  } else {
    ASSERT_NE(pending_step(reference.result.error()), nullptr) << reference.result.error().debug();
  }
  disc.clear_output();

  // A tiny build does a few hundred operations of a kind; the bound only stops
  // a runaway loop.
  constexpr int kBound = 1'000'000;
  int k = 0;
  for (; k < kBound; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " fails");
    bool fired = false;
    BuildRun run;
    {
      sacd::ScopedIoFault fault(c.op, c.err, std::string{}, k);
      run = run_build(disc);
      fired = fault.fired();
    }
    if (!fired) {
      // Past the last operation of this kind: the build is the undisturbed one.
      EXPECT_EQ(run.result.has_value(), reference.result.has_value());
      break;
    }
    if (run.result) {
      ASSERT_TRUE(reference.result.has_value()) << "a faulted build succeeded where the plain one cannot";
      ASSERT_TRUE(disc.only_image_added());
      ASSERT_TRUE(ts::read_file(disc.output) == image) << "the output is not the whole image";
      EXPECT_EQ(run.final_state, 4);
    } else {
      const auto& e = run.result.error();
      ASSERT_TRUE(disc.output_folder_clean()) << e.debug();
      EXPECT_FALSE(e.is<build::build_error::BuildCancelled>()) << e.debug();
      EXPECT_FALSE(e.text().empty());
    }
    disc.expect_sources_untouched(src_before);
    if (::testing::Test::HasFatalFailure()) return;
    disc.clear_output();
  }
  EXPECT_LT(k, kBound);
  RecordProperty("operations", k);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep,
                         ::testing::Values(SweepCase{"OpenEnospc", sacd::IoOp::Open, ENOSPC},
                                           SweepCase{"OpenEio", sacd::IoOp::Open, EIO},
                                           SweepCase{"ReadEnospc", sacd::IoOp::Read, ENOSPC},
                                           SweepCase{"ReadEio", sacd::IoOp::Read, EIO},
                                           SweepCase{"WriteEnospc", sacd::IoOp::Write, ENOSPC},
                                           SweepCase{"WriteEio", sacd::IoOp::Write, EIO},
                                           SweepCase{"SyncEnospc", sacd::IoOp::Sync, ENOSPC},
                                           SweepCase{"SyncEio", sacd::IoOp::Sync, EIO},
                                           SweepCase{"RenameEnospc", sacd::IoOp::Rename, ENOSPC},
                                           SweepCase{"RenameEio", sacd::IoOp::Rename, EIO},
                                           SweepCase{"StatEnospc", sacd::IoOp::Stat, ENOSPC},
                                           SweepCase{"StatEio", sacd::IoOp::Stat, EIO},
                                           SweepCase{"TruncateEnospc", sacd::IoOp::Truncate, ENOSPC},
                                           SweepCase{"TruncateEio", sacd::IoOp::Truncate, EIO}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
