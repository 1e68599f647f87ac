// Track channel roles and the DSDIFF track facts, over real track files: the
// positions each channel feeds, the track's mute mask, and every refusal with
// its payload, area and track; the pause plan's arithmetic.
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/posix_file.h"
#include "velnomar/audio_source/dff_track_facts.h"
#include "velnomar/audio_source/pause_plan.h"
#include "velnomar/audio_source/track_roles.h"

namespace {

using namespace velnomar::audio_source;
using namespace velnomar::test_audio;
namespace au = sacd::audio;
namespace be = velnomar::build::build_error;
using velnomar::build::BuildError;
using velnomar::project::MarkedChannelSound;
using velnomar::project::TrackAudio;

// One row describes a single-track area. The row's file is DSDIFF when `dff_ids` is filled and DSF
// when it is empty, so a DSF row must leave the ids empty and its `marks` are not looked at.
struct RoleCase {
  const char* name;
  std::uint8_t area_channels;
  // One of: a DSDIFF file with these ids (and marks), or a DSF file of this type and count.
  std::vector<std::string> dff_ids;
  std::vector<kit::KitMark> marks;
  std::uint32_t dsf_channels = 0, dsf_type = 0;
  ChannelMap track_map;
  std::optional<MarkedChannelSound> answer;
  // The outcome: roles and mask, or the error.
  std::vector<std::uint8_t> roles;
  // The rows fix the bits in a 6-channel area: 8 stands for the LFE, 4 for C and 2 for the Ls/Rs
  // pair. Positions 1, 2, 3 leave the LFE and both surrounds unfed, which gives 8 + 2 = 10.
  au::MuteMask mask = 0;
  // When this is set, the test compares the error alone and ignores `roles` and `mask` in the row.
  std::optional<BuildError> error;
};

// The trailing 1 and 0 are the area and the track. They match the area index 1 passed to the
// resolver below and the single track at index 0.
BuildError placement(au::PlacementError kind) { return be::ChannelPlacement{std::move(kind), 1, 0}; }

// Ids are four characters, padded with spaces, while the errors carry the name without its
// padding. LFE sits at index 3 here, and that index is the 3 in the expected
// `ChannelNameNotInArea` payloads.
const std::vector<std::string> k51Names = {"SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  "};

TEST(TrackRoles, ResolvesOneTrackPerFile) {
  // A pair counts as fed when one side of it is: positions 1, 3, 5 mute just the LFE (8), not the
  // right front or right surround. In a 5-channel area the positions after C move down by one, so
  // DSF type 4 lands on 1, 2, 4, 5 and only C is muted (4). Maps are checked for length first
  // against the file's channel count, then as a layout of the area.
  const std::vector<RoleCase> cases = {
      {"5.1 ids in a 6-channel area", 6, k51Names, {}, 0, 0, {}, {}, {1, 2, 3, 4, 5, 6}, 0, {}},
      {"LFE in a 5-channel area", 5, k51Names, {}, 0, 0, {}, {}, {}, 0, BuildError(be::ChannelNameNotInArea{"LFE", 1, 0, 3, 5})},
      {"unknown id", 6, {"SLFT", "SRGT", "XYZ "}, {}, 0, 0, {}, {}, {}, 0,
       BuildError(be::ChannelNameNotInArea{"XYZ", 1, 0, 2, 6})},
      {"DSF type 4 in a 5-channel area", 5, {}, {}, 4, 4, {}, {}, {1, 2, 4, 5}, 4, {}},
      {"DSF type 3 in a 6-channel area", 6, {}, {}, 3, 3, {}, {}, {1, 2, 3}, 10, {}},
      {"SLFT C LS completed by the pairs", 6, {"SLFT", "C   ", "LS  "}, {}, 0, 0, {}, {}, {1, 3, 5}, 8, {}},
      {"DSF type 2 without a map", 6, {}, {}, 2, 2, {}, {}, {}, 0, placement(au::placement::DsfChannelSet{2})},
      {"map shorter than the file", 6, {}, {}, 4, 4, std::vector<std::uint8_t>{1, 2, 3}, {}, {}, 0,
       placement(au::placement::MapLengthMismatch{3, 4})},
      {"map taken as it stands", 6, {}, {}, 3, 3, std::vector<std::uint8_t>{1, 2, 3}, {}, {1, 2, 3}, 10, {}},
      {"map naming a position twice", 6, {}, {}, 3, 3, std::vector<std::uint8_t>{1, 1, 2}, {}, {}, 0,
       placement(au::placement::NoSuchLayout{{1, 1, 2}, 6})},
      {"LFE switched off by TrackFlags 0x01", 6, k51Names, {track_start(0, 0x01)}, 0, 0, {}, {}, {1, 2, 3, 4, 5, 6}, 8, {}},
      {"the same with the answer keep", 6, k51Names, {track_start(0, 0x01)}, 0, 0, {}, MarkedChannelSound::Keep,
       {1, 2, 3, 4, 5, 6}, 0, {}},
      {"the first TrackStart in list order decides", 6, k51Names, {track_start(10, 0x01), track_start(5, 0x08)}, 0, 0, {}, {},
       {1, 2, 3, 4, 5, 6}, 8, {}},
      {"no legal mask for L C", 6, {}, {}, 2, 2, std::vector<std::uint8_t>{1, 4}, {}, {}, 0,
       placement(au::placement::NoSuchLayout{{1, 4}, 6})},
  };
  velnomar::testsupport::TempDir dir;
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    // The rows share the names t.dff and t.dsf, so each file replaces the one an earlier row wrote
    // and must be resolved before the next row starts.
    if (!c.dff_ids.empty()) {
      path = dff_file(dir, "t.dff", DffSpec{c.dff_ids, 75 * kPlane, c.marks});
    } else {
      path = dsf_file(dir, "t.dsf", c.dsf_channels, 75 * kPlane, c.dsf_type);
    }
    const std::vector<TrackAudio> files = {TrackAudio{path}};
    // Maps and answers are matched to tracks by index, so one entry each belongs to the single
    // file.
    const std::vector<ChannelMap> maps = {c.track_map};
    const std::vector<std::optional<MarkedChannelSound>> answers = {c.answer};
    // No area map is given, so a row without a track map has to be placed by what its own file
    // says. The last argument, 1, is the area index that the expected errors carry.
    const auto got = resolve_area_track_roles(files, c.area_channels, std::nullopt, maps, answers, 1);
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.error) << got.error().debug();
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().debug();
      EXPECT_EQ(got->roles, std::vector<std::vector<std::uint8_t>>{c.roles});
      EXPECT_EQ(got->mute_masks, std::vector<au::MuteMask>{c.mask});
    }
  }
}

