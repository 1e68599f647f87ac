// The area layout decided from measured roles, without audio: the decision
// table, how it is written into an area, the declared-count check with its
// notes, the marked-sound answer, the report lines, and that each distinct
// source is measured once.
#include "velnomar/cli/channel_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "author_fixture.h"

namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace cli = velnomar::cli;
namespace project = velnomar::project;
using cli::TrackMapChange;
using project::AreaKind;
using project::FrameFormat;
using velnomar::messages::Lang;

// An index in a role list is a channel's index in the file, so {L, R, LFE, Ls, Rs} is a
// five-channel file with its LFE third. The order matters wherever a position map is expected.
constexpr au::SpeakerRole L = au::kRoleL, R = au::kRoleR, C = au::kRoleC, LFE = au::kRoleLfe, Ls = au::kRoleLs,
                          Rs = au::kRoleRs;
using Roles = std::vector<au::SpeakerRole>;
using Positions = std::vector<std::uint8_t>;

// A measured proposal whose channels play `roles`, all sounding.
as::LayoutProposal proposal(const Roles& roles, as::ProposalConfidence confidence = as::ProposalConfidence::Confirmed) {
  // Rows carry only a role unless a test fills in more. When the roles match no known layout,
  // p.layout falls back to 5.1, so for such lists a test should rely on the rows and not on the
  // layout.
  as::LayoutProposal p;
  for (const au::SpeakerRole r : roles) {
    as::ChannelRow row;
    row.role = r;
    p.rows.push_back(row);
  }
  p.sounding = roles.size();
  p.confidence = confidence;
  p.layout = au::layout_from_roles(roles).value_or(au::ChannelLayout::L5_1);
  return p;
}

// A measurer that answers from a table by file name and counts its calls.
struct TableMeasurer {
  // Keys are compared as plain text, so "./a.dff" does not find the entry "a.dff". A path without
  // an entry yields nullopt, which is how a test makes a file unmeasurable, as with "gone.dff".
  std::map<std::string, std::optional<as::LayoutProposal>> answers;
  std::map<std::string, int> calls;
  // The returned function holds a pointer to this object, so the TableMeasurer must stay alive and
  // in place for as long as the function is used.
  cli::SourceMeasurer measurer() {
    return [this](const std::filesystem::path& path) -> std::optional<as::LayoutProposal> {
      // Counted before the lookup, so a path without an answer still shows up in calls. The
      // measured-once test needs this for "./a.dff".
      ++calls[path.string()];
      const auto it = answers.find(path.string());
      return it == answers.end() ? std::nullopt : it->second;
    };
  }
};

// The count is only what the project declares. It need not agree with the files, and most tests
// choose it so that it does not. Each file becomes one track, in order.
project::Area mch(std::uint8_t count, const std::vector<std::string>& files) {
  return cli::testing::area_of(AreaKind::Multichannel, count, FrameFormat::Dst, files);
}

