// The project made from an Edited Master: track windows, pauses and index
// marks from the markers, the area's settings from the file, album texts from
// DIIN, and every refusal with its text in both languages. Edited Masters are
// written by the kit, DST-coded with filler frames where only the markers
// matter (nothing here decodes audio).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/project/project_json.h"

namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace kit = velnomar::testkit;
namespace pj = velnomar::project;
using velnomar::messages::Lang;
using velnomar::test_audio::save;
using velnomar::testsupport::TempDir;

// Writes small Edited Masters from lists of markers, imports them and compares the project, or the
// refusal, with values worked out by hand. The helpers chain: mark makes one marker, dst_em puts
// the markers beside filler frames, and write_em saves the result and returns the path to import.
// Other tests call the window, text, point and role functions directly, or compare the project's
// JSON with golden files. Tests that loop over files reuse one file name, so each case must be
// imported before the next is written.
constexpr std::uint16_t kStart = 0, kStop = 1, kProgram = 2, kIndex = 4;

// The frame comes first and the type second. Both are integers, so swapped arguments would still
// compile.
kit::KitMark mark(std::uint32_t frame, std::uint16_t type) { return kit::kit_mark_at(frame, type); }

// A two-channel DST-coded Edited Master of `frames` two-byte filler frames.
kit::KitEditMaster dst_em(std::uint32_t frames, std::vector<kit::KitMark> marks, std::uint32_t channels = 2) {
  kit::KitEditMaster em;
  em.channels = channels;
  // One entry per frame: this count is the length of the audio that marker positions are checked
  // against.
  em.dst_frames.assign(frames, kit::Bytes{0x12, 0x34});
  if (!marks.empty()) em.diins = {velnomar::test_audio::diin_of(std::move(marks))};
  return em;
}

std::string write_em(const TempDir& dir, const std::string& name, const kit::KitEditMaster& em) {
  return save(dir, name, kit::kit_edit_master_bytes(em));
}

// Minutes, seconds and frames, at 75 frames to the second.
pj::TrackPoint tp(std::uint8_t m, std::uint8_t s, std::uint8_t f) { return {m, s, f}; }

// What one marker set must give. windows, pauses and indexes hold one entry per track in the same
// order, and index points count from the start of their own track. outside is the number of index
// marks that fall in no track.
struct ImportCase {
  const char* name;
  std::vector<kit::KitMark> marks;
  std::vector<pj::EmTrackWindow> windows;
  std::vector<std::uint32_t> pauses;
  std::vector<std::vector<pj::TrackPoint>> indexes;
  std::uint64_t outside;
};

