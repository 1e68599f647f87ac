// The values disc-doc prints, on a disc the author command built, held against
// a reading of the image written from the sector layouts
// (disc_doc_outside_check.py with disc_doc_walk.py), the independent
// demultiplexer and ffprobe.
#include <gtest/gtest.h>

#include <string>

#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"
#include "programs.h"

namespace {

namespace ts = velnomar::testsupport;

using velnomar::cli::testing::kScripts;

TEST(CliDiscDocValuesOutside, EveryValueAgreesWithAnIndependentReading) {
  if (!ts::need_tools({"python3", "ffprobe"})) return;
  const ts::TempDir dir;
  const ts::RunResult r =
      ts::run({"python3", kScripts + "disc_doc_outside_check.py", VELNOMAR_CLI, VELNOMAR_DEVTOOL, dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