// Checks the pure decision: the declared count, the roles of each source and the source of each
// track go in, and a count plus one map change per track come out. No area is touched here.
TEST(AreaLayout, DecisionFromRoles) {
  using Sources = std::vector<std::optional<std::size_t>>;
  // Each entry in tracks is an index into roles, so several tracks can share one source; nullopt
  // marks a track with no source. When decided is false, the expected count equals the declared
  // one. The changes list has one entry per track, so an area without tracks expects an empty
  // list.
  struct Case {
    const char* what;
    std::uint8_t declared;
    cli::SourceRoles roles;
    Sources tracks;
    bool decided;
    std::uint8_t count;
    bool every_track;
    std::vector<cli::TrackMapDecision> changes;
  };
  // Keep and Clear are different outcomes: Keep leaves whatever map the track had, while Clear
  // removes it. A source that was not measured gives Keep, and a measured one whose roles fit no
  // map gives Clear.
  const cli::TrackMapDecision keep{TrackMapChange::Keep, {}}, clear{TrackMapChange::Clear, {}};
  auto set = [](Positions p) { return cli::TrackMapDecision{TrackMapChange::Set, std::move(p)}; };
  const Roles six = {L, R, C, LFE, Ls, Rs};
  // Positions are 1-based and depend on the count: six channels run L R C LFE Ls Rs, five run L R
  // C Ls Rs. So L R C Ls Rs becomes {1, 2, 3, 5, 6} in six channels, and quadro L R Ls Rs becomes
  // {1, 2, 4, 5} in five. In the undecided second case the measured track still gets a map,
  // counted in the declared six channels.
  const Case cases[] = {
      {"five 5.1 sources", 5, {six, six, six, six, six}, {0, 1, 2, 3, 4}, true, 6, true,
       {set({1, 2, 3, 4, 5, 6}), set({1, 2, 3, 4, 5, 6}), set({1, 2, 3, 4, 5, 6}), set({1, 2, 3, 4, 5, 6}),
        set({1, 2, 3, 4, 5, 6})}},
      {"an unmeasured source and no LFE", 6, {Roles{L, R, C, Ls, Rs}, std::nullopt}, {0, 1, 1}, false, 6, false,
       {set({1, 2, 3, 5, 6}), keep, keep}},
      {"an empty role list counts as unmeasured", 6, {Roles{}}, {0}, false, 6, false, {keep}},
      {"no source measured", 5, {std::nullopt}, {0}, false, 5, false, {keep}},
      {"an LFE anywhere makes six", 5, {Roles{L, R, C, Ls, Rs}, six}, {0, 1}, true, 6, true,
       {set({1, 2, 3, 5, 6}), set({1, 2, 3, 4, 5, 6})}},
      {"quadro in five channels", 6, {Roles{L, R, Ls, Rs}}, {0}, true, 5, true, {set({1, 2, 4, 5})}},
      {"3.0 in five channels", 6, {Roles{L, R, C}}, {0}, true, 5, true, {set({1, 2, 3})}},
      {"3.1 in six channels", 5, {Roles{L, R, C, LFE}}, {0}, true, 6, true, {set({1, 2, 3, 4})}},
      {"a lone surround gets its partner", 6, {Roles{L, R, C, Ls}}, {0}, true, 5, true, {set({1, 2, 3, 4})}},
      {"the front pair alone fits no mask", 6, {Roles{L, R}}, {0}, true, 5, true, {clear}},
      {"a track beyond the audio list has no source", 6, {six}, {0, std::nullopt}, true, 6, false,
       {set({1, 2, 3, 4, 5, 6}), keep}},
      {"an area without tracks", 6, {six}, {}, true, 6, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cli::AreaLayoutDecision d = cli::area_layout_from_roles(c.declared, c.roles, c.tracks);
    EXPECT_EQ(d.count_decided, c.decided);
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.every_track_measured, c.every_track);
    EXPECT_EQ(d.tracks, c.changes);
  }
}

// Applies two decisions to the same starting area, one with the count left undecided and one with
// it decided, to show which area fields belong to the count and which to the single tracks.
TEST(AreaLayout, AppliedDecisionRewritesTheArea) {
  project::Area area = mch(5, {"1.dff", "2.dff", "3.dff"});
  // The mute flags, the area map and the track maps all start with values of their own, so a field
  // that was reset can be told from one that was left alone.
  area.channels.track_mute_flags = 4;
  area.channel_map = Positions{1, 2, 3, 4, 5};
  for (project::Track& t : area.tracks) t.channel_map = Positions{5, 4, 3, 2, 1};

  // Copied before the first call, because apply_area_layout changes its argument and the second
  // half needs the untouched area.
  project::Area unmeasured = area;
  cli::apply_area_layout(unmeasured, {false, 5, false,
                                      {{TrackMapChange::Keep, {}}, {TrackMapChange::Clear, {}},
                                       {TrackMapChange::Set, {1, 2, 4, 5}}}});
  // With the count undecided, the count, the mute flags and the area map stay as they were, yet
  // the track decisions still apply: Keep, Clear and Set act on tracks 0, 1 and 2 in turn.
  EXPECT_EQ(unmeasured.channels.count, 5);
  EXPECT_EQ(unmeasured.channels.track_mute_flags, 4);
  EXPECT_EQ(unmeasured.channel_map, (Positions{1, 2, 3, 4, 5}));
  EXPECT_EQ(unmeasured.tracks[0].channel_map, (Positions{5, 4, 3, 2, 1}));
  // Clear leaves no map at all, which is not the same as an empty list of positions.
  EXPECT_EQ(unmeasured.tracks[1].channel_map, std::nullopt);
  EXPECT_EQ(unmeasured.tracks[2].channel_map, (Positions{1, 2, 4, 5}));

  // A decided count also resets the mute flags to 0 and drops the area map, since both were stated
  // for the old five channels. The decision holds one entry for each of the three tracks.
  cli::apply_area_layout(area, {true, 6, true, std::vector<cli::TrackMapDecision>(3, {TrackMapChange::Set, {1, 2, 3, 4, 5, 6}})});
  EXPECT_EQ(area.channels.count, 6);
  EXPECT_EQ(area.channels.track_mute_flags, 0);
  EXPECT_EQ(area.channel_map, std::nullopt);
  for (const project::Track& t : area.tracks) EXPECT_EQ(t.channel_map, (Positions{1, 2, 3, 4, 5, 6}));
}

// Runs the whole path from areas to measurements to rewritten maps, then looks at the grouping of
// tracks by source on its own.
TEST(AreaLayout, EachDistinctSourceIsMeasuredOnce) {
  TableMeasurer m;
  const Roles six = {L, R, C, LFE, Ls, Rs};
  m.answers["master.dff"] = proposal(six);
  m.answers["a.dff"] = proposal(six);
  m.answers["b.dff"] = proposal({L, R, C, Ls, Rs});

  project::Area master = mch(5, {});
  // One edit master file serves all twelve tracks through its windows. The tracks are resized to
  // match, and the file must still be measured only once.
  master.audio.edit_master = project::EditMasterSource{"master.dff", std::vector<project::EmTrackWindow>(12)};
  master.tracks.resize(12);
  // Three tracks share a.dff; "./a.dff" and "a.dff" differ as paths, "a//b" and "a/b" do not.
  project::Area shared = mch(5, {"a.dff", "b.dff", "a.dff", "a.dff", "./a.dff"});
  std::vector<project::Area> areas = {cli::testing::area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {"s.dsf"}),
                                      master, shared};

  const std::vector<cli::SourceMeasurement> measured = cli::apply_measured_layouts(areas, m.measurer());
  // The maps must match entirely, so this also proves that the stereo file s.dsf was never asked
  // for.
  EXPECT_EQ(m.calls, (std::map<std::string, int>{{"./a.dff", 1}, {"a.dff", 1}, {"b.dff", 1}, {"master.dff", 1}}));
  // An assertion that stops the test, because the lines below index into the result. The fourth
  // entry is "./a.dff", which is listed although the measurer had no answer for it.
  ASSERT_EQ(measured.size(), 4u);
  // Results follow the order of the areas and, within an area, the first use of each file.
  EXPECT_EQ(measured[0].path, "master.dff");
  EXPECT_EQ(measured[1].path, "a.dff");
  EXPECT_EQ(measured[2].path, "b.dff");
  EXPECT_EQ(areas[1].channels.count, 6);
  for (const project::Track& t : areas[1].tracks) EXPECT_EQ(t.channel_map, (Positions{1, 2, 3, 4, 5, 6}));
  // b.dff has five channels, but its surrounds land on 5 and 6: the LFE in a.dff makes the area
  // six channels wide, even though "./a.dff" gave no measurement. In five channels the map would
  // be {1, 2, 3, 4, 5}.
  EXPECT_EQ(areas[2].tracks[1].channel_map, (Positions{1, 2, 3, 5, 6}));
  EXPECT_EQ(areas[0], cli::testing::area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {"s.dsf"}));

  // The tracks a, b, a, a, ./a give three sources. first_track holds the track where each source
  // first appears, {0, 1, 4}, and tracks holds the source index of each track, {0, 1, 0, 0, 2}.
  const cli::AreaSources sources = cli::area_sources(shared);
  EXPECT_EQ(sources.first_track, (std::vector<std::size_t>{0, 1, 4}));
  EXPECT_EQ(sources.tracks, (std::vector<std::optional<std::size_t>>{0, 1, 0, 0, 2}));
  // Path comparison works on path elements, where a doubled slash counts as one separator, so both
  // spellings are a single source.
  project::Area same_path = mch(5, {"x//y.dff", "x/y.dff"});
  EXPECT_EQ(cli::area_sources(same_path).paths.size(), 1u);
}

