// The layout, placement and stereo-routing options from outside, as one table
// run through both the devtool's author-apply (which writes the adjusted
// project) and author itself (stream, exact text, exit code); and the notes of
// the channel-count check in a validate-only and a build run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "velnomar/project/project_json.h"

namespace {

namespace cli = velnomar::cli;
namespace ts = velnomar::testsupport;
namespace project = velnomar::project;
using cli::testing::area_of;
using cli::testing::titled_project;
using cli::testing::write_project;
using project::AreaKind;
using project::FrameFormat;
using project::StereoSide;

// Puts the program in front of the arguments, so a case lists just what follows the program's
// name. The list is taken by value, so the insertion leaves the caller's copy as it was.
ts::RunResult run(const char* program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  return ts::run(args);
}

// File names count from 0 while the options count tracks from 1, so track 1 is s0.dsf. The named
// files are never written: the table's cases must come out right from the project alone, with no
// audio on disk.
project::Area stereo_area(std::size_t tracks) {
  std::vector<std::string> files;
  for (std::size_t t = 0; t < tracks; ++t) files.push_back("s" + std::to_string(t) + ".dsf");
  return area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, files);
}

// The three input projects, written once and shared by every case of the table. In both.json the
// stereo area comes first and the multichannel one second, and the checks rely on that order when
// they index areas[0] and areas[1].
struct Projects {
  ts::TempDir dir;
  std::string both, stereo_only, mch_only;
  Projects() {
    project::Area mch = area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {"m1.dff", "m2.dff"});
    // One track starts with a placement of its own, left and right exchanged, so that a case can
    // show that an area-wide option clears it. Without it, the checks for an empty track map would
    // pass on an untouched project.
    mch.tracks[0].channel_map = std::vector<std::uint8_t>{2, 1, 3, 4, 5, 6};
    both = write_project(dir, "both.json", titled_project({stereo_area(12), mch}));
    stereo_only = write_project(dir, "stereo.json", titled_project({stereo_area(3)}));
    mch_only = write_project(dir, "mch.json", titled_project({mch}));
  }
};

