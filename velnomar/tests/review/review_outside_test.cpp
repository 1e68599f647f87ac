// The review and the audio issue texts on real files: DSF and DSDIFF files
// written by the test kit, each first decoded by ffmpeg so that the files are
// known to be sound, then planned and reviewed through velnomar-devtool.
#include <gtest/gtest.h>

#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar {
namespace {

namespace ts = velnomar::testsupport;
using namespace velnomar::project;
using Lines = std::vector<std::string>;

// Two seconds of silence in `channels` channels, as DSF or plain DSDIFF.
std::string write_audio(const ts::TempDir& dir, const std::string& name, std::uint32_t channels) {
  // 150 frames at 75 frames a second give the two seconds.
  const testkit::DsdAudio audio = testkit::generate_dsd_frames(channels, 150, {.kind = testkit::SignalKind::Silence});
  // The ending of the name picks the format; anything other than .dsf is written as DSDIFF.
  const testkit::Bytes bytes = name.ends_with(".dsf") ? testkit::dsf_bytes(audio) : testkit::dff_bytes(audio);
  const std::string path = dir.file(name);
  // Building the string from a pair of iterators keeps zero bytes, which a C string would end at.
  ts::write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

bool ffmpeg_decodes(const std::string& path) {
  // The null output decodes the whole file and throws the result away. With -v error only errors
  // reach stderr, and -nostdin keeps ffmpeg from waiting for or consuming terminal input.
  const auto r = ts::run({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
  EXPECT_EQ(r.exit_code, 0) << path << ": " << r.err;
  // ffmpeg can report damaged data and still exit with 0, so stderr has to be empty as well.
  // Output there fails the test, but the return value depends on the exit code alone.
  EXPECT_EQ(r.err, "") << path;
  return r.exit_code == 0;
}

Area area_of(AreaKind kind, std::uint8_t channels, const std::vector<std::string>& files) {
  Area a;
  a.kind = kind;
  a.channels.count = channels;
  // The coding follows the kind of area, not the channel count: plain DSD for stereo, DST for
  // multichannel.
  a.frame_format = kind == AreaKind::Stereo ? FrameFormat::PlainDsd : FrameFormat::Dst;
  for (const std::string& f : files) {
    // Track and audio entry are added in pairs, so the same index means the same track in both
    // lists.
    a.tracks.push_back(Track{});
    a.audio.tracks.push_back(TrackAudio{f});
  }
  return a;
}

// Makes one text row for each name, in track order; the caller passes as many names as the area
// has tracks.
TrackTextLocale titles(std::vector<std::string> names) {
  TrackTextLocale l;
  for (std::string& n : names) {
    TrackTextFields f;
    f.title = std::move(n);
    l.tracks.push_back(std::move(f));
  }
  return l;
}

Project base_project() {
  Project p;
  p.spec_version = {1, 30};
  // The channel and the master text added below form a pair at index 0. Areas are left for the
  // test to add.
  p.text_channels.push_back({"en", CharacterSet::named(CharsetKind::Iso646)});
  MasterTextLocale m;
  m.album_title = "Outside";
  p.master_text.push_back(m);
  return p;
}

Lines devtool_lines(const ts::TempDir& dir, const Project& p, std::vector<std::string> args, int expected_exit) {
  // The name is fixed, so each call in the same directory overwrites the project file of the call
  // before.
  const std::string path = dir.file("project.json");
  const auto text = serialize_project_pretty(p);
  EXPECT_TRUE(text.has_value());
  ts::write_file(path, text ? *text : std::string());
  // The program goes in front and the project path at the end, so callers pass only the command
  // and its options: {"review"} becomes the devtool, "review" and the path.
  args.insert(args.begin(), VELNOMAR_DEVTOOL);
  args.push_back(path);
  const auto r = ts::run(args);
  EXPECT_EQ(r.exit_code, expected_exit) << r.err;
  Lines lines;
  std::size_t start = 0;
  while (start < r.out.size()) {
    const std::size_t nl = r.out.find('\n', start);
    // Without a final newline nl is npos and the length becomes huge; substr cuts it at the end of
    // the output, so the last line is kept whole.
    lines.push_back(r.out.substr(start, nl - start));
    start = nl == std::string::npos ? r.out.size() : nl + 1;
  }
  return lines;
}

TEST(ReviewOutside, StereoAndSixChannelDstDisc) {
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  ts::TempDir dir;
  // One stereo file in each format, so both readers are used in the same area.
  const std::vector<std::string> stereo = {write_audio(dir, "s1.dsf", 2), write_audio(dir, "s2.dff", 2)};
  const std::vector<std::string> mch = {write_audio(dir, "m1.dff", 6), write_audio(dir, "m2.dff", 6)};
  for (const auto* files : {&stereo, &mch}) {
    // Checked before the devtool runs, so a fault in the generated files is not taken for a fault
    // in the review.
    for (const std::string& f : *files) ASSERT_TRUE(ffmpeg_decodes(f));
  }
  Project p = base_project();
  p.areas.push_back(area_of(AreaKind::Stereo, 2, stereo));
  p.areas.push_back(area_of(AreaKind::Multichannel, 6, mch));
  // Pauses are counted in frames, 75 to the second: 150 appears as 2 s in the review and 75 as 1
  // s.
  p.areas[0].tracks[0].pause_before = 150;
  p.areas[1].tracks[0].pause_before = 75;
  p.areas[0].track_text.push_back(titles({"Prelude", "Fugue"}));
  // The trailing space in "Prelude " must not count as a difference, while "Fugue in C" must, so
  // the review names track 2 only.
  p.areas[1].track_text.push_back(titles({"Prelude ", "Fugue in C"}));

  EXPECT_EQ(devtool_lines(dir, p, {"check-project", "--texts", "en", "--audio"}, 0), Lines{"no issues"});
  // The modulated silence measures as full band in every channel, the one
  // the names make the LFE too.
  EXPECT_EQ(devtool_lines(dir, p, {"review"}, 0),
            (Lines{"Checked",
                   "  Audio: 4 files read, DSD64, stereo, 5.1 - ok",
                   "  Channel layout: from the names in the files - but the sound of some channels does not fit their "
                   "names, check by ear",
                   "  Pause before the first track: 2 s in the stereo area, 1 s in the multichannel area - ok",
                   "  Indexes: none",
                   "  Text channels: 1 (en, ISO 646 IRV); every character can be written",
                   "  Text sizes: within the standard",
                   "  Catalogue numbers, ISRC, links: none",
                   "  Set: disc 1 of 1; disc version 1.30",
                   "  Coding: DST - ok",
                   "Filled in",
                   "  Track titles: stereo area 2 of 2, multichannel area 2 of 2",
                   "  Titles differ between the areas: track 2",
                   "  Track performers: stereo area 0 of 2, multichannel area 0 of 2",
                   "  ISRC: stereo area 0 of 2, multichannel area 0 of 2",
                   "  Genres: album none, disc none, tracks - stereo area 0 of 2, multichannel area 0 of 2",
                   "  Catalogue numbers: album none, disc none",
                   "  Date: none",
                   "  Links: disc none, tracks - stereo area 0 of 2, multichannel area 0 of 2"}));
  // The project is the same as in the English run; the language and the flags are what change.
  const Lines ru = devtool_lines(dir, p, {"review", "--lang", "ru", "--flags", "pauses,date"}, 0);
  // As many lines as in the English review, so the flags change the ending of a line and add none.
  // The size is asserted first because lines are then read by index.
  ASSERT_EQ(ru.size(), 19u);
  EXPECT_EQ(ru[0], "Проверено");
  // Index 3 is the pause line, which ended in "ok" in the English run; the "pauses" flag makes it
  // say that there are problems, described below.
  EXPECT_EQ(ru[3], "  Пауза перед первым треком: 2 с в стереообласти, 1 с в мультиканальной области - есть проблемы, "
                   "см. ниже");
}

TEST(ReviewOutside, SixChannelFileInAStereoOnlyProject) {
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  ts::TempDir dir;
  const std::string six = write_audio(dir, "six.dff", 6);
  ASSERT_TRUE(ffmpeg_decodes(six));
  Project p = base_project();
  // The area declares 2 channels while its only file holds 6, which is the mismatch under test.
  p.areas.push_back(area_of(AreaKind::Stereo, 2, {six}));
  // An issue found makes the exit code 1, and the whole output has to be this single line.
  EXPECT_EQ(devtool_lines(dir, p, {"check-project", "--texts", "en", "--audio"}, 1),
            Lines{"Track 1: the file is multichannel (6 channels) - it does not fit the stereo area. Remove it from the "
                  "stereo area, or add a multichannel area to the project and move the file there."});
  // The same check in Russian: the language option changes the wording, not the result or the exit
  // code.
  EXPECT_EQ(devtool_lines(dir, p, {"check-project", "--texts", "ru", "--audio"}, 1),
            Lines{"Трек 1: файл многоканальный (6 каналов) - в стереообласть он не подходит. Уберите его из "
                  "стереообласти или добавьте в проект мультиканальную область и перенесите файл туда."});
  // Without --audio the same project passes, since the project data agrees with itself and the
  // conflict lies in the file.
  EXPECT_EQ(devtool_lines(dir, p, {"check-project", "--texts", "en"}, 0), Lines{"no issues"});
}

}  // namespace
}  // namespace velnomar