// Checks three results of one call together: the notes it returns, the count it writes into the
// area and, where a case lists them, the maps it leaves behind. No notes are expected whenever the
// declared count stands.
TEST(AreaLayout, DeclaredCountsAgainstTheFiles) {
  const Roles six = {L, R, C, LFE, Ls, Rs};
  TableMeasurer m;
  m.answers["five.dff"] = proposal({L, R, C, Ls, Rs});
  m.answers["six.dff"] = proposal(six);
  // Five channels, yet with an LFE, so the number of channels in a file does not decide the area
  // count; the roles do.
  m.answers["41.dff"] = proposal({L, R, LFE, Ls, Rs});

  struct Case {
    const char* what;
    project::Area area;
    bool user_layout;
    std::uint8_t count;
    std::vector<std::string> en;
    std::vector<std::string> ru;
    // Each track's channel map afterwards, and the area's; not looked at when absent.
    std::optional<std::vector<std::optional<Positions>>> maps = std::nullopt;
    std::optional<Positions> area_map = std::nullopt;
  };
  project::Area stereo1 = cli::testing::area_of(AreaKind::Stereo, 1, FrameFormat::PlainDsd, {"s.dsf"});
  // The file's third channel measures as LFE, but the map puts it at position 3, the Center. Read
  // through the map there is no LFE, so five channels stand and no note is given.
  project::Area own_map = mch(5, {"41.dff"});
  own_map.tracks[0].channel_map = Positions{1, 2, 3, 4, 5};  // L R C Ls Rs: no LFE
  project::Area area_map = mch(5, {"41.dff"});
  area_map.channel_map = Positions{1, 2, 3, 4, 5};
  project::Area short_map = mch(5, {"41.dff"});
  short_map.tracks[0].channel_map = Positions{1, 2, 3, 4};  // not as long as the file: passed over
  project::Area bad_map = mch(5, {"41.dff", "41.dff"});
  bad_map.tracks[0].channel_map = Positions{1, 2, 3, 4, 9};  // unusable: the next track's is looked at
  bad_map.tracks[1].channel_map = Positions{1, 2, 3, 4, 5};
  // Maps that do not read in five channels, over a file with an LFE: six
  // channels would place the file as its names say, not as the map does.
  const auto mapped = [](std::uint8_t count, const std::vector<std::string>& files, std::vector<std::optional<Positions>> maps) {
    project::Area a = mch(count, files);
    for (std::size_t t = 0; t < maps.size(); ++t) a.tracks[t].channel_map = maps[t];
    return a;
  };
  // In six channels, swapped sends the file's fifth channel to Rs and the sixth to Ls. That
  // differs from the order measured in six.dff, while in_order matches it.
  const Positions swapped = {1, 2, 3, 4, 6, 5}, in_order = {1, 2, 3, 4, 5, 6};
  project::Area swapped_area_map = mch(5, {"six.dff"});
  swapped_area_map.channel_map = swapped;
  const std::string six_for_five_en =
      "Multichannel area: the project declares 5 channels, the files call for 6 (the file of track 1 has LFE). The "
      "disc is built with 6.";
  const std::string six_for_five_ru =
      "Мультиканальная область: в проекте заявлено 5 каналов, по файлам - 6 (LFE есть в файле трека 1). Диск "
      "собирается с 6.";
  // When the count changes, a map is renumbered so that each channel keeps its loudspeaker. Going
  // from five to six, {2, 1, 3, 4, 5} becomes {2, 1, 3, 5, 6}, because Ls and Rs move from 4 and 5
  // to 5 and 6. Going from six to five, {1, 2, 3, 6, 5} becomes {1, 2, 3, 5, 4}, with the
  // surrounds still swapped. Where a map would not survive the change, the declared count stands.
  const Case cases[] = {
      {"stereo declared 1", stereo1, false, 2,
       {"Stereo area: the project declares 1 channel, a stereo area always has 2. The disc is built with 2."},
       {"Стереообласть: в проекте заявлено 1 канал, по правилу стереообласти - 2. Диск собирается с 2."}},
      {"multichannel declared 5 with an LFE file", mch(5, {"five.dff", "six.dff", "six.dff"}), false, 6,
       {"Multichannel area: the project declares 5 channels, the files call for 6 (the file of track 2 has LFE). "
        "The disc is built with 6."},
       {"Мультиканальная область: в проекте заявлено 5 каналов, по файлам - 6 (LFE есть в файле трека 2). Диск "
        "собирается с 6."}},
      {"multichannel declared 6 without LFE", mch(6, {"five.dff", "five.dff"}), false, 5,
       {"Multichannel area: the project declares 6 channels, the files call for 5 (no file has LFE). The disc is "
        "built with 5."},
       {"Мультиканальная область: в проекте заявлено 6 каналов, по файлам - 5 (LFE нет ни в одном файле). Диск "
        "собирается с 5."}},
      {"the user's layout stands", mch(5, {"six.dff"}), true, 5, {}, {}},
      {"files that agree", mch(6, {"six.dff"}), false, 6, {}, {}},
      {"an unmeasured source decides nothing", mch(6, {"five.dff", "gone.dff"}), false, 6, {}, {}},
      {"the measured LFE without a map", mch(5, {"41.dff"}), false, 6,
       {"Multichannel area: the project declares 5 channels, the files call for 6 (the file of track 1 has LFE). "
        "The disc is built with 6."},
       {"Мультиканальная область: в проекте заявлено 5 каналов, по файлам - 6 (LFE есть в файле трека 1). Диск "
        "собирается с 6."}},
      {"a track's own map beats the measured roles", own_map, false, 5, {}, {}},
      {"so does the area's map", area_map, false, 5, {}, {}},
      // Passed over for the roles, but never replaced by the file's order.
      {"a map of another length is not replaced", short_map, false, 5, {}, {}, {{Positions{1, 2, 3, 4}}}},
      {"an unusable map gives way to the next track's", bad_map, false, 5, {}, {}},
      {"a swapped surround pair is not replaced", mapped(5, {"six.dff"}, {swapped}), false, 5, {}, {}, {{swapped}}},
      {"nor a map of five entries for six channels", mapped(5, {"six.dff"}, {Positions{1, 2, 3, 6, 5}}), false, 5, {},
       {}, {{Positions{1, 2, 3, 6, 5}}}},
      {"nor maps with a position 0, on two tracks",
       mapped(5, {"six.dff", "six.dff"}, {Positions{1, 2, 3, 0, 4, 5}, Positions{1, 2, 3, 0, 5, 4}}), false, 5, {},
       {}, {{Positions{1, 2, 3, 0, 4, 5}, Positions{1, 2, 3, 0, 5, 4}}}},
      {"nor the second track's map of one file where the first's is in order",
       mapped(5, {"six.dff", "six.dff"}, {in_order, swapped}), false, 5, {}, {}, {{in_order, swapped}}},
      {"nor the area's map", swapped_area_map, false, 5, {}, {}, {{std::nullopt}}, swapped},
      // Maps the count the files call for places as they say are kept.
      {"a map in the file's order takes six channels", mapped(5, {"six.dff"}, {in_order}), false, 6,
       {six_for_five_en}, {six_for_five_ru}, {{in_order}}},
      // A track no map places gets none: the new count's build places it by
      // its file's names, as a project declaring that count does.
      {"a five-channel map keeps its loudspeakers in six positions",
       mapped(5, {"six.dff", "five.dff"}, {std::nullopt, Positions{2, 1, 3, 4, 5}}), false, 6, {six_for_five_en},
       {six_for_five_ru}, {{std::nullopt, Positions{2, 1, 3, 5, 6}}}},
      {"a six-channel map keeps its loudspeakers in five positions", mapped(6, {"five.dff"}, {Positions{1, 2, 3, 6, 5}}),
       false, 5,
       {"Multichannel area: the project declares 6 channels, the files call for 5 (no file has LFE). The disc is "
        "built with 5."},
       {"Мультиканальная область: в проекте заявлено 6 каналов, по файлам - 5 (LFE нет ни в одном файле). Диск "
        "собирается с 5."},
       {{Positions{1, 2, 3, 5, 4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      // A fresh copy for each language, because the check rewrites the areas. A second run on the
      // same ones would find the count already corrected and return no notes.
      std::vector<project::Area> areas = {c.area};
      EXPECT_EQ(cli::check_area_channel_counts(areas, lang, c.user_layout, m.measurer()),
                lang == Lang::English ? c.en : c.ru);
      EXPECT_EQ(areas[0].channels.count, c.count);
      if (!c.maps) continue;
      std::vector<std::optional<Positions>> maps;
      for (const project::Track& t : areas[0].tracks) maps.push_back(t.channel_map);
      EXPECT_EQ(maps, *c.maps);
      // For a case that lists maps but no area map, this also requires that the area has none
      // afterwards.
      EXPECT_EQ(areas[0].channel_map, c.area_map);
    }
  }
}

// A channel counts as marked with sound when the file lists it as unavailable but it is not
// silent. The answer chosen for it is then stored on the tracks that use that file.
TEST(AreaLayout, MarkedSoundIsSetOnEveryTrackOfTheSource) {
  as::LayoutProposal marked = proposal({L, R, C, LFE, Ls, Rs});
  // Zero-based index of a row, here the LFE.
  marked.unavailable = {3};
  as::LayoutProposal marked_silent = marked;
  marked_silent.rows[3].silent = true;
  as::LayoutProposal marked_beyond = marked;
  // Index 6 lies just past the six rows, and it must be ignored, not looked up.
  marked_beyond.unavailable = {6};

  EXPECT_EQ(cli::marked_channels_with_sound(marked), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(cli::marked_channels_with_sound(marked_silent).empty());
  EXPECT_TRUE(cli::marked_channels_with_sound(marked_beyond).empty());

  // m.dff feeds three multichannel tracks and one stereo track. Only the multichannel ones take
  // the answer, so the expected return value below is 3 and not 4.
  std::vector<project::Area> areas = {mch(6, {"m.dff", "plain.dff", "m.dff", "m.dff"}),
                                      cli::testing::area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {"m.dff"})};
  const std::vector<cli::SourceMeasurement> measured = {
      {"m.dff", marked}, {"plain.dff", proposal({L, R, C, LFE, Ls, Rs})}, {"gone.dff", std::nullopt}};
  EXPECT_EQ(cli::sources_with_marked_sound(measured), (std::vector<std::filesystem::path>{"m.dff"}));
  EXPECT_EQ(cli::apply_marked_sound(areas, measured, project::MarkedChannelSound::Mute), 3u);
  EXPECT_EQ(areas[0].tracks[0].marked_channel_sound, project::MarkedChannelSound::Mute);
  EXPECT_EQ(areas[0].tracks[1].marked_channel_sound, std::nullopt);
  EXPECT_EQ(areas[1].tracks[0].marked_channel_sound, std::nullopt);  // stereo areas are left alone

  // The file is still marked, but the marked channel is silent, so there is nothing to decide and
  // no track is counted.
  const std::vector<cli::SourceMeasurement> none = {{"m.dff", marked_silent}};
  EXPECT_EQ(cli::apply_marked_sound(areas, none, project::MarkedChannelSound::Keep), 0u);
}

// Compares whole lists of lines, so the order, the indents and the presence of the closing hints
// are all fixed here. The sentence under each layout follows the confidence of the proposal:
// Confirmed, Conflict or Unknown.
TEST(AreaLayout, ReportLines) {
  as::LayoutProposal sure = proposal({L, R, C, LFE, Ls, Rs});
  as::LayoutProposal unsure = proposal({L, R, LFE, Ls, Rs}, as::ProposalConfidence::Conflict);
  // Rows 2 and 4 are disputed in two ways. Row 2 is flagged low, so its line gives the low
  // frequencies as the reason; row 4 has no such flag and gets the plain "it is proposed as"
  // wording. The report counts channels from 1, so they appear as 3 and 5.
  unsure.rows[2].declared = au::DffChannelId::of(au::DffChannelId::Kind::C);
  unsure.rows[2].declared_role = C;
  unsure.rows[2].low = true;
  unsure.rows[4].declared = au::DffChannelId::of(au::DffChannelId::Kind::Ls);
  unsure.rows[4].declared_role = Ls;
  unsure.disputed = {2, 4};
  unsure.unavailable = {1};

  // Without measurements even the heading is left out.
  EXPECT_TRUE(cli::layout_report_lines(Lang::English, {}, cli::MarkedSound::Absent).empty());
  const std::vector<cli::SourceMeasurement> all_sure = {{"/music/01.dff", sure}};
  // When every file is confirmed, the two closing hints about checking a file and setting the
  // layout do not appear. Files are named without their directory.
  EXPECT_EQ(cli::layout_report_lines(Lang::English, all_sure, cli::MarkedSound::Absent),
            (std::vector<std::string>{"channel layout determined from the audio:", "file 01.dff:",
                                      "  most likely this is 5.1.", "  the file says so and the sound agrees."}));

  const std::vector<cli::SourceMeasurement> mixed = {{"/music/01.dff", sure}, {"/music/02.dsf", unsure}, {"/music/03.dff", std::nullopt}};
  EXPECT_EQ(cli::layout_report_lines(Lang::English, mixed, cli::MarkedSound::Keep),
            (std::vector<std::string>{
                "channel layout determined from the audio:",
                "file 01.dff:",
                "  most likely this is 5.1.",
                "  the file says so and the sound agrees.",
                "file 02.dsf:",
                "  most likely this is 4.1.",
                "  the file says otherwise - where exactly is listed below.",
                "  the file calls channel 3 the Center, but it holds only low frequencies - it looks like the LFE.",
                "  the file calls channel 5 the Left Surround; it is proposed as the Right Surround.",
                "  Channel 2: the file says it is switched off, but it carries sound.",
                "  Keep the sound - the channel will be switched on like any other",
                "file 03.dff:",
                "  could not read the audio of this file; the layout follows the channel count",
                "to check a file: velnomar-cli channels <file>",
                "to set the layout of the whole area when building: --mc-layout and --channel-map",
            }));
  const std::vector<std::string> ru = cli::layout_report_lines(Lang::Russian, mixed, cli::MarkedSound::Mute);
  EXPECT_EQ(ru[1], "файл 01.dff:");
  EXPECT_EQ(ru[10], "  Убрать звук - канал останется отключённым и будет молчать");
  // Absent means that no choice was given. With marked sound present, the line at index 10 then
  // explains how to choose, in place of the line confirming Keep or Mute.
  EXPECT_EQ(cli::layout_report_lines(Lang::English, mixed, cli::MarkedSound::Absent)[10],
            "  Choose what to do with the sound: create the project again with the key --marked-sound keep (keep the "
            "sound) or --marked-sound mute (remove the sound).");

  // Row 1 gets no declared name on purpose: it shows as "-" in the list of names. The last name is
  // padded with blanks to four characters and is printed without them, which gives "SLFT - C Cx".
  as::LayoutProposal contradict = proposal({L, R, Ls, Rs}, as::ProposalConfidence::Unknown);
  contradict.names_contradict = true;
  contradict.rows[0].declared = au::DffChannelId::of(au::DffChannelId::Kind::Slft);
  contradict.rows[2].declared = au::DffChannelId::of(au::DffChannelId::Kind::C);
  contradict.rows[3].declared = au::DffChannelId::other({'C', 'x', ' ', ' '});
  // The conclusion lines stand alone here, without the file heading and the indent that the full
  // report puts around them.
  EXPECT_EQ(cli::layout_conclusion_lines(Lang::English, contradict),
            (std::vector<std::string>{"most likely this is quadro 4.0.",
                                      "this could not be determined from the file or the sound - check it yourself.",
                                      "The channels are named, but the names contradict each other: SLFT - C Cx. No "
                                      "layout can be taken from them. Please check."}));
  EXPECT_EQ(cli::layout_conclusion_lines(Lang::Russian, contradict)[0], "скорее всего это квадро 4.0.");
}

}  // namespace
