// What the channels command advises, author builds. Files of three to six
// channels, named by DSDIFF ids in the usual or the film order, partly named,
// unnamed, or typed by a DSF channelType, with low, silent and full-band
// channels in various places and channels the file switches off: for each,
// the command lines channels prints in English and Russian (the same in both),
// each given word for word to author --yes on the project project-from-folder
// writes for the file and on the same project as one written before projects
// held maps and named their layout, each of which builds it, and the image's
// Area TOC holds the layout the command names. Where no command line builds that layout, none is
// advised, and author refuses the ones that would have been. The closing hint
// of project-from-folder sends the person to the channels command and names
// the two options without values: nothing in it is to be typed as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "velnomar/project/project_json.h"
#include "programs.h"
#include "velnomar/testsupport/testsupport.h"

// Named, not anonymous: the test files of this folder are compiled together.
namespace layout_advice_test {

namespace ts = velnomar::testsupport;
using velnomar::cli::testing::run_cli;
using velnomar::cli::testing::layout_of_area;
using velnomar::cli::testing::written_multichannel_area;

struct AdviceCase {
  const char* what;
  std::string name;   // the extension picks the container
  std::string sound;  // per channel: 'm' music, 'l' a 40 Hz tone, 's' silence
  std::vector<std::string> ids;  // a DSDIFF file's CHNL ids; empty: the kit's own for the count
  std::string agreed;  // the line after "if you agree, build it like this:"; "": none
  std::string own;     // the line after "if you want to place the channels yourself:"; "": none
  velnomar::cli::testing::ChannelNames more = {};  // beyond the ids: a DSF type, authoring data, switch-off flags
  std::vector<std::string> refused = {};  // option lines author refuses, the proposal being unbuildable
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.what; }

const std::vector<std::string> kNumbered6 = {"C000", "C001", "C002", "C003", "C004", "C005"};
const std::vector<std::string> kFilmOrder = {"MLFT", "MRGT", "LFE ", "C   ", "LS  ", "RS  "};
const std::vector<std::string> kPartlyNamed = {"MLFT", "MRGT", "C   ", "LFE ", "C004", "C005"};

const std::vector<std::string> kNamed41 = {"MLFT", "MRGT", "LFE ", "LS  ", "RS  "};
const std::vector<std::string> kNamed3 = {"MLFT", "MRGT", "C   "};
const std::vector<std::string> kNamed31 = {"MLFT", "MRGT", "C   ", "LFE "};
using Names = velnomar::cli::testing::ChannelNames;

// The kit names a six-channel DSDIFF file MLFT MRGT C LFE LS RS and a
// five-channel one MLFT MRGT C LS RS; a DSF file of 6, 5, 4 or 3 channels has
// channelType 7, 6, 4 or 3 (5.1, 5.0, quadro, 3.0). The advice names the
// layout alone where the file's names place every channel as proposed (a
// project may hold the file without the map project-from-folder writes),
// else with the proposal's map; the map alone
// where it fills the channels of the project made for the file (six, or five
// without an LFE); else both.
const AdviceCase kCases[] = {
    // The names give 5.0; the low third channel makes the proposal 4.1, which
    // the project's map builds.
    {"named_5_low_3", "a.dff", "mmlmm", {}, "--mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs",
     "--mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs"},
    {"named_6_low_4", "b.dff", "mmmlmm", {}, "--mc-layout 5.1", "--channel-map L,R,C,LFE,Ls,Rs"},
    // The names give 5.1 too, but place the low channel as the Right Surround.
    {"named_6_low_6", "c.dff", "mmmmml", {}, "--mc-layout 5.1 --channel-map L,R,C,Rs,Ls,LFE",
     "--channel-map L,R,C,Rs,Ls,LFE"},
    {"named_6_low_1_authoring", "d.dff", "lmmmmm", {}, "--mc-layout 5.1 --channel-map LFE,R,C,L,Ls,Rs",
     "--channel-map LFE,R,C,L,Ls,Rs", Names{{}, std::nullopt, true}},
    {"named_6_full", "e.dff", "mmmmmm", {}, "--mc-layout 5.1", "--channel-map L,R,C,LFE,Ls,Rs"},
    {"named_5", "f.dff", "mmmmm", {}, "--mc-layout 5.0", "--channel-map L,R,C,Ls,Rs"},
    {"named_41_low_3", "g.dff", "mmlmm", kNamed41, "--mc-layout 4.1", "--mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs"},
    {"named_41_low_5", "h.dff", "mmmml", {"SLFT", "SRGT", "LFE ", "LS  ", "RS  "},
     "--mc-layout 4.1 --channel-map L,R,Rs,Ls,LFE", "--mc-layout 4.1 --channel-map L,R,Rs,Ls,LFE"},
    {"named_quadro", "i.dff", "mmmm", {"MLFT", "MRGT", "LS  ", "RS  "}, "--mc-layout quadro",
     "--mc-layout quadro --channel-map L,R,Ls,Rs"},
    {"named_31_low_4", "j.dff", "mmml", kNamed31, "--mc-layout 3.1", "--mc-layout 3.1 --channel-map L,R,C,LFE"},
    {"named_3", "k.dff", "mmm", kNamed3, "--mc-layout 3.0", "--mc-layout 3.0 --channel-map L,R,C"},
    // Three channels have no layout with an LFE: the low one stays the centre.
    {"named_3_low_3", "l.dff", "mml", kNamed3, "--mc-layout 3.0", "--mc-layout 3.0 --channel-map L,R,C"},
    {"film_low_3", "m.dff", "mmlmmm", kFilmOrder, "--mc-layout 5.1", "--channel-map L,R,LFE,C,Ls,Rs"},
    {"film_low_4", "n.dff", "mmmlmm", kFilmOrder, "--mc-layout 5.1 --channel-map L,R,C,LFE,Ls,Rs",
     "--channel-map L,R,C,LFE,Ls,Rs"},
    // Nothing named: only a map places the channels.
    {"unnamed_6", "o.dff", "mmmmmm", kNumbered6, "--mc-layout 5.1 --channel-map L,R,C,LFE,Ls,Rs",
     "--channel-map L,R,C,LFE,Ls,Rs"},
    {"unnamed_6_low_6", "p.dff", "mmmmml", kNumbered6, "--mc-layout 5.1 --channel-map L,R,C,Ls,Rs,LFE",
     "--channel-map L,R,C,Ls,Rs,LFE"},
    {"unnamed_5_low_3", "q.dff", "mmlmm", {"C000", "C001", "C002", "C003", "C004"},
     "--mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs", "--mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs"},
    {"unnamed_4", "r.dff", "mmmm", {"C000", "C001", "C002", "C003"}, "--mc-layout quadro --channel-map L,R,Ls,Rs",
     "--mc-layout quadro --channel-map L,R,Ls,Rs"},
    {"unnamed_4_low_4", "s.dff", "mmml", {"C000", "C001", "C002", "C003"}, "--mc-layout 3.1 --channel-map L,R,C,LFE",
     "--mc-layout 3.1 --channel-map L,R,C,LFE"},
    {"unnamed_3", "t.dff", "mmm", {"C000", "C001", "C002"}, "--mc-layout 3.0 --channel-map L,R,C",
     "--mc-layout 3.0 --channel-map L,R,C"},
    // Names for some channels only: they place none.
    {"partly_named_6", "u.dff", "mmmlmm", kPartlyNamed, "--mc-layout 5.1 --channel-map L,R,C,LFE,Ls,Rs",
     "--channel-map L,R,C,LFE,Ls,Rs"},
    // No layout of five channels keeps the named Center beside an LFE: the
    // low channel, which has no name, is not placed by its sound.
    {"partly_named_5_low_5", "v.dff", "mmmml", {"MLFT", "MRGT", "C   ", "C003", "C004"},
     "--mc-layout 5.0 --channel-map L,R,C,Ls,Rs", "--channel-map L,R,C,Ls,Rs"},
    {"type7_low_4", "w.dsf", "mmmlmm", {}, "--mc-layout 5.1", "--channel-map L,R,C,LFE,Ls,Rs"},
    {"type7_low_6", "x.dsf", "mmmmml", {}, "--mc-layout 5.1 --channel-map L,R,C,Rs,Ls,LFE",
     "--channel-map L,R,C,Rs,Ls,LFE"},
    {"type6_low_3", "y.dsf", "mmlmm", {}, "--mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs",
     "--mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs"},
    {"type6", "z.dsf", "mmmmm", {}, "--mc-layout 5.0", "--channel-map L,R,C,Ls,Rs"},
    {"type5_low_4", "a5.dsf", "mmml", {}, "--mc-layout 3.1", "--mc-layout 3.1 --channel-map L,R,C,LFE",
     Names{{}, 5}},
    {"type4", "a4.dsf", "mmmm", {}, "--mc-layout quadro", "--mc-layout quadro --channel-map L,R,Ls,Rs"},
    // No layout of four channels keeps the surrounds beside an LFE: the
    // channel type's names stand.
    {"type4_low_4", "b4.dsf", "mmml", {}, "--mc-layout quadro", "--mc-layout quadro --channel-map L,R,Ls,Rs"},
    {"type3", "a3.dsf", "mmm", {}, "--mc-layout 3.0", "--mc-layout 3.0 --channel-map L,R,C"},
    // Silent channels the file does not switch off: no layout of the sounding
    // ones is built from it, and nothing is advised.
    {"named_silent_c", "sa.dff", "mmslmm", {}, "", ""},
    {"unnamed_silent_last", "sb.dff", "mmmmss", kNumbered6, "", ""},
    // The file switches its silent LFE off: 5.0 in six channels, which
    // --mc-layout 5.0 builds as the project places it, as the map alone does.
    {"named_lfe_off_silent", "oa.dff", "mmmsmm", {}, "--mc-layout 5.0", "--channel-map L,R,C,LFE,Ls,Rs",
     Names{{}, std::nullopt, false, 1}, {"--mc-layout 5.0 --channel-map L,R,C,LFE,Ls,Rs"}},
    // Channels the file switches off but that carry sound: nothing builds the
    // file until the project says what to do with that sound.
    {"named_lfe_off_sounding", "ob.dff", "mmmmmm", {}, "", "", Names{{}, std::nullopt, false, 1},
     {"--mc-layout 5.0", "--mc-layout 5.0 --channel-map L,R,C,LFE,Ls,Rs", "--channel-map L,R,C,LFE,Ls,Rs"}},
    {"named_front_off", "oc.dff", "mmmmmm", {}, "", "", Names{{}, std::nullopt, false, 2},
     {"--mc-layout 5.1", "--mc-layout 5.1 --channel-map L,R,C,LFE,Ls,Rs", "--channel-map L,R,C,LFE,Ls,Rs"}},
};

// The words of an option line.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t space = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return words;
}

