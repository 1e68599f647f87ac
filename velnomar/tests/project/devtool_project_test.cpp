// velnomar-devtool project-read and project-compact end to end: the pretty or
// compact form of a good file, the load text of a bad one in either language.
#include <gtest/gtest.h>

#include <string>

#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::project {
namespace {

namespace ts = velnomar::testsupport;

// Runs the devtool executable on two small JSON files in a temporary directory and checks its exit
// code, standard output and standard error together.
std::string devtool() { return VELNOMAR_DEVTOOL; }

TEST(ProjectDevtool, ProjectReadWritesThePrettyFormOrTheLoadText) {
  ts::TempDir dir;
  const std::string good = dir.file("good.json");
  ts::write_file(good, R"({"areas": [], "specVersion": {"minor": 30, "major": 1}})");
  ts::RunResult r = ts::run({devtool(), "project-read", good});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The expected output is serialized here from a Project built in memory, so the test follows the
  // serializers and holds no copy of their layout.
  Project expected;
  expected.spec_version = {1, 30};
  EXPECT_EQ(r.out, *serialize_project_pretty(expected));
  r = ts::run({devtool(), "project-compact", good});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string compact;
  ASSERT_TRUE(serialize_project(expected, compact).has_value());
  EXPECT_EQ(r.out, compact);

  const std::string bad = dir.file("bad.json");
  // Column 21, counted from 1, is the closing quote of "albm": two spaces, then the areas key and
  // its list end at column 14, and the quoted name fills columns 16 to 21.
  ts::write_file(bad, "{\"specVersion\": {\"major\": 1, \"minor\": 30},\n  \"areas\": [], \"albm\": 1}");
  r = ts::run({devtool(), "project-read", bad});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "at line 2, column 21 there is a field \"albm\" that a project never has - check the name for a typo\n");
  r = ts::run({devtool(), "project-read", bad, "--lang", "ru"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "в строке 2, столбце 21 стоит поле «albm», какого в проекте не бывает - проверьте, нет ли в имени "
            "опечатки\n");
  // A missing file argument exits with 2, apart from the 1 of a file that was read and refused.
  r = ts::run({devtool(), "project-read"});
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
}  // namespace velnomar::project
