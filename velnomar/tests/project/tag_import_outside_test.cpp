// From outside: python3-mutagen writes the tags (ID3v2.3 UTF-16 into a DSF,
// ID3v2.4 UTF-8 into a DSDIFF), and an independent script checks the imported
// project field by field and recounts the filled fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

TEST(TagImportOutside, MutagenTaggedFilesImportFieldByField) {
  const char* ci = std::getenv("CI");
  if (ts::run({"/usr/bin/python3", "-c", "import mutagen"}).exit_code != 0) {
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "python3-mutagen is missing (scripts/setup.sh installs it)";
    GTEST_SKIP() << "python3-mutagen is not installed (scripts/setup.sh installs it)";
  }
  ts::TempDir dir;
  const auto r = ts::run({"/usr/bin/python3",
                          std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/project/outside/tag_import_mutagen.py",
                          VELNOMAR_DEVTOOL, dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
