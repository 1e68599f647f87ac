// The author command's channel notes: which finding gives which line in each
// language, which area settings hold a line back, and the silence lines after
// a build.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velnomar/cli/channel_notes.h"

namespace {

namespace as = velnomar::audio_source;
namespace cli = velnomar::cli;
namespace pj = velnomar::project;
using K = as::TrackChannelFindingKind;
using velnomar::messages::Lang;

// A table drives channel_finding_note: each row holds one finding, the two area settings passed
// with it, and the exact line expected in each language. The low-frequency warning is tried with
// both settings off and both on, since neither may hold it back. The missing-names note and the
// silent-channel warning each have a row where a setting suppresses them.
TEST(ChannelNotes, OneLinePerFindingInBothLanguages) {
  struct Case {
    // Filled in the order kind, role, zero-based channel.
    as::TrackChannelFinding finding;
    // True drops the missing-names note: the same finding gives a line with false and nothing with
    // true.
    bool has_map;
    // True drops the warning about a silent channel that is not switched off, but leaves the
    // low-frequency and full-band warnings in place.
    bool silence;
    // nullopt means that no line is given at all, which the comparison keeps apart from an empty
    // string.
    std::optional<std::string> english;
    std::optional<std::string> russian;
  };
  const std::vector<Case> cases = {
      {{K::LowNotLfe, sacd::audio::kRoleLs, 4}, false, false,
       "warning - track 3, channel 5: only low frequencies, but the chosen layout makes it the Left Surround",
       "внимание - трек 3, канал 5: только низкие частоты, а по выбранной раскладке это левый тыловой"},
      {{K::LowNotLfe, sacd::audio::kRoleC, 2}, true, true,
       "warning - track 3, channel 3: only low frequencies, but the chosen layout makes it the Center",
       "внимание - трек 3, канал 3: только низкие частоты, а по выбранной раскладке это центральный"},
      {{K::FullBandLfe, sacd::audio::kRoleLfe, 3}, true, true,
       "warning - track 3, channel 4: it sounds full band, but the chosen layout makes it the LFE",
       "внимание - трек 3, канал 4: звучит во всём диапазоне, а по выбранной раскладке это LFE"},
      {{K::NoChannelNames, sacd::audio::kRoleL, 0}, false, false,
       "note - track 3: the file does not record channel roles, so the channels were laid down in the order of the "
       "chosen layout",
       "замечание - трек 3: каналы в файле не подписаны, поэтому они уложены по порядку выбранной раскладки"},
      {{K::NoChannelNames, sacd::audio::kRoleL, 0}, true, false, std::nullopt, std::nullopt},
      {{K::SilentNotSwitchedOff, sacd::audio::kRoleRs, 5}, false, false,
       "warning - track 3, channel 6: no music at all, but the chosen layout makes it the Right Surround - that "
       "loudspeaker will play nothing",
       "внимание - трек 3, канал 6: музыки в нём нет, а по выбранной раскладке это правый тыловой - колонка будет "
       "молчать"},
      {{K::SilentNotSwitchedOff, sacd::audio::kRoleLfe, 3}, false, true, std::nullopt, std::nullopt},
      {{K::NotMeasurable, sacd::audio::kRoleL, 0}, false, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Kinds repeat in the table, so a failing row is told from its twin by the expected text and
    // not by this number alone.
    SCOPED_TRACE(static_cast<int>(c.finding.kind));
    // Track and channel count from zero in the call and from one in the text: track 2 with channel
    // 4 reads "track 3, channel 5".
    EXPECT_EQ(cli::channel_finding_note(Lang::English, 2, c.finding, c.has_map, c.silence), c.english);
    EXPECT_EQ(cli::channel_finding_note(Lang::Russian, 2, c.finding, c.has_map, c.silence), c.russian);
  }
  EXPECT_EQ(*cli::channel_finding_note(Lang::Russian, 0, {K::LowNotLfe, sacd::audio::kRoleR, 0}, false, false),
            "внимание - трек 1, канал 1: только низкие частоты, а по выбранной раскладке это правый передний");
}

// The track paths are only names here, as nothing in this helper creates the files. With zero
// tracks both lists stay empty, and the caller can give the area an Edited Master instead.
pj::Area multichannel_area(std::size_t tracks, bool silence_empty) {
  pj::Area a;
  a.kind = pj::AreaKind::Multichannel;
  a.channels.count = 6;
  a.silence_empty_channels = silence_empty;
  for (std::size_t t = 0; t < tracks; ++t) a.audio.tracks.push_back({"absent-" + std::to_string(t) + ".dff"});
  // Keeps the area's track list as long as its list of audio files, one entry per file.
  a.tracks.resize(tracks);
  return a;
}

TEST(ChannelNotes, NotesAndSilenceLinesFollowEachAreasSetting) {
  pj::Project p;
  pj::Area stereo;
  stereo.audio.tracks = {{"stereo.dff"}};
  // The order matters, because the checks below refer to areas by index: 0 is stereo, 1 leaves
  // silent channels alone, 2 has them filled with silence.
  p.areas = {stereo, multichannel_area(2, false), multichannel_area(1, true)};
  // Each entry is area, track within that area, then findings. They are written by hand and not
  // measured, so both functions are tested on the same known input.
  const std::vector<cli::TrackChannelCheck> checks = {
      {1, 0, {{K::SilentNotSwitchedOff, sacd::audio::kRoleRs, 5}}},
      {1, 1, {{K::NoChannelNames, sacd::audio::kRoleL, 0}, {K::LowNotLfe, sacd::audio::kRoleC, 2}}},
      {2, 0, {{K::SilentNotSwitchedOff, sacd::audio::kRoleLs, 4}, {K::SilentNotSwitchedOff, sacd::audio::kRoleRs, 5}}},
  };
  // Area 1 gives its three lines in the order of the checks and their findings. Area 2's two
  // silent channels give none, since its setting is on.
  EXPECT_EQ(cli::channel_finding_notes(Lang::English, p, checks),
            (std::vector<std::string>{
                "warning - track 1, channel 6: no music at all, but the chosen layout makes it the Right Surround - "
                "that loudspeaker will play nothing",
                "note - track 2: the file does not record channel roles, so the channels were laid down in the order "
                "of the chosen layout",
                "warning - track 2, channel 3: only low frequencies, but the chosen layout makes it the Center"}));
  // The reverse selection: only area 2 reports silence written. Area 1's silent channel 6 is left
  // out because its setting is off.
  EXPECT_EQ(cli::silence_written_lines(Lang::English, p, checks),
            (std::vector<std::string>{
                "track 1, channel 5: no music in it - the spec's silence (0x69) was written to the disc instead",
                "track 1, channel 6: no music in it - the spec's silence (0x69) was written to the disc instead"}));
  EXPECT_EQ(cli::silence_written_line(Lang::Russian, 0, 4),
            "трек 1, канал 5: музыки в нём нет - на диск записана тишина по спеке (0x69)");
}

// Every track of a multichannel area: its track file, or its window of the
// area's Edited Master.
TEST(ChannelNotes, EveryMultichannelTrackIsChecked) {
  pj::Project p;
  pj::Area stereo;
  stereo.audio.tracks = {{"stereo.dff"}};
  pj::Area from_em = multichannel_area(0, false);
  // One window in the Edited Master stands for one track, so this area adds one check although it
  // lists no track files.
  from_em.audio.edit_master = pj::EditMasterSource{"em.dff", {{0, 100}}};
  p.areas = {stereo, multichannel_area(2, false), from_em};
  const auto checks = cli::check_multichannel_tracks(p);
  // An ASSERT, because the loop below indexes three entries and must not run on a shorter result.
  ASSERT_EQ(checks.size(), 3u);
  // The stereo area at index 0 adds no entry. Two track files and one window make the three, in
  // area order and then track order.
  const std::pair<std::uint64_t, std::uint64_t> placed[] = {{1, 0}, {1, 1}, {2, 0}};  // area, track
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(checks[k].area, placed[k].first);
    EXPECT_EQ(checks[k].track, placed[k].second);
    // A source that cannot be read still yields an entry, with a single finding for the whole
    // track and not one for each of the six channels.
    EXPECT_EQ(checks[k].findings, (std::vector<as::TrackChannelFinding>{{K::NotMeasurable, sacd::audio::kRoleL, 0}}));
  }
  // An unreadable file gives no note.
  EXPECT_TRUE(cli::channel_finding_notes(Lang::English, p, checks).empty());
}

}  // namespace