TEST(TrackRoles, AreaMapStandsInForTracksWithoutOneAndUnreadableFilesFail) {
  velnomar::testsupport::TempDir dir;
  const std::string a = dsf_file(dir, "a.dsf", 3, kPlane, 3);
  const std::string b = dsf_file(dir, "b.DSF", 3, kPlane, 3);
  const std::vector<TrackAudio> files = {TrackAudio{a}, TrackAudio{b}};
  // There is one map for two files. The second track has no entry, which counts the same as an
  // entry holding no map, and so it takes the area's map 1, 2, 5.
  const std::vector<ChannelMap> maps = {std::vector<std::uint8_t>{1, 2, 3}};
  const auto got = resolve_area_track_roles(files, 6, std::vector<std::uint8_t>{1, 2, 5}, maps, {}, 0);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  EXPECT_EQ(got->roles, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, {1, 2, 5}}));
  // The first track feeds no LFE and no surrounds: 8 + 2 = 10. The second feeds neither C nor LFE,
  // while Ls alone keeps the surround pair on: 4 + 8 = 12.
  EXPECT_EQ(got->mute_masks, (std::vector<au::MuteMask>{10, 12}));

  const std::string junk = save(dir, "junk.dff", kit::Bytes(64, 1));
  const std::string junk_dsf = save(dir, "junk.dsf", kit::Bytes(64, 1));
  // The good file comes first so that the expected index 1 proves the error names the failing
  // track, not simply the first one. The area index 2 is not part of this error.
  const auto bad = resolve_area_track_roles(std::vector<TrackAudio>{TrackAudio{a}, TrackAudio{junk}}, 6, {}, {}, {}, 2);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), BuildError(be::TrackDffUnreadable{au::dff_error::NotDsdiff{}, 1}));
  const auto bad_dsf = resolve_area_track_roles(std::vector<TrackAudio>{TrackAudio{junk_dsf}}, 6, {}, {}, {}, 2);
  ASSERT_FALSE(bad_dsf.has_value());
  EXPECT_EQ(bad_dsf.error(), BuildError(be::TrackDsfUnreadable{au::dsf_error::NotDsf{}, 0}));
  // An area without tracks is a success with an empty result, not an error.
  EXPECT_EQ(resolve_area_track_roles({}, 6, {}, {}, {}, 0), TrackRoles{});
}

