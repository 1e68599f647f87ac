// From outside: python3-mutagen tags the files, Python's json module reads the
// new project, the devtool reads it back and velnomar-cli author validates it;
// project-from-em is compared with the devtool's em-project.
#include <gtest/gtest.h>

#include <string>

#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

TEST(NewProjectOutside, TaggedFolderAndEditedMastersReadByPython) {
  if (ts::run({"/usr/bin/python3", "-c", "import mutagen"}).exit_code != 0)
    VN_SKIP_MISSING("python3-mutagen is not installed (scripts/setup.sh installs it)");
  ts::TempDir dir;
  const std::string source = VELNOMAR_SOURCE_DIR;
  const auto r = ts::run({"/usr/bin/python3", source + "/velnomar/tests/cli/new_project_mutagen.py", VELNOMAR_CLI,
                          VELNOMAR_DEVTOOL, source + "/velnomar/tests/audio_source/outside/write_em_markers.py",
                          dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