TEST(AuthorOptions, LayoutPlacementAndRouting) {
  Projects p;
  using Check = std::function<void(const project::Project&)>;
  // Builds a check from zero-based track indices: the listed tracks must have right and left
  // exchanged, and the others must have no routing at all, so a swap that spills onto a neighbour
  // fails too. The list is copied into a vector because an initializer_list's elements are gone by
  // the time the returned check runs.
  auto swapped = [](std::initializer_list<std::size_t> tracks) -> Check {
    const std::vector<std::size_t> want(tracks);
    return [want](const project::Project& out) {
      for (std::size_t t = 0; t < out.areas[0].tracks.size(); ++t) {
        const bool is = std::find(want.begin(), want.end(), t) != want.end();
        EXPECT_EQ(out.areas[0].tracks[t].stereo_channels,
                  is ? std::optional(project::StereoChannels{StereoSide::Right, StereoSide::Left}) : std::nullopt)
            << t;
      }
    };
  };
  // The error text is compared whole, so a successful case must leave stderr empty. The check is
  // used only when the expected exit code is 0, and may be null there too, when a clean run is all
  // that is asked.
  struct Case {
    const char* what;
    std::string project;
    std::vector<std::string> options;
    int exit_code;
    std::string err;
    Check check;
  };
  // Options number tracks from 1 and the checks index from 0: "2, +5,12" is expected to swap
  // indices 1, 4 and 11. Both ways of passing a value, after a space and after an equals sign,
  // appear among the cases.
  const Case cases[] = {
      {"QUAD is quadro", p.both, {"--mc-layout", "QUAD"}, 0, "",
       [](const project::Project& out) {
         // Five channels with mask 4, the centre switched off: the same pair that layout_of_area
         // in the fixture calls quadro.
         EXPECT_EQ(out.areas[1].channels, (project::ChannelConfig{5, 4, 0}));
         // Choosing a layout also drops the track's own placement, which was 2, 1, 3, 4, 5, 6 in
         // the input.
         EXPECT_EQ(out.areas[1].tracks[0].channel_map, std::nullopt);
       }},
      {"4.0 is quadro too", p.both, {"--mc-layout=4.0"}, 0, "",
       [](const project::Project& out) { EXPECT_EQ(out.areas[1].channels, (project::ChannelConfig{5, 4, 0})); }},
      {"3.1", p.both, {"--mc-layout", "3.1"}, 0, "",
       [](const project::Project& out) { EXPECT_EQ(out.areas[1].channels, (project::ChannelConfig{6, 2, 0})); }},
      {"an unknown layout", p.both, {"--mc-layout", "7.1"}, 2,
       "7.1 is not a layout this program knows. Use one of: 5.1, 5.0, 4.1, quadro, 3.1, 3.0\n", nullptr},
      {"an LFE in five channels", p.both, {"--mc-layout", "5.0", "--channel-map", "L,R,C,LFE,Ls,Rs"}, 2,
       "a 5-channel layout has no LFE. Either choose a layout that has one (--mc-layout 4.1 or 5.1), or leave it "
       "out of the placement.\n",
       nullptr},
      {"surrounds in three channels", p.both, {"--mc-layout", "3.0", "--channel-map", "L,R,C,Rs"}, 0, "",
       nullptr},
      {"a map in loose spelling", p.both, {"--channel-map", " l, Right ,centre,LFE,ls,RS"}, 0, "",
       [](const project::Project& out) {
         EXPECT_EQ(out.areas[1].channel_map, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
         // The placement names six channels, so the area keeps six with nothing switched off.
         EXPECT_EQ(out.areas[1].channels, (project::ChannelConfig{6, 0, 0}));
         // The area's placement replaces those of its tracks; the first track had one that would
         // otherwise still differ from it.
         for (const project::Track& t : out.areas[1].tracks) EXPECT_EQ(t.channel_map, std::nullopt);
       }},
      {"a map with an unknown channel", p.both, {"--channel-map", "L,R,Lc"}, 2,
       "Lc is not a channel this program knows. Use one of: L, R, C, LFE, Ls, Rs\n", nullptr},
      {"no multichannel area", p.stereo_only, {"--mc-layout", "5.1"}, 2,
       "this project has no multichannel area, so there is no channel layout to set.\n", nullptr},
      {"every track swapped", p.both, {"--swap-channels", " all "}, 0, "",
       swapped({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
      {"some tracks swapped", p.both, {"--swap-channels=2, +5,12"}, 0, "", swapped({1, 4, 11})},
      {"track 0", p.both, {"--swap-channels", "0"}, 2,
       "0 is not a track number of the stereo area: it has 12 tracks, numbered from 1; --swap-channels also takes "
       "all\n",
       nullptr},
      {"track 13", p.both, {"--swap-channels", "1,13"}, 2,
       "13 is not a track number of the stereo area: it has 12 tracks, numbered from 1; --swap-channels also takes "
       "all\n",
       nullptr},
      {"two tracks to both sides", p.both, {"--channel-to-both", "2:left, 3: right"}, 0, "",
       [](const project::Project& out) {
         EXPECT_EQ(out.areas[0].tracks[1].stereo_channels, (project::StereoChannels{StereoSide::Left, StereoSide::Left}));
         EXPECT_EQ(out.areas[0].tracks[2].stereo_channels,
                   (project::StereoChannels{StereoSide::Right, StereoSide::Right}));
         // A track that no option names keeps its routing unset.
         EXPECT_EQ(out.areas[0].tracks[0].stereo_channels, std::nullopt);
       }},
      {"given twice, in order", p.both, {"--channel-to-both", "2:left", "--channel-to-both=2:right"}, 0, "",
       [](const project::Project& out) {
         // The later option wins for the same track: left, then right, ends as right on both
         // sides.
         EXPECT_EQ(out.areas[0].tracks[1].stereo_channels,
                   (project::StereoChannels{StereoSide::Right, StereoSide::Right}));
       }},
      {"a side is lower case", p.both, {"--channel-to-both", "3:Left"}, 2,
       "3:Left: after the track number and a colon comes left or right, for example 3:left\n", nullptr},
      {"no side", p.both, {"--channel-to-both", " 3 "}, 2,
       "3: after the track number and a colon comes left or right, for example 3:left\n", nullptr},
      {"one track in both", p.both, {"--swap-channels", "4,7", "--channel-to-both", "7:left"}, 2,
       "track 7 is named in both --swap-channels and --channel-to-both - choose one\n", nullptr},
      {"no stereo area", p.mch_only, {"--swap-channels", "all"}, 2,
       "the project has no stereo area - --swap-channels and --channel-to-both have nothing to act on\n", nullptr},
      {"the step-3 form stays", p.stereo_only, {"--silence-empty-channels"}, 2,
       "author: --silence-empty-channels changes nothing in a stereo project - drop --silence-empty-channels\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = p.dir.file("out.json");
    std::vector<std::string> args = {c.project, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Goes in last but lands in front, giving author-apply, the project, the output path and then
    // the options.
    args.insert(args.begin(), "author-apply");
    const ts::RunResult r = run(VELNOMAR_DEVTOOL, args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    if (c.exit_code == 0) {
      auto written = project::project_from_json(ts::read_file(out));
      // A failed ASSERT leaves the whole test, so the cases after this one do not run.
      ASSERT_TRUE(written) << written.error().text();
      if (c.check) c.check(*written);
      // All cases share one output path. A file left here would make the next refused case fail
      // its check that nothing was written.
      std::filesystem::remove(out);
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
      // author refuses the same way, before it validates anything.
      std::vector<std::string> author = {"author", c.project};
      author.insert(author.end(), c.options.begin(), c.options.end());
      // No output path is given, so this is the validate-only form of author; the refusal must
      // match the devtool's word for word.
      const ts::RunResult a = run(VELNOMAR_CLI, author);
      EXPECT_EQ(a.exit_code, 2);
      EXPECT_EQ(a.err, c.err);
      EXPECT_EQ(a.out, "");
    }
  }
}

// Russian picks the noun's form by the number's last digits: 1 and 21 share the singular, 2 takes
// a second form and 5 a third. The value x is no track number, which brings out the message that
// states the count.
TEST(AuthorOptions, RussianTrackNumberPlurals) {
  ts::TempDir dir;
  const std::pair<std::size_t, const char*> cases[] = {
      {1, "1 композиция"}, {2, "2 композиции"}, {5, "5 композиций"}, {21, "21 композиция"}};
  for (const auto& [tracks, words] : cases) {
    const std::string path = write_project(dir, "p.json", titled_project({stereo_area(tracks)}));
    const ts::RunResult r = run(VELNOMAR_CLI, {"--lang", "ru", "author", path, "--swap-channels", "x"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "x - не номер композиции стереообласти: в ней " + std::string(words) +
                         ", номера от 1; у --swap-channels годится и all\n");
  }
}

// Both tracks use one six-channel file while the area declares five, so the files' count must win
// over the project's in each run that names no layout.
TEST(AuthorOptions, ChannelCountNotesInEveryRun) {
  ts::TempDir dir;
  // 80 frames is just over one second at 75 frames a second, and one second is the shortest track
  // author takes.
  const std::string six = cli::testing::write_dff(dir, "six.dff", cli::testing::music(6, 80));
  project::Project p = titled_project({area_of(AreaKind::Multichannel, 5, FrameFormat::Dst, {six, six})});
  const std::string path = write_project(dir, "p.json", p);
  const std::string note =
      "Multichannel area: the project declares 5 channels, the files call for 6 (the file of track 1 has LFE). The "
      "disc is built with 6.\n";

  ts::RunResult r = run(VELNOMAR_CLI, {"author", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Compares the start of the output, so the note has to come before anything else that is
  // printed.
  EXPECT_EQ(r.out.substr(0, note.size()), note);
  EXPECT_NE(r.out.find("project validated"), std::string::npos);

  r = run(VELNOMAR_CLI, {"author", path, dir.file("disc.iso"), "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, note.size()), note);
  // The summary shows 6 channels, not the declared 5, so the build follows its own note.
  EXPECT_NE(r.out.find("  Multichannel: 2 tracks, 6 channels, DST\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("disc.iso")));

  // The user's layout stands where the files give it: no note. One they do
  // not give is refused, never written as another.
  r = run(VELNOMAR_DEVTOOL, {"author-apply", path, dir.file("out.json"), "--mc-layout", "5.1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = run(VELNOMAR_DEVTOOL, {"author-apply", path, dir.file("refused.json"), "--mc-layout", "5.0"});
  EXPECT_EQ(r.exit_code, 2);
  // Only the opening line is compared; what follows it is left free.
  EXPECT_TRUE(r.err.starts_with("--mc-layout 5.0: these files cannot be built as 5.0 - their channels make 5.1:\n"))
      << r.err;
  // This run has its own output name because out.json already exists from the run before, which
  // would hide whether a refused run writes a file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("refused.json")));

  // With no layout option the note returns, here in Russian, and the run writes over the earlier
  // out.json.
  r = run(VELNOMAR_DEVTOOL, {"author-apply", "--lang", "ru", path, dir.file("out.json")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Мультиканальная область: в проекте заявлено 5 каналов, по файлам - 6 (LFE есть в файле трека 1). Диск "
            "собирается с 6.\n");
  const auto written = project::project_from_json(ts::read_file(dir.file("out.json")));
  ASSERT_TRUE(written);
  // The corrected count reaches the written project too, not just the note.
  EXPECT_EQ(written->areas[0].channels.count, 6);

  // A project that cannot be read ends with 1, while a refused option ends with 2.
  r = run(VELNOMAR_DEVTOOL, {"author-apply", dir.file("missing.json"), dir.file("x.json")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "could not read the project file " + dir.file("missing.json") + ": file not found\n");
}

}  // namespace
