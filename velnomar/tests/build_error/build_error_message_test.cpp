// Every build failure's message: each variant and each nested kind in English
// exactly, the area names by the project's kinds, and no placeholder left in
// either language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnomar/build_error/build_error.h"

namespace {

using namespace velnomar::build;
namespace be = velnomar::build::build_error;
namespace ae = sacd::audio::area_encode;
namespace as = sacd::audio::audio_sector;
namespace pl = sacd::audio::placement;
using velnomar::messages::Lang;
using velnomar::project::AreaKind;

// The one expected copy of the sentence that wraps internal faults of the encoder. The cases built
// with internal() differ only in the text that takes the place of the braces, so a change to the
// program's wording is followed here once. The closing parenthesis and the two sentences after it
// belong to the template, not to the detail.
const std::string kInternal =
    "an internal check of the program fired while the audio was being processed ({}). The build result was not "
    "saved. Please write to the author of the program and attach the text of this message and the project file.";

// Gives the full expected sentence for one fault: internal("empty DST frame 12") reads "... being
// processed (empty DST frame 12). The build result was not saved. ...". Only faults of the program
// itself go through here; a case the user can act on, such as a full disk or an area with no
// track, states its reason directly.
std::string internal(const std::string& what) {
  // Work on a copy, because replace() edits in place and the template has to keep its braces for
  // the next case.
  std::string t = kInternal;
  // The 2 is the length of "{}". The template must hold that pair: without it find() returns npos
  // and replace() throws std::out_of_range, which would stop the whole table from being built.
  return t.replace(t.find("{}"), 2, what);
}
// The prefix expected on every encoder error, whatever its kind. It nests with internal():
// encode(internal("overflow: ...")) expects this prefix first and then the whole internal-fault
// sentence, while encode("no space left on the disk") expects the prefix and the bare reason.
std::string encode(const std::string& detail) { return "the area could not be encoded - " + detail; }
// Lets a table row name only the innermost error, such as ae::EmptyTrack{3}; the argument converts
// to the encoder's error type and is then moved into the BuildError.
BuildError area_encode(sacd::audio::AreaEncodeError e) { return BuildError(std::move(e)); }
// Both indexes count from 0, while the message counts from 1. The defaults therefore read "track 3
// in the multichannel area": track 2 is shown as 3, and area 1 is the second entry of kTwoKinds.
// Rows that pass 0, 0 reach the stereo area as track 1, and the row with 5, 0 points past the two
// known areas, so it expects "area 6".
BuildError placement(sacd::audio::PlacementError k, std::uint64_t area = 1, std::uint64_t track = 2) {
  // The area comes before the track in this aggregate. Both are plain integers, so swapping them
  // would still compile and only show up as a wrong name in the text.
  return BuildError(be::ChannelPlacement{std::move(k), area, track});
}
// Wraps an error twice, sector error into encoder error into BuildError. The rows built with it
// expect encode(internal(...)), which proves that the innermost text survives both layers and that
// a bad sector header is reported as a fault of the program.
BuildError sector(sacd::audio::AudioSectorError e) { return area_encode(ae::SectorHeader{std::move(e)}); }

// One row of the table: a ready-made error and the exact English text it must give when the disc
// has the areas of kTwoKinds. The Russian text has no field here, since the test using these rows
// checks it only for leftovers.
struct Case {
  BuildError error;
  // Compared as a whole, so punctuation, capitals and singular or plural all count. Some placement
  // messages begin with "Track" and others with "track", and each row keeps the form its message
  // has.
  std::string english;
};

// Two areas of different kinds: each is named by its kind.
const std::vector<AreaKind> kTwoKinds = {AreaKind::Stereo, AreaKind::Multichannel};

// The table of expected texts. Tracks and channels are given from 0 and expected from 1:
// TrackNotStereo{2, 1} reads "track 3 ... 1 channel", and PositionNotInLayout{0, 4} sends "channel
// 1" to loudspeaker 4. Loudspeaker positions, DST frame numbers and counts are expected unchanged,
// as in "DST compression failed on frame 41". Keep this difference in mind when adding a row,
// because a number copied straight from the error is right for some fields and one too low for
// others.
std::vector<Case> cases() {
  // Several kinds appear more than once because their wording depends on the values.
  // AudioShort{10, 1} expects "10 frames were promised" and AudioShort{1, 0} "1 frame was
  // promised". NoSuchLayout names loudspeakers by the area's size: position 4 is LFE among 6
  // channels but Left Surround among 5, and position 7 fits neither and reads "?". IoReason::Other
  // is a failed write for FileStep::Flush and an unreadable file for FileStep::Read. The findings
  // given to ReadBackUnreadable are not part of the expected message, so both of its rows end
  // alike.
  return {
      {BuildError(be::BuildFileIo{FileStep::Create, IoReason::NotFound, "/m/audio.1-0-2.partial"}),
       "could not create the build file /m/audio.1-0-2.partial: file not found"},
      {BuildError(be::BuildFileIo{FileStep::Write, IoReason::NoSpace, "/m/audio.1-0-2.partial"}),
       "could not write to the build file /m/audio.1-0-2.partial: no space left on the disk"},
      {BuildError(be::BuildFileIo{FileStep::Flush, IoReason::Other, "/m/audio.1-0-2.partial"}),
       "could not finish writing the build file /m/audio.1-0-2.partial: the write to the disk failed"},
      {BuildError(be::BuildFileIo{FileStep::Sync, IoReason::Other, "/m/d.iso.1-0-2.build-temp.partial"}),
       "could not save the build file /m/d.iso.1-0-2.build-temp.partial to the disk: the write to the disk failed"},
      {BuildError(be::BuildFileIo{FileStep::Rename, IoReason::Truncated, "/m/d.iso.1-0-2.build-temp.partial"}),
       "could not rename the build file /m/d.iso.1-0-2.build-temp.partial: the write to the disk failed"},
      {BuildError(be::BuildFileIo{FileStep::Read, IoReason::Other, "/m/d.iso.1-0-2.build-temp"}),
       "could not read the build file /m/d.iso.1-0-2.build-temp: the file could not be read"},
      {BuildError(be::BuildFileIo{FileStep::WriteImage, IoReason::ReadOnly, "/m/d.iso.1-0-2.build-temp.partial"}),
       "could not write the disc image /m/d.iso.1-0-2.build-temp.partial: the disk or folder is read-only"},
      {BuildError(be::BuildFileIo{FileStep::PlaceOutput, IoReason::PermissionDenied, "/m/d.iso.1-0-2.build-temp"}),
       "could not move the finished image /m/d.iso.1-0-2.build-temp onto the output path: permission denied"},
      {BuildError(be::BuildFileIo{FileStep::PlaceOutputLeftBehind, IoReason::Other, "/m/d.iso.1-0-2.build-temp"}),
       "could not move the finished image /m/d.iso.1-0-2.build-temp onto the output path: the write to the disk "
       "failed. The image could NOT be removed and is still on the disk"},
      {BuildError(be::TrackDffUnreadable{sacd::audio::dff_error::NotDsdiff{}, 0}),
       "the audio file of track 1 cannot be used - not a DSDIFF (.dff) DSD file"},
      {BuildError(be::TrackDsfUnreadable{sacd::audio::dsf_error::Io{sacd::IoClass::PermissionDenied}, 4}),
       "the audio file of track 5 cannot be used - permission denied"},
      {BuildError(be::TrackNotStereo{2, 1}), "track 3 is not stereo - the file declares 1 channel"},
      {BuildError(be::TrackNotStereo{0, 6}), "track 1 is not stereo - the file declares 6 channels"},
      {BuildError(be::ChannelSplitFailed{7}), "the audio of track 8 could not be split into channels"},
      {BuildError(be::EditMasterUnusable{sacd::audio::em_error::NotEditMaster{}}),
       "the Edited Master cannot be used - not a DSDIFF Edited Master (.dff)"},
      {placement(pl::FileLayoutMismatch{6, 5}),
       "track 3 in the multichannel area: the file has 6 channels and this disc layout plays 5. Choose a layout with "
       "6 channels, or give the build a file with 5."},
      {placement(pl::MapLengthMismatch{4, 1}),
       "track 3 in the multichannel area: the channel placement names 4 channels, but this file has 1. Say where "
       "each of the 1 channel goes."},
      {placement(pl::PositionNotInLayout{0, 4}),
       "track 3 in the multichannel area: channel 1 is sent to loudspeaker 4, which this disc layout does not play. "
       "Send it to a loudspeaker the layout has, or choose a layout that has this one."},
      {placement(pl::SwitchedOffCarriesSound{2, 3}),
       "track 3 in the multichannel area: the file says channel 3 is switched off, but it carries sound. On the disc "
       "a switched-off channel must stay silent for the whole track."},
      {placement(pl::TwoChannelsOnePosition{3}),
       "track 3 in the multichannel area: two channels are sent to loudspeaker 3. One loudspeaker carries one channel."},
      {placement(pl::PositionWithoutChannel{5}),
       "track 3 in the multichannel area: loudspeaker 5 has no channel at all. Every loudspeaker of the layout needs one."},
      {placement(pl::DsfChannelSet{9}),
       "Track 3 in the multichannel area: this .dsf declares channel set 9, which does not match the SACD "
       "specification. Set this track's channel layout yourself."},
      {placement(pl::NoSuchLayout{{1, 2, 4, 6}, 6}),
       "Track 3 in the multichannel area: SACD has no such channel layout. This file sounds only Left, Right, LFE, "
       "Right Surround. Check this track's channel layout."},
      {placement(pl::NoSuchLayout{{4, 5, 7}, 5}, 0, 0),
       "Track 1 in the stereo area: SACD has no such channel layout. This file sounds only Left Surround, Right "
       "Surround, ?. Check this track's channel layout."},
      // A map entry with no loudspeaker: the words of the project's audio check.
      {placement(pl::MapPositionNotInArea{3, 0, 6}),
       "Track 3 in the multichannel area: the channel placement sends channel 4 to position 0 - a 6-channel SACD area "
       "has no loudspeaker there. Give the channel the position of its loudspeaker, from 1 to 6."},
      {placement(pl::MapPositionNotInArea{5, 6, 5}),
       "Track 3 in the multichannel area: the channel placement sends channel 6 to position 6, but the area has 5 "
       "channels. Make the area six-channel, or give the channel the position of its loudspeaker, from 1 to 5."},
      {placement(pl::Internal{"interleave plan"}, 5, 0),
       "track 1 in area 6: an internal fault in this program (interleave plan). The disc was not built. Please report it."},
      {BuildError(be::DsfLayoutUndescribable{{1, 2, 3, 5, 6}, 1, 0}),
       "track 1 in the multichannel area: a .dsf file cannot describe this set of loudspeakers (1, 2, 3, 5, 6). "
       "Author this track from a .dff, which names its channels - or say where each channel goes yourself with "
       "--channel-map."},
      {area_encode(ae::NoTracks{}), encode("the area has no track in it")},
      {area_encode(ae::EmptyTrack{3}), encode("track 4 has no audio in it")},
      {area_encode(ae::FrameShape{9408, 9407}), encode(internal("frame shape 9408/9407"))},
      {area_encode(ae::FrameFormat{1}), encode("frame format 1 cannot be encoded")},
      {area_encode(ae::AudioShort{10, 1}), encode("the audio ran out early: 10 frames were promised, 1 arrived")},
      {area_encode(ae::AudioShort{1, 0}), encode("the audio ran out early: 1 frame was promised, 0 arrived")},
      {area_encode(ae::SelfCheck{"demux"}), encode(internal("self-check: demux"))},
      {area_encode(ae::Overflow{"area frame total exceeds u32"}), encode(internal("overflow: area frame total exceeds u32"))},
      // A file that failed is no internal fault of the program.
      {area_encode(ae::Io{sacd::IoClass::Other}), encode("the file could not be read")},
      {area_encode(ae::Io{sacd::IoClass::NoSpace}), encode("no space left on the disk")},
      {area_encode(ae::EmptyFrame{12}), encode(internal("empty DST frame 12"))},
      {area_encode(ae::FrameTooLarge{3, 40000, 32768}), encode(internal("DST frame 3 is 40000 bytes, max 32768"))},
      {area_encode(ae::TooManySectors{16, 4, 17}), encode(internal("DST frame 4 spans 17 sectors, max 16"))},
      {area_encode(ae::ChannelCount{3}), encode("3 channels cannot be encoded - only 2, 5 or 6")},
      {area_encode(ae::FrameCountMismatch{5, 4}),
       encode("the compressed frames do not match the tracks: 5 expected, 4 supplied")},
      {area_encode(ae::StepZero{}), encode(internal("access-list step is zero"))},
      {area_encode(ae::StepNotAllowed{15}),
       encode("the access-list step 15 is not one the format allows (a multiple of 10, from 10 to 180)")},
      {area_encode(ae::TooManyEntries{10, 6551, 6550}), encode("the area needs 6551 access-list entries - the format holds 6550")},
      {area_encode(ae::ByteRateExceeded{9000000, 8467200}),
       encode("the DST audio is faster than the disc may carry: 9000000 against the maximum 8467200")},
      {sector(as::WrongSectorSize{2047}), encode(internal("an audio sector came out 2047 bytes instead of 2048"))},
      {sector(as::BitsOverrun{9, 8}),
       encode(internal("an audio sector header ran past the end of the sector: 9 bits needed, 8 available"))},
      {sector(as::ReservedNotZero{"Reserved_1"}), encode(internal("the reserved field Reserved_1 was not zero"))},
      {sector(as::ReservedFrameFormat{7}),
       encode(internal("Frame_Format came out as 7, which the format does not define"))},
      {sector(as::DstCodedContradicts{true, 2}), encode(internal("DST_Coded=true contradicts Frame_Format=2"))},
      {sector(as::ReservedDataType{5}), encode(internal("Data_Type came out as 5, which the format does not define"))},
      {sector(as::PacketLengthOutOfRange{3000}),
       encode(internal("Packet_Length came out as 3000, outside what the format allows"))},
      {sector(as::NSectorsOutOfRange{17}), encode(internal("N_Sectors came out as 17, outside what the format allows"))},
      {sector(as::NoPackets{0}), encode(internal("N_Packets came out as 0, below the format's minimum"))},
      {sector(as::SectorOverfull{24, 2030}), encode(internal("the header and packets do not fit one sector (24+2030)"))},
      {sector(as::StuffingNotZero{2047}), encode(internal("a filler byte was not zero (2047)"))},
      {sector(as::DemuxRefused{"no frame start"}),
       encode(internal("the audio area cannot be laid out and we refuse to guess (no frame start)"))},
      {sector(as::PacketCountMismatch{3, 2}),
       encode(internal("the header promises a different number of packets than was given (3/2)"))},
      {sector(as::PayloadLengthMismatch{1, 100, 99}),
       encode(internal("a packet's length differs from the one its header declares ([1] 100/99)"))},
      {sector(as::HeaderLengthMismatch{12, 14}),
       encode(internal("the written header is a different width than the planned one (12/14)"))},
      {BuildError(be::DstEncodeFailed{"Encode(BadChannels)", 41}), "DST compression failed on frame 41 - Encode(BadChannels)"},
      {BuildError(be::TextField{text_field::FieldTooLong{300, 255}, "Album_Title"}),
       "the Album_Title does not fit the disc field: 300 bytes, the limit is 255"},
      {BuildError(be::TextField{text_field::CharacterNotEncodable{U'\u00e9', 1}, "Disc_Title"}),
       "the Disc_Title contains the character \u00e9, which the chosen character set cannot write"},
      {BuildError(be::BlockBuild{"not built yet", "Master TOC"}),
       "the Master TOC block could not be built. Technical note: not built yet"},
      {BuildError(be::TextChannelLimit{9}), "too many text channels: 9 - the format allows 8"},
      {BuildError(be::GenreLimit{5}), "too many genres: 5 - the format allows 4"},
      {BuildError(be::NotIso639Language{"xx"}), "xx is not an ISO 639-1 language code"},
      {BuildError(be::UnwrittenLanguage{"zu"}), "the program does not write the language zu"},
      {BuildError(be::AreaTrackCount{256}), "the area has 256 tracks - an area holds 1 to 255"},
      {BuildError(be::AreaTrackCount{1}), "the area has 1 track - an area holds 1 to 255"},
      {BuildError(be::FrameFormatUnsupported{1}), "frame format 1 cannot be authored"},
      {BuildError(be::AreaChannelCount{4}), "4 channels cannot be authored as one area - only 2, 5 or 6"},
      {BuildError(be::ChannelNameNotInArea{"LFE", 0, 0, 3, 5}),
       "Track 1 in the stereo area: channel 4 is named \"LFE\" in the file. A 5-channel area has no such channel. "
       "Set which loudspeaker each channel of this track goes to."},
      {BuildError(be::NoMaxByteRate{}), "the DST stream carries no maximum byte rate"},
      {BuildError(be::NoAudioArea{}), "the disc has no audio area"},
      {BuildError(be::ProjectRejected{}), "the project did not pass its checks"},
      {BuildError(be::LayoutCheckFailed{{"a", "b c"}}),
       "the assembled disc did not pass its own layout check - a; b c"},
      {BuildError(be::ReadBackFailed{"assembled audio does not match the source DSD"}),
       "the written image failed its read-back check (assembled audio does not match the source DSD) - nothing was left behind"},
      {BuildError(be::FormatLimitExceeded{"area TOC-1 LSN exceeds u32"}),
       "an address or size ran past what the disc format can hold (area TOC-1 LSN exceeds u32)"},
      {BuildError(be::OutputExists{"/m/disc.iso"}), "there is already a file at /m/disc.iso"},
      {BuildError(be::TrackStartCountMismatch{3, 1}), "3 audio tracks against 1 track start - the two must agree"},
      {BuildError(be::BridgeBuildFailed{"Truncated", "build_bridge"}),
       "the disc bridge (build_bridge) could not be built - Truncated"},
      {BuildError(be::BuildCancelled{}), "the build was cancelled"},
      {BuildError(be::OutputFolderMissing{"/m/none"}),
       "the folder /m/none for the output does not exist - create it or choose another output path"},
      {BuildError(be::ReadBackUnreadable{"/m/d.iso.1-0-2.build-temp", IoReason::Other,
                                         {"mtoc.signature: open failed: Other", "fs.avdp: short read"}}),
       "the written image /m/d.iso.1-0-2.build-temp could not be read back: the file could not be read - nothing "
       "was left behind"},
      {BuildError(be::ReadBackUnreadable{"/m/d.iso.1-0-2.build-temp", IoReason::NotFound, {}}),
       "the written image /m/d.iso.1-0-2.build-temp could not be read back: file not found - nothing was left behind"},
      {BuildError(be::OutputPathEmpty{}), "the output path is empty - give the path of the .iso file to write"},
      {BuildError(be::OutputFolderNotAFolder{"/m/afile"}),
       "/m/afile, where the output is to go, is not a folder - choose another output path"},
      {BuildError(be::SourceChanged{"/m/01.dsf"}),
       "the audio file /m/01.dsf changed while the disc was being built - nothing was left behind; build again once "
       "the file no longer changes"},
      {BuildError(be::OutputPathUnusable{"/m/l.iso", IoReason::LinkLoop}),
       "the output path /m/l.iso cannot be used: the links lead in a circle (too many levels of symbolic links)"},
      {BuildError(be::OutputIsInput{"/m/l.iso", be::InputKind::TrackFile, "/m/a/02.dff", 1, 1}),
       "the output path /m/l.iso is the audio file of track 2 in the multichannel area (/m/a/02.dff) - the image would "
       "destroy it; choose another output path"},
      {BuildError(be::OutputIsInput{"/m/em.dff", be::InputKind::EditedMaster, "/m/em.dff", 0}),
       "the output path /m/em.dff is the Edited Master of the stereo area (/m/em.dff) - the image would destroy it; "
       "choose another output path"},
      {BuildError(be::OutputIsInput{"/m/p.iso", be::InputKind::ProjectFile, "p.json"}),
       "the output path /m/p.iso is the project file (p.json) - the image would destroy it; choose another output path"},
  };
}

// Renders each row in both languages. English has to match to the letter, which also rules out a
// leftover placeholder there; Russian is held to two weaker rules, so a wrong but complete Russian
// sentence passes here.
TEST(BuildErrorMessage, EveryVariantAndKindInEnglish) {
  for (const auto& c : cases()) {
    // The kinds must be passed along, or the rows that name an area would read "area 2" instead of
    // "the multichannel area". EXPECT rather than ASSERT lets one run report every row that
    // differs, and debug() tells which error it was.
    EXPECT_EQ(c.error.message(Lang::English, kTwoKinds), c.english) << c.error.debug();
    const std::string ru = c.error.message(Lang::Russian, kTwoKinds);
    // A single opening brace is enough to look for: no row carries one in its paths, names or
    // details, so any brace in the text comes from a template that was not filled in. A new row
    // whose data holds a brace would fail here for no good reason.
    EXPECT_EQ(ru.find('{'), std::string::npos) << ru;
    // Catches a message that falls back to English as a whole. A sentence only partly translated
    // already differs from the English one and gets through.
    EXPECT_NE(ru, c.english) << c.error.debug();
  }
}

// Each step of a build file reads as one Russian sentence; a failure that names
// no side is a failed write on the write side and a failed read on the read side.
TEST(BuildErrorMessage, BuildFileStepsInRussian) {
  // The path is not a field because every row uses /m/x; only the step and the reason shape the
  // sentence.
  struct RuCase {
    FileStep step;
    IoReason reason;
    const char* russian;
  };
  // One row for each step named here, with the reasons chosen so that both kinds of wording occur:
  // some name their cause, such as NoSpace or NotFound, and others leave it to the step. Truncated
  // in the WriteImage row gives the same words as Other does for Flush. The last row differs from
  // PlaceOutput by a further sentence after the reason, saying that the image stayed on the disk.
  const RuCase cases[] = {
      {FileStep::Create, IoReason::ReadOnly,
       "не удалось создать рабочий файл сборки /m/x: диск или папка доступны только для чтения"},
      {FileStep::Write, IoReason::NoSpace, "не удалось записать данные в рабочий файл сборки /m/x: на диске не осталось места"},
      {FileStep::Flush, IoReason::Other, "не удалось дописать рабочий файл сборки /m/x: запись на диск не удалась"},
      {FileStep::Sync, IoReason::Other, "не удалось сохранить на диск рабочий файл сборки /m/x: запись на диск не удалась"},
      {FileStep::Rename, IoReason::NotFound, "не удалось переименовать рабочий файл сборки /m/x: файл не найден"},
      {FileStep::Read, IoReason::Other, "не удалось прочитать рабочий файл сборки /m/x: файл не прочитался"},
      {FileStep::WriteImage, IoReason::Truncated, "не удалось записать образ диска /m/x: запись на диск не удалась"},
      {FileStep::PlaceOutput, IoReason::PermissionDenied,
       "не удалось перенести готовый образ /m/x на место выходного файла: нет доступа к файлу"},
      {FileStep::PlaceOutputLeftBehind, IoReason::Other,
       "не удалось перенести готовый образ /m/x на место выходного файла: запись на диск не удалась. Удалить образ "
       "НЕ удалось, он так и остался на диске"},
  };
  for (const auto& c : cases) {
    // No area kinds are passed, as none of these messages names an area. The step's name is
    // printed on failure because the rows carry no label of their own.
    EXPECT_EQ(BuildError(be::BuildFileIo{c.step, c.reason, "/m/x"}).message(Lang::Russian), c.russian)
        << velnomar::build::file_step_name(c.step);
  }
  // Stands outside the table because this error has a path but neither a step nor a reason.
  EXPECT_EQ(BuildError(be::OutputFolderMissing{"/m/none"}).message(Lang::Russian),
            "папки /m/none для выходного файла нет - создайте её или выберите другой выходной путь");
}

// An area is called by its kind only when that kind singles it out; otherwise its number, counted
// from 1, is used. The calls below go through a unique kind, a repeated kind, a list too short for
// the index and an empty list.
TEST(BuildErrorMessage, AreaNamesFollowTheProjectsKinds) {
  // Area index 1, track index 0. The error stores only these numbers, so the same object can be
  // rendered against different lists of kinds and the name changes with the list alone.
  const BuildError e(be::ChannelPlacement{pl::TwoChannelsOnePosition{1}, 1, 0});
  // Returns the part of the message before its first colon, which for this error is just the track
  // and area: "track 1 in area 2: two channels are sent ..." gives "track 1 in area 2". A message
  // with no colon would come back whole and fail the comparison.
  auto name_in = [&](std::vector<AreaKind> kinds, Lang lang) {
    const std::string text = e.message(lang, kinds);
    return text.substr(0, text.find(':'));
  };
  EXPECT_EQ(name_in({AreaKind::Stereo, AreaKind::Multichannel}, Lang::English), "track 1 in the multichannel area");
  // Both areas are multichannel, so the kind would not tell them apart and index 1 is shown as
  // "area 2".
  EXPECT_EQ(name_in({AreaKind::Multichannel, AreaKind::Multichannel}, Lang::English), "track 1 in area 2");
  EXPECT_EQ(name_in({AreaKind::Stereo}, Lang::English), "track 1 in area 2");  // beyond the list
  // With no kinds known at all, the number is still available from the error itself.
  EXPECT_EQ(name_in({}, Lang::English), "track 1 in area 2");
  // Russian is searched rather than compared, so the words around the area's name may change
  // without touching this test. The searched text is in the case the sentence needs, not the
  // dictionary form.
  EXPECT_NE(name_in({AreaKind::Stereo, AreaKind::Multichannel}, Lang::Russian).find("мультиканальной области"),
            std::string::npos);
  EXPECT_NE(name_in({}, Lang::Russian).find("области 2"), std::string::npos);
}

// The table in cases() covers a rejection with empty lists, which gives the bare first line; this
// one checks the list that follows when there are issues.
TEST(BuildErrorMessage, ProjectRejectedListsEveryIssue) {
  be::ProjectRejected r;
  r.issues.push_back(velnomar::project::issue::NoAreas{});
  // The same issue a second time, on purpose: equal issues must each keep a line of their own, and
  // merging them would lower the count below.
  r.issues.push_back(velnomar::project::issue::NoAreas{});
  // Audio issues sit in a separate list, so this entry shows that both lists reach the text.
  r.audio_issues.push_back(velnomar::project::AudioIssue(0, velnomar::project::audio_issue::DffPartialFrame{0}));
  const std::string text = BuildError(r).text();
  // rfind() with position 0 can match only at the very start, which makes this a prefix check. It
  // also requires the first issue to follow the heading directly, on a new line opened by a dash.
  EXPECT_EQ(text.rfind("the project did not pass its checks\n- ", 0), 0u) << text;
  // Two project issues and one audio issue make three items, each opened by one line break: 2 + 1
  // = 3. The exact count also means that no item breaks its own line and that nothing ends the
  // text with an extra line break.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace
