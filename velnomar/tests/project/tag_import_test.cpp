// The tag import on kit DSF, DSDIFF and Edited Master files tagged by the kit's
// ID3 writer: which file and which source wins, the per-track item cap, the
// languages and their numbered keys, the track offset, channel settings, the
// spec version and the failures that name a track.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "velnomar/project/tag_import.h"
#include "velnomar/project/validate.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::project {
namespace {

using namespace velnomar::testkit;
namespace ts = velnomar::testsupport;

// Frames as (id, text); an id "TXXX:NAME" is a user text item named NAME.
using Frames = std::vector<std::pair<std::string, std::string>>;

// Runs the tag import on real files made for each test and checks what it changes in a Project.
// Lists of frames become an ID3 tag here, the fixture puts that tag into a DSF, DSDIFF or Edited
// Master file in a temporary directory, and the paths go into areas of a small project. The import
// then edits that project in place and returns either a report of counts or an error that may name
// a track. Tests therefore set the project up first, run the import and look at the same object
// afterwards.
Bytes tag_bytes(const Frames& frames) {
  Id3KitTag t;
  for (const auto& [id, text] : frames) {
    if (id.starts_with("TXXX:"))
      t.frames.push_back({"TXXX", id3_txxx_body(3, id.substr(5), text), std::nullopt});
    else
      t.frames.push_back(id3_text_frame(id, 3, text));
  }
  return id3_tag_bytes(t);
}

// The smallest audio the tests use: one frame for two channels, each plane filled with the same
// byte. The import tests look at tags and not at the sound, so one signal serves all of them.
DsdAudio one_frame_audio() {
  DsdAudio a;
  a.channels = 2;
  a.planes.assign(2, std::vector<std::uint8_t>(kFrameBytes, 0x69));
  return a;
}

// googletest builds a new fixture for each test, so every test has its own directory and the same
// file names can be used again elsewhere.
class TagImport : public ::testing::Test {
 protected:
  // Without frames the file gets no tag at all, which is different from a tag that is present but
  // empty.
  std::string dsf(const std::string& name, const Frames& frames) {
    DsfFields f;
    if (!frames.empty()) f.trailing_tag = tag_bytes(frames);
    return put(name, dsf_bytes(one_frame_audio(), f));
  }
  std::string dff(const std::string& name, const Frames& frames) {
    DffChunk root = dff_layout(one_frame_audio());
    // Chunk ids have four characters, so the trailing space in "ID3 " is part of the id.
    if (!frames.empty()) root.children.push_back(dff_chunk("ID3 ", tag_bytes(frames)));
    return put(name, dff_write(root));
  }
  // Takes one frame list for each tag, independent of how many track windows the area has; one
  // test uses fewer tags than windows.
  std::string edited_master(const std::string& name, const std::vector<Frames>& tags) {
    KitEditMaster em;
    em.audio = one_frame_audio();
    for (const Frames& f : tags) em.id3_tags.push_back(tag_bytes(f));
    return put(name, kit_edit_master_bytes(em));
  }
  // Returns the path even if writing failed; the failure is recorded, and the import that follows
  // will probably fail on the file as well. Writing a name twice in one test replaces the file.
  std::string put(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(write_file_bytes(path, bytes));
    return path;
  }

  // Keeps the audio list and the track list at the same length, so file i belongs to track i. Two
  // channels match the generated audio.
  static Area track_area(const std::vector<std::string>& paths) {
    Area a;
    a.channels.count = 2;
    for (const auto& p : paths) a.audio.tracks.push_back({p});
    a.tracks.resize(paths.size());
    return a;
  }
  // Gives one master text for each text channel. The spec version starts at 1.20, so a raise to
  // 1.30 by the import can be seen.
  static Project project_with(std::vector<Area> areas, std::size_t channels = 1) {
    Project p;
    p.spec_version = {1, 20};
    for (std::size_t i = 0; i < channels; ++i) p.text_channels.push_back({"en", CharacterSet::named(CharsetKind::Iso646)});
    p.master_text.resize(channels);
    p.areas = std::move(areas);
    return p;
  }