// Index marks become points relative to their track: 225 in a track starting at 150 is 75 frames,
// 0:01:00, and 4576 frames are 60 * 75 + 76, or 1:01:01. A mark on the track's own start adds no
// point, and a repeated mark adds one. The marks at 100, before the first track, and 9050, in the
// gap after the stop at 9000, are the two counted as outside.
TEST(EmProject, WindowsPausesAndIndexMarks) {
  // A track ends at the next TrackStart or TrackStop: 9150 - 150 = 9000 and 20000 - 9150 = 10850.
  // The first pause counts from the program start, so a start at 150 gives 150 with the program at
  // 0 and 50 with it at 100. Without a program start it counts from 0, and a program start later
  // than the first track gives no pause. Later pauses are the gap since the previous stop.
  const std::vector<ImportCase> cases = {
      {"program start at 0",
       {mark(0, kProgram), mark(150, kStart), mark(9150, kStart), mark(20000, kStop)},
       {{150, 9000}, {9150, 10850}}, {150, 0}, {{}, {}}, 0},
      {"program start at 100",
       {mark(100, kProgram), mark(150, kStart), mark(9150, kStart), mark(20000, kStop)},
       {{150, 9000}, {9150, 10850}}, {50, 0}, {{}, {}}, 0},
      {"no program start", {mark(150, kStart), mark(9150, kStart), mark(20000, kStop)},
       {{150, 9000}, {9150, 10850}}, {150, 0}, {{}, {}}, 0},
      {"program start after the first track start",
       {mark(150, kStart), mark(200, kProgram), mark(9150, kStart), mark(20000, kStop)},
       {{150, 9000}, {9150, 10850}}, {0, 0}, {{}, {}}, 0},
      {"index marks: at a start, one second in, repeated, before the first track and in a gap",
       {mark(0, kProgram), mark(100, kIndex), mark(150, kStart), mark(150, kIndex), mark(225, kIndex),
        mark(300, kIndex), mark(300, kIndex), mark(9000, kStop), mark(9050, kIndex), mark(9150, kStart),
        mark(9150 + 4576, kIndex), mark(20000, kStop)},
       {{150, 8850}, {9150, 10850}}, {150, 150}, {{tp(0, 1, 0), tp(0, 2, 0)}, {tp(1, 1, 1)}}, 2},
      {"two index marks at one frame give one point",
       {mark(0, kStart), mark(80, kIndex), mark(80, kIndex), mark(90, kIndex), mark(200, kStop)},
       {{0, 200}}, {0}, {{tp(0, 1, 5), tp(0, 1, 15)}}, 0},
  };
  TempDir dir;
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 20000 frames put the final stops exactly at the end of the audio, which is still a valid
    // position.
    const std::string path = write_em(dir, "em.dff", dst_em(20000, c.marks));
    const auto got = as::import_edit_master(path);
    ASSERT_TRUE(got.has_value()) << got.error().debug();
    ASSERT_EQ(got->project.areas.size(), 1u);
    const pj::Area& area = got->project.areas[0];
    ASSERT_TRUE(area.audio.edit_master.has_value());
    EXPECT_EQ(area.audio.edit_master->path.string(), path);
    // The audio is named once, as the Edited Master with its windows, and not as separate track
    // files.
    EXPECT_TRUE(area.audio.tracks.empty());
    EXPECT_EQ(area.audio.edit_master->tracks, c.windows);
    ASSERT_EQ(area.tracks.size(), c.pauses.size());
    for (std::size_t k = 0; k < c.pauses.size(); ++k) {
      EXPECT_EQ(area.tracks[k].pause_before, c.pauses[k]) << "track " << k;
      EXPECT_EQ(area.tracks[k].indexes, c.indexes[k]) << "track " << k;
      EXPECT_EQ(area.tracks[k].start, pj::TrackPoint{});
    }
    EXPECT_EQ(got->index_marks_outside_tracks, c.outside);
    // The console form gives the same project.
    const auto console = as::project_from_edit_master(path);
    ASSERT_TRUE(console.has_value());
    EXPECT_EQ(*console, got->project);
  }
}

// Calls em_track_windows directly, since no real file is long enough to have windows near the
// 32-bit limit.
TEST(EmProject, IndexListsOfWindowsThatDoNotFitThirtyTwoBits) {
  const std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  std::vector<au::DiinMarker> markers(3);
  for (auto& m : markers) m.markType = kIndex;
  markers[0].position = top - 10;  // inside the second window only: the first overflows
  markers[1].position = 40;
  markers[2].position = 5;  // in no window
  // The first window's end, top - 20 + 100, doesn't fit 32 bits, so the window takes no marks. The
  // second covers top - 20 up to top and holds the mark at top - 10 at offset 10. The third covers
  // 10 up to 60 and holds the mark at 40 at offset 30. The mark at 5 comes before it and counts as
  // outside.
  const std::vector<pj::EmTrackWindow> windows = {{top - 20, 100}, {top - 20, 20}, {10, 50}};
  const as::EmTrackIndexes got = as::em_track_windows(markers, windows);
  EXPECT_EQ(got.offsets, (std::vector<std::vector<std::uint32_t>>{{}, {10}, {30}}));
  EXPECT_EQ(got.outside, 1u);
}