// What decided a track's positions, as the build resolves them: the track's
// own map, else the area's, else the names in its file; a file whose names
// cannot place it and no map is refused.
TEST(TrackRoles, PlacementSaysWhatDecidedItAsTheBuildResolves) {
  velnomar::testsupport::TempDir dir;
  // The C and LFE ids are swapped against the area's order, so the names must give 1, 2, 4, 3, 5,
  // 6. A resolver that just numbered the channels in file order would fail here.
  const std::string named = dff_file(dir, "named.dff", DffSpec{{"MLFT", "MRGT", "LFE ", "C   ", "LS  ", "RS  "}});
  const std::string partly = dff_file(dir, "partly.dff", DffSpec{{"MLFT", "MRGT", "C   ", "LFE ", "C004", "C005"}});
  // This map, the area's map and the file's names each give a different order, so the positions
  // alone show which source won, whatever `by` claims.
  const ChannelMap own = std::vector<std::uint8_t>{1, 2, 3, 4, 6, 5};
  const ChannelMap area = std::vector<std::uint8_t>{4, 1, 2, 3, 5, 6};
  struct Case {
    const char* what;
    std::string path;
    ChannelMap track_map, area_map;
    std::optional<PlacedBy> by;  // none: refused
    std::vector<std::uint8_t> positions;
  };
  const Case cases[] = {
      {"names", named, {}, {}, PlacedBy::FileNames, {1, 2, 4, 3, 5, 6}},
      {"the area's map over the names", named, {}, area, PlacedBy::AreaMap, *area},
      {"the track's own map over the area's", named, own, area, PlacedBy::OwnMap, *own},
      {"names that place four channels of six", partly, {}, {}, std::nullopt, {}},
      {"the same with the area's map", partly, {}, area, PlacedBy::AreaMap, *area},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto source = track_file_source(c.path, 0);
    ASSERT_TRUE(source.has_value());
    const std::vector<ChannelMap> maps = {c.track_map};
    // Both calls get the same maps for the same file. The first reports the deciding source and
    // the second is the path the build takes; they must agree on refusal as well as on positions.
    const auto placed = track_channel_placement(*source, 6, maps, c.area_map, 0);
    const auto built = resolve_area_track_roles(std::vector<TrackAudio>{TrackAudio{c.path}}, 6, c.area_map, maps, {}, 0);
    ASSERT_EQ(placed.has_value(), c.by.has_value());
    ASSERT_EQ(built.has_value(), c.by.has_value());
    // A refused case ends here, because neither result holds a value to compare.
    if (!c.by) continue;
    EXPECT_EQ(placed->by, *c.by);
    EXPECT_EQ(placed->positions, c.positions);
    EXPECT_EQ(built->roles.front(), c.positions);
  }
}

// The mute mask the build gives a track comes from its file's marks: a read of
// them that fails fails the build naming the track, never a mask taken as none.
TEST(TrackRoles, MarksThatCannotBeReadFailTheTrack) {
  velnomar::testsupport::TempDir dir;
  const std::string path = dff_file(dir, "t.dff", DffSpec{k51Names, 75 * kPlane, {track_start(0, 0x01)}});
  const std::vector<TrackAudio> files = {TrackAudio{path}};
  // The marks are the last reads of the file.
  int reads = 0;
  int mark_reads = 0;
  {
    // The fault is set for a call number that is never reached, so nothing fails and the object
    // serves only to count reads of t.dff.
    const sacd::ScopedIoFault counter(sacd::IoOp::Read, EIO, "t.dff", std::numeric_limits<int>::max());
    ASSERT_EQ(resolve_area_track_roles(files, 6, std::nullopt, {}, {}, 1).value().mute_masks, std::vector<au::MuteMask>{8});
    reads = static_cast<int>(counter.matched());
    // Reading the markers alone, under the same counter, gives the number of reads that belong to
    // them. `reads` must be saved before this call or it would include them twice.
    ASSERT_TRUE(au::read_dff_markers(path).has_value());
    mark_reads = static_cast<int>(counter.matched()) - reads;
  }
  // With no marker reads counted, the loop below would run zero times and the test would pass
  // without checking anything.
  ASSERT_GT(mark_reads, 0);
  // Call numbers start at 0, so the last `mark_reads` calls are the marker reads. With 12 reads of
  // which 4 are for marks, k runs from 8 to 11.
  for (int k = reads - mark_reads; k < reads; ++k) {
    SCOPED_TRACE("read " + std::to_string(k) + " fails");
    const sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, "t.dff", sacd::ScopedIoFault::OnlyCall{k});
    const auto got = resolve_area_track_roles(files, 6, std::nullopt, {}, {}, 1);
    // Shows that the chosen read really took place, so the refusal comes from the injected
    // failure.
    EXPECT_TRUE(fault.fired());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), BuildError(be::TrackDffUnreadable{au::dff_error::Io{sacd::IoClass::Other}, 0}));
  }
}

