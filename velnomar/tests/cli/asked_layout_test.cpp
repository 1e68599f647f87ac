// The layout --mc-layout asks for is the layout the disc gets, or author
// refuses it: never a disc of another layout with exit code 0. Files of three
// to six channels, named by DSDIFF ids or a DSF channelType, or unnamed, each
// asked for every layout, with and without a --channel-map; a disc that is
// built is read back with the image reader (channel count, Area_Mute_Flags and
// every track's flags), a refusal names both layouts in English and Russian,
// leaves no image, and what it advises builds what it says it builds. Then the
// two reported cases word for word, and areas of several tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "programs.h"
#include "velnomar/cli/asked_layout.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

// Named, not anonymous: the test files of this folder are compiled together.
namespace asked_layout_test {

namespace kit = velnomar::testkit;
namespace pj = velnomar::project;
namespace ts = velnomar::testsupport;
using velnomar::cli::testing::area_of;
using velnomar::cli::testing::decoded_channels;
using velnomar::cli::testing::disc_track_channels;
using velnomar::cli::testing::run_cli;
using velnomar::cli::testing::titled_project;
using velnomar::cli::testing::write_project;
using velnomar::cli::testing::written_multichannel_area;
using velnomar::cli::testing::WrittenArea;

struct FileCase {
  const char* what;
  std::string name;              // the extension picks the container
  std::string sound;
  std::vector<std::string> ids;  // a DSDIFF file's CHNL ids; empty: the kit's own for the count
  std::string own;               // the layout its names give; "" when it names nothing
  std::optional<std::uint32_t> dsf_type = std::nullopt;  // a DSF's channelType, when not the kit's own
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

std::string write_file(const ts::TempDir& dir, const FileCase& c) {
  velnomar::cli::testing::write_channel_file(dir.file(c.name), c.sound, {c.ids, c.dsf_type});
  return dir.file(c.name);
}

// The kit names a six-channel DSDIFF file MLFT MRGT C LFE LS RS and a
// five-channel one MLFT MRGT C LS RS; a DSF file of 6, 5, 4 or 3 channels has
// channelType 7, 6, 4 or 3 (5.1, 5.0, quadro, 3.0).
const std::vector<std::string> kNumbered6 = {"C000", "C001", "C002", "C003", "C004", "C005"};
const FileCase kFiles[] = {
    {"named_6", "a.dff", "mmmmmm", {}, "5.1"},
    {"named_6_low_lfe", "b.dff", "mmmlmm", {}, "5.1"},
    {"named_5", "c.dff", "mmmmm", {}, "5.0"},
    {"named_5_low_3", "d.dff", "mmlmm", {}, "5.0"},
    {"named_41", "e.dff", "mmlmm", {"MLFT", "MRGT", "LFE ", "LS  ", "RS  "}, "4.1"},
    {"named_quadro", "f.dff", "mmmm", {"MLFT", "MRGT", "LS  ", "RS  "}, "quadro"},
    {"named_31", "g.dff", "mmml", {"SLFT", "SRGT", "C   ", "LFE "}, "3.1"},
    {"named_3", "h.dff", "mmm", {"MLFT", "MRGT", "C   "}, "3.0"},
    {"unnamed_6", "i.dff", "mmmmmm", kNumbered6, ""},
    {"unnamed_5_low_3", "j.dff", "mmlmm", {"C000", "C001", "C002", "C003", "C004"}, ""},
    {"unnamed_4", "k.dff", "mmmm", {"C000", "C001", "C002", "C003"}, ""},
    {"type7", "l.dsf", "mmmmmm", {}, "5.1"},
    {"type6_low_3", "m.dsf", "mmlmm", {}, "5.0"},
    {"type4", "n.dsf", "mmmm", {}, "quadro"},
    {"type5", "o.dsf", "mmml", {}, "3.1", 5},
    {"type3", "p.dsf", "mmm", {}, "3.0"},
};

// The --mc-layout values, their display names and what they give the area.
struct Layout {
  std::string option, english, russian, roles;
  std::uint8_t count, mask;
};
const Layout kLayouts[] = {
    {"5.1", "5.1", "5.1", "L,R,C,LFE,Ls,Rs", 6, 0},  {"5.0", "5.0", "5.0", "L,R,C,Ls,Rs", 5, 0},
    {"4.1", "4.1", "4.1", "L,R,LFE,Ls,Rs", 6, 4},    {"quadro", "quadro 4.0", "квадро 4.0", "L,R,Ls,Rs", 5, 4},
    {"3.1", "3.1", "3.1", "L,R,C,LFE", 6, 2},        {"3.0", "3.0", "3.0", "L,R,C", 5, 2},
};

const Layout& layout_named(const std::string& option) {
  return *std::find_if(std::begin(kLayouts), std::end(kLayouts), [&](const Layout& l) { return l.option == option; });
}

// The head of the refusal in a language, up to the layout the files give.
std::string refusal_head(const std::string& option, const std::string& asked, bool russian) {
  return russian ? "--mc-layout " + option + ": эти файлы не собрать как " + asked + " - по их каналам получается "
                 : "--mc-layout " + option + ": these files cannot be built as " + asked + " - their channels make ";
}

std::string display(const std::string& layout, bool russian) {
  const Layout& l = layout_named(layout);
  return russian ? l.russian : l.english;
}

// The layout named at the end of a refusal's first line ("...make 5.0:").
std::string built_named(const std::string& err, const std::string& head) {
  const std::string first = err.substr(0, err.find('\n'));
  if (!first.starts_with(head) || !first.ends_with(":")) return "";
  return first.substr(head.size(), first.size() - head.size() - 1);
}

// The value after `key` on the line of `text` that holds it ("" when none).
std::string value_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return text.substr(from, text.find_first_of(" \n", from) - from);
}

// A project of one multichannel area of six channels, one track per file.
std::string project_of(const ts::TempDir& dir, const std::vector<std::string>& files) {
  return write_project(dir, "project.json",
                       titled_project({area_of(pj::AreaKind::Multichannel, 6, pj::FrameFormat::Dst, files)}));
}

class Builder {
 public:
  explicit Builder(const ts::TempDir& dir) : dir_(dir) {}

