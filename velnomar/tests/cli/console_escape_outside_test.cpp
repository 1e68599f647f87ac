// The terminal-safe writer judged from outside by a Python standard-library
// script: same output for every way of cutting the input, strict UTF-8, no
// control characters but tab and line feed, no bidirectional controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "velnomar/testsupport/testsupport.h"

namespace {

TEST(ConsoleEscapeOutside, RandomBytesComeOutSafeAndCutIndependent) {
  if (!velnomar::testsupport::have_program("python3")) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "python3 is missing (scripts/setup.sh installs it)";
    GTEST_SKIP() << "python3 is not installed";
  }
  const std::string script = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/console_escape_check.py";
  for (const char* seed : {"1", "2"}) {
    const auto r = velnomar::testsupport::run({"python3", script, VELNOMAR_DEVTOOL, seed});
    EXPECT_EQ(r.exit_code, 0) << "seed " << seed << ": " << r.out << r.err;
  }
}

}  // namespace