  ts::TempDir dir_;
};

TEST_F(TagImport, NoAudioChangesNothing) {
  // Covers a project without areas and one whose only area has no tracks. The loop variable is a
  // copy, which leaves a clean project for the comparison.
  for (Project p : {project_with({}), project_with({track_area({})})}) {
    const Project before = p;
    auto r = apply_tags(p, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (TagImportReport{0, 0}));
    EXPECT_EQ(p, before);
  }
}

TEST_F(TagImport, FirstFileWinsAndKeysBeatFramesOnlyWithinAFile) {
  // For the album title the first file has only the plain TALB frame and the second the dedicated
  // key, yet "Earlier album" must win: file order is decided before the kind of source. For the
  // disc title both files have the key, and again the first one counts.
  Project p = project_with({track_area({
      dsf("1.dsf", {{"TALB", "Earlier album"}, {"TXXX:SACD_DISC_TITLE", "Disc one"}, {"TPE1", "Artist 1"}}),
      dff("2.dff", {{"TXXX:SACD_ALBUM_TITLE", "Later album"}, {"TXXX:SACD_DISC_TITLE", "Disc two"},
                    {"TXXX:SACD_SPEC_VERSION", "1.20"}, {"TPE1", "Artist 2"}, {"TIT2", "Title 2"}}),
  })});
  auto r = apply_tags(p, {});
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(p.master_text[0].album_title, "Earlier album");
  EXPECT_EQ(p.master_text[0].disc_title, "Disc one");
  // What makes the second file "tagged" here is its SACD_SPEC_VERSION key. The first file also has
  // a SACD key, SACD_DISC_TITLE, but that alone does not switch off the TPE1 fallback.
  const auto& rows = p.areas[0].track_text.at(0).tracks;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].performer, "Artist 1");  // untagged file: TPE1 is the fallback
  EXPECT_EQ(rows[1].performer, "");          // tagged file: TPE1 is not used
  EXPECT_EQ(rows[1].title, "Title 2");       // a track file's TIT2 is used tagged or not
}

TEST_F(TagImport, TenItemCapKeepsTheFirstNewTexts) {
  Project p = project_with({track_area({dsf("1.dsf", {{"TIT2", "T"}, {"TCOM", "C"}, {"TXXX:ARRANGER", "A"},
                                                      {"TXXX:SACD_MESSAGE", "M"}})})});
  // Eight fields are filled in advance. With a cap of ten, two of the four new texts fit: title
  // and composer bring the row to 8 + 2 = 10, while arranger and message are dropped and counted
  // as skipped. Filling another field here would change the expected counts.
  TrackTextFields row = empty_track_text_fields();
  row.performer = "p"; row.songwriter = "s"; row.extra_message = "e"; row.copyright = "c";
  row.title_phonetic = "tp"; row.performer_phonetic = "pp"; row.songwriter_phonetic = "sp"; row.message_phonetic = "mp";
  p.areas[0].track_text.push_back({{row}});
  auto r = apply_tags(p, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->skipped_over_track_cap, 2u);
  const auto& got = p.areas[0].track_text[0].tracks[0];
  EXPECT_EQ(got.title, "T");
  EXPECT_EQ(got.composer, "C");
  EXPECT_EQ(got.arranger, "");
  EXPECT_EQ(got.message, "");
  EXPECT_EQ(r->filled_fields, 2u);
}

TEST_F(TagImport, LanguagesAddChannelsAndNumberedKeysFillThem) {
  // The project starts with a single "en" channel and the tag lists "ja" first, so the channels
  // must end up in the tag's order. The key without a number feeds channel 0 and the key ending in
  // _1 feeds channel 1.
  Project p = project_with({track_area({dsf("1.dsf", {
      {"TXXX:SACD_LANGUAGES", "ja/RisShiftJis;en/Iso646"},
      {"TXXX:SACD_DISC_TITLE", "First"}, {"TXXX:SACD_DISC_TITLE_1", "Second"},
      {"TXXX:SACD_TRACK_TITLE", "t"}})})});
  auto r = apply_tags(p, {});
  ASSERT_TRUE(r);
  ASSERT_EQ(p.text_channels.size(), 2u);
  EXPECT_EQ(p.text_channels[0], (TextChannel{"ja", CharacterSet::named(CharsetKind::RisShiftJis)}));
  EXPECT_EQ(p.text_channels[1], (TextChannel{"en", CharacterSet::named(CharsetKind::Iso646)}));
  EXPECT_EQ(p.master_channel_order, (std::vector<std::uint64_t>{0, 1}));
  ASSERT_EQ(p.master_text.size(), 2u);
  EXPECT_EQ(p.master_text[0].disc_title, "First");
  EXPECT_EQ(p.master_text[1].disc_title, "Second");
  // Every locale list now matches the channel count.
  EXPECT_EQ(p.areas[0].track_text.size(), 2u);
  // There is no second track title in the tag, yet the second locale still gets a row for the
  // track, so its shape matches the first.
  EXPECT_EQ(p.areas[0].track_text[1].tracks.size(), 1u);
}

