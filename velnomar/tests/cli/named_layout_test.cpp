// The layout a project's multichannel area names by a non-zero trackMuteFlags
// is the layout the disc gets, or the project is refused before the build
// writes a byte: author's check and its build say why as --mc-layout's
// refusal does (both layouts, the channels that decide, the way to the named
// one). A zero mask leaves the layout to the files, as it always did. Every
// legal count and mask against files named by DSDIFF ids or a DSF
// channelType, and files that name nothing placed by their tracks' maps; a
// built disc is read back (N_Channels, Area_Mute_Flags, every track's flags,
// and which file channel each loudspeaker carries).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "programs.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

// Named, not anonymous: the test files of this folder are compiled together.
namespace named_layout_test {

namespace pj = velnomar::project;
namespace ts = velnomar::testsupport;
using velnomar::cli::testing::area_of;
using velnomar::cli::testing::decoded_channels;
using velnomar::cli::testing::run_cli;
using velnomar::cli::testing::titled_project;
using velnomar::cli::testing::write_project;
using velnomar::cli::testing::written_multichannel_area;
using velnomar::cli::testing::WrittenArea;

// What the placement of a file's channels gives an area of one channel count:
// the mask it writes and the position each file channel feeds.
struct Placed {
  std::uint8_t mask;
  std::vector<std::uint8_t> positions;
};

struct FileCase {
  const char* what;
  std::string name;              // the extension picks the container
  std::string sound;             // the kit's letters: m music, l a low tone, s silence
  std::vector<std::string> ids;  // a DSDIFF file's CHNL ids; empty: the kit's own for the count
  std::optional<std::vector<std::uint8_t>> track_map;  // the track's own channel map
  std::map<std::uint8_t, Placed> placed;  // by area channel count; a count not listed does not place the file
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

const std::vector<std::string> kNumbered6 = {"C000", "C001", "C002", "C003", "C004", "C005"};
const std::vector<std::string> kNumbered5 = {"C000", "C001", "C002", "C003", "C004"};

// The kit names a six-channel DSDIFF file MLFT MRGT C LFE LS RS and a
// five-channel one MLFT MRGT C LS RS; a four-channel DSF file has channelType
// 4 (L R Ls Rs).
const FileCase kFiles[] = {
    {"named_6", "a.dff", "mmmmmm", {}, std::nullopt, {{6, {0, {1, 2, 3, 4, 5, 6}}}}},
    {"named_5", "b.dff", "mmmmm", {}, std::nullopt, {{6, {8, {1, 2, 3, 5, 6}}}, {5, {0, {1, 2, 3, 4, 5}}}}},
    {"named_41", "c.dff", "mmlmm", {"MLFT", "MRGT", "LFE ", "LS  ", "RS  "}, std::nullopt, {{6, {4, {1, 2, 4, 5, 6}}}}},
    {"named_31", "d.dff", "mmml", {"SLFT", "SRGT", "C   ", "LFE "}, std::nullopt, {{6, {2, {1, 2, 3, 4}}}}},
    {"named_3", "e.dff", "mmm", {"MLFT", "MRGT", "C   "}, std::nullopt, {{6, {10, {1, 2, 3}}}, {5, {2, {1, 2, 3}}}}},
    {"type4", "f.dsf", "mmmm", {}, std::nullopt, {{6, {12, {1, 2, 5, 6}}}, {5, {4, {1, 2, 4, 5}}}}},
    {"unnamed_6_mapped", "g.dff", "mmmlmm", kNumbered6, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6},
     {{6, {0, {1, 2, 3, 4, 5, 6}}}}},
    {"unnamed_5_mapped_41", "h.dff", "mmlmm", kNumbered5, std::vector<std::uint8_t>{1, 2, 4, 5, 6},
     {{6, {4, {1, 2, 4, 5, 6}}}}},
};

// Every legal (count, mask), the layout it makes in both languages, and the
// --mc-layout that gives the area the same count and mask, when one does.
struct Config {
  std::uint8_t count, mask;
  std::string english, russian, option;
};
const Config kConfigs[] = {
    {6, 0, "5.1", "5.1", "5.1"},     {6, 2, "3.1", "3.1", "3.1"},
    {6, 4, "4.1", "4.1", "4.1"},     {6, 8, "5.0", "5.0", ""},
    {6, 10, "3.0", "3.0", ""},       {6, 12, "quadro 4.0", "квадро 4.0", ""},
    {5, 0, "5.0", "5.0", "5.0"},     {5, 2, "3.0", "3.0", "3.0"},
    {5, 4, "quadro 4.0", "квадро 4.0", "quadro"},
};

const Config& config_of(std::uint8_t count, std::uint8_t mask) {
  return *std::find_if(std::begin(kConfigs), std::end(kConfigs),
                       [&](const Config& c) { return c.count == count && c.mask == mask; });
}

std::string refusal_head(const Config& named, const Config& built, bool russian) {
  const std::string flags = std::to_string(named.mask);
  if (russian)
    return "проект задаёт раскладку " + named.russian + " (\"trackMuteFlags\": " + flags + "): эти файлы не собрать как " +
           named.russian + " - по их каналам получается " + built.russian + ":";
  return "the project names the layout " + named.english + " (\"trackMuteFlags\": " + flags +
         "): these files cannot be built as " + named.english + " - their channels make " + built.english + ":";
}

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    out.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return out;
}