// The line after `heading` in the report, without its two leading spaces;
// "" when the heading is not there.
std::string line_after(const std::string& out, const std::string& heading) {
  const std::size_t at = out.find("\n" + heading + "\n");
  if (at == std::string::npos) return "";
  const std::size_t from = at + heading.size() + 2;
  const std::string line = out.substr(from, out.find('\n', from) - from);
  return line.starts_with("  ") ? line.substr(2) : "<" + line + ">";
}

// The layout named in "most likely this is ...", as --mc-layout names it.
std::string proposed_layout(const std::string& out) {
  const std::string head = "\nmost likely this is ";
  const std::size_t at = out.find(head);
  if (at == std::string::npos) return "";
  const std::size_t from = at + head.size();
  const std::string name = out.substr(from, out.find(".\n", from) - from);
  return name == "quadro 4.0" ? "quadro" : name;
}


class LayoutAdvice : public testing::TestWithParam<AdviceCase> {
 protected:
  ts::TempDir dir_;
};

TEST_P(LayoutAdvice, EveryAdvisedLineBuildsTheLayoutItNames) {
  const AdviceCase& c = GetParam();
  std::filesystem::create_directories(dir_.file("audio"));
  const std::string file = dir_.file("audio/" + c.name);
  velnomar::cli::testing::ChannelNames names = c.more;
  names.ids = c.ids;
  velnomar::cli::testing::write_channel_file(file, c.sound, names);

  const ts::RunResult en = run_cli({"channels", file});
  ASSERT_EQ(en.exit_code, 0) << en.err;
  const ts::RunResult ru = run_cli({"--lang", "ru", "channels", file});
  ASSERT_EQ(ru.exit_code, 0) << ru.err;
  const std::string agreed = line_after(en.out, "if you agree, build it like this:");
  const std::string own = line_after(en.out, "if you want to place the channels yourself:");
  EXPECT_EQ(agreed, c.agreed) << en.out;
  EXPECT_EQ(own, c.own) << en.out;
  EXPECT_EQ(line_after(ru.out, "если согласны - собирайте так:"), agreed) << ru.out;
  EXPECT_EQ(line_after(ru.out, "если хотите расставить каналы сами:"), own) << ru.out;
  EXPECT_FALSE(en.out.ends_with("\n\n")) << en.out;
  const std::string layout = proposed_layout(en.out);
  ASSERT_FALSE(layout.empty()) << en.out;

  // The project project-from-folder writes for the file, and its closing hint
  // in both languages: the channels command, and the two options by name.
  const std::string project = dir_.file("project.json");
  const ts::RunResult made = run_cli({"project-from-folder", dir_.file("audio"), project, "--album-title", "T"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const ts::RunResult made_ru =
      run_cli({"--lang", "ru", "project-from-folder", dir_.file("audio"), dir_.file("ru.json"), "--album-title", "T"});
  ASSERT_EQ(made_ru.exit_code, 0) << made_ru.err;
  for (const auto& [out, hint] :
       {std::pair{made.out, std::string("to check a file: velnomar-cli channels <file>\n"
                                        "to set the layout of the whole area when building: --mc-layout and "
                                        "--channel-map\n")},
        std::pair{made_ru.out, std::string("проверить файл: velnomar-cli channels <file>\n"
                                           "задать раскладку всей области при сборке: --mc-layout и --channel-map\n")}}) {
    // Where the hint is printed, it ends the report and is the only place
    // an option is named.
    const std::size_t at = out.find("--mc-layout");
    if (at == std::string::npos) continue;
    EXPECT_TRUE(out.ends_with(hint)) << out;
    EXPECT_EQ(at, out.size() - hint.size() + hint.find("--mc-layout")) << out;
  }

  // The same project without its maps and its named layout.
  auto held = velnomar::project::project_from_json(ts::read_file(project));
  ASSERT_TRUE(held.has_value());
  for (velnomar::project::Area& area : held->areas) {
    area.channel_map.reset();
    area.channels.track_mute_flags = 0;
    for (velnomar::project::Track& track : area.tracks) track.channel_map.reset();
  }
  const std::string unmapped = dir_.file("unmapped.json");
  ts::write_file(unmapped, velnomar::project::serialize_project_pretty(*held).value());

  // Each advised line, word for word, on both: built, as the layout named.
  std::set<std::string> built;
  for (const std::string& line : {agreed, own}) {
    if (line.empty() || !built.insert(line).second) continue;
    for (const std::string& held_by : {project, unmapped}) {
      SCOPED_TRACE(line + " on " + held_by);
      const std::vector<std::string> words = words_of(line);
      if (words.front() == "--mc-layout") {
        EXPECT_EQ(words[1], layout);
      }
      const std::string image = dir_.file("disc.iso");
      std::vector<std::string> args = {"author", held_by, image, "--yes"};
      args.insert(args.end(), words.begin(), words.end());
      const ts::RunResult r = run_cli(args);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      const auto area = written_multichannel_area(image);
      ASSERT_TRUE(area.has_value()) << "no multichannel area in the image";
      EXPECT_EQ(layout_of_area(area->channels, area->mute), layout);
      std::filesystem::remove(image);
    }
  }
  for (const std::string& line : c.refused) {
    SCOPED_TRACE(line);
    const std::vector<std::string> words = words_of(line);
    std::vector<std::string> args = {"author", project, dir_.file("refused.iso"), "--yes"};
    args.insert(args.end(), words.begin(), words.end());
    const ts::RunResult r = run_cli(args);
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("refused.iso")));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LayoutAdvice, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AdviceCase>& p) { return std::string(p.param.what); });

}  // namespace layout_advice_test