  // author with the options; a built image is read back and removed. A run
  // asked again with the same project (its path and bytes), options and
  // language is answered from the first (a build of a multichannel disc is the
  // costly part of a row).
  struct Outcome {
    ts::RunResult run;
    std::optional<WrittenArea> area;
    bool image_left = false;
  };
  Outcome author(const std::string& project, const std::vector<std::string>& options, const std::string& lang = "en") {
    std::vector<std::string> key = {lang, project, ts::read_file(project)};
    key.insert(key.end(), options.begin(), options.end());
    if (const auto seen = runs_.find(key); seen != runs_.end()) return seen->second;
    const std::string image = dir_.file("disc" + std::to_string(runs_.size()) + ".iso");
    std::vector<std::string> args = {"--lang", lang, "author", project, image, "--yes"};
    args.insert(args.end(), options.begin(), options.end());
    Outcome o{run_cli(args), std::nullopt, std::filesystem::exists(image)};
    if (o.image_left) o.area = written_multichannel_area(image);
    std::filesystem::remove(image);
    return runs_.emplace(std::move(key), std::move(o)).first->second;
  }

 private:
  const ts::TempDir& dir_;
  std::map<std::vector<std::string>, Outcome> runs_;
};

void expect_built_as(const Builder::Outcome& o, const Layout& l, std::size_t tracks = 1) {
  ASSERT_EQ(o.run.exit_code, 0) << o.run.out << o.run.err;
  ASSERT_TRUE(o.area.has_value()) << "no multichannel area in the image";
  EXPECT_EQ(o.area->channels, l.count);
  EXPECT_EQ(o.area->mute, l.mask) << "Area_Mute_Flags";
  EXPECT_EQ(o.area->track_modes, std::vector<std::uint8_t>(tracks, 0)) << "Track_Mode";
  EXPECT_EQ(o.area->track_masks.size(), tracks);
}

class AskedLayout : public testing::TestWithParam<FileCase> {
 protected:
  ts::TempDir dir_;
};

// Every layout asked of the file, with no map and with the layout's own roles
// as the map: built as asked, or refused with no image. A file that names its
// channels is built exactly when it is asked for the layout its names give;
// otherwise author refuses it naming both layouts (exit code 2), and what the
// refusal advises builds what it says. A file that names nothing is placed only
// by a map. With a map of as many roles as the file has channels the asked
// layout is built; another length is refused by validation.
TEST_P(AskedLayout, BuiltAsAskedOrRefused) {
  const FileCase& c = GetParam();
  const std::string file = write_file(dir_, c);
  const std::string project = project_of(dir_, {file});
  Builder builder(dir_);

  for (const Layout& l : kLayouts) {
    for (const bool with_map : {false, true}) {
      SCOPED_TRACE("--mc-layout " + l.option + (with_map ? " --channel-map " + l.roles : ""));
      std::vector<std::string> options = {"--mc-layout", l.option};
      if (with_map) options.insert(options.end(), {"--channel-map", l.roles});
      const Builder::Outcome o = builder.author(project, options);

      if (o.run.exit_code == 0) {
        expect_built_as(o, l);
        EXPECT_EQ(o.area->track_masks, std::vector<std::uint8_t>{l.mask}) << "Track_Flags";
      } else {
        EXPECT_FALSE(o.image_left) << "a refused run left an image";
        EXPECT_EQ(o.run.out.find("disc built"), std::string::npos);
      }
      const std::size_t speakers = static_cast<std::size_t>(std::count(l.roles.begin(), l.roles.end(), ',') + 1);
      if (with_map) {
        EXPECT_EQ(o.run.exit_code == 0, c.sound.size() == speakers) << o.run.err;
        continue;
      }
      if (c.own.empty()) {
        EXPECT_EQ(o.run.exit_code, 1) << o.run.err;
        EXPECT_TRUE(o.run.err.starts_with("project is not valid:\n")) << o.run.err;
        continue;
      }
      if (l.option == c.own) {
        EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
        continue;
      }

      // Refused, both layouts named, in both languages.
      EXPECT_EQ(o.run.exit_code, 2) << o.run.err;
      const std::string built = built_named(o.run.err, refusal_head(l.option, l.english, false));
      EXPECT_EQ(built, layout_named(c.own).english) << o.run.err;
      const Builder::Outcome ru = builder.author(project, options, "ru");
      EXPECT_EQ(ru.run.exit_code, 2);
      EXPECT_FALSE(ru.image_left);
      EXPECT_EQ(built_named(ru.run.err, refusal_head(l.option, l.russian, true)), layout_named(c.own).russian)
          << ru.run.err;

      // The advice holds: its map builds the asked layout, its layout what the
      // files give.
      const std::string map = value_after(o.run.err, "--mc-layout " + l.option + " --channel-map ");
      const std::string other = value_after(o.run.err, "to build what the files give instead: --mc-layout ");
      EXPECT_EQ(value_after(ru.run.err, "--mc-layout " + l.option + " --channel-map "), map);
      if (!map.empty()) {
        SCOPED_TRACE("advised --channel-map " + map);
        expect_built_as(builder.author(project, {"--mc-layout", l.option, "--channel-map", map}), l);
      }
      if (!other.empty()) {
        EXPECT_EQ(other, c.own);
        const std::optional<WrittenArea> area = builder.author(project, {"--mc-layout", other}).area;
        ASSERT_TRUE(area.has_value());
        EXPECT_EQ(area->mute, layout_named(other).mask);
        EXPECT_EQ(area->channels, layout_named(other).count);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AskedLayout, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& p) { return std::string(p.param.what); });

// The two cases as they were reported, word for word in both languages: a 5.1
// file that names its channels and sounds in all six, asked for 3.1; and one
// named MLFT MRGT C LS RS whose third channel is low, asked for 4.1. Both were
// built as the layout the names give; both are refused now, and the map the
// second refusal takes from the channels command builds 4.1.
TEST(AskedLayoutReported, TheLayoutTheNamesGiveIsRefusedWithTheWayToTheAskedOne) {
  ts::TempDir dir;
  struct Reported {
    FileCase file;
    std::string option;
    std::string english, russian;
  };
  const Reported cases[] = {
      {{"named_6", "six.dff", "mmmmmm", {}, "5.1"},
       "3.1",
       "--mc-layout 3.1: these files cannot be built as 3.1 - their channels make 5.1:\n"
       "  track 1, channel 5: named LS in the file, so it is the Left Surround - 3.1 has no such loudspeaker\n"
       "  track 1, channel 6: named RS in the file, so it is the Right Surround - 3.1 has no such loudspeaker\n"
       "no --channel-map builds 3.1 from these files.\n"
       "  for 3.1, channels 5, 6 of track 1 would have to be silent and switched off in its file\n"
       "to build what the files give instead: --mc-layout 5.1\n",
       "--mc-layout 3.1: эти файлы не собрать как 3.1 - по их каналам получается 5.1:\n"
       "  трек 1, канал 5: в файле подписан как LS, то есть это левый тыловой, а в 3.1 такой колонки нет\n"
       "  трек 1, канал 6: в файле подписан как RS, то есть это правый тыловой, а в 3.1 такой колонки нет\n"
       "ни с какой картой каналов (--channel-map) из этих файлов 3.1 не собрать.\n"
       "  для 3.1 каналы 5, 6 трека 1 должны молчать и быть отключены в самом файле\n"
       "чтобы собрать то, что дают файлы: --mc-layout 5.1\n"},
      {{"named_5_low_3", "five.dff", "mmlmm", {}, "5.0"},
       "4.1",
       "--mc-layout 4.1: these files cannot be built as 4.1 - their channels make 5.0:\n"
       "  track 1, channel 3: named C in the file, so it is the Center - 4.1 has no such loudspeaker\n"
       "  4.1 also has the LFE - no channel of the files goes there\n"
       "to build 4.1, place the channels as the channels command proposes for the file of track 1: --mc-layout 4.1 "
       "--channel-map L,R,LFE,Ls,Rs\n"
       "to build what the files give instead: --mc-layout 5.0\n",
       "--mc-layout 4.1: эти файлы не собрать как 4.1 - по их каналам получается 5.0:\n"
       "  трек 1, канал 3: в файле подписан как C, то есть это центральный, а в 4.1 такой колонки нет\n"
       "  в 4.1 есть ещё LFE - ни один канал файлов туда не попадает\n"
       "чтобы собрать 4.1, расставьте каналы так, как команда channels предлагает для файла трека 1: --mc-layout 4.1 "
       "--channel-map L,R,LFE,Ls,Rs\n"
       "чтобы собрать то, что дают файлы: --mc-layout 5.0\n"},
  };
  Builder builder(dir);
  for (const Reported& r : cases) {
    SCOPED_TRACE(r.file.what);
    const std::string project = project_of(dir, {write_file(dir, r.file)});
    const Builder::Outcome en = builder.author(project, {"--mc-layout", r.option});
    EXPECT_EQ(en.run.exit_code, 2);
    EXPECT_FALSE(en.image_left);
    EXPECT_EQ(en.run.err, r.english);
    const Builder::Outcome ru = builder.author(project, {"--mc-layout", r.option}, "ru");
    EXPECT_EQ(ru.run.exit_code, 2);
    EXPECT_EQ(ru.run.err, r.russian);
  }
  expect_built_as(builder.author(project_of(dir, {dir.file("five.dff")}),
                                 {"--mc-layout", "4.1", "--channel-map", "L,R,LFE,Ls,Rs"}),
                  layout_named("4.1"));
}

// An area of several tracks: the disc's layout is every track's loudspeakers
// together. A 5.1 track and a 3.1 track asked for 3.1 are refused for the
// first track's surrounds; asked for 5.1 they are built, the second track's
// flags saying 3.1. A track whose file names nothing stops the build until a
// map places it. An Edited Master's windows are its tracks.
TEST(AskedLayoutAreas, SeveralTracksAndAnEditedMaster) {
  ts::TempDir dir;
  const std::string six = write_file(dir, {"named_6", "six.dff", "mmmmmm", {}, "5.1"});
  const std::string four = write_file(dir, {"named_31", "four.dff", "mmml", {"MLFT", "MRGT", "C   ", "LFE "}, "3.1"});
  const std::string numbered = write_file(dir, {"unnamed_6", "numbered.dff", "mmmmmm", kNumbered6, ""});
  Builder builder(dir);

  const std::string mixed = project_of(dir, {six, four, six});
  const Builder::Outcome refused = builder.author(mixed, {"--mc-layout", "3.1"});
  EXPECT_EQ(refused.run.exit_code, 2);
  EXPECT_FALSE(refused.image_left);
  EXPECT_EQ(refused.run.err,
            "--mc-layout 3.1: these files cannot be built as 3.1 - their channels make 5.1:\n"
            "  tracks 1, 3, channel 5: named LS in the file, so it is the Left Surround - 3.1 has no such loudspeaker\n"
            "  tracks 1, 3, channel 6: named RS in the file, so it is the Right Surround - 3.1 has no such "
            "loudspeaker\n"
            "no --channel-map builds 3.1 from these files.\n"
            "  for 3.1, channels 5, 6 of tracks 1, 3 would have to be silent and switched off in their files\n"
            "to build what the files give instead: --mc-layout 5.1\n");
  const Builder::Outcome ru = builder.author(mixed, {"--mc-layout", "3.1"}, "ru");
  EXPECT_NE(ru.run.err.find("\n  треки 1, 3, канал 5: в файле подписан как LS"), std::string::npos) << ru.run.err;
  EXPECT_NE(ru.run.err.find("\n  для 3.1 каналы 5, 6 треков 1, 3 должны молчать и быть отключены в самих файлах\n"),
            std::string::npos)
      << ru.run.err;
  const Builder::Outcome built = builder.author(mixed, {"--mc-layout", "5.1"});
  expect_built_as(built, layout_named("5.1"), 3);
  EXPECT_EQ(built.area->track_masks, (std::vector<std::uint8_t>{0, 2, 0}));

  const std::string half_named = project_of(dir, {six, numbered});
  const Builder::Outcome unplaced = builder.author(half_named, {"--mc-layout", "5.1"});
  EXPECT_EQ(unplaced.run.exit_code, 1);
  EXPECT_FALSE(unplaced.image_left);
  EXPECT_NE(unplaced.run.err.find("channel 1 is named \"C000\" in the file"), std::string::npos) << unplaced.run.err;
  expect_built_as(builder.author(half_named, {"--mc-layout", "5.1", "--channel-map", "L,R,C,LFE,Ls,Rs"}),
                  layout_named("5.1"), 2);
  const Builder::Outcome mapped = builder.author(half_named, {"--mc-layout", "3.1", "--channel-map", "L,R,C,LFE,Ls,Rs"});
  EXPECT_EQ(mapped.run.exit_code, 2);
  EXPECT_NE(mapped.run.err.find("\n  tracks 1, 2, channel 5: the channel map makes it the Left Surround - 3.1 has no "
                                "such loudspeaker\n"),
            std::string::npos)
      << mapped.run.err;

  // An Edited Master of two windows, named by the kit as 5.1.
  kit::KitEditMaster em;
  em.channels = 6;
  em.audio = velnomar::cli::testing::music(6, 160);
  kit::KitDiin diin;
  diin.marks = {kit::kit_mark_at(0, 2), kit::kit_mark_at(0, 0), kit::kit_mark_at(80, 0), kit::kit_mark_at(159, 1)};
  em.diins = {diin};
  const kit::Bytes bytes = kit::kit_edit_master_bytes(em);
  ts::write_file(dir.file("em.dff"), std::string(bytes.begin(), bytes.end()));
  const ts::RunResult made = run_cli({"project-from-em", dir.file("em.dff"), dir.file("em.json")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto from_em = pj::project_from_json(ts::read_file(dir.file("em.json")));
  ASSERT_TRUE(from_em.has_value());
  ASSERT_FALSE(from_em->master_text.empty());
  from_em->master_text.front().album_title = "Demo";
  const std::string em_project = write_project(dir, "em.json", *from_em);
  const Builder::Outcome em_refused = builder.author(em_project, {"--mc-layout", "4.1"});
  EXPECT_EQ(em_refused.run.exit_code, 2);
  EXPECT_FALSE(em_refused.image_left);
  EXPECT_TRUE(em_refused.run.err.starts_with(
      "--mc-layout 4.1: these files cannot be built as 4.1 - their channels make 5.1:\n"
      "  tracks 1, 2, channel 3: the channel map makes it the Center - 4.1 has no such loudspeaker\n"))
      << em_refused.run.err;
  expect_built_as(builder.author(em_project, {"--mc-layout", "5.1"}), layout_named("5.1"), 2);
}

// A file that names all six channels but switches its silent LFE off: the
// build leaves the LFE out, so 5.1 is refused for the switch, not for a
// missing channel, and 5.0 in six positions is what the files give.
TEST(AskedLayoutSwitchedOff, TheFileSwitchesTheLfeOff) {
  ts::TempDir dir;
  kit::DffChunk root = kit::dff_layout(velnomar::cli::testing::channel_sound("mmmsmm"));
  kit::KitDiin diin;
  diin.marks = {kit::kit_mark_at(0, 0, {}, 1)};  // TrackFlags bit 0: the LFE off
  root.children.push_back(kit::kit_diin_chunk(diin));
  const kit::Bytes bytes = kit::dff_write(root);
  ts::write_file(dir.file("off.dff"), std::string(bytes.begin(), bytes.end()));
  Builder builder(dir);
  const std::string project = project_of(dir, {dir.file("off.dff")});
  const Builder::Outcome en = builder.author(project, {"--mc-layout", "5.1"});
  EXPECT_EQ(en.run.exit_code, 2);
  EXPECT_FALSE(en.image_left);
  EXPECT_EQ(en.run.err,
            "--mc-layout 5.1: these files cannot be built as 5.1 - their channels make 5.0:\n"
            "  5.1 also has the LFE - the files switch off the channels that go there\n"
            "no --channel-map builds 5.1 from these files.\n"
            "to build what the files give instead: --mc-layout 5.0\n");
  const Builder::Outcome ru = builder.author(project, {"--mc-layout", "5.1"}, "ru");
  EXPECT_EQ(ru.run.err,
            "--mc-layout 5.1: эти файлы не собрать как 5.1 - по их каналам получается 5.0:\n"
            "  в 5.1 есть ещё LFE - каналы, которые туда идут, в файлах отключены\n"
            "ни с какой картой каналов (--channel-map) из этих файлов 5.1 не собрать.\n"
            "чтобы собрать то, что дают файлы: --mc-layout 5.0\n");
}

// An album whose files name their channels in different orders, asked for a
// layout the names do not give. A --channel-map places every track of the
// area alike, so the refusal advises one only where it places every track as
// the advice says; where the tracks need different maps it says which tracks
// need which. What it advises, followed, builds the asked layout with every
// track's channels where the advice puts them: each track taken back out of
// the disc and decoded by ffmpeg, channel by channel, against its own file.
// Where every map that keeps the names would put a full-band channel on the
// LFE, none is advised, and the refusal names that channel.
TEST(AskedLayoutAlbum, OneMapIsAdvisedOnlyWhereItPlacesEveryTrack) {
  if (!velnomar::cli::testing::have_python()) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  const std::vector<std::string> kUsual = {};  // the kit's MLFT MRGT C LS RS
  const std::vector<std::string> kCenterLast = {"MLFT", "MRGT", "LS  ", "RS  ", "C   "};
  struct Member {
    std::vector<std::string> ids;
    std::string sound;
    std::string roles;  // the placement the advice gives the track
  };
  struct Album {
    const char* what;
    std::vector<Member> tracks;
    std::string english, russian;  // the refusal of --mc-layout 4.1
    std::vector<std::string> advised;  // the options advised; none: each track's own map, in the project
    bool followed = true;  // false: nothing is advised that fits the sound
  };
  const std::string head_en = "--mc-layout 4.1: these files cannot be built as 4.1 - their channels make 5.0:\n";
  const std::string head_ru = "--mc-layout 4.1: эти файлы не собрать как 4.1 - по их каналам получается 5.0:\n";
  const std::string center_en = ", channel {n}: named C in the file, so it is the Center - 4.1 has no such loudspeaker\n";
  const std::string center_ru = ", канал {n}: в файле подписан как C, то есть это центральный, а в 4.1 такой колонки нет\n";
  const auto center = [](std::string text, const std::string& n) { return text.replace(text.find("{n}"), 3, n); };
  const std::string no_lfe_en = "  4.1 also has the LFE - no channel of the files goes there\n";
  const std::string no_lfe_ru = "  в 4.1 есть ещё LFE - ни один канал файлов туда не попадает\n";
  const std::string per_track_en =
      "to build 4.1, the tracks need different placements, and --channel-map places every track alike - give each "
      "track its own channel map in the project:\n";
  const std::string per_track_ru =
      "чтобы собрать 4.1, каналы в треках нужно расставить по-разному, а --channel-map расставляет их во всех "
      "треках одинаково - задайте каждому треку свою карту каналов в проекте:\n";
  const std::string tail_en = "to build what the files give instead: --mc-layout 5.0\n";
  const std::string tail_ru = "чтобы собрать то, что дают файлы: --mc-layout 5.0\n";
  const std::vector<Album> albums = {
      // Each file's low Center is proposed as its LFE.
      {"the Center last in the second track",
       {{kUsual, "mmlmm", "L,R,LFE,Ls,Rs"}, {kCenterLast, "mmmml", "L,R,Ls,Rs,LFE"}, {kUsual, "mmlmm", "L,R,LFE,Ls,Rs"}},
       head_en + "  tracks 1, 3" + center(center_en, "3") + "  track 2" + center(center_en, "5") + no_lfe_en +
           per_track_en + "  tracks 1, 3: L,R,LFE,Ls,Rs\n  track 2: L,R,Ls,Rs,LFE\n" + tail_en,
       head_ru + "  треки 1, 3" + center(center_ru, "3") + "  трек 2" + center(center_ru, "5") + no_lfe_ru +
           per_track_ru + "  треки 1, 3: L,R,LFE,Ls,Rs\n  трек 2: L,R,Ls,Rs,LFE\n" + tail_ru,
       {}},
      {"every track in the same order",
       {{kUsual, "mmlmm", "L,R,LFE,Ls,Rs"}, {kUsual, "mmlmm", "L,R,LFE,Ls,Rs"}},
       head_en + "  tracks 1, 2" + center(center_en, "3") + no_lfe_en +
           "to build 4.1, place the channels as the channels command proposes for the file of track 1: --mc-layout "
           "4.1 --channel-map L,R,LFE,Ls,Rs\n" +
           tail_en,
       head_ru + "  треки 1, 2" + center(center_ru, "3") + no_lfe_ru +
           "чтобы собрать 4.1, расставьте каналы так, как команда channels предлагает для файла трека 1: "
           "--mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs\n" +
           tail_ru,
       {"--mc-layout", "4.1", "--channel-map", "L,R,LFE,Ls,Rs"}},
      // Full band everywhere: the map that keeps the names puts a Center on
      // the LFE in every track.
      {"full band in every track",
       {{kUsual, "mmmmm", ""}, {kCenterLast, "mmmmm", ""}},
       head_en + "  track 1" + center(center_en, "3") + "  track 2" + center(center_en, "5") + no_lfe_en +
           "no --channel-map builds 4.1 from these tracks with their named channels kept and every channel where its "
           "sound fits:\n"
           "  track 1: --channel-map L,R,LFE,Ls,Rs makes channel 3 (full band) the LFE\n"
           "  track 2: --channel-map L,R,Ls,Rs,LFE makes channel 5 (full band) the LFE\n" +
           tail_en,
       head_ru + "  трек 1" + center(center_ru, "3") + "  трек 2" + center(center_ru, "5") + no_lfe_ru +
           "ни одна карта каналов (--channel-map) не собирает 4.1 из этих треков так, чтобы подписанные каналы "
           "остались на своих местах и каждый канал попал туда, где его звук уместен:\n"
           "  трек 1: при --channel-map L,R,LFE,Ls,Rs канал 3 (весь диапазон) - это LFE\n"
           "  трек 2: при --channel-map L,R,Ls,Rs,LFE канал 5 (весь диапазон) - это LFE\n" +
           tail_ru,
       {}, false},
      // Each file's low Center is proposed as its LFE: the proposals differ.
      {"a low Center in each, in different places",
       {{kUsual, "mmlmm", "L,R,LFE,Ls,Rs"}, {kCenterLast, "mmmml", "L,R,Ls,Rs,LFE"}},
       head_en + "  track 1" + center(center_en, "3") + "  track 2" + center(center_en, "5") + no_lfe_en +
           per_track_en + "  track 1: L,R,LFE,Ls,Rs\n  track 2: L,R,Ls,Rs,LFE\n" + tail_en,
       head_ru + "  трек 1" + center(center_ru, "3") + "  трек 2" + center(center_ru, "5") + no_lfe_ru +
           per_track_ru + "  трек 1: L,R,LFE,Ls,Rs\n  трек 2: L,R,Ls,Rs,LFE\n" + tail_ru,
       {}},
  };
  // The disc channel of each role in six channels.
  const std::map<std::string, std::size_t> disc_channel = {{"L", 0}, {"R", 1}, {"C", 2}, {"LFE", 3}, {"Ls", 4}, {"Rs", 5}};
  const auto roles_of = [](const std::string& map) {
    std::vector<std::string> roles;
    for (std::size_t at = 0; at <= map.size();) {
      const std::size_t comma = std::min(map.find(',', at), map.size());
      roles.push_back(map.substr(at, comma - at));
      at = comma + 1;
    }
    return roles;
  };

  for (const Album& a : albums) {
    SCOPED_TRACE(a.what);
    ts::TempDir dir;
    std::vector<std::string> files;
    for (std::size_t t = 0; t < a.tracks.size(); ++t)
      files.push_back(write_file(dir, {"", std::to_string(t + 1) + ".dff", a.tracks[t].sound, a.tracks[t].ids, "5.0"}));
    pj::Area area = area_of(pj::AreaKind::Multichannel, 6, pj::FrameFormat::Dst, files);
    // The quickest DST coding: the placement is what is looked at.
    area.compression = pj::CompressionLevel::Turbo;
    const std::string project = write_project(dir, "project.json", titled_project({area}));
    Builder builder(dir);
    const Builder::Outcome en = builder.author(project, {"--mc-layout", "4.1"});
    EXPECT_EQ(en.run.exit_code, 2);
    EXPECT_FALSE(en.image_left);
    EXPECT_EQ(en.run.err, a.english);
    const Builder::Outcome ru = builder.author(project, {"--mc-layout", "4.1"}, "ru");
    EXPECT_EQ(ru.run.exit_code, 2);
    EXPECT_EQ(ru.run.err, a.russian);

    if (!a.followed) continue;

    // Followed: the advised options, or each track's map in the project.
    std::string followed = project;
    if (a.advised.empty()) {
      for (std::size_t t = 0; t < a.tracks.size(); ++t) {
        std::vector<std::uint8_t> positions;
        for (const std::string& role : roles_of(a.tracks[t].roles))
          positions.push_back(static_cast<std::uint8_t>(disc_channel.at(role) + 1));
        area.tracks[t].channel_map = positions;
      }
      followed = write_project(dir, "followed.json", titled_project({area}));
    }
    const std::string image = dir.file("disc.iso");
    std::vector<std::string> args = {"author", followed, image, "--yes"};
    args.insert(args.end(), a.advised.begin(), a.advised.end());
    const ts::RunResult built = run_cli(args);
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    const std::optional<WrittenArea> written = written_multichannel_area(image);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->channels, 6);
    EXPECT_EQ(written->mute, 4) << "Area_Mute_Flags: 4.1";
    EXPECT_EQ(written->track_masks, std::vector<std::uint8_t>(a.tracks.size(), 4)) << "Track_Flags";
    for (std::size_t t = 0; t < a.tracks.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t + 1));
      const std::vector<std::string> source = decoded_channels(files[t], 5);
      const std::vector<std::string> disc = disc_track_channels(image, t + 1, 6, dir.file("back.dff"));
      ASSERT_EQ(disc.size(), 6u);
      ASSERT_FALSE(source[0].empty());
      const std::vector<std::string> roles = roles_of(a.tracks[t].roles);
      for (std::size_t k = 0; k < roles.size(); ++k)
        EXPECT_TRUE(disc[disc_channel.at(roles[k])] == source[k]) << "file channel " << k + 1 << " as the " << roles[k];
    }
  }
}

// The labels over the lists of a refusal agree with their lists: one track or
// channel takes the singular, two or more the plural whatever the last digit
// of their count ("треки 1, …, 21", not "трек 1, …, 21"). Every placement
// names its tracks, and the channels to switch off name theirs.
TEST(AskedLayoutLines, ALabelOverAListTakesThePluralOfTwoOrMoreItems) {
  namespace au = sacd::audio;
  using velnomar::cli::PlacedBy;
  struct Words {
    std::string tracks_en, tracks_ru;
    std::string channels_en, of_tracks_en, files_en;
    std::string channels_ru, of_tracks_ru, silent_ru, files_ru;
  };
  const Words one{"track", "трек", "channel", "track", "its file",
                  "канал", "трека", "должен молчать и быть отключён", "самом файле"};
  const Words more{"tracks", "треки", "channels", "tracks", "their files",
                   "каналы", "треков", "должны молчать и быть отключены", "самих файлах"};
  struct Row {
    std::uint64_t items;
    const Words& words;
  };
  const Row rows[] = {{1, one}, {2, more}, {5, more}, {21, more}, {22, more}, {25, more}, {101, more}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.items);
    std::vector<std::uint64_t> indexes;
    std::string list;
    for (std::uint64_t i = 0; i < r.items; ++i) {
      indexes.push_back(i);
      list += (i == 0 ? "" : ", ") + std::to_string(i + 1);
    }
    velnomar::cli::AskedLayoutNotBuilt refusal;
    refusal.option = "3.1";
    refusal.asked = au::ChannelLayout::L3_1;
    refusal.built = au::ChannelLayout::L5_1;
    refusal.unplaced = {{indexes, 4, au::kRoleLs, PlacedBy::Name, "LS", 0},
                        {indexes, 5, au::kRoleRs, PlacedBy::ChannelType, "", 7},
                        {indexes, 5, au::kRoleRs, PlacedBy::Map, "", 0}};
    refusal.switch_off = {{indexes, indexes}};
    const Words& w = r.words;
    EXPECT_EQ(velnomar::cli::asked_layout_lines(velnomar::messages::Lang::English, refusal),
              (std::vector<std::string>{
                  "--mc-layout 3.1: these files cannot be built as 3.1 - their channels make 5.1:",
                  "  " + w.tracks_en + " " + list +
                      ", channel 5: named LS in the file, so it is the Left Surround - 3.1 has no such loudspeaker",
                  "  " + w.tracks_en + " " + list +
                      ", channel 6: the file's channelType 7 makes it the Right Surround - 3.1 has no such loudspeaker",
                  "  " + w.tracks_en + " " + list +
                      ", channel 6: the channel map makes it the Right Surround - 3.1 has no such loudspeaker",
                  "no --channel-map builds 3.1 from these files.",
                  "  for 3.1, " + w.channels_en + " " + list + " of " + w.of_tracks_en + " " + list +
                      " would have to be silent and switched off in " + w.files_en,
              }));
    EXPECT_EQ(velnomar::cli::asked_layout_lines(velnomar::messages::Lang::Russian, refusal),
              (std::vector<std::string>{
                  "--mc-layout 3.1: эти файлы не собрать как 3.1 - по их каналам получается 5.1:",
                  "  " + w.tracks_ru + " " + list +
                      ", канал 5: в файле подписан как LS, то есть это левый тыловой, а в 3.1 такой колонки нет",
                  "  " + w.tracks_ru + " " + list +
                      ", канал 6: по channelType 7 в файле это правый тыловой, а в 3.1 такой колонки нет",
                  "  " + w.tracks_ru + " " + list + ", канал 6: по карте каналов это правый тыловой, а в 3.1 такой колонки нет",
                  "ни с какой картой каналов (--channel-map) из этих файлов 3.1 не собрать.",
                  "  для 3.1 " + w.channels_ru + " " + list + " " + w.of_tracks_ru + " " + list + " " + w.silent_ru +
                      " в " + w.files_ru,
              }));
  }
}

}  // namespace asked_layout_test