class NamedLayout : public testing::TestWithParam<FileCase> {
 protected:
  // The project of one multichannel area of `count` channels naming `mask`,
  // one track of the file.
  std::string project(const std::string& file, std::uint8_t count, std::uint8_t mask) {
    pj::Area area = area_of(pj::AreaKind::Multichannel, count, pj::FrameFormat::Dst, {file});
    area.channels.track_mute_flags = mask;
    area.tracks.front().channel_map = GetParam().track_map;
    // Turbo: the tracks are tiny and only their placement is looked at.
    area.compression = pj::CompressionLevel::Turbo;
    return write_project(dir_, "p" + std::to_string(count) + "_" + std::to_string(mask) + ".json",
                         titled_project({area}));
  }

  ts::TempDir dir_;
  ts::TempDir out_;  // where every build writes: empty after a refusal
};

// Built as named, refused as --mc-layout is, or (a count the file's channels
// have no place in) refused by validation; a refusal leaves nothing.
TEST_P(NamedLayout, BuiltAsTheProjectSaysOrRefusedBeforeAnyByte) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  const FileCase& c = GetParam();
  const std::string file = dir_.file(c.name);
  velnomar::cli::testing::write_channel_file(file, c.sound, {c.ids});
  // The channels' sound as ffmpeg decodes it from a plain DSDIFF copy (ffmpeg
  // reads a DSF file's bits in another order).
  const std::string copy = dir_.file("copy.dff");
  velnomar::cli::testing::write_channel_file(copy, c.sound, {});
  const std::vector<std::string> source = decoded_channels(copy, c.sound.size());

  for (const Config& named : kConfigs) {
    SCOPED_TRACE("count " + std::to_string(named.count) + ", trackMuteFlags " + std::to_string(named.mask));
    const std::string p = project(file, named.count, named.mask);
    const std::string image = out_.file("disc.iso");
    const auto placed = c.placed.find(named.count);

    if (placed == c.placed.end() && named.mask == 0) {
      // As the files give: author takes the count the files call for.
      const ts::RunResult r = run_cli({"author", p});
      EXPECT_EQ(r.err.find("the project names the layout"), std::string::npos) << r.err;
      continue;
    }
    if (placed == c.placed.end()) {
      // The file's channels have no place in the count named: validation
      // says so, and the count is not changed to the one the files call for.
      const ts::RunResult r = run_cli({"author", p, image, "--yes"});
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_TRUE(r.err.starts_with("project is not valid:\n")) << r.err;
      EXPECT_EQ(r.err.find("the project names the layout"), std::string::npos) << r.err;
      EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
      continue;
    }

    const Placed& given = placed->second;
    if (named.mask != 0 && named.mask != given.mask) {
      const Config& built = config_of(named.count, given.mask);
      for (const bool russian : {false, true}) {
        const std::string lang = russian ? "ru" : "en";
        const std::string head = refusal_head(named, built, russian);
        const std::string listed = russian ? "проект не прошёл проверку:\n  1. " : "project is not valid:\n  1. ";
        // The check and the build alike.
        for (const bool builds : {false, true}) {
          std::vector<std::string> args = {"--lang", lang, "author", p};
          if (builds) args.insert(args.end(), {image, "--yes"});
          const ts::RunResult r = run_cli(args);
          EXPECT_EQ(r.exit_code, 1) << r.err;
          EXPECT_TRUE(r.err.starts_with(listed + head + "\n")) << r.err;
          EXPECT_TRUE(std::filesystem::is_empty(out_.path())) << "a refused build left a file";
        }
      }
      // The rest of the refusal is --mc-layout's for the same layout, word for word.
      if (!named.option.empty()) {
        const ts::RunResult own = run_cli({"author", p});
        const ts::RunResult asked = run_cli({"author", project(file, named.count, 0), "--mc-layout", named.option});
        EXPECT_EQ(asked.exit_code, 2) << asked.err;
        const std::vector<std::string> own_lines = lines_of(own.err), asked_lines = lines_of(asked.err);
        ASSERT_EQ(own_lines.size(), asked_lines.size() + 1) << own.err << asked.err;
        for (std::size_t k = 1; k < asked_lines.size(); ++k) EXPECT_EQ(own_lines[k + 1], "     " + asked_lines[k]);
      }
      continue;
    }

    if (named.mask != given.mask) {
      // Zero: as the files give; the check says the project is valid.
      const ts::RunResult r = run_cli({"author", p});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      continue;
    }

    // Built as named: read back, and every channel where the placement puts it.
    const ts::RunResult r = run_cli({"author", p, image, "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::optional<WrittenArea> area = written_multichannel_area(image);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->channels, named.count) << "N_Channels";
    EXPECT_EQ(area->mute, named.mask) << "Area_Mute_Flags";
    EXPECT_EQ(area->track_masks, std::vector<std::uint8_t>{named.mask}) << "Track_Flags";
    const std::string back = dir_.file("back.dff");
    const ts::RunResult demux =
        ts::run({"python3", velnomar::cli::testing::kScripts + "sacd_demux.py", image, "mc", "1", back});
    ASSERT_EQ(demux.exit_code, 0) << demux.err;
    const std::vector<std::string> disc = decoded_channels(back, named.count);
    ASSERT_EQ(given.positions.size(), source.size());
    for (std::size_t k = 0; k < source.size(); ++k) {
      ASSERT_FALSE(source[k].empty());
      EXPECT_TRUE(disc[given.positions[k] - 1] == source[k])
          << "file channel " << k + 1 << " is not at position " << int{given.positions[k]};
    }
    std::filesystem::remove(image);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NamedLayout, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& p) { return std::string(p.param.what); });

}  // namespace named_layout_test

