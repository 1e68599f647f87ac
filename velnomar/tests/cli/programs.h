// How the console tests start the programs they check (the console program and
// the developer tool), and where the helper scripts beside the tests lie.
#pragma once

#include <string>
#include <vector>

#include "velnomar/testsupport/testsupport.h"

namespace velnomar::cli::testing {

// This folder of the source tree, where the tests' Python helpers are.
inline const std::string kScripts = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/";
// The helper that rewrites chunks of a DSDIFF file.
inline const std::string kPatch = kScripts + "dff_patch.py";

inline testsupport::RunResult run_cli(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_CLI);
  return testsupport::run(args);
}

inline testsupport::RunResult run_devtool(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_DEVTOOL);
  return testsupport::run(args);
}

}  // namespace velnomar::cli::testing
