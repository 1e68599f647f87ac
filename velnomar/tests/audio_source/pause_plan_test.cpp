// The pause plan of an area as the build lays it out: track files (a DSF
// pause made of silence, a DSDIFF lead-in that covers the pause and keeps its
// rest before the marked start) and Edited Master windows (gaps from the
// program start, overlaps, windows beyond the track list, saturation).
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "audio_fixtures.h"
#include "velnomar/audio_source/pause_plan.h"

namespace {

using namespace velnomar::audio_source;
using namespace velnomar::test_audio;
using velnomar::project::Area;
using velnomar::project::EmTrackWindow;
using velnomar::project::Track;

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

Track paused(std::uint32_t before, std::uint32_t in_file = 0) {
  Track t;
  t.pause_before = before;
  t.pause_in_file = in_file;
  return t;
}

// silence / file pause / skip of every entry.
struct Split {
  std::uint32_t silence, file, skip;
  bool operator==(const Split&) const = default;
};
std::vector<Split> splits(const AreaPausePlan& p) {
  std::vector<Split> out;
  for (const TrackPausePlan& t : p.tracks) out.push_back({t.silence, t.lead, t.skip});
  return out;
}

TEST(PausePlan, TrackFilesAndEditedMasterWindows) {
  velnomar::testsupport::TempDir dir;
  const std::string dsf = dsf_file(dir, "a.dsf", 2, 10 * kPlane);
  // ProgramStart at 0, TrackStart at 100: a lead-in of 100 frames.
  const std::string dff = dff_file(dir, "b.dff", DffSpec{{"SLFT", "SRGT"}, 200 * kPlane,
                                                         {kit::kit_mark_at(0, 2), track_start(100)}});
  auto master = [&](std::uint32_t program_start) {
    kit::KitEditMaster em;
    em.audio = silence(2, 40 * kPlane);
    kit::KitDiin diin;
    diin.marks = {kit::kit_mark_at(program_start, 2), track_start(program_start + 3)};
    em.diins.push_back(diin);
    return save(dir, "em" + std::to_string(program_start) + ".dff", kit::kit_edit_master_bytes(em));
  };
  const std::string em10 = master(10);

  struct Case {
    const char* name;
    std::vector<std::string> files;  // track files, or one Edited Master
    std::vector<EmTrackWindow> windows;
    std::vector<Track> tracks;
    std::vector<Split> want;
    std::vector<EmPlanWindow> want_windows;
  };
  const std::vector<Case> cases = {
      {"DSF, pauseBefore 75: all silence", {dsf}, {}, {paused(75)}, {{75, 0, 0}}, {}},
      {"DSF, pauseInFile 20 of 95", {dsf}, {}, {paused(75, 20)}, {{75, 20, 0}}, {}},
      {"DSDIFF lead-in 100, pause 50", {dff}, {}, {paused(50)}, {{0, 50, 50}}, {}},
      {"DSDIFF lead-in 100, pause 150", {dff}, {}, {paused(150)}, {{50, 100, 0}}, {}},
      {"no file for the second track", {dsf}, {}, {paused(0), paused(9)}, {{0, 0, 0}, {9, 0, 0}}, {}},
      {"pauses saturate", {dsf}, {}, {paused(kMax, 5)}, {{kMax - 5, 5, 0}}, {}},
      {"gaps from the program start; overlap; an extra window",
       {em10},
       {{30, 20}, {50, 10}, {55, 3}, {70, 5}},
       {paused(5), paused(30), paused(4)},
       // gap 20 (5 of it pause); no gap (all silence); overlap: no gap; window without a track: gap 12 kept
       {{0, 5, 15}, {30, 0, 0}, {4, 0, 0}, {0, 0, 12}},
       {{10, 40}, {50, 10}, {55, 3}, {58, 17}}},
      {"a window before the program start has no gap", {em10}, {{2, 5}}, {paused(3)}, {{3, 0, 0}}, {{2, 5}}},
      {"window ends and sizes saturate",
       {em10},
       {{kMax - 5, 20}, {kMax, 1}},
       {paused(kMax, kMax), paused(0)},
       {{15, kMax - 15, 0}, {0, 0, 0}},
       {{10, kMax}, {kMax, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area area;
    area.tracks = c.tracks;
    if (c.windows.empty()) {
      for (const std::string& f : c.files) area.audio.tracks.push_back({f});
    } else {
      area.audio.edit_master = velnomar::project::EditMasterSource{c.files.front(), c.windows};
    }
    const auto plan = area_pause_plan(area);
    ASSERT_TRUE(plan.has_value()) << plan.error().debug();
    EXPECT_EQ(splits(*plan), c.want);
    EXPECT_EQ(plan->windows, c.want_windows);
  }
}

TEST(PausePlan, UnreadableEditedMasterIsTheReadersError) {
  velnomar::testsupport::TempDir dir;
  Area area;
  area.tracks.resize(1);
  area.audio.edit_master = velnomar::project::EditMasterSource{dir.file("missing.dff"), {{0, 10}}};
  const auto plan = area_pause_plan(area);
  ASSERT_FALSE(plan.has_value());
  EXPECT_TRUE(plan.error().debug().starts_with("EditMasterUnusable")) << plan.error().debug();
}

}  // namespace