// Languages added by a tag must not leave the master text or the track text of
// an area without a language list shorter than the channel list: a project that
// passed its checks before the import still passes them.
TEST_F(TagImport, AddedLanguagesKeepAValidProjectValid) {
  // Both ways of adding languages are tried, the disc-wide key and the area key; the trace below
  // names the one that failed.
  for (const char* key : {"TXXX:SACD_LANGUAGES", "TXXX:SACD_AREA_LANGUAGES"}) {
    SCOPED_TRACE(key);
    // The second area's file has no tag, so its lists can only grow because the shared channel
    // list did.
    Project p = project_with({track_area({dsf("1.dsf", {{key, "en/Iso646;de/Iso8859_1"},
                                                         {"TXXX:SACD_ALBUM_TITLE_1", "Album (de)"},
                                                         {"TXXX:SACD_TRACK_TITLE", "Title"},
                                                         {"TXXX:SACD_TRACK_TITLE_1", "Titel"}})}),
                              track_area({dsf("2.dsf", {})})});
    // From here the bare project is completed until it passes the checks: version 1.30, an album
    // title, one stereo area and one five-channel DST area.
    p.spec_version = {1, 30};
    p.master_text[0].album_title = "Album";
    p.areas[0].kind = AreaKind::Stereo;
    p.areas[1].kind = AreaKind::Multichannel;
    p.areas[1].channels.count = 5;
    p.areas[1].frame_format = FrameFormat::Dst;
    // Establishes the precondition. If the project were already invalid, a failure after the
    // import would say nothing about the import.
    auto before = check_project(p);
    ASSERT_TRUE(before) << before.error().issues().size() << " issues before the import";
    ASSERT_TRUE(apply_tags(p, {}));
    // Makes sure a language really was added; otherwise the check below would pass without testing
    // anything.
    ASSERT_EQ(p.text_channels.size(), 2u);
    auto after = check_project(p);
    // Collects the names of the issue kinds, so a failure shows what became invalid.
    std::string kinds;
    if (!after)
      for (const ProjectIssue& i : after.error().issues()) kinds += std::string(project_issue_kind_name(i.kind())) + " ";
    EXPECT_TRUE(after) << kinds;
  }
}

