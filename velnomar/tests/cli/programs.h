// How the console tests start the programs they check (the console program and
// the developer tool), and where the helper scripts beside the tests lie.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velnomar/testsupport/testsupport.h"

namespace velnomar::cli::testing {

// This folder of the source tree, where the tests' Python helpers are.
inline const std::string kScripts = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/";
// The helper that rewrites chunks of a DSDIFF file.
inline const std::string kPatch = kScripts + "dff_patch.py";

// True when python3, which runs the helper scripts, is on PATH; under CI its
// absence is a failure (scripts/setup.sh installs it).
inline bool have_python() {
  if (testsupport::have_program("python3")) return true;
  if (testsupport::running_in_ci()) ADD_FAILURE() << "python3 is missing (scripts/setup.sh installs it)";
  return false;
}

inline testsupport::RunResult run_cli(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_CLI);
  return testsupport::run(args);
}

inline testsupport::RunResult run_devtool(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_DEVTOOL);
  return testsupport::run(args);
}

}  // namespace velnomar::cli::testing
