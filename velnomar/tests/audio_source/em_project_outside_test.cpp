// From outside: Edited Masters written by a short Python script from the
// DSDIFF layout (outside/write_em_markers.py, not the kit's writers) are read
// by ffprobe (channels, duration, DIAR and DITI as artist and title), and
// `velnomar-devtool em-project` gives the windows their markers imply and the
// same artist and title, non-ASCII text intact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/skip.h"

namespace {

namespace pj = velnomar::project;
namespace ts = velnomar::testsupport;

// Checks Edited Masters from an independent writer in two ways: ffprobe's facts about the file and
// the project that em-project prints for it. Each case is written by the Python script, probed
// through ffprobe_facts, then converted and parsed back from JSON. The case's own values are the
// reference for both, and the album texts are also compared with ffprobe's. Lines of ffprobe
// output are split at the first '=', so a value may itself contain one.
std::map<std::string, std::string> ffprobe_facts(const std::string& path) {
  const auto r = ts::run({"ffprobe", "-v", "error", "-show_entries",
                          "stream=channels:format=duration:format_tags=artist,title", "-of", "default=nw=1", path});
  std::map<std::string, std::string> facts;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

TEST(EmProjectOutside, FfprobeAndEmProjectAgree) {
  if (!ts::need_tools({"ffprobe"})) return;
  struct Case {
    const char* name;
    int channels;
    int frames;
    std::string artist, title;
    std::vector<std::string> marks;  // markType@frame
    std::vector<pj::EmTrackWindow> windows;
    std::vector<std::uint32_t> pauses;
  };
  // A window runs from its TrackStart to the next TrackStart or TrackStop: 160 - 75 = 85 in the
  // first case. There the first pause counts from the program start at 0; in the second case the
  // gap between the stop at 150 and the start at 200 gives 50.
  const std::vector<Case> cases = {
      {"stereo with texts", 2, 400, "Тамара – «Эхо»", "Ода 東京",
       {"2@0", "0@75", "4@150", "0@160", "1@300"}, {{75, 85}, {160, 140}}, {75, 0}},
      {"six channels without texts", 6, 300, "", "", {"0@0", "1@150", "0@200", "1@300"}, {{0, 150}, {200, 100}},
       {0, 50}},
  };
  ts::TempDir dir;
  const std::string script =
      std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/audio_source/outside/write_em_markers.py";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("em.dff");
    std::vector<std::string> argv = {"/usr/bin/python3", script, path, std::to_string(c.channels),
                                     std::to_string(c.frames), c.artist, c.title};
    argv.insert(argv.end(), c.marks.begin(), c.marks.end());
    const auto written = ts::run(argv);
    ASSERT_EQ(written.exit_code, 0) << written.err;

    // Not const because operator[] inserts: a tag that ffprobe doesn't print reads as an empty
    // string, which is what the case without texts expects.
    auto facts = ffprobe_facts(path);
    EXPECT_EQ(facts["channels"], std::to_string(c.channels));
    // The tolerance is below one frame (1/75 s, about 0.0133), so a file one frame too long or
    // short fails.
    EXPECT_NEAR(std::strtod(facts["duration"].c_str(), nullptr), c.frames / 75.0, 0.01);
    EXPECT_EQ(facts["TAG:artist"], c.artist);
    EXPECT_EQ(facts["TAG:title"], c.title);

    const auto r = ts::run({VELNOMAR_DEVTOOL, "em-project", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The whole of stderr is compared, so any other warning fails too. The index mark at 150 lies
    // inside the first window, 75 to 160.
    EXPECT_EQ(r.err, "index_marks_outside_tracks 0\n");
    const auto project = pj::project_from_json(r.out);
    ASSERT_TRUE(project.has_value()) << r.out;
    const pj::Area& area = project->areas.at(0);
    EXPECT_EQ(area.channels.count, c.channels);
    ASSERT_TRUE(area.audio.edit_master.has_value());
    EXPECT_EQ(area.audio.edit_master->tracks, c.windows);
    ASSERT_EQ(area.tracks.size(), c.pauses.size());
    for (std::size_t k = 0; k < c.pauses.size(); ++k) EXPECT_EQ(area.tracks[k].pause_before, c.pauses[k]);
    EXPECT_EQ(project->master_text.at(0).album_artist, facts["TAG:artist"]);
    EXPECT_EQ(project->master_text.at(0).album_title, facts["TAG:title"]);
  }
}

}  // namespace
