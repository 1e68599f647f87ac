// A channel count author corrects places every file as the same project
// declaring that count does: where that project is refused, the corrected one
// is refused in its words, with the correction's line before them, and writes
// no image; where it builds, the corrected one builds the very same image.
// Files that name nothing (C000 ...), files named for 5.1, the two side by
// side, and a file placed by the project's own map, in English and Russian.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "programs.h"
#include "velnomar/testsupport/testsupport.h"

// Named, not anonymous: the test files of this folder are compiled together.
namespace corrected_count_test {

namespace pj = velnomar::project;
namespace ts = velnomar::testsupport;
using velnomar::cli::testing::area_of;
using velnomar::cli::testing::ChannelNames;
using velnomar::cli::testing::run_cli;
using velnomar::cli::testing::titled_project;
using velnomar::cli::testing::write_channel_file;
using velnomar::cli::testing::write_project;

using Map = std::optional<std::vector<std::uint8_t>>;

const std::vector<std::string> kUnnamed6 = {"C000", "C001", "C002", "C003", "C004", "C005"};
const std::vector<std::string> kUnnamed5 = {"C000", "C001", "C002", "C003", "C004"};

struct TrackFile {
  std::string sound;  // per channel: 'm' music, 'l' a 40 Hz tone
  std::vector<std::string> ids;  // empty: the kit's names (MLFT MRGT C LFE LS RS, or MLFT MRGT C LS RS)
  Map declared_map;   // the track's map in the project as written
  Map right_map;      // the same map in the project that declares the count the files call for
};

struct Case {
  const char* what;
  std::vector<TrackFile> tracks;
  std::uint8_t declared;
  std::uint8_t corrected;
  bool builds;
  std::string note_en, note_ru;
};

const std::string kSixForFiveEn =
    "Multichannel area: the project declares 5 channels, the files call for 6 (the file of track 1 has LFE). The disc "
    "is built with 6.";
const std::string kSixForFiveRu =
    "Мультиканальная область: в проекте заявлено 5 каналов, по файлам - 6 (LFE есть в файле трека 1). Диск собирается "
    "с 6.";
const std::string kFiveForSixEn =
    "Multichannel area: the project declares 6 channels, the files call for 5 (no file has LFE). The disc is built "
    "with 5.";
const std::string kFiveForSixRu =
    "Мультиканальная область: в проекте заявлено 6 каналов, по файлам - 5 (LFE нет ни в одном файле). Диск "
    "собирается с 5.";

const Case kCases[] = {
    {"six unnamed channels at a declared 5", {{"mmmmml", kUnnamed6, {}, {}}}, 5, 6, false, kSixForFiveEn,
     kSixForFiveRu},
    {"five unnamed channels at a declared 6", {{"mmmmm", kUnnamed5, {}, {}}}, 6, 5, false, kFiveForSixEn,
     kFiveForSixRu},
    {"six named channels at a declared 5", {{"mmmlmm", {}, {}, {}}}, 5, 6, true, kSixForFiveEn, kSixForFiveRu},
    {"an unnamed file beside a named one", {{"mmmlmm", {}, {}, {}}, {"mmmmml", kUnnamed6, {}, {}}}, 5, 6, false,
     kSixForFiveEn, kSixForFiveRu},
    {"an unnamed file the project's map places",
     {{"mmmmm", kUnnamed5, std::vector<std::uint8_t>{1, 2, 3, 5, 6}, std::vector<std::uint8_t>{1, 2, 3, 4, 5}}}, 6, 5,
     true, kFiveForSixEn, kFiveForSixRu},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class CorrectedCount : public testing::TestWithParam<Case> {};

std::string project_of(const ts::TempDir& dir, const std::string& name, const Case& c, std::uint8_t count,
                       bool right) {
  std::vector<std::string> files;
  for (std::size_t t = 0; t < c.tracks.size(); ++t) files.push_back(dir.file("t" + std::to_string(t + 1) + ".dff"));
  pj::Area area = area_of(pj::AreaKind::Multichannel, count, pj::FrameFormat::Dst, files);
  area.compression = pj::CompressionLevel::Turbo;
  for (std::size_t t = 0; t < c.tracks.size(); ++t)
    area.tracks[t].channel_map = right ? c.tracks[t].right_map : c.tracks[t].declared_map;
  return write_project(dir, name, titled_project({area}));
}

TEST_P(CorrectedCount, PlacesEveryFileAsTheProjectDeclaringThatCount) {
  const Case& c = GetParam();
  ts::TempDir dir;
  for (std::size_t t = 0; t < c.tracks.size(); ++t)
    write_channel_file(dir.file("t" + std::to_string(t + 1) + ".dff"), c.tracks[t].sound,
                       ChannelNames{c.tracks[t].ids});
  const std::string declared = project_of(dir, "declared.json", c, c.declared, false);
  const std::string right = project_of(dir, "right.json", c, c.corrected, true);
  for (const char* lang : {"en", "ru"}) {
    SCOPED_TRACE(lang);
    const std::string note = std::string(lang) == "ru" ? c.note_ru : c.note_en;
    const std::string right_image = dir.file("right.iso"), image = dir.file("declared.iso");
    const ts::RunResult r = run_cli({"--lang", lang, "author", right, right_image, "--yes"});
    const ts::RunResult d = run_cli({"--lang", lang, "author", declared, image, "--yes"});
    ASSERT_EQ(r.exit_code, c.builds ? 0 : 1) << r.out << r.err;
    EXPECT_EQ(d.exit_code, r.exit_code) << d.out << d.err;
    EXPECT_EQ(std::filesystem::exists(image), c.builds);
    if (c.builds) {
      EXPECT_TRUE(d.out.starts_with(note + "\n")) << d.out;
      EXPECT_EQ(ts::read_file(image), ts::read_file(right_image)) << "the corrected disc differs";
    } else {
      EXPECT_EQ(d.out, note + "\n");
      EXPECT_EQ(d.err, r.err);
      EXPECT_TRUE(d.err.find(std::string(lang) == "ru" ? "не прошёл проверку" : "is not valid") != std::string::npos)
          << d.err;
    }
    std::filesystem::remove(image);
    std::filesystem::remove(right_image);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CorrectedCount, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           std::string name;
                           for (const char ch : std::string(p.param.what))
                             name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
                           return name;
                         });

}  // namespace corrected_count_test