TEST(TrackRoles, EditMasterWindowsTakeTheEarliestTrackStartInside) {
  auto marker = [](std::uint32_t position, std::uint16_t type, std::uint16_t flags) {
    au::DiinMarker m;
    m.position = position;
    m.markType = type;
    m.TrackFlags = flags;
    return m;
  };
  const std::vector<au::DiinMarker> markers = {
      marker(500, 0, 0x02),  // front pair off
      marker(300, 0, 0x01),  // LFE off: earliest in window 0
      marker(300, 0, 0x08),  // same position, listed later
      marker(700, 0, 0x04),  // in window 1: Ls Rs off
      marker(710, 2, 0x08),  // not a TrackStart
  };
  // Each window is a start and a length. The third is empty and the fourth holds no marker; both
  // must give mask 0.
  const std::vector<velnomar::project::EmTrackWindow> windows = {{0, 600}, {600, 200}, {900, 0}, {2000, 10}};
  // In window 0 the marker at 300 beats the one at 500 although it is listed later, and the first
  // listed of the two at 300 wins, so flag 0x01 gives 8. In window 1 flag 0x04 at 700 gives 2.
  // This differs from a track file, where list order alone decides.
  EXPECT_EQ(em_track_mute_flags(markers, windows), (std::vector<au::MuteMask>{8, 2, 0, 0}));

  const std::vector<au::DffChannelId> ids = {au::DffChannelId::of(au::DffChannelId::Kind::Slft),
                                             au::DffChannelId::of(au::DffChannelId::Kind::Srgt),
                                             au::DffChannelId::of(au::DffChannelId::Kind::C),
                                             au::DffChannelId::of(au::DffChannelId::Kind::Lfe),
                                             au::DffChannelId::of(au::DffChannelId::Kind::Ls),
                                             au::DffChannelId::of(au::DffChannelId::Kind::Rs)};
  const std::vector<std::optional<MarkedChannelSound>> answers = {std::nullopt, MarkedChannelSound::Keep};
  // Flags and answers are both shorter than the three windows. Window 0 keeps its 8, window 1 has
  // its 2 cleared by Keep, and window 2, with no entry in either list, gets 0.
  const auto got = resolve_em_track_roles(ids, 6, std::span(windows).first(3), 6, {}, {}, std::vector<au::MuteMask>{8, 2},
                                          answers, 0);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  EXPECT_EQ(got->mute_masks, (std::vector<au::MuteMask>{8, 0, 0}));
  // The channel ids belong to the whole master, so an id without a place in the area is already
  // reported at track 0.
  const auto in5 = resolve_em_track_roles(ids, 6, windows, 5, {}, {}, {}, {}, 1);
  ASSERT_FALSE(in5.has_value());
  EXPECT_EQ(in5.error(), BuildError(be::ChannelNameNotInArea{"LFE", 1, 0, 3, 5}));
}

TEST(TrackRoles, DsfChannelTypesForPositions) {
  struct Case {
    std::vector<std::uint8_t> positions;
    std::uint8_t c;
    std::optional<std::uint8_t> type;
  };
  // The type depends on the set of positions and on the area's channel count, not on order: 5, 4,
  // 2, 1 still gives type 4. Positions 1 to 4 have a type with six channels but none with five,
  // where position 4 is Ls and not the LFE.
  for (const Case& t : std::vector<Case>{{{1, 2, 3, 4, 5, 6}, 6, 7},
                                         {{1, 2, 3, 4}, 6, 5},
                                         {{1, 2, 3, 4}, 5, std::nullopt},
                                         {{5, 4, 2, 1}, 5, 4},
                                         {{1, 2, 3, 5, 6}, 6, 6},
                                         {{1, 2}, 6, std::nullopt}}) {
    EXPECT_EQ(dsf_type_for_positions(t.positions, t.c), t.type);
  }
  const std::vector<std::uint8_t> l_r_c_ls = {1, 2, 3, 4};  // no type in a 5-channel area
  EXPECT_TRUE(dsf_track_cannot_describe(false, 0, l_r_c_ls, 5, false));
  EXPECT_TRUE(dsf_track_cannot_describe(true, 4, l_r_c_ls, 5, false));
  EXPECT_FALSE(dsf_track_cannot_describe(true, 3, l_r_c_ls, 5, false));
  EXPECT_FALSE(dsf_track_cannot_describe(false, 4, l_r_c_ls, 5, true));
  // These positions do have a type in a 5-channel area, type 4, so there is something to describe
  // them with.
  EXPECT_FALSE(dsf_track_cannot_describe(false, 4, std::vector<std::uint8_t>{1, 2, 4, 5}, 5, false));
}

