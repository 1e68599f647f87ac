// The console's advice, followed word for word on the projects a person may
// hold, and the disc taken back out of the image channel by channel.
//
// The channels command's "if you agree" and "place them yourself" lines for a
// file whose proposal moves channels off their names (the low channel onto
// the LFE): followed on the project project-from-folder writes (its channel
// map places the file as proposed) and on the same project as it was saved
// before maps were written (the names place it), both build the proposal with
// no channel warning, and each disc channel carries the file channel the
// proposal gives it, as ffmpeg decodes the source and the track taken out.
//
// author's refusal of a --mc-layout, asked for every layout name of albums
// whose tracks need different placements: every option line and every
// per-track map it advises, followed, builds with no channel warning the plain
// build of the project lacks, every track decoded where the line places it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "programs.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

// Named, not anonymous: the test files of this folder are compiled together.
namespace advice_followed_test {

namespace pj = velnomar::project;
namespace ts = velnomar::testsupport;
using velnomar::cli::testing::ChannelNames;
using velnomar::cli::testing::decoded_channels;
using velnomar::cli::testing::disc_track_channels;
using velnomar::cli::testing::run_cli;
using velnomar::cli::testing::layout_of_area;
using velnomar::cli::testing::written_multichannel_area;

using Roles = std::vector<std::string>;  // per file channel: "L", "R", "C", "LFE", "Ls", "Rs"

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t end = std::min(text.find(at, from), text.size());
    parts.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return parts;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines = split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The line after `heading` in the report, without its two leading spaces; ""
// when the heading is not there.
std::string line_after(const std::string& out, const std::string& heading) {
  const std::vector<std::string> lines = lines_of(out);
  const auto at = std::find(lines.begin(), lines.end(), heading);
  if (at == lines.end() || at + 1 == lines.end() || !(at + 1)->starts_with("  ")) return "";
  return (at + 1)->substr(2);
}

// The loudspeaker of each role in an area of `count` channels (1-based).
std::uint8_t position_of(const std::string& role, std::uint8_t count) {
  const std::map<std::string, std::uint8_t> six = {{"L", 1}, {"R", 2}, {"C", 3}, {"LFE", 4}, {"Ls", 5}, {"Rs", 6}};
  const std::map<std::string, std::uint8_t> five = {{"L", 1}, {"R", 2}, {"C", 3}, {"Ls", 4}, {"Rs", 5}};
  const auto& table = count == 6 ? six : five;
  const auto it = table.find(role);
  return it == table.end() ? 0 : it->second;
}

std::string role_at(std::uint8_t position, std::uint8_t count) {
  static const char* const six[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
  static const char* const five[] = {"L", "R", "C", "Ls", "Rs"};
  if (position == 0 || position > count) return "?";
  return count == 6 ? six[position - 1] : five[position - 1];
}


// author's channel warnings ("warning - track ..."), one a line.
std::set<std::string> channel_warnings(const std::string& err) {
  std::set<std::string> found;
  for (const std::string& line : lines_of(err))
    if (line.starts_with("warning - track ")) found.insert(line);
  return found;
}

pj::Project read_project(const std::string& path) {
  auto p = pj::project_from_json(ts::read_file(path));
  EXPECT_TRUE(p.has_value()) << path;
  return p.value_or(pj::Project{});
}

void write_project(const std::string& path, const pj::Project& p) {
  ts::write_file(path, pj::serialize_project_pretty(p).value());
}

// The project project-from-folder writes for the folder, coded as fast as
// DST goes (the placement is what is looked at), and the same project as one
// saved before maps were written holds it: no channel map, no layout named.
std::pair<std::string, std::string> made_projects(const ts::TempDir& dir) {
  const std::string mapped = dir.file("mapped.json");
  const ts::RunResult made = run_cli({"project-from-folder", dir.file("audio"), mapped, "--album-title", "T"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  pj::Project p = read_project(mapped);
  for (pj::Area& area : p.areas) area.compression = pj::CompressionLevel::Turbo;
  write_project(mapped, p);
  for (pj::Area& area : p.areas) {
    if (area.kind != pj::AreaKind::Multichannel) continue;
    area.channel_map.reset();
    area.channels.track_mute_flags = 0;
    for (pj::Track& track : area.tracks) track.channel_map.reset();
  }
  const std::string unmapped = dir.file("unmapped.json");
  write_project(unmapped, p);
  return {mapped, unmapped};
}

// Every track of the image's multichannel area carries on each loudspeaker
// the file channel `roles[t]` sends there, sample for sample as ffmpeg
// decodes the source and the track taken back out.
void expect_disc_carries(const ts::TempDir& dir, const std::string& image, const std::vector<std::string>& files,
                         const std::vector<Roles>& roles) {
  const auto area = written_multichannel_area(image);
  ASSERT_TRUE(area.has_value()) << "no multichannel area in the image";
  for (std::size_t t = 0; t < files.size(); ++t) {
    SCOPED_TRACE("track " + std::to_string(t + 1));
    const std::vector<std::string> source = decoded_channels(files[t], roles[t].size());
    const std::vector<std::string> disc =
        disc_track_channels(image, t + 1, area->channels, dir.file("back" + std::to_string(t + 1) + ".dff"));
    ASSERT_EQ(disc.size(), area->channels);
    ASSERT_FALSE(source[0].empty());
    for (std::size_t k = 0; k < roles[t].size(); ++k) {
      const std::uint8_t p = position_of(roles[t][k], area->channels);
      ASSERT_NE(p, 0) << roles[t][k] << " in " << int{area->channels} << " channels";
      // ffmpeg's filter starts otherwise on some sources than on the DSDIFF
      // taken back out, though their DSD bytes agree: its first samples are
      // left out.
      EXPECT_TRUE(disc[p - 1].substr(256) == source[k].substr(256))
          << "disc channel " << int{p} << " should carry file channel " << k + 1;
    }
  }
}

struct FileCase {
  const char* what;
  std::string name;   // the extension picks the container
  std::string sound;  // per channel: 'm' music, 'l' a 40 Hz tone
  ChannelNames names;
  std::string layout;  // the proposal's layout, as --mc-layout names it
  Roles proposed;      // the proposal's role of every channel
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

const std::vector<std::string> kNumbered6 = {"C000", "C001", "C002", "C003", "C004", "C005"};
const std::vector<std::string> kNumbered5 = {"C000", "C001", "C002", "C003", "C004"};
const std::vector<std::string> kFilmOrder = {"MLFT", "MRGT", "LFE ", "C   ", "LS  ", "RS  "};

// Files whose proposal puts a channel elsewhere than its name (or, unnamed,
// than the layout's order) does. The kit names six DSDIFF channels MLFT MRGT
// C LFE LS RS and five MLFT MRGT C LS RS; a DSF file of 6 or 5 channels has
// channelType 7 or 6.
const FileCase kFiles[] = {
    {"named_6_low_3", "a.dff", "mmlmmm", {}, "5.1", {"L", "R", "LFE", "C", "Ls", "Rs"}},
    {"named_6_low_6", "b.dff", "mmmmml", {}, "5.1", {"L", "R", "C", "Rs", "Ls", "LFE"}},
    {"named_5_low_3", "c.dff", "mmlmm", {}, "4.1", {"L", "R", "LFE", "Ls", "Rs"}},
    {"film_low_4", "d.dff", "mmmlmm", {kFilmOrder}, "5.1", {"L", "R", "C", "LFE", "Ls", "Rs"}},
    {"type7_low_6", "e.dsf", "mmmmml", {}, "5.1", {"L", "R", "C", "Rs", "Ls", "LFE"}},
    {"type6_low_3", "f.dsf", "mmlmm", {}, "4.1", {"L", "R", "LFE", "Ls", "Rs"}},
    {"unnamed_6_low_6", "g.dff", "mmmmml", {kNumbered6}, "5.1", {"L", "R", "C", "Ls", "Rs", "LFE"}},
    {"unnamed_5_low_3", "h.dff", "mmlmm", {kNumbered5}, "4.1", {"L", "R", "LFE", "Ls", "Rs"}},
};

class AgreedLine : public testing::TestWithParam<FileCase> {};

TEST_P(AgreedLine, BuildsTheProposalOnTheProjectWithOrWithoutItsMap) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  const FileCase& c = GetParam();
  ts::TempDir dir;
  std::filesystem::create_directories(dir.file("audio"));
  const std::string file = dir.file("audio/" + c.name);
  velnomar::cli::testing::write_channel_file(file, c.sound, c.names);

  const ts::RunResult report = run_cli({"channels", file});
  ASSERT_EQ(report.exit_code, 0) << report.err;
  const std::string agreed = line_after(report.out, "if you agree, build it like this:");
  const std::string own = line_after(report.out, "if you want to place the channels yourself:");
  ASSERT_FALSE(agreed.empty()) << report.out;
  ASSERT_FALSE(own.empty()) << report.out;

  const auto [mapped, unmapped] = made_projects(dir);
  for (const std::string& line : {agreed, own}) {
    for (const std::string& project : {mapped, unmapped}) {
      SCOPED_TRACE(line + " on " + project);
      const std::string image = dir.file("disc.iso");
      std::vector<std::string> args = {"author", project, image, "--yes"};
      for (const std::string& word : split(line, ' ')) args.push_back(word);
      const ts::RunResult r = run_cli(args);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(channel_warnings(r.err), std::set<std::string>{}) << r.err;
      const auto area = written_multichannel_area(image);
      ASSERT_TRUE(area.has_value());
      EXPECT_EQ(layout_of_area(area->channels, area->mute), c.layout);
      expect_disc_carries(dir, image, {file}, {c.proposed});
      std::filesystem::remove(image);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AgreedLine, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& p) { return std::string(p.param.what); });

// One track of an album: its file's name, CHNL ids and sound.
struct AlbumTrack {
  std::string name;
  std::vector<std::string> ids;
  std::string sound;
};

struct Album {
  const char* what;
  std::vector<AlbumTrack> tracks;
  bool per_track_maps = false;  // some layout is advised as a map for each track
};

const std::vector<std::string> kNamed5 = {"MLFT", "MRGT", "C   ", "LS  ", "RS  "};
const std::vector<std::string> kNamed5CenterLast = {"MLFT", "MRGT", "LS  ", "RS  ", "C   "};

// The roles the names give a DSDIFF file's channels.
Roles named_roles(const std::vector<std::string>& ids) {
  const std::map<std::string, std::string> roles = {{"MLFT", "L"},  {"MRGT", "R"},  {"C   ", "C"},
                                                    {"LFE ", "LFE"}, {"LS  ", "Ls"}, {"RS  ", "Rs"}};
  Roles out;
  for (const std::string& id : ids) out.push_back(roles.at(id));
  return out;
}

// The option lines a refusal advises ("...: --mc-layout ..."), and the
// per-track maps it lists, each as the tracks (1-based) and the map.
struct Advised {
  std::vector<std::string> lines;
  std::vector<std::pair<std::vector<std::size_t>, Roles>> track_maps;
};

Advised advised_in(const std::string& err) {
  Advised a;
  bool in_track_maps = false;
  for (const std::string& line : lines_of(err)) {
    const std::size_t at = line.rfind(": --mc-layout ");
    if (at != std::string::npos) a.lines.push_back(line.substr(at + 2));
    if (in_track_maps && line.starts_with("  track")) {
      const std::size_t colon = line.find(": ");
      const std::string numbers = line.substr(line.find(' ', 2) + 1, colon - line.find(' ', 2) - 1);
      std::vector<std::size_t> tracks;
      for (const std::string& n : split(numbers, ',')) tracks.push_back(std::stoul(n));
      a.track_maps.emplace_back(tracks, split(line.substr(colon + 2), ','));
      continue;
    }
    in_track_maps = line.ends_with("give each track its own channel map in the project:");
  }
  return a;
}

// Each track's roles as the project places them: by its map (its own, else
// the area's), else by its file's names.
std::vector<Roles> project_roles(const pj::Project& p, const Album& album) {
  const pj::Area& area = p.areas.front();
  std::vector<Roles> out;
  for (std::size_t t = 0; t < album.tracks.size(); ++t) {
    const auto& map = area.tracks[t].channel_map ? area.tracks[t].channel_map : area.channel_map;
    if (!map) {
      out.push_back(named_roles(album.tracks[t].ids));
      continue;
    }
    Roles roles;
    for (const std::uint8_t position : *map) roles.push_back(role_at(position, area.channels.count));
    out.push_back(roles);
  }
  return out;
}

// Albums of five-channel files whose tracks the sound places differently:
// the case where track 1's Center and track 2's Left Surround hold only a low
// tone, the same with track 2's low channel in the Right Surround, one whose
// second track is full band (a 5.0 track beside a 4.1 one), and one whose
// tracks are both 4.1 by their sound but name their channels in different
// orders.
const Album kAlbums[] = {
    {"low_center_then_low_surround", {{"1.dff", kNamed5, "mmlmm"}, {"2.dff", kNamed5, "mmmlm"}}},
    {"low_center_then_low_right_surround", {{"1.dff", kNamed5, "mmlmm"}, {"2.dff", kNamed5, "mmmml"}}},
    {"low_center_then_full_band", {{"1.dff", kNamed5, "mmlmm"}, {"2.dff", kNamed5, "mmmmm"}}},
    {"low_center_in_two_orders", {{"1.dff", kNamed5, "mmlmm"}, {"2.dff", kNamed5CenterLast, "mmmml"}}, true},
};

void PrintTo(const Album& a, std::ostream* os) { *os << a.what; }

class RefusalAdvice : public testing::TestWithParam<Album> {};

TEST_P(RefusalAdvice, EveryAdvisedLineBuildsWithNoWarningThePlainBuildLacks) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  const Album& album = GetParam();
  std::size_t followed = 0;
  std::size_t followed_track_maps = 0;
  {
    ts::TempDir dir;
    std::filesystem::create_directories(dir.file("audio"));
    std::vector<std::string> files;
    for (const AlbumTrack& t : album.tracks) {
      files.push_back(dir.file("audio/" + t.name));
      velnomar::cli::testing::write_channel_file(files.back(), t.sound, ChannelNames{t.ids});
    }
    const auto [mapped, unmapped] = made_projects(dir);
    for (const std::string& project : {mapped, unmapped}) {
      SCOPED_TRACE(project);
      const ts::RunResult plain = run_cli({"author", project});
      const std::set<std::string> plain_warnings = channel_warnings(plain.err);
      const pj::Project held = read_project(project);
      std::set<std::string> tried;  // a line advised for several layouts is followed once
      for (const std::string layout : {"5.1", "5.0", "4.1", "quadro", "3.1", "3.0"}) {
        SCOPED_TRACE("--mc-layout " + layout);
        const ts::RunResult asked = run_cli({"author", project, dir.file("asked.iso"), "--yes", "--mc-layout", layout});
        std::filesystem::remove(dir.file("asked.iso"));
        if (asked.exit_code == 0) continue;
        ASSERT_EQ(asked.exit_code, 2) << asked.out << asked.err;
        const Advised advice = advised_in(asked.err);

        // Each option line, word for word.
        for (const std::string& line : advice.lines) {
          if (!tried.insert(line).second) continue;
          SCOPED_TRACE(line);
          const std::string image = dir.file("disc.iso");
          std::vector<std::string> args = {"author", project, image, "--yes"};
          const std::vector<std::string> words = split(line, ' ');
          args.insert(args.end(), words.begin(), words.end());
          const ts::RunResult r = run_cli(args);
          ASSERT_EQ(r.exit_code, 0) << asked.err << r.out << r.err;
          for (const std::string& w : channel_warnings(r.err))
            EXPECT_TRUE(plain_warnings.contains(w)) << "advised: " << line << "\n" << asked.err << "new: " << w;
          std::vector<Roles> roles = project_roles(held, album);
          const auto map = std::find(words.begin(), words.end(), "--channel-map");
          if (map != words.end()) roles.assign(files.size(), split(*(map + 1), ','));
          expect_disc_carries(dir, image, files, roles);
          std::filesystem::remove(image);
          ++followed;
        }

        // The per-track maps, written into the project as its tracks' own.
        if (advice.track_maps.empty()) continue;
        pj::Project with_maps = held;
        pj::Area& area = with_maps.areas.front();
        area.channel_map.reset();
        std::vector<Roles> roles(files.size());
        for (const auto& [tracks, map] : advice.track_maps) {
          std::vector<std::uint8_t> positions;
          for (const std::string& role : map) positions.push_back(position_of(role, area.channels.count));
          for (const std::size_t t : tracks) {
            area.tracks.at(t - 1).channel_map = positions;
            roles.at(t - 1) = map;
          }
        }
        const std::string own = dir.file("own_maps.json");
        write_project(own, with_maps);
        const std::string image = dir.file("disc.iso");
        const ts::RunResult r = run_cli({"author", own, image, "--yes", "--mc-layout", layout});
        ASSERT_EQ(r.exit_code, 0) << asked.err << r.out << r.err;
        for (const std::string& w : channel_warnings(r.err))
          EXPECT_TRUE(plain_warnings.contains(w)) << asked.err << "new: " << w;
        const auto written = written_multichannel_area(image);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(layout_of_area(written->channels, written->mute), layout);
        expect_disc_carries(dir, image, files, roles);
        std::filesystem::remove(image);
        ++followed_track_maps;
      }
    }
  }
  EXPECT_GT(followed, 0u);
  EXPECT_EQ(followed_track_maps > 0, album.per_track_maps);
}

INSTANTIATE_TEST_SUITE_P(Albums, RefusalAdvice, testing::ValuesIn(kAlbums),
                         [](const testing::TestParamInfo<Album>& p) { return std::string(p.param.what); });

// The issue's album: track 2 has no map for 4.1 that keeps its named Center
// off the LFE, and the refusal says so in both languages instead of advising
// track 1's map for both.
TEST(RefusalAdviceText, ATrackWithNoMapThatFitsItsSoundIsNamedWithTheChannel) {
  ts::TempDir dir;
  std::filesystem::create_directories(dir.file("audio"));
  velnomar::cli::testing::write_channel_file(dir.file("audio/1.dff"), "mmlmm", ChannelNames{kNamed5});
  velnomar::cli::testing::write_channel_file(dir.file("audio/2.dff"), "mmmlm", ChannelNames{kNamed5});
  const auto [mapped, unmapped] = made_projects(dir);
  for (const std::string& project : {mapped, unmapped}) {
    SCOPED_TRACE(project);
    const ts::RunResult en = run_cli({"author", project, "--mc-layout", "4.1"});
    ASSERT_EQ(en.exit_code, 2) << en.out << en.err;
    EXPECT_NE(en.err.find("\nno --channel-map builds 4.1 from these tracks with their named channels kept and every "
                          "channel where its sound fits:\n"
                          "  track 2: --channel-map L,R,LFE,Ls,Rs makes channel 3 (full band) the LFE\n"),
              std::string::npos)
        << en.err;
    EXPECT_EQ(en.err.find("as the channels command proposes"), std::string::npos) << en.err;
    const ts::RunResult ru = run_cli({"--lang", "ru", "author", project, "--mc-layout", "4.1"});
    ASSERT_EQ(ru.exit_code, 2) << ru.out << ru.err;
    EXPECT_NE(ru.err.find("\nни одна карта каналов (--channel-map) не собирает 4.1 из этих треков так, чтобы "
                          "подписанные каналы остались на своих местах и каждый канал попал туда, где его звук "
                          "уместен:\n"
                          "  трек 2: при --channel-map L,R,LFE,Ls,Rs канал 3 (весь диапазон) - это LFE\n"),
              std::string::npos)
        << ru.err;
  }
}

}  // namespace advice_followed_test
