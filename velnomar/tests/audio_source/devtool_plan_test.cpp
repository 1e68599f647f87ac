// velnomar-devtool plan-area and track-roles: their exact lines and exit codes,
// which outside checks read.
#include <gtest/gtest.h>

#include <string>

#include "audio_fixtures.h"

namespace {

namespace ts = velnomar::testsupport;
using namespace velnomar::test_audio;

// Builds a project of three areas on disk, so that one run meets both clean and faulty sources.
// Area 0 is stereo with a short file and an absent one, area 1 offers six channels to a
// five-channel layout, and area 2 takes the same six-channel file where it fits. The member order
// matters: dir must exist before the paths built from it.
struct Fixture {
  ts::TempDir dir;
  std::string project = dir.file("p.json");
  std::string missing = dir.file("missing.dff");
  Fixture() {
    const std::string six = dff_file(dir, "six.dff", DffSpec{{"SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  "}});
    const std::string shorter = dff_file(dir, "short.dff", DffSpec{{"SLFT", "SRGT"}, 74 * kPlane});
    auto area = [](const char* kind, int count, const std::string& files, int tracks) {
      std::string t;
      for (int i = 0; i < tracks; ++i) t += std::string(i ? "," : "") + R"({"start": {"minutes": 0, "seconds": 0, "frames": 0}})";
      return std::string(R"({"kind": ")") + kind + R"(", "channels": {"count": )" + std::to_string(count) +
             R"(}, "frameFormat": "dst", "audio": {"tracks": [)" + files + R"(]}, "tracks": [)" + t + "]}";
    };
    auto file = [](const std::string& p) { return R"({"dffPath": ")" + p + R"("})"; };
    ts::write_file(project, R"({"specVersion": {"major": 1, "minor": 30}, "areas": [)" +
                                area("stereo", 2, file(shorter) + "," + file(missing), 2) + "," +
                                area("multichannel", 5, file(six), 1) + "," + area("multichannel", 6, file(six), 1) +
                                "]}");
  }
};

// Takes the arguments by value because the program path is inserted in front of them before the
// run.
ts::RunResult devtool(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_DEVTOOL);
  return ts::run(args);
}

// The output is compared whole, so order and spacing count too. Issues found in the project still
// give exit code 0.
TEST(DevtoolPlan, PlanAreaLines) {
  Fixture f;
  const auto all = devtool({"plan-area", f.project});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out, "issue 0 DffUnreadable track=1 path=\"" + f.missing + "\" reason=13\n"
                     "issue 0 TrackTooShort track=0 frames=74\n"
                     "issue 1 SixChannelsInFiveChannelArea track=0 channels=6\n"
                     "area 0 stereo 1 edit_master 0 channels 2 mute_flags 0 roles_resolve 1 mono - pairs -\n"
                     "area 1 stereo 0 edit_master 0 channels 5 mute_flags 0 roles_resolve 0 mono - pairs -\n"
                     "area 2 stereo 0 edit_master 0 channels 6 mute_flags 0 roles_resolve 1 mono - pairs -\n"
                     "sources 4 usable 2 rate 2822400\n");
  // Choosing area 2 drops the other areas' issues and lines, but the last line still counts the
  // whole project: 2 + 1 + 1 = 4 sources.
  const auto one = devtool({"plan-area", f.project, "--area", "2"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out, "no issues\n"
                     "area 2 stereo 0 edit_master 0 channels 6 mute_flags 0 roles_resolve 1 mono - pairs -\n"
                     "sources 4 usable 2 rate 2822400\n");
}

TEST(DevtoolPlan, TrackRolesLinesAndErrors) {
  Fixture f;
  struct Case {
    const char* area;
    int rc;
    std::string out;
  };
  // Errors are expected on standard output with exit code 1. In area 1, channel=3 counts from
  // zero: SLFT 0, SRGT 1, C 2, LFE 3. Area 0 fails on its absent second file, track 1, not on the
  // short first one.
  for (const Case& c : std::vector<Case>{
           {"2", 0, "track 0 roles 1,2,3,4,5,6 mask 0\n"},
           {"1", 1, "error ChannelNameNotInArea name=\"LFE\" area=1 track=0 channel=3 count=5\n"},
           {"0", 1, "error TrackDffUnreadable.Io class=NotFound track=1\n"},
       }) {
    const auto r = devtool({"track-roles", f.project, "--area", c.area});
    EXPECT_EQ(r.exit_code, c.rc) << c.area << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// Exit code 1 means the project could not be loaded, 2 that the arguments were wrong.
TEST(DevtoolPlan, LoadFailuresAndUsage) {
  Fixture f;
  const std::string bad = f.dir.file("bad.json");
  ts::write_file(bad, R"({"specVersion": {"major": 1, "minor": 30}})");
  for (const char* cmd : {"plan-area", "track-roles"}) {
    SCOPED_TRACE(cmd);
    const auto r = devtool({cmd, bad, "--area", "0"});
    EXPECT_EQ(r.exit_code, 1);
    // The text is valid JSON but has no "areas"; column 42 is its last closing brace.
    EXPECT_NE(r.err.find("line 1, column 42"), std::string::npos) << r.err;
    EXPECT_EQ(devtool({cmd, f.dir.file("none.json"), "--area", "0"}).exit_code, 1);
    EXPECT_EQ(devtool({cmd}).exit_code, 2);
    EXPECT_EQ(devtool({cmd, f.project, "--area", "x"}).exit_code, 2);
  }
  // Unlike plan-area, track-roles must be given an area. The project has areas 0 to 2, so 3 counts
  // as a usage error.
  EXPECT_EQ(devtool({"track-roles", f.project}).exit_code, 2);
  EXPECT_EQ(devtool({"track-roles", f.project, "--area", "3"}).exit_code, 2);
}

}  // namespace