TEST_F(TagImport, AreaLanguagesGrowEveryLocaleList) {
  // Only the first area names languages, but text channels belong to the whole project, so the
  // master text and the second area's track text must grow to two entries as well.
  Project p = project_with({track_area({dsf("1.dsf", {
      {"TXXX:SACD_AREA_LANGUAGES", "en/Iso646;de/Iso8859_1"}, {"TXXX:SACD_TRACK_TITLE_1", "Titel"},
      {"TXXX:SACD_AREA_DESCRIPTION_1", "Beschreibung"}})}), track_area({dsf("2.dsf", {{"TIT2", "x"}})})});
  auto r = apply_tags(p, {});
  ASSERT_TRUE(r);
  ASSERT_EQ(p.text_channels.size(), 2u);
  EXPECT_EQ(p.master_text.size(), 2u);
  EXPECT_EQ(p.areas[0].text_channel_order, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(p.areas[0].track_text.at(1).tracks.at(0).title, "Titel");
  EXPECT_EQ(p.areas[0].area_text.at(1).description, "Beschreibung");
  EXPECT_EQ(p.areas[1].track_text.size(), 2u);
}

TEST_F(TagImport, TrackOffsetFromTheFirstTrackOnly) {
  const std::string t18 = dsf("18.dsf", {{"TRCK", "18"}});
  const std::string t1 = dsf("1.dsf", {{"TRCK", "1"}});
  const std::string t9 = dsf("9.dsf", {{"TRCK", "9"}});
  const std::string none = dsf("none.dsf", {});
  struct Case { std::vector<std::string> files; bool by_person; std::uint16_t want; };
  // The offset is the first track's number minus one: 18 gives 17 and 1 gives 0. It stays 0 when
  // the area is marked by person, and also when the first file has no number, even though the
  // second one says 9.
  for (const Case& c : std::vector<Case>{{{t18}, false, 17}, {{t1}, false, 0}, {{t18}, true, 0}, {{none, t9}, false, 0}}) {
    Project p = project_with({track_area(c.files)});
    // One flag for the project's one area; the other tests pass an empty list.
    const bool flags[] = {c.by_person};
    ASSERT_TRUE(apply_tags(p, flags));
    EXPECT_EQ(p.areas[0].track_offset, c.want) << c.files.front();
  }
}

TEST_F(TagImport, AreaChannelSettingsOverwriteOnlyWhenValid) {
  // The area starts at six channels. "7" and "1" are refused and leave 6 in place, "5" is taken,
  // and " +5 " shows that surrounding spaces and a plus sign are accepted.
  for (auto [value, want] : std::vector<std::pair<std::string, int>>{{"7", 6}, {"1", 6}, {"5", 5}, {" +5 ", 5}}) {
    Area a = track_area({dsf("c" + value + ".dsf", {{"TXXX:SACD_AREA_CHANNELS", value}})});
    a.channels.count = 6;
    Project p = project_with({a});
    ASSERT_TRUE(apply_tags(p, {}));
    EXPECT_EQ(p.areas[0].channels.count, want) << value;
  }
}

TEST_F(TagImport, SpecVersionIsRaisedNoFurtherThanValidationAccepts) {
  // A higher version is cut down to 1.30, 1.25 does not raise the project above its 1.20, and 1.10
  // does not lower it.
  for (auto [text, want] : std::vector<std::pair<std::string, SpecVersion>>{
           {"2.00", {1, 30}}, {"1.30", {1, 30}}, {"1.25", {1, 20}}, {"1.10", {1, 20}}}) {
    // Each round writes the same file name again with new tags, which works because the import of
    // the previous round has finished.
    Project p = project_with({track_area({dsf("v.dsf", {{"TXXX:SACD_SPEC_VERSION", text},
                                                        {"TXXX:SACD_TRACK_COPYRIGHT", "(c)"}, {"TIT2", "t"}})})});
    ASSERT_TRUE(apply_tags(p, {}));
    EXPECT_EQ(p.spec_version, want) << text;
    // Track copyright only in a 1.30 import (2.00 counts as one).
    EXPECT_EQ(p.areas[0].track_text.at(0).tracks.at(0).copyright, (want == SpecVersion{1, 30}) ? "(c)" : "") << text;
  }
}

TEST_F(TagImport, UnreadableFilesNameTheirTrack) {
  const std::string good = dsf("good.dsf", {{"TIT2", "x"}});
  const std::string bad = put("bad.dff", Bytes{'n', 'o', 'p', 'e'});
  Project p = project_with({track_area({good, bad})});
  auto r = apply_tags(p, {});
  ASSERT_FALSE(r);
  // The error holds a zero-based index, while the message counts from one: index 1 is "track 2".
  EXPECT_EQ(r.error().track(), 1u);
  EXPECT_TRUE(r.error().text().starts_with("could not read the tags of track 2 - ")) << r.error().text();

  // Numbering runs on across areas: three tracks in the first area make the only track of the
  // second one number 4.
  p = project_with({track_area({good, good, good}), track_area({bad})});
  r = apply_tags(p, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("could not read the tags of track 4 - ")) << r.error().text();

  Area em;
  // An edited master is one file for many tracks, so a read failure has no track to name and the
  // message uses a general wording.
  em.audio.edit_master = EditMasterSource{dir_.file("missing.dff"), {{0, 75}}};
  p = project_with({em});
  r = apply_tags(p, {});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().track());
  EXPECT_TRUE(r.error().text().starts_with("could not read a file's tags - ")) << r.error().text();
}

