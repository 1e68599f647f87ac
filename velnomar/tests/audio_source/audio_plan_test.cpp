// The area audio plan over generated track files and Edited Masters: each
// finding with its exact values and in raise order, the per-area facts and the
// totals; track lengths and index marks judged as the build lays the file out.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/posix_file.h"
#include "velnomar/audio_source/audio_plan.h"

namespace {

using namespace velnomar::audio_source;
using namespace velnomar::test_audio;
namespace ai = velnomar::project::audio_issue;
namespace pj = velnomar::project;
using pj::AudioIssue;
using Issues = std::vector<AudioIssue>;
using velnomar::messages::AudioReadText;
using velnomar::testsupport::TempDir;

// SIZE_MAX stands for as many tracks as files. Another number makes the two differ, which is how a
// case gets an AudioTrackCountMismatch.
pj::Area area_of(pj::AreaKind kind, std::uint8_t count, const std::vector<std::string>& files,
                 std::size_t tracks = SIZE_MAX) {
  pj::Area a;
  a.kind = kind;
  a.channels.count = count;
  for (const std::string& f : files) a.audio.tracks.push_back(pj::TrackAudio{f});
  a.tracks.resize(tracks == SIZE_MAX ? files.size() : tracks);
  return a;
}
pj::Area stereo(const std::vector<std::string>& files, std::size_t tracks = SIZE_MAX) {
  return area_of(pj::AreaKind::Stereo, 2, files, tracks);
}
pj::Area multi(std::uint8_t count, const std::vector<std::string>& files) {
  return area_of(pj::AreaKind::Multichannel, count, files);
}

// Gives the kinds only, for failure messages. Two lists that differ just in their values print the
// same text.
std::string issues_text(const std::optional<Issues>& issues) {
  if (!issues) return "(none)";
  std::string out;
  for (const AudioIssue& i : *issues) out += std::string(pj::audio_issue_kind_name(i.kind())) + " ";
  return out;
}

// `areas` is a function because the track paths exist only once the case has its own TempDir. For
// the same reason `want` leaves the path of a DffUnreadable empty, and the test fills it in.
struct PlanCase {
  const char* name;
  std::function<std::vector<pj::Area>(const TempDir&)> areas;
  Issues want;
};

// Takes the first n names, so n may be at most 8. Six gives L R C LFE Ls Rs, the order of
// positions 1 to 6; five stops after Ls and so has an LFE but no Rs.
std::vector<std::string> numbered_ids(std::size_t n) {
  const std::vector<std::string> all = {"SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  ", "MLFT", "MRGT"};
  return std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}
// Whole frames only. 75 frames are one second, the shortest length that raises no TrackTooShort.
std::string dff(const TempDir& d, const std::string& name, std::size_t channels, std::uint32_t frames) {
  return dff_file(d, name, DffSpec{numbered_ids(channels), std::uint64_t{frames} * kPlane});
}

TEST(AudioPlan, RaisesEachFindingInOrder) {
  const std::vector<PlanCase> cases = {
      {"three files for two tracks, all checked",
       [](const TempDir& d) {
         // c.dff is eight zero bytes and no DSDIFF file. It has no track to go with, yet it is
         // read and named by its index, 2, after the mismatch.
         return std::vector{stereo({dff(d, "a.dff", 2, 75), dff(d, "b.dff", 2, 75), save(d, "c.dff", kit::Bytes(8, 0))}, 2)};
       },
       {AudioIssue(0, ai::AudioTrackCountMismatch{2, 3}),
        AudioIssue(0, ai::DffUnreadable{2, "", AudioReadText::NotDsdiff})}},
      {"stereo file in a multichannel area, with a stereo area",
       [](const TempDir& d) {
         // Only the two-channel file is a finding; five channels in a six-channel area pass. The
         // `true` goes with the stereo area also being there, and the next case, without one, has
         // `false`.
         return std::vector{stereo({dff(d, "s.dff", 2, 75)}), multi(6, {dff(d, "m.dff", 2, 75), dff(d, "f.dff", 5, 75)})};
       },
       {AudioIssue(1, ai::StereoFileInMultichannelArea{0, true})}},
      {"stereo and mono files in a multichannel area, no stereo area",
       [](const TempDir& d) { return std::vector{multi(6, {dff(d, "m.dff", 2, 75), dff(d, "o.dff", 1, 75)})}; },
       {AudioIssue(0, ai::StereoFileInMultichannelArea{0, false}), AudioIssue(0, ai::MonoFileInMultichannelArea{1, false})}},
      {"six channels in five, eight channels anywhere, counts of an invalid area pass",
       [](const TempDir& d) {
         // The second area is of the stereo kind with a count of 5, and its six-channel file
         // raises nothing. The third is a proper stereo area, where five channels are a finding.
         return std::vector{multi(5, {dff(d, "six.dff", 6, 75), dff(d, "eight.dff", 8, 75)}),
                            area_of(pj::AreaKind::Stereo, 5, {dff(d, "six2.dff", 6, 75)}),
                            stereo({dff(d, "mc.dff", 5, 75)})};
       },
       {AudioIssue(0, ai::SixChannelsInFiveChannelArea{0}), AudioIssue(0, ai::TooManyChannels{1, 8}),
        AudioIssue(2, ai::MultichannelFileInStereoArea{0, 5, true})}},
      {"FRTE 1001 over 1000 DSTF frames",
       [](const TempDir& d) { return std::vector{stereo({dst_file(d, "d.dff", 2, 1000, 1001)})}; },
       {AudioIssue(0, ai::DffUnreadable{0, "", AudioReadText::DeclaredFramesMissing})}},
      {"more DSTF frames than FRTE declares",
       [](const TempDir& d) { return std::vector{stereo({dst_file(d, "d.dff", 2, 80, 79)})}; },
       {AudioIssue(0, ai::DffUnreadable{0, "", AudioReadText::MoreFramesThanHeader})}},
      {"44100 Hz raises only the rate",
       [](const TempDir& d) {
         // Ten bytes are also too short and no whole frame, but neither is raised beside the wrong
         // rate.
         return std::vector{stereo({dff_file(d, "r.dff", DffSpec{numbered_ids(2), 10, {}, 44100})})};
       },
       {AudioIssue(0, ai::DffWrongSampleRate{0, 44100})}},
      {"a DST file at 44100 Hz is read and then judged",
       [](const TempDir& d) {
         // dst_tree takes no rate, so the FS body is replaced in the tree before it is written.
         // The 80 frames match their declaration, which leaves the rate as the one thing to judge.
         kit::DffChunk t = dst_tree(2, 80, 80);
         t.find("PROP")->find("FS  ")->body = kit::dff_u32_body(44100);
         return std::vector{stereo({save(d, "r.dff", kit::dff_write(t))})};
       },
       {AudioIssue(0, ai::DffWrongSampleRate{0, 44100})}},
      {"a file shorter than its header, and a partial frame",
       [](const TempDir& d) {
         kit::Bytes cut = kit::dff_write(dff_tree(DffSpec{numbered_ids(2), 80 * kPlane}));
         // Cut after writing, so the header still declares the 100 missing bytes.
         cut.resize(cut.size() - 100);
         kit::DffChunk odd = dff_tree(DffSpec{numbered_ids(2), 80 * kPlane});
         // Taken from the tree before writing, so the declared size matches the data and only the
         // last frame is incomplete.
         odd.find("DSD ")->body.pop_back();
         return std::vector{stereo({save(d, "cut.dff", cut), save(d, "odd.dff", kit::dff_write(odd))})};
       },
       {AudioIssue(0, ai::DffUnreadable{0, "", AudioReadText::DeclaredAudioMissing}), AudioIssue(0, ai::DffPartialFrame{1})}},
      {"74 frames are too short, 75 are not",
       [](const TempDir& d) { return std::vector{stereo({dff(d, "a.dff", 2, 74), dff(d, "b.dff", 2, 75)})}; },
       {AudioIssue(0, ai::TrackTooShort{0, 74})}},
      {"exactly 256 minutes",
       [](const TempDir& d) {
         auto a = stereo({dff(d, "a.dff", 2, 75), dff(d, "b.dff", 2, 75)});
         // 75 + 75 frames of sound and this pause make 1,152,000, which is already too long. The
         // case with 151 gives 1,151,999, the longest total that passes.
         a.tracks[1].pause_before = 1152000 - 150;
         return std::vector{a};
       },
       {AudioIssue(0, ai::TotalPlayTimeExceeded{1152000})}},
      // The total is the true one, however far past the maximum: two pauses
      // of the largest 32-bit count add up beyond 32 bits.
      {"pauses whose sum passes 32 bits",
       [](const TempDir& d) {
         auto a = stereo({dff(d, "a.dff", 2, 75), dff(d, "b.dff", 2, 75)});
         a.tracks[0].pause_before = 0xFFFFFFFF;
         a.tracks[1].pause_before = 0xFFFFFFFF;
         return std::vector{a};
       },
       {AudioIssue(0, ai::TotalPlayTimeExceeded{2 * 0xFFFFFFFFull + 150})}},
      {"one frame under 256 minutes",
       [](const TempDir& d) {
         auto a = stereo({dff(d, "a.dff", 2, 75), dff(d, "b.dff", 2, 75)});
         a.tracks[1].pause_before = 1152000 - 151;
         return std::vector{a};
       },
       {}},
      {"index marks at and before the end, and out of range",
       [](const TempDir& d) {
         auto a = stereo({dff(d, "a.dff", 2, 150)});
         // The track has 150 frames. 00:01:74 is frame 149, its last; 00:02:00 is frame 150 and
         // lies past the end. The third has 60 seconds, no valid time code, and raises no finding
         // here.
         a.tracks[0].indexes = {{0, 1, 74}, {0, 2, 0}, {0, 60, 0}};
         return std::vector{a};
       },
       {AudioIssue(0, ai::IndexMarkPastTrackEnd{0, 1, 150, 150})}},
      {"mono file with stereo channels",
       [](const TempDir& d) {
         auto a = stereo({dff(d, "m.dff", 1, 75)});
         // A default value is enough: the finding comes from the setting being present on a mono
         // file, whatever it selects.
         a.tracks[0].stereo_channels = pj::StereoChannels{};
         return std::vector{a};
       },
       {AudioIssue(0, ai::StereoChannelsForMonoFile{0})}},
      {"multichannel roles: LFE in a 5-channel area, a short map, no legal layout",
       [](const TempDir& d) {
         // Each track shows another refusal: six channels for five places, three map entries for
         // five channels, and a map that gives position 1 twice.
         auto a = multi(5, {dff(d, "a.dff", 6, 75), dff(d, "b.dff", 5, 75), dff(d, "c.dff", 3, 75)});
         a.tracks[1].channel_map = std::vector<std::uint8_t>{1, 2, 3};
         a.tracks[2].channel_map = std::vector<std::uint8_t>{1, 1, 3};
         return std::vector{a};
       },
       {AudioIssue(0, ai::SixChannelsInFiveChannelArea{0}), AudioIssue(0, ai::McChannelMapLength{1, 3, 5}),
        AudioIssue(0, ai::McRoleLayoutNotAllowed{2, {1, 1, 3}, 5})}},
      // A map entry with no loudspeaker is named where it stands, not as a
      // layout of positions.
      {"map entries with no loudspeaker: a 0 and a position past six",
       [](const TempDir& d) {
         auto a = multi(6, {dff(d, "a.dff", 6, 75), dff(d, "b.dff", 6, 75)});
         // The finding names track, entry, value and the area's channel count: entry 3 holds 0
         // here, and in the second track entry 4 holds 9.
         a.tracks[0].channel_map = std::vector<std::uint8_t>{1, 2, 3, 0, 5, 6};
         a.tracks[1].channel_map = std::vector<std::uint8_t>{1, 2, 3, 4, 9, 6};
         return std::vector{a};
       },
       {AudioIssue(0, ai::McMapPositionNotInArea{0, 3, 0, 6}), AudioIssue(0, ai::McMapPositionNotInArea{1, 4, 9, 6})}},
      {"an unknown channel name",
       [](const TempDir& d) { return std::vector{multi(6, {dff_file(d, "u.dff", DffSpec{{"SLFT", "SRGT", "ZZ  "}})})}; },
       {AudioIssue(0, ai::McChannelRoleUnnamed{0, 2, "ZZ", 6})}},
      {"a DSF channel set that cannot describe the area's playing channels",
       [](const TempDir& d) {
         auto a = multi(6, {dsf_file(d, "f.dsf", 5, kPlane * 75, 6)});
         a.channels.track_mute_flags = 4;  // C off: L R LFE Ls Rs, which no DSF type names
         return std::vector{a};
       },
       // And the file's channels make 5.0 (mask 8) where the area names 4.1.
       {AudioIssue(0, ai::McDsfLayoutUnsupported{0, {1, 2, 4, 5, 6}}),
        AudioIssue(0, ai::McNamedLayoutNotGiven{6, 4, 8, 2, 1})}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so file names such as a.dff can be used again.
    TempDir dir;
    const std::vector<pj::Area> areas = c.areas(dir);
    const AudioPlan plan = plan_area_audio(areas);
    // The case is const, so the paths are filled into a copy.
    Issues want = c.want;
    // Paths are the fixtures'; fill them in from the areas.
    for (AudioIssue& w : want) {
      if (const auto* u = w.get_if<ai::DffUnreadable>()) {
        // `u` points into `w`. The new issue is built in full from it before the assignment
        // replaces what it points to.
        w = AudioIssue(w.area(), ai::DffUnreadable{u->track, areas[w.area()].audio.tracks[u->track].dff_path, u->reason});
      }
    }
    // A plan without findings holds no list at all, not an empty one.
    if (want.empty()) {
      EXPECT_FALSE(plan.issues.has_value()) << issues_text(plan.issues);
    } else {
      ASSERT_TRUE(plan.issues.has_value());
      EXPECT_EQ(*plan.issues, want) << issues_text(plan.issues);
    }
    // check_area_audio must give the same findings as the full plan, or none where the plan has
    // none.
    EXPECT_EQ(check_area_audio(areas), plan.issues);
  }
}

TEST(AudioPlan, JudgesFilesAsTheBuildLaysThemOut) {
  struct Case {
    const char* name;
    std::function<pj::Area(const TempDir&)> area;
    Issues want;
  };
  const std::vector<Case> cases = {
      {"200-frame DSDIFF, TrackStart at 150, pauseBefore 150",
       [](const TempDir& d) {
         // The marker at 150 makes the first 150 frames a pause in the file, so 200 - 150 = 50
         // frames are left for the track. The equal project pause does not bring them back.
         auto a = stereo({dff_file(d, "a.dff", DffSpec{numbered_ids(2), 200 * kPlane, {track_start(150)}})});
         a.tracks[0].pause_before = 150;
         return a;
       },
       {AudioIssue(0, ai::TrackTooShort{0, 50})}},
      {"DSF of 74 frames and a byte: its padded last frame counts",
       [](const TempDir& d) { return stereo({dsf_file(d, "a.dsf", 2, 74 * kPlane + 1)}); }, {}},
      {"DSF of exactly 74 frames",
       [](const TempDir& d) { return stereo({dsf_file(d, "a.dsf", 2, 74 * kPlane)}); },
       {AudioIssue(0, ai::TrackTooShort{0, 74})}},
      {"pauseInFile 75 on a 100-frame DSF",
       [](const TempDir& d) {
         auto a = stereo({dsf_file(d, "a.dsf", 2, 100 * kPlane)});
         // 100 - 75 = 25 frames are left, well under the 75 needed.
         a.tracks[0].pause_in_file = 75;
         return a;
       },
       {AudioIssue(0, ai::TrackTooShort{0, 25})}},
      {"400-frame DSDIFF, TrackStart at 150, a mark at 00:03:25",
       [](const TempDir& d) {
         auto a = stereo({dff_file(d, "a.dff", DffSpec{numbered_ids(2), 400 * kPlane, {track_start(150)}})});
         // The track has 400 - 150 = 250 frames, and marks count from its start and not from that
         // of the file. 00:03:25 is frame 250, just past the end, and 00:03:24 is the last frame.
         a.tracks[0].indexes = {{0, 3, 25}, {0, 3, 24}};
         return a;
       },
       {AudioIssue(0, ai::IndexMarkPastTrackEnd{0, 0, 250, 250})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<pj::Area> areas = {c.area(dir)};
    const auto issues = check_area_audio(areas);
    if (c.want.empty()) {
      EXPECT_FALSE(issues.has_value()) << issues_text(issues);
    } else {
      ASSERT_TRUE(issues.has_value());
      EXPECT_EQ(*issues, c.want) << issues_text(issues);
    }
  }
}

TEST(AudioPlan, AreaFactsAndTotals) {
  TempDir d;
  // Ten zero bytes, not a DSF file. It counts among the sources but not among the usable ones,
  // which makes 5 and 4 below.
  const std::string bad = save(d, "bad.dsf", kit::Bytes(10, 0));
  auto st = stereo({dff(d, "mono.dff", 1, 75), dff(d, "s.dff", 2, 75), bad});
  st.channels.track_mute_flags = 0;
  // The first file has L, C and Ls without Rs, the second all six names and a marker that switches
  // the LFE off.
  auto mc = multi(6, {dff_file(d, "slcls.dff", DffSpec{{"SLFT", "C   ", "LS  "}, 75 * kPlane}),
                      dff_file(d, "full.dff", DffSpec{numbered_ids(6), 75 * kPlane, {track_start(0, 0x01)}})});
  mc.channels.track_mute_flags = 2;
  const std::vector<pj::Area> areas = {st, mc};
  const AudioPlan plan = plan_area_audio(areas);
  ASSERT_TRUE(plan.issues.has_value());
  // The multichannel area names 3.1 (mask 2); its tracks' placement makes 5.0 (8).
  EXPECT_EQ(*plan.issues, (Issues{AudioIssue(0, ai::DffUnreadable{2, bad, AudioReadText::NotDsf}),
                                  AudioIssue(1, ai::McNamedLayoutNotGiven{6, 2, 8, 4, 1})}))
      << issues_text(plan.issues);
  ASSERT_EQ(plan.areas.size(), 2u);
  // The expected plans start from defaults and are compared whole, so a field not set here is
  // checked to have kept its default.
  AreaAudioPlan want_st;
  want_st.mono_tracks = {0};
  want_st.is_stereo = true;
  want_st.roles_resolve = true;
  want_st.names_recorded = true;
  want_st.channel_count = 2;
  EXPECT_EQ(plan.areas[0], want_st);
  AreaAudioPlan want_mc;
  // Track 0 names Ls but not Rs, and the missing partner, position 6, is recorded for it.
  want_mc.pair_completions = {{0, {2, 6}}};
  want_mc.roles_resolve = true;
  want_mc.names_recorded = true;
  want_mc.channel_count = 6;
  // The mask found from the tracks takes the place of the configured 2. An LFE that no channel
  // fills and one switched off by a marker both give 8.
  want_mc.mute_flags = 8;  // LFE off in both tracks: 8 AND 8
  EXPECT_EQ(plan.areas[1], want_mc);
  EXPECT_EQ(plan.sources, 5u);
  EXPECT_EQ(plan.usable_sources, 4u);
  EXPECT_EQ(plan.sample_rate, 2822400u);

  // Without a source there is no rate to report, so the field stays empty.
  const AudioPlan none = plan_area_audio({});
  EXPECT_FALSE(none.issues.has_value());
  EXPECT_EQ(none.sample_rate, std::nullopt);
}

// The frames are silent and plain, not DST-coded, and all marks go into a single DIIN chunk.
kit::KitEditMaster em_of(std::uint32_t channels, std::uint32_t frames, std::vector<kit::KitMark> marks = {}) {
  kit::KitEditMaster em;
  em.channels = channels;
  em.audio = silence(channels, std::uint64_t{frames} * kPlane);
  if (!marks.empty()) em.diins = {diin_of(marks)};
  return em;
}

// Windows are a start and a length in frames of the master. The number of tracks is given apart
// from them so that the two can differ.
pj::Area em_area(pj::AreaKind kind, std::uint8_t count, const std::string& path,
                 std::vector<pj::EmTrackWindow> windows, std::size_t tracks) {
  pj::Area a;
  a.kind = kind;
  a.channels.count = count;
  a.audio.edit_master = pj::EditMasterSource{path, std::move(windows)};
  a.tracks.resize(tracks);
  return a;
}

TEST(AudioPlan, EditMasterWindows) {
  TempDir d;
  // 300 frames, so a window fits when its start plus its length is at most 300.
  const std::string em = save(d, "em.dff", kit::kit_edit_master_bytes(em_of(2, 300)));
  struct Case {
    const char* name;
    std::vector<pj::EmTrackWindow> windows;
    std::size_t tracks;
    Issues want;
  };
  // In the first case window 0 ends at 100 and window 1 starts at 50; in the second, the start at
  // 100 is allowed since an end is not part of its window. In the last, 250 + 100 = 350 passes
  // 300, and the windows need not be in order.
  const std::vector<Case> cases = {
      {"overlap", {{0, 100}, {50, 100}}, 2, {AudioIssue(0, ai::EditMasterWindowsOverlap{0, 1, 0, 100, 50})}},
      {"touching windows", {{0, 100}, {100, 100}}, 2, {}},
      {"an empty window takes no part in the overlap test",
       {{0, 100}, {50, 0}, {100, 100}},
       3,
       {AudioIssue(0, ai::EditMasterWindowOutOfRange{1, 50, 0, 300})}},
      {"past the end, short, and one window fewer than tracks",
       {{250, 100}, {0, 74}},
       3,
       {AudioIssue(0, ai::AudioTrackCountMismatch{3, 2}), AudioIssue(0, ai::EditMasterWindowOutOfRange{0, 250, 100, 300}),
        AudioIssue(0, ai::TrackTooShort{1, 74})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<pj::Area> areas = {em_area(pj::AreaKind::Stereo, 2, em, c.windows, c.tracks)};
    const AudioPlan plan = plan_area_audio(areas);
    // value_or treats a missing list as an empty one, so every case can be compared in the same
    // way.
    EXPECT_EQ(plan.issues.value_or(Issues{}), c.want) << issues_text(plan.issues);
    // The master counts as one source however many windows it has, and it stays usable when the
    // findings concern only its windows.
    EXPECT_EQ(plan.sources, 1u);
    EXPECT_EQ(plan.usable_sources, 1u);
    EXPECT_TRUE(plan.areas[0].from_edit_master);
  }

  // The gap before a window plays as its pause where the pause is shorter:
  // the second window, 125 frames after the first one's end, counts 125 + 75.
  const std::string gappy = save(d, "gap.dff", kit::kit_edit_master_bytes(em_of(2, 300, {kit::kit_mark_at(0, 2)})));
  auto a = em_area(pj::AreaKind::Stereo, 2, gappy, {{0, 75}, {200, 75}}, 2);
  // The total is this pause + 75 + 125 of gap + 75, the pause plus 275. With 1152000 - 276 it is
  // 1,151,999 and passes; one frame more, below, reaches the limit.
  a.tracks[0].pause_before = 1152000 - 276;
  EXPECT_EQ(check_area_audio(std::vector{a}), std::nullopt);
  a.tracks[0].pause_before = 1152000 - 275;
  EXPECT_EQ(check_area_audio(std::vector{a}), (Issues{AudioIssue(0, ai::TotalPlayTimeExceeded{1152000})}));
  a.tracks[0].pause_before = 0xFFFFFFFF;
  // This pause is longer than the 125-frame gap, so the gap adds nothing: two pauses and 150
  // frames of sound.
  a.tracks[1].pause_before = 0xFFFFFFFF;
  EXPECT_EQ(check_area_audio(std::vector{a}), (Issues{AudioIssue(0, ai::TotalPlayTimeExceeded{2 * 0xFFFFFFFFull + 150})}));
  a.tracks[1].pause_before = 0;
  a.audio.edit_master->tracks = {{200, 100}};
  // Must match the single window set above, or a count mismatch would join the finding.
  a.tracks.resize(1);
  a.tracks[0].pause_before = 100;
  // 00:01:25 is frame 100 of a 100-frame window, one past its last frame. Marks count from the
  // window's start, not from that of the master.
  a.tracks[0].indexes = {{0, 1, 25}};
  EXPECT_EQ(check_area_audio(std::vector{a}), (Issues{AudioIssue(0, ai::IndexMarkPastTrackEnd{0, 0, 100, 100})}));

  const std::string missing = d.file("nothing.dff");
  const AudioPlan unread = plan_area_audio(std::vector{em_area(pj::AreaKind::Multichannel, 6, missing, {{0, 75}}, 1)});
  EXPECT_EQ(unread.issues.value_or(Issues{}),
            (Issues{AudioIssue(0, ai::EditMasterUnreadable{missing, AudioReadText::FileNotFound})}));
  // A master that cannot be read still leaves an entry in plan.areas, with no usable source and no
  // roles.
  EXPECT_EQ(unread.usable_sources, 0u);
  EXPECT_FALSE(unread.areas[0].roles_resolve);
}

TEST(AudioPlan, EditMasterChannelChecks) {
  TempDir d;
  // The marker at frame 75 falls on the start of window 1, so only that track has its LFE switched
  // off.
  const std::string six = save(d, "six.dff", kit::kit_edit_master_bytes(em_of(6, 6 * 75, {track_start(75, 0x01)})));
  const std::string plain_six = save(d, "plain6.dff", kit::kit_edit_master_bytes(em_of(6, 6 * 75)));
  std::vector<pj::EmTrackWindow> windows;
  // Six windows of one second that touch: 0 to 75, 75 to 150 and so on to 450, the end of the
  // master.
  for (std::uint32_t i = 0; i < 6; ++i) windows.push_back({i * 75, 75});
  auto mapped = em_area(pj::AreaKind::Multichannel, 6, plain_six, windows, 6);
  mapped.channel_map = std::vector<std::uint8_t>{1, 2, 3};
  mapped.channels.track_mute_flags = 4;
  const AudioPlan plan = plan_area_audio(std::vector{mapped});
  // Six tracks share one map and one mask: checked once, for track 0.
  EXPECT_EQ(plan.issues.value_or(Issues{}), (Issues{AudioIssue(0, ai::McChannelMapLength{0, 3, 6})}))
      << issues_text(plan.issues);
  EXPECT_EQ(plan.areas[0].mute_flags, 4);  // the roles do not resolve: as configured
  // This tells whether the names in the file place its channels, which they do even though the map
  // is too short.
  EXPECT_TRUE(plan.areas[0].roles_resolve);

  auto plain = em_area(pj::AreaKind::Multichannel, 6, six, windows, 6);
  const AudioPlan ok = plan_area_audio(std::vector{plain});
  EXPECT_FALSE(ok.issues.has_value()) << issues_text(ok.issues);
  // A channel is off for the area only if it is off in every track: 8 AND 0 = 0.
  EXPECT_EQ(ok.areas[0].mute_flags, 0);  // track 1 has LFE off, the others nothing

  // In a 5-channel area the LFE has no place: tracks 0 and 1 differ in their
  // masks, so each distinct (map, mask) pair is checked once.
  const AudioPlan five = plan_area_audio(std::vector{em_area(pj::AreaKind::Multichannel, 5, six, windows, 6)});
  // Tracks 2 to 5 have the same map and mask as track 0, so they add no findings of their own.
  EXPECT_EQ(five.issues.value_or(Issues{}),
            (Issues{AudioIssue(0, ai::McChannelRoleUnnamed{0, 3, "LFE", 5}), AudioIssue(0, ai::McChannelRoleUnnamed{1, 3, "LFE", 5})}));
  EXPECT_FALSE(five.areas[0].roles_resolve);

  const AudioPlan st = plan_area_audio(std::vector{em_area(pj::AreaKind::Stereo, 2, six, windows, 6)});
  // The channel count is wrong for the master as a whole, so there is one finding and not one for
  // each window.
  EXPECT_EQ(st.issues.value_or(Issues{}), (Issues{AudioIssue(0, ai::EditMasterChannelMismatch{6, 2})}));

  // Six channels at five: each window's map sends a channel to position 6,
  // which a five-channel area has no loudspeaker for.
  auto past_five = em_area(pj::AreaKind::Multichannel, 5, plain_six, {{0, 75}, {75, 75}}, 2);
  // Position 6 stands at entry 5 in this map and at entry 4 in the next, and the findings follow
  // it there.
  past_five.tracks[0].channel_map = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
  past_five.tracks[1].channel_map = std::vector<std::uint8_t>{2, 1, 3, 4, 6, 5};
  EXPECT_EQ(check_area_audio(std::vector{past_five}), (Issues{AudioIssue(0, ai::McMapPositionNotInArea{0, 5, 6, 5}),
                                                               AudioIssue(0, ai::McMapPositionNotInArea{1, 4, 6, 5})}));
}

// The build follows a track's channel map over the names in its file: the
// plan tells when a map places the channels otherwise than the names, so the
// review does not say the names decided.
TEST(AudioPlan, AMapThatPlacesTheChannelsOtherwiseThanTheNamesIsTold) {
  TempDir d;
  const std::string named = dff(d, "named.dff", 6, 75);
  const std::string em = save(d, "em.dff", kit::kit_edit_master_bytes(em_of(6, 2 * 75)));
  using Map = std::optional<std::vector<std::uint8_t>>;
  const Map same = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
  // Channel 3, named LFE in the files, goes to position 6 and channel 5, named Rs, to position 4.
  const Map swapped = std::vector<std::uint8_t>{1, 2, 3, 6, 5, 4};
  struct Case {
    const char* what;
    bool edit_master;
    Map area_map;
    Map track_map;  // of the second track
    bool overrides;
  };
  const Case cases[] = {
      {"no map", false, std::nullopt, std::nullopt, false},
      {"maps as the names", false, same, same, false},
      {"the area's map swaps", false, swapped, std::nullopt, true},
      {"one track's map swaps", false, same, swapped, true},
      {"master, no map", true, std::nullopt, std::nullopt, false},
      {"master, a track's map swaps", true, std::nullopt, swapped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both kinds of source give two tracks, so the second track's map can be set in either case.
    pj::Area area = c.edit_master ? em_area(pj::AreaKind::Multichannel, 6, em, {{0, 75}, {75, 75}}, 2)
                                  : multi(6, {named, named});
    area.channel_map = c.area_map;
    // A track's own map goes before the area's. In the "one track's map swaps" case the area's map
    // agrees with the names, and the second track alone sets the flag.
    area.tracks[1].channel_map = c.track_map;
    const AudioPlan plan = plan_area_audio(std::vector{area});
    EXPECT_FALSE(plan.issues.has_value()) << issues_text(plan.issues);
    // True in every case, since it depends on the names in the file and not on the maps.
    EXPECT_TRUE(plan.areas[0].roles_resolve);
    EXPECT_EQ(plan.areas[0].map_overrides_names, c.overrides);
  }
}

// Whether the files' names place every channel, and whether any file names a
// channel at all: a file that names some channels but not all (or names one
// the area lacks) has names, but they do not place it; the build needs a map.
TEST(AudioPlan, WhatTheFilesNameIsTold) {
  TempDir d;
  const std::string named = dff(d, "named.dff", 6, 75);
  // None of these six names stands for a loudspeaker, so the file counts as having no names.
  const std::string unnamed = dff_file(d, "unnamed.dff", DffSpec{{"C000", "C001", "C002", "C003", "C004", "C005"}});
  // Four names are known and two are not: enough for names_recorded, too few for roles_resolve.
  const std::string partly = dff_file(d, "partly.dff", DffSpec{{"MLFT", "MRGT", "C   ", "LFE ", "C004", "C005"}});
  const std::string typed = dsf_file(d, "typed.dsf", 6, 75 * kPlane);  // channelType 7
  // Each name is a known one, but a five-channel area has no place for the LFE.
  const std::string four_one = dff_file(d, "four_one.dff", DffSpec{{"MLFT", "MRGT", "LFE ", "LS  ", "RS  "}});
  struct Case {
    const char* what;
    std::uint8_t count;
    std::vector<std::string> files;
    bool resolve;
    bool names;
  };
  // roles_resolve needs every file to place all its channels, while names_recorded needs one file
  // with some name, whichever comes first.
  const Case cases[] = {
      {"named", 6, {named, named}, true, true},
      {"a DSF's channel type", 6, {typed}, true, true},
      {"nothing named", 6, {unnamed, unnamed}, false, false},
      {"named and unnamed", 6, {named, unnamed}, false, true},
      {"unnamed, then a DSF", 6, {unnamed, typed}, false, true},
      {"partly named", 6, {partly}, false, true},
      {"named with an LFE in a five-channel area", 5, {four_one}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pj::Area area = multi(c.count, c.files);
    for (pj::Track& t : area.tracks) {
      // Every track gets a complete map, so the plan raises no issue even where the names fail,
      // and only the two flags differ between cases.
      t.channel_map = c.count == 6 ? std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6} : std::vector<std::uint8_t>{1, 2, 3, 4, 5};
    }
    const AudioPlan plan = plan_area_audio(std::vector{area});
    EXPECT_FALSE(plan.issues.has_value()) << issues_text(plan.issues);
    EXPECT_EQ(plan.areas[0].roles_resolve, c.resolve);
    EXPECT_EQ(plan.areas[0].names_recorded, c.names);
  }
  kit::DffChunk em = kit::kit_edit_master_layout(em_of(6, 75));
  // Replaces the names in the finished layout, to check that a master with some names is judged
  // like a track file.
  em.find("PROP")->find("CHNL")->body = kit::dff_chnl_body({"MLFT", "MRGT", "C   ", "LFE ", "C004", "C005"});
  const std::string master = save(d, "partly_em.dff", kit::dff_write(em));
  pj::Area from_master = em_area(pj::AreaKind::Multichannel, 6, master, {{0, 75}}, 1);
  from_master.channel_map = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
  const AudioPlan plan = plan_area_audio(std::vector{from_master});
  EXPECT_FALSE(plan.areas[0].roles_resolve);
  EXPECT_TRUE(plan.areas[0].names_recorded);
}

TEST(AudioPlan, TimeCodes) {
  struct Case {
    std::uint32_t frames;
    pj::TrackPoint tc;
  };
  // Below 256 minutes the code is exact: 4574 = 4500 + 74 gives 1:00:74. From 1,152,000 on the
  // minutes stay at 255 while seconds and frames go on counting, so the largest 32-bit count ends
  // in 10 seconds and 45 frames.
  for (const Case& c : std::vector<Case>{{0, {0, 0, 0}},
                                         {4574, {1, 0, 74}},
                                         {1151999, {255, 59, 74}},
                                         {1152000, {255, 0, 0}},
                                         {1152074, {255, 0, 74}},
                                         {4294967295u, {255, 10, 45}}}) {
    EXPECT_EQ(frames_to_time_code(c.frames), c.tc) << c.frames;
    // A capped code no longer holds the true minutes, so only counts below the limit can be turned
    // back.
    if (c.frames < 1152000) {
      EXPECT_EQ(time_code_to_frames(c.tc), c.frames);
    }
  }
  // The fields are weighted and added without a range check: 1,147,500 + 19,125 + 255 = 1,166,880.
  EXPECT_EQ(time_code_to_frames({255, 255, 255}), 255u * 4500 + 255 * 75 + 255);
  // With no track masks the configured mask is returned unchanged.
  EXPECT_EQ(area_mute_flags(6, {}), 6);
  // 0x1C AND 0x0C AND 0xFF = 0x0C. The configured 6 takes no part, or the result would be 4.
  EXPECT_EQ(area_mute_flags(6, std::vector<std::uint8_t>{0x1C, 0x0C, 0xFF}), 0x0C);
}

}  // namespace

namespace {

// The fewest reads of the file `name` with which the plan of `areas` still finds
// its audio usable while every read after them fails, as a drive fails every
// read after its first bad one.
int reads_needed(const std::vector<pj::Area>& areas, const std::string& name) {
  // Tries 0, 1, 2 and so on, each time with a new plan and a new fault, so the first success is
  // the smallest number. It ends with -1 if 1000 tries are not enough.
  for (int allowed = 0; allowed < 1000; ++allowed) {
    sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, name, allowed);
    const AudioPlan plan = plan_area_audio(areas);
    // The areas must hold exactly one source, or this would be met too early or not at all.
    if (plan.usable_sources == 1) return allowed;
  }
  return -1;
}

// A track file whose markers could not be read is said to be unreadable, once:
// its pause, and in a multichannel area its switch-off flags and roles, are not
// judged with marks taken as none. Every read fails from the first read of the
// markers on, which comes once the file's audio is known to be usable; each
// read of that look fails first in turn.
TEST(AudioPlan, TrackMarksThatCannotBeReadAreSaidOnce) {
  TempDir d;
  struct Case {
    const char* what;
    std::string file;
    std::vector<pj::Area> areas;
  };
  // The marker's switch-off flag matters here: taking unread marks as none would let the LFE play
  // and go unnoticed.
  const std::string six = dff_file(d, "m6.dff", DffSpec{numbered_ids(6), 75 * kPlane, {track_start(0, 0x01)}});
  const std::string two = dff_file(d, "m2.dff", DffSpec{numbered_ids(2), 75 * kPlane, {track_start(0, 0x01)}});
  const Case cases[] = {
      {"multichannel", six, {multi(6, {six})}},
      {"stereo", two, {stereo({two})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::filesystem::path(c.file).filename().string();
    // Without a fault the files must raise nothing, so the finding below can come only from the
    // failed reads.
    ASSERT_FALSE(plan_area_audio(c.areas).issues.has_value()) << issues_text(plan_area_audio(c.areas).issues);
    const int audio_reads = reads_needed(c.areas, name);
    ASSERT_GE(audio_reads, 0);
    int marks = 0;
    {
      // A limit this high never makes a read fail; the object is there to count the reads of the
      // file.
      const sacd::ScopedIoFault counter(sacd::IoOp::Read, EIO, name, std::numeric_limits<int>::max());
      ASSERT_TRUE(sacd::audio::read_dff_markers(c.file).has_value());
      marks = static_cast<int>(counter.matched());
    }
    ASSERT_GT(marks, 0);
    const Issues unreadable = {AudioIssue(0, ai::DffUnreadable{0, c.file, AudioReadText::FileUnreadable})};
    // If the audio needs 5 reads and the markers 3, k takes 5, 6 and 7, so each marker read is
    // once the first to fail. At 8 all of them would succeed.
    for (int k = audio_reads; k < audio_reads + marks; ++k) {
      SCOPED_TRACE("every read from " + std::to_string(k) + " on fails");
      const sacd::ScopedIoFault drive(sacd::IoOp::Read, EIO, name, k);
      const AudioPlan plan = plan_area_audio(c.areas);
      // Shows that the plan did reach the failing read, so the finding is due to it.
      EXPECT_TRUE(drive.fired());
      EXPECT_EQ(plan.issues.value_or(Issues{}), unreadable) << issues_text(plan.issues);
    }
  }
}

// Counts reads through reads_needed, which asks only whether the source is usable, so it does not
// matter that tracks of 2 and 50 frames are too short.
TEST(AudioPlan, DstFrameWalkReadsOneHeaderPerFrameAndNoBody) {
  TempDir d;
  // Frame bodies of 3000 bytes: reading any of them would cost reads of its own.
  const std::string few = save(d, "few.dff", kit::dff_write(dst_tree(2, 2, 2, 3000)));
  const std::string many = save(d, "many.dff", kit::dff_write(dst_tree(2, 50, 50, 3000)));
  // Whatever is read besides the frames costs both files the same, so it drops out of the
  // comparison.
  const int base = reads_needed({stereo({few})}, "few.dff");
  ASSERT_GT(base, 0);
  // 50 - 2 = 48 more frames may cost 48 more reads, one for each frame header.
  EXPECT_EQ(reads_needed({stereo({many})}, "many.dff"), base + 48);
}

}  // namespace
