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
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sacd/base/posix_file.h"
#include "whole_build.h"

namespace {

using namespace velnomar;
using namespace velnomar::build_test;

struct SweepCase {
  std::string name;
  sacd::IoOp op;
  int err;
  // A long sweep is split into parts that run side by side: part p fails
  // operations p, p + parts, p + 2 * parts, ... and all parts together fail
  // every operation once.
  int part = 0;
  int parts = 1;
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
  int k = c.part;
  for (; k < kBound; k += c.parts) {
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

// Reads and opens that fail inside the self-check, from operation k of the
// self-check on: the image was not read back whole, so the build fails and
// leaves nothing, at whatever k (a spread of them; bench/selfcheck_fault_sweep.sh
// takes every one).
class SelfCheckFaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SelfCheckFaultSweep, EveryFailedReadBackFailsTheBuild) {
  const SweepCase& c = GetParam();
  TinyDisc disc(project::FrameFormat::Dst);
  std::optional<sacd::ScopedIoFault> fault;
  int operations = 0;
  auto build_failing_from = [&](int k) {
    RunOptions options;
    options.after_assembly = [&fault, &c, k](const std::string&) { fault.emplace(c.op, c.err, std::string{}, k); };
    BuildRun run = run_build(disc, options);
    const bool fired = fault && fault->fired();
    fault.reset();
    return std::pair{std::move(run), fired};
  };
  // The operations of this kind in the self-check, counted by a fault that never fires.
  {
    RunOptions counting;
    std::optional<sacd::ScopedIoFault> counter;
    counting.after_assembly = [&counter, &c](const std::string&) {
      counter.emplace(c.op, c.err, std::string{}, std::numeric_limits<int>::max());
    };
    ASSERT_TRUE(run_build(disc, counting).result.has_value());
    ASSERT_TRUE(counter.has_value());
    operations = static_cast<int>(counter->matched());
    disc.clear_output();
  }
  ASSERT_GT(operations, 0);
  RecordProperty("operations", operations);
  for (int step = 0; step < 8; ++step) {
    const int k = operations * step / 8;
    SCOPED_TRACE("operation " + std::to_string(k) + " of " + std::to_string(operations) + " fails");
    const auto [run, fired] = build_failing_from(k);
    ASSERT_TRUE(fired);
    ASSERT_FALSE(run.result.has_value()) << "the build succeeded without reading its image back";
    EXPECT_TRUE(disc.output_folder_clean()) << run.result.error().debug();
    EXPECT_FALSE(run.result.error().is<build::build_error::BuildCancelled>());
    disc.clear_output();
  }
}

INSTANTIATE_TEST_SUITE_P(ReadBack, SelfCheckFaultSweep,
                         ::testing::Values(SweepCase{"ReadEio", sacd::IoOp::Read, EIO, 0, 1},
                                           SweepCase{"OpenEio", sacd::IoOp::Open, EIO, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// Every operation kind with both errors. A tiny build does a few hundred reads
// and opens, each failure a build of its own: those sweeps are split in parts.
std::vector<SweepCase> operation_sweeps() {
  struct Kind {
    const char* name;
    sacd::IoOp op;
    int parts;
  };
  const Kind kinds[] = {{"Open", sacd::IoOp::Open, 2},         {"Read", sacd::IoOp::Read, 4},
                        {"Write", sacd::IoOp::Write, 1},       {"Sync", sacd::IoOp::Sync, 1},
                        {"Rename", sacd::IoOp::Rename, 1},     {"Stat", sacd::IoOp::Stat, 1},
                        {"Truncate", sacd::IoOp::Truncate, 1}};
  std::vector<SweepCase> cases;
  for (const Kind& kind : kinds) {
    for (const auto& [err, err_name] : {std::pair{ENOSPC, "Enospc"}, std::pair{EIO, "Eio"}}) {
      for (int part = 0; part < kind.parts; ++part) {
        std::string name = std::string(kind.name) + err_name;
        if (kind.parts > 1) name += "Part" + std::to_string(part + 1) + "Of" + std::to_string(kind.parts);
        cases.push_back(SweepCase{name, kind.op, err, part, kind.parts});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::ValuesIn(operation_sweeps()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