namespace named_layout_test {

// The disc's channels of every track of the multichannel area, as ffmpeg
// decodes each track taken out of the image.
std::vector<std::vector<std::string>> disc_tracks(const ts::TempDir& dir, const std::string& image, std::size_t tracks,
                                                  std::size_t channels) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t t = 1; t <= tracks; ++t) {
    const std::string back = dir.file("back" + std::to_string(t) + ".dff");
    const ts::RunResult demux =
        ts::run({"python3", velnomar::cli::testing::kScripts + "sacd_demux.py", image, "mc", std::to_string(t), back});
    EXPECT_EQ(demux.exit_code, 0) << demux.err;
    out.push_back(decoded_channels(back, channels));
  }
  return out;
}

// --mc-layout over a project project-from-folder wrote: the asked layout is
// checked against the placement the project's own maps give, and where they
// give it the disc is built with them, every track's channels where the plain
// build puts them; a refusal names the layout the plain build writes.
TEST(AskedLayoutOverTheProjectsMaps, TheProjectsPlacementIsKeptOrNamed) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  struct File {
    std::string name, sound;
    std::vector<std::string> ids;
    std::uint16_t track_flags = 0;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> asked;  // --mc-layout values
    std::optional<std::size_t> lfe_from;  // the file channel (0-based) the plain build puts on the LFE, every track
  };
  const std::vector<std::string> numbered = {"C000", "C001", "C002", "C003", "C004", "C005"};
  const Case cases[] = {
      {"unnamed files, track 2's low channel first",
       {{"1.dff", "mmmlmm", numbered}, {"2.dff", "lmmmmm", numbered}},
       {"5.1", "5.0"},
       std::nullopt},
      {"a full-band LFE and a low Rs", {{"1.dff", "mmmmml", {}}}, {"5.1", "4.1"}, 5},
      {"a silent LFE the file switches off", {{"1.dff", "mmmsmm", {}, 1}}, {"5.0", "5.1"}, std::nullopt},
      {"five named channels, a low Rs", {{"1.dff", "mmmml", {}}}, {"5.1", "5.0", "4.1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::TempDir dir;
    std::filesystem::create_directory(dir.file("audio"));
    for (const File& f : c.files)
      velnomar::cli::testing::write_channel_file(dir.file("audio/" + f.name), f.sound, {f.ids, std::nullopt, false, f.track_flags});
    const std::string project = dir.file("p.json");
    const ts::RunResult made = run_cli({"project-from-folder", dir.file("audio"), project, "--album-title", "T"});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // The plain build: its layout, and where every track's channels land.
    const std::string plain_image = dir.file("plain.iso");
    const ts::RunResult plain = run_cli({"author", project, plain_image, "--yes"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const std::optional<WrittenArea> plain_area = written_multichannel_area(plain_image);
    ASSERT_TRUE(plain_area.has_value());
    const Config& plain_layout = config_of(plain_area->channels, plain_area->mute);
    const auto plain_tracks = disc_tracks(dir, plain_image, c.files.size(), plain_area->channels);
    if (c.lfe_from) {
      const std::string copy = dir.file("copy.dff");
      velnomar::cli::testing::write_channel_file(copy, c.files.front().sound, {});
      EXPECT_TRUE(plain_tracks.front()[3] == decoded_channels(copy, 6)[*c.lfe_from]) << "the LFE of the plain build";
    }
    // Files that name nothing: each track's own map puts its low channel on the LFE.
    for (std::size_t t = 0; t < c.files.size(); ++t) {
      const std::size_t low = c.files[t].sound.find('l');
      if (c.files[t].ids.empty() || low == std::string::npos) continue;
      const std::string copy = dir.file("copy.dff");
      velnomar::cli::testing::write_channel_file(copy, c.files[t].sound, {});
      ASSERT_EQ(plain_area->channels, 6);
      EXPECT_TRUE(plain_tracks[t][3] == decoded_channels(copy, c.files[t].sound.size())[low])
          << "track " << t + 1 << ": the low channel on the LFE";
    }

    for (const std::string& option : c.asked) {
      SCOPED_TRACE("--mc-layout " + option);
      const std::string image = dir.file("asked.iso");
      const ts::RunResult r = run_cli({"author", project, image, "--yes", "--mc-layout", option});
      const bool is_plain = option == plain_layout.option ||
                            (option == "5.0" && plain_layout.english == "5.0") ||
                            (option == "quadro" && plain_layout.english == "quadro 4.0") ||
                            (option == "3.0" && plain_layout.english == "3.0");
      if (!is_plain) {
        // Refused, naming what the plain build writes, and nothing written.
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_FALSE(std::filesystem::exists(image));
        EXPECT_NE(r.err.find("their channels make " + plain_layout.english + ":\n"), std::string::npos) << r.err;
        continue;
      }
      // Built as the plain build, track by track.
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::optional<WrittenArea> area = written_multichannel_area(image);
      ASSERT_TRUE(area.has_value());
      EXPECT_EQ(area->channels, plain_area->channels);
      EXPECT_EQ(area->mute, plain_area->mute);
      const auto tracks = disc_tracks(dir, image, c.files.size(), area->channels);
      for (std::size_t t = 0; t < tracks.size(); ++t)
        for (std::size_t k = 0; k < tracks[t].size(); ++k)
          EXPECT_TRUE(tracks[t][k] == plain_tracks[t][k]) << "track " << t + 1 << ", disc channel " << k + 1;
      std::filesystem::remove(image);
    }
  }
}

}  // namespace named_layout_test

namespace named_layout_test {

// project-from-folder names the layout it proposes (the area's count and
// trackMuteFlags) and author builds exactly that; a layout the file narrows by
// its own switch-off marks stays unnamed, as the files give, so that a channel
// map over all of the file's channels still fits the project.
TEST(NewProjectLayout, NamesTheLayoutItProposesAndTheDiscHasIt) {
  struct Case {
    const char* what;
    std::string name, sound;
    velnomar::cli::testing::ChannelNames names;
    std::uint8_t count, project_mask, disc_mask;
  };
  const Case cases[] = {
      {"named 5.1", "a.dff", "mmmlmm", {}, 6, 0, 0},
      {"named 5.0", "b.dff", "mmmmm", {}, 5, 0, 0},
      {"named 4.1", "c.dff", "mmlmm", {{"MLFT", "MRGT", "LFE ", "LS  ", "RS  "}}, 6, 4, 4},
      {"named 3.1", "d.dff", "mmml", {{"SLFT", "SRGT", "C   ", "LFE "}}, 6, 2, 2},
      {"quadro, DSF channel type 4", "e.dsf", "mmmm", {}, 5, 4, 4},
      {"a silent LFE the file switches off", "f.dff", "mmmsmm", {{}, std::nullopt, false, 1}, 6, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::TempDir dir;
    std::filesystem::create_directory(dir.file("audio"));
    velnomar::cli::testing::write_channel_file(dir.file("audio/" + c.name), c.sound, c.names);
    const std::string project = dir.file("p.json");
    const ts::RunResult made = run_cli({"project-from-folder", dir.file("audio"), project, "--album-title", "T"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto written = pj::project_from_json(ts::read_file(project));
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->areas.size(), 1U);
    EXPECT_EQ(written->areas.front().channels.count, c.count);
    EXPECT_EQ(written->areas.front().channels.track_mute_flags, c.project_mask) << "the project's trackMuteFlags";

    const std::string image = dir.file("disc.iso");
    const ts::RunResult built = run_cli({"author", project, image, "--yes"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    const std::optional<WrittenArea> area = written_multichannel_area(image);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->channels, c.count) << "N_Channels";
    EXPECT_EQ(area->mute, c.disc_mask) << "Area_Mute_Flags";
  }
}

}  // namespace named_layout_test