TEST(EmProject, AreaSettingsFromTheFile) {
  struct Case {
    std::uint32_t channels;
    bool dst;
    pj::AreaKind kind;
    pj::FrameFormat format;
  };
  // Two-channel areas keep the coding of the file, while five and six channels give a DST area
  // even from a plain DSD master.
  const Case cases[] = {
      {2, false, pj::AreaKind::Stereo, pj::FrameFormat::PlainDsd},
      {2, true, pj::AreaKind::Stereo, pj::FrameFormat::Dst},
      {5, false, pj::AreaKind::Multichannel, pj::FrameFormat::Dst},
      {6, false, pj::AreaKind::Multichannel, pj::FrameFormat::Dst},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + (c.dst ? " DST" : " plain"));
    const std::vector<kit::KitMark> marks = {mark(0, kStart), mark(100, kStop)};
    kit::KitEditMaster em = dst_em(100, marks, c.channels);
    // dst_em has filled in DST frames, so a plain master needs them removed and the DST index
    // turned off before audio is supplied. The silence lasts the same 100 frames, which keeps the
    // stop marker at 100 inside the file.
    if (!c.dst) {
      em.dst_frames.clear();
      em.dsti = kit::KitDsti::None;
      em.audio = velnomar::test_audio::silence(c.channels, 100 * velnomar::test_audio::kPlane);
    }
    const auto got = as::project_from_edit_master(write_em(dir, "em.dff", em));
    ASSERT_TRUE(got.has_value()) << got.error().debug();
    const pj::Area& area = got->areas[0];
    EXPECT_EQ(area.kind, c.kind);
    EXPECT_EQ(area.frame_format, c.format);
    EXPECT_EQ(area.channels, (pj::ChannelConfig{static_cast<std::uint8_t>(c.channels), 0, 0}));
  }
}

TEST(EmProject, AlbumTextsFromDiinOnlyWhenPresent) {
  TempDir dir;
  const std::vector<kit::KitMark> marks = {mark(0, kStart), mark(100, kStop)};
  kit::KitEditMaster with = dst_em(100, marks);
  with.diins[0].artist = "Тамара Гвердцители";
  with.diins[0].title = "Ода «Вечер» – live";
  const auto named = as::project_from_edit_master(write_em(dir, "named.dff", with));
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->master_text[0].album_artist, "Тамара Гвердцители");
  EXPECT_EQ(named->master_text[0].album_title, "Ода «Вечер» – live");

  // A title that is present but empty stays empty, and the artist beside it is still taken over.
  kit::KitEditMaster empty_title = with;
  empty_title.diins[0].title = "";
  const auto partly = as::project_from_edit_master(write_em(dir, "partly.dff", empty_title));
  ASSERT_TRUE(partly.has_value());
  EXPECT_EQ(partly->master_text[0].album_title, "");
  EXPECT_EQ(partly->master_text[0].album_artist, "Тамара Гвердцители");

  const auto bare = as::project_from_edit_master(write_em(dir, "bare.dff", dst_em(100, marks)));
  ASSERT_TRUE(bare.has_value());
  // Without texts the project still has one locale entry, left at its defaults, rather than an
  // empty list.
  EXPECT_EQ(bare->master_text, (std::vector<pj::MasterTextLocale>{pj::MasterTextLocale{}}));
}