TEST(DffTrackFacts, PlainAndDstLengthsAndRefusals) {
  velnomar::testsupport::TempDir dir;
  const std::string plain = dff_file(dir, "p.dff", DffSpec{{"SLFT", "SRGT"}, 47040});
  const auto p = dff_track_source_info(plain, 4);
  ASSERT_TRUE(p.has_value()) << p.error().debug();
  // The length covers the channels together: 47040 bytes for each of two channels.
  EXPECT_EQ(p->dsd_bytes, 94080u);
  EXPECT_EQ(p->channel_ids.size(), 2u);
  EXPECT_EQ(p->channel_ids[0], au::DffChannelId::of(au::DffChannelId::Kind::Slft));

  const std::string dst = dst_file(dir, "d.dff", 6, 3, 750);
  const auto d = dff_track_dsd_size(dst, 4);
  ASSERT_TRUE(d.has_value()) << d.error().debug();
  // The size is that of the decoded sound: 750 frames of 4704 bytes for each of 6 channels is
  // 21168000.
  EXPECT_EQ(*d, (DffTrackDsdSize{6, 21168000}));

  const std::string junk = save(dir, "j.dff", kit::Bytes(40, 0));
  EXPECT_EQ(dff_track_source_info(junk, 3).error(), BuildError(be::TrackDffUnreadable{au::dff_error::NotDsdiff{}, 3}));
  kit::DffChunk broken = dst_tree(2, 2, 2);
  broken.find("DST ")->remove("FRTE");
  const std::string no_frte = save(dir, "nf.dff", kit::dff_write(broken));
  const auto nf = dff_track_source_info(no_frte, 0);
  ASSERT_FALSE(nf.has_value());
  // Only the kind of error is pinned here, not the reader's inner reason.
  EXPECT_TRUE(nf.error().is<be::TrackDffUnreadable>()) << nf.error().debug();
}

TEST(PausePlan, WholeCapacityLeadSilenceSkip) {
  struct Case {
    std::uint32_t before, in_file, lead_in;
    TrackPausePlan want;
  };
  // The five results are whole = before + in_file, capacity = in_file + lead_in, lead = the
  // smaller of the two, silence = whole - lead and skip = capacity - lead. For 150, 75, 0 that is
  // 225, 75, 75, 150, 0. Whole stops at the 32-bit maximum instead of wrapping to a tiny pause.
  for (const Case& c : std::vector<Case>{
           {100, 0, 150, {100, 150, 100, 0, 50}},   // the file's other 50 lead-in frames stay in the track
           {150, 75, 0, {225, 75, 75, 150, 0}},      // DSF: 75 from the file, 150 of silence
           {75, 0, 0, {75, 0, 0, 75, 0}},
           {50, 0, 100, {50, 100, 50, 0, 50}},
           {0, 0, 150, {0, 150, 0, 0, 150}},
           {4294967295u, 10, 0, {4294967295u, 10, 10, 4294967285u, 0}},  // saturating whole
       }) {
    EXPECT_EQ(track_pause_plan(c.before, c.in_file, c.lead_in), c.want) << c.before << " " << c.in_file;
  }
  velnomar::testsupport::TempDir dir;
  velnomar::project::Area area;
  // The lead-in runs from the mark at 20 to the TrackStart at 170, which is the 150 frames of
  // capacity expected for the first track.
  area.audio.tracks = {TrackAudio{dff_file(dir, "m.dff", DffSpec{{"SLFT", "SRGT"}, 200 * kPlane,
                                                                  {kit::kit_mark_at(20, 2), track_start(170)}})},
                       TrackAudio{dsf_file(dir, "s.dsf", 2, kPlane)}};
  // There are three tracks but only two audio files. The third has no file to draw a pause from,
  // so its 7 frames are silence throughout.
  area.tracks.resize(3);
  area.tracks[0].pause_before = 100;
  area.tracks[1].pause_in_file = 5;
  area.tracks[2].pause_before = 7;
  EXPECT_EQ(area_pause_plan(area).value().tracks, (std::vector<TrackPausePlan>{{100, 150, 100, 0, 50}, {5, 5, 5, 0, 0}, {7, 0, 0, 7, 0}}));
}

}  // namespace