TEST_F(TagImport, EditedMasterWindowsPastTheLastTagGetNothing) {
  Area em;
  em.channels.count = 2;
  // Three tags for five windows: tag i goes to window i, and the last two windows have none.
  em.audio.edit_master = EditMasterSource{
      edited_master("em.dff", {{{"TIT2", "one"}, {"TSRC", "us-abc-04-00001"}},
                               {{"TIT2", "two"}, {"TXXX:SACD_SPEC_VERSION", "1.30"}},
                               {{"TIT2", "three"}, {"TCON", "Jazz"}}}),
      std::vector<EmTrackWindow>(5, EmTrackWindow{0, 75})};
  em.tracks.resize(5);
  Project p = project_with({em});
  ASSERT_TRUE(apply_tags(p, {}));
  const auto& rows = p.areas[0].track_text.at(0).tracks;
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].title, "one");
  EXPECT_EQ(rows[1].title, "");  // a tagged Edited Master window: TIT2 is not used
  EXPECT_EQ(rows[2].title, "three");
  EXPECT_EQ(rows[3], empty_track_text_fields());
  EXPECT_EQ(rows[4], empty_track_text_fields());
  // The list ends at the last window with a tag, so it has three entries and not five, unlike the
  // track text, which has a row for each window.
  ASSERT_EQ(p.areas[0].isrc_genre.size(), 3u);
  // The code is stored without hyphens and in capitals: "us-abc-04-00001" becomes "USABC0400001".
  EXPECT_EQ(p.areas[0].isrc_genre[0].isrc, "USABC0400001");
  EXPECT_EQ(p.areas[0].isrc_genre[2].genre, (Genre{1, 14}));
  // Only the third tag has a genre, and the album takes it from there, so the search does not stop
  // at the first tag.
  EXPECT_EQ(p.album_genres, (std::vector<Genre>{{1, 14}}));
}

}  // namespace
}  // namespace velnomar::project

namespace velnomar::project {
namespace {

TEST_F(TagImport, HostileTagsNeitherCrashNorSpill) {
  Frames many;
  // Produces the suffixes _1 to _10000, while the project has a single text channel, number 0, so
  // none of these titles has a channel to go to.
  for (int i = 0; i < 10000; ++i) many.push_back({"TXXX:SACD_TRACK_TITLE_" + std::to_string(i + 1), "t"});
  many.push_back({"TXXX:SACD_LANGUAGES", "en/Iso646;;xx"});            // malformed: no list
  many.push_back({"TXXX:SACD_AREA_LANGUAGES", std::string(4u << 20, ';')});
  // Eight megabytes, a valid title despite its size; the check below expects it to arrive without
  // being cut.
  many.push_back({"TXXX:SACD_DISC_TITLE", std::string(8u << 20, 'a')});
  many.push_back({"TRCK", "4294967295"});
  Project p = project_with({track_area({dsf("hostile.dsf", many), dsf("zero.dsf", {{"TRCK", "0"}})})});
  auto r = apply_tags(p, {});
  ASSERT_TRUE(r);
  // Numbered keys alone must not create channels, and neither language list is usable, so the
  // original channel remains the only one.
  EXPECT_EQ(p.text_channels.size(), 1u);
  EXPECT_EQ(p.master_text[0].disc_title.size(), 8u << 20);
  EXPECT_EQ(p.areas[0].track_offset, 0);  // 4294967294 does not fit
  // With no title for channel 0 and no place for the numbered ones, no locale is added.
  EXPECT_EQ(p.areas[0].track_text.size(), 0u);

  // Now the file with track number 0 comes first, so it decides the offset. Subtracting one would
  // go below zero, and the offset must stay 0 instead of wrapping round.
  p = project_with({track_area({dsf("zero.dsf", {{"TRCK", "0"}})})});
  ASSERT_TRUE(apply_tags(p, {}));
  EXPECT_EQ(p.areas[0].track_offset, 0);
}

}  // namespace
}  // namespace velnomar::project

namespace velnomar::project {
namespace {

TEST_F(TagImport, DevtoolWritesNothingWhenATrackIsUnreadable) {
  // Creates an empty file just to get its path; the JSON text replaces the content below.
  const std::string project = put("p.json", Bytes{});
  const std::string text =
      R"({"specVersion": {"major": 1, "minor": 20}, "areas": [{"kind": "stereo", "channels": {"count": 2},)"
      R"( "frameFormat": "plainDsd", "audio": {"tracks": [{"dffPath": ")" + dir_.file("missing.dsf") +
      R"("}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]})";
  ts::write_file(project, text);
  const std::string out = dir_.file("out.json");
  // Runs the command-line tool as a separate process, which covers its exit code, its error output
  // and the handling of the output file.
  const auto r = ts::run({VELNOMAR_DEVTOOL, "tag-import", "--by-person", "1", project, out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("could not read the tags of track 1 - ")) << r.err;
  // The output must not exist even as an empty file, so a failed import leaves nothing that could
  // be mistaken for a result.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace velnomar::project