// Every refusal that a marker set reaches through a file, with its text.
TEST(EmProject, RefusalsOfMarkerSets) {
  struct Case {
    const char* name;
    std::vector<kit::KitMark> marks;
    const char* english;
    const char* russian;
  };
  // 256 starts 75 frames apart make each track exactly the one-second minimum, and the stop at 256
  // * 75 = 19200 lies within the 20000 frames. The number of tracks is then the one thing left to
  // refuse.
  std::vector<kit::KitMark> many;
  for (std::uint32_t k = 0; k < 256; ++k) many.push_back(mark(k * 75, kStart));
  many.push_back(mark(256 * 75, kStop));
  // Each set breaks one rule. The short track runs from 100 to 174, 74 frames against a minimum of
  // 75, and the stop at 20001 is one past the 20000 frames written. Tracks and markers are
  // numbered from 1 in the texts, so the third marker in the list is "marker 3". The reason in
  // brackets of a contradiction stays English in the Russian text.
  const std::vector<Case> cases = {
      {"no track start", {mark(0, kProgram), mark(50, kIndex)},
       "the Edited Master could not be imported: the Edited Master's markers name no track at all",
       "сведённый мастер загрузить не удалось: метки сведённого мастера не задают ни одного трека"},
      {"256 track starts", many,
       "the Edited Master could not be imported: the Edited Master's markers name 256 tracks - a disc holds 255",
       "сведённый мастер загрузить не удалось: метки сведённого мастера называют треков: 256 - диск вмещает 255"},
      {"a short second track", {mark(0, kStart), mark(100, kStart), mark(174, kStop)},
       "the Edited Master could not be imported: track 2 is only 74 frames long - every track must last at least "
       "one second (75 frames)",
       "сведённый мастер загрузить не удалось: трек 2 длиной всего 74 кадра - каждый трек должен длиться не меньше "
       "секунды (75 кадров)"},
      {"out of order", {mark(0, kStart), mark(300, kIndex), mark(200, kStop)},
       "the Edited Master could not be imported: the markers are not in time order (marker 3 goes back)",
       "сведённый мастер загрузить не удалось: метки идут не в порядке времени (метка 3 стоит раньше предыдущей)"},
      {"past the end", {mark(0, kStart), mark(20001, kStop)},
       "the Edited Master could not be imported: a marker sits at frame 20001, past the end of the audio (20000 "
       "frames)",
       "сведённый мастер загрузить не удалось: метка стоит на кадре 20001, за концом звука (20000 кадров)"},
      {"never ended", {mark(0, kStart), mark(100, kStart)},
       "the Edited Master could not be imported: track 2 is started and never ended - the last track needs a "
       "TrackStop marker",
       "сведённый мастер загрузить не удалось: трек 2 начат и не закончен - последнему треку нужна метка TrackStop"},
      {"a stop before the first start", {mark(0, kStop), mark(10, kStart), mark(100, kStop)},
       "the Edited Master could not be imported: the marker set contradicts itself (TrackStop precedes the first "
       "TrackStart)",
       "сведённый мастер загрузить не удалось: метки противоречат друг другу (TrackStop precedes the first "
       "TrackStart)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = as::project_from_edit_master(write_em(dir, "em.dff", dst_em(20000, c.marks)));
    ASSERT_FALSE(got.has_value());
    // All of these arrive as the Markers kind; the texts below tell the individual causes apart.
    EXPECT_TRUE(got.error().is<as::em_import_error::Markers>()) << got.error().debug();
    EXPECT_EQ(as::fmt_em_import_error(got.error(), Lang::English), c.english);
    EXPECT_EQ(as::fmt_em_import_error(got.error(), Lang::Russian), c.russian);
    // text() gives the English form.
    EXPECT_EQ(got.error().text(), c.english);
  }
}

// The two kinds no file reaches: the order check catches them first.
TEST(EmProject, TextsOfMarkerErrorsNoFileReaches) {
  struct Case {
    au::MarkerError error;
    const char* english;
    const char* russian;
  };
  // The last case is here for its wording: the track index 0 is printed as 1, and a length of 1
  // takes the singular, "frame" and "кадр", where 74 above takes "frames" and "кадра".
  const Case cases[] = {
      {au::marker_error::Contradiction{"TrackStart precedes previous track end"},
       "the Edited Master could not be imported: the marker set contradicts itself (TrackStart precedes previous "
       "track end)",
       "сведённый мастер загрузить не удалось: метки противоречат друг другу (TrackStart precedes previous track "
       "end)"},
      {au::marker_error::PositionOverflow{},
       "the Edited Master could not be imported: the marker positions ran past what the format can hold",
       "сведённый мастер загрузить не удалось: положения меток вышли за пределы того, что вмещает формат"},
      {au::marker_error::TrackTooShort{1, 0},
       "the Edited Master could not be imported: track 1 is only 1 frame long - every track must last at least one "
       "second (75 frames)",
       "сведённый мастер загрузить не удалось: трек 1 длиной всего 1 кадр - каждый трек должен длиться не меньше "
       "секунды (75 кадров)"},
  };
  for (const Case& c : cases) {
    const as::EmImportError e = as::em_import_error::Markers{c.error};
    EXPECT_EQ(as::fmt_em_import_error(e, Lang::English), c.english);
    EXPECT_EQ(as::fmt_em_import_error(e, Lang::Russian), c.russian);
  }
}

TEST(EmProject, SetAsideMarkersRefuseBeforeTheTrackDivision) {
  TempDir dir;
  // Valid tracks, one marker of type 3; and the same with no track at all:
  // the set-aside marker is what both report.
  const std::vector<std::vector<kit::KitMark>> sets = {
      {mark(0, kStart), mark(50, 3), mark(100, kStop)},
      {mark(50, 3)},
  };
  for (const auto& marks : sets) {
    // 200 frames keep the positions in range, so the unsupported type is the one reason to set a
    // marker aside.
    const auto got = as::project_from_edit_master(write_em(dir, "em.dff", dst_em(200, marks)));
    ASSERT_FALSE(got.has_value());
    // The count covers the markers set aside, not the whole set: 1 for the list of three as for
    // the list of one.
    EXPECT_EQ(got.error(), as::EmImportError(as::em_import_error::MarkersSetAside{1}));
    EXPECT_EQ(got.error().debug(), "MarkersSetAside { count: 1 }");
    EXPECT_EQ(as::fmt_em_import_error(got.error(), Lang::English),
              "the Edited Master has 1 marker that is not on a Super Audio CD frame boundary or uses an unsupported "
              "type. A disc cannot be built from it: a dropped track marker would give wrong track boundaries. "
              "Re-export the Edited Master with valid markers and try again.");
    EXPECT_EQ(as::fmt_em_import_error(got.error(), Lang::Russian),
              "в сведённом мастере 1 метка, которая не попадает на границу кадра Super Audio CD или имеет "
              "неподдерживаемый вид. Собрать диск по такому мастеру нельзя: потерянная метка дала бы неверные "
              "границы треков. Сохраните мастер заново с правильными метками и повторите.");
  }
}

TEST(EmProject, ReadFailuresComeFirst) {
  TempDir dir;
  // Nothing is created under this name, so the failure comes from opening the file, before any
  // marker is looked at.
  const auto missing = as::project_from_edit_master(dir.file("absent.dff"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<as::em_import_error::Read>());
  EXPECT_EQ(as::fmt_em_import_error(missing.error(), Lang::English),
            "the Edited Master could not be imported: file not found");
  EXPECT_EQ(as::fmt_em_import_error(missing.error(), Lang::Russian),
            "сведённый мастер загрузить не удалось: файл не найден");
  // A DSDIFF file opens with FRM8. These six bytes open with RIFF and are reported as not an
  // Edited Master, with the reader's own error kept inside Read.
  const auto not_dsdiff = as::project_from_edit_master(save(dir, "text.dff", kit::Bytes{'R', 'I', 'F', 'F', 0, 0}));
  ASSERT_FALSE(not_dsdiff.has_value());
  EXPECT_EQ(not_dsdiff.error().debug(), "Read(NotEditMaster)");
}

// Golden files are read from the source tree, so the result doesn't depend on the directory the
// test runs in. They are compared as whole strings: a change in indentation, key order or final
// newline fails the test.
std::string golden(const std::string& name) {
  return velnomar::testsupport::read_file(std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/audio_source/golden/" +
                                          name);
}

TEST(EmProject, TemplateProjectMatchesItsGoldenFile) {
  const pj::Project p = as::em_project_records("en", pj::CharacterSet::named(pj::CharsetKind::Iso8859_1));
  const auto text = pj::serialize_project_pretty(p);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, golden("em_project_records.json"));
  // The language code is given in capitals and must come out in lower case.
  const pj::Project ja = as::em_project_records("JA", pj::CharacterSet::named(pj::CharsetKind::RisShiftJis));
  EXPECT_EQ(ja.text_channels, (std::vector<pj::TextChannel>{{"ja", pj::CharacterSet::named(pj::CharsetKind::RisShiftJis)}}));
}

TEST(EmProject, TwoTrackProjectMatchesItsGoldenFileAndReadsBackEqual) {
  TempDir dir;
  const std::string path = write_em(
      dir, "em.dff", dst_em(20000, {mark(0, kProgram), mark(150, kStart), mark(225, kIndex), mark(9150, kStart),
                                    mark(20000, kStop)}));
  // Reading is split from importing here so that a fixed path can go into the project. The
  // temporary directory's name changes between runs and would not match the golden file.
  const auto got = as::em_import_from(au::read_edited_master(path), "album/em.dff");
  ASSERT_TRUE(got.has_value());
  const auto text = pj::serialize_project_pretty(got->project);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, golden("em_project_two_tracks.json"));
  const auto back = pj::project_from_json(*text);
  ASSERT_TRUE(back.has_value());
  // Equality after the round trip shows that the JSON holds everything that project comparison
  // looks at.
  EXPECT_EQ(*back, got->project);
}

TEST(EmProject, TrackPointsFromFrames) {
  struct Case {
    std::uint32_t frames;
    pj::TrackPoint point;
  };
  // 75 frames make a second and 4500 a minute. 1,151,999 is 256 * 4500 - 1, the last value that
  // fits with minutes up to 255; anything larger is held at 255:59:74 instead of wrapping round.
  const Case cases[] = {
      {0, tp(0, 0, 0)},       {74, tp(0, 0, 74)},        {75, tp(0, 1, 0)},
      {4500, tp(1, 0, 0)},    {1'151'999, tp(255, 59, 74)}, {1'152'000, tp(255, 59, 74)},
      {std::numeric_limits<std::uint32_t>::max(), tp(255, 59, 74)},
  };
  for (const Case& c : cases) EXPECT_EQ(as::track_point_from_frames(c.frames), c.point) << c.frames;
}

TEST(EmProject, RolesOfAreaPositions) {
  using namespace au;
  struct Case {
    std::uint32_t count;
    std::vector<SpeakerRole> roles;  // positions 1 to 7
  };
  // The channel count decides what a position means: position 4 is Ls with five channels and Lfe
  // with six. Positions that a layout doesn't define fall back to L, though position 3 gives C
  // even with two channels.
  const Case cases[] = {
      {2, {kRoleL, kRoleR, kRoleC, kRoleL, kRoleL, kRoleL, kRoleL}},
      {5, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs, kRoleL, kRoleL}},
      {6, {kRoleL, kRoleR, kRoleC, kRoleLfe, kRoleLs, kRoleRs, kRoleL}},
  };
  for (const Case& c : cases) {
    // Positions count from 1, hence the p - 1 below. Going up to 7 takes in one position beyond
    // the largest layout.
    for (std::uint32_t p = 1; p <= 7; ++p) {
      EXPECT_EQ(as::role_at_position(p, c.count), c.roles[p - 1]) << "count " << c.count << " position " << p;
    }
  }
  // Zero lies below the first position and gets the same fallback as one past the end.
  EXPECT_EQ(as::role_at_position(0, 6), kRoleL);
}

}  // namespace
