/*
 * Renders a BuildError in two forms: a sentence for the user in a chosen language, and a fixed
 * diagnostic form that depends on no language. BuildError::message hands over to
 * build_error_message, which visits the alternative held, picks a BuildText and fills in its named
 * values. Nested failures are first turned into text by area_encode_text, sector_check_text or
 * placement_text, and that text is the result or becomes a value of the outer sentence.
 * BuildError::debug visits the same alternatives on its own path. Neither visitor has a catch-all
 * branch, so a new alternative needs a branch in both.
 */
#include "velnomar/build_error/build_error.h"

#include <algorithm>

#include <fmt/format.h>

#include "sacd/base/debug_fmt.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::build {

// Defines one converting constructor for an alternative, which is what lets a build step return a
// plain build_error value where a BuildError is expected. The list macro below applies it to each
// name it holds, so an alternative missing from that list gets no constructor here.
#define VELNOMAR_BUILD_ERROR_FROM(A) \
  BuildError::BuildError(build_error::A alternative) : VariantError(std::move(alternative)) {}
VELNOMAR_BUILD_ERROR_ALTERNATIVES(VELNOMAR_BUILD_ERROR_FROM)
#undef VELNOMAR_BUILD_ERROR_FROM
BuildError::BuildError(sacd::audio::AreaEncodeError e) : VariantError(build_error::AreaEncode{std::move(e)}) {}
// Defaulted here rather than in the class, so the code that copies, moves, compares and destroys
// the alternatives is generated in this file. The moves are declared noexcept: an exception thrown
// by a member's move would end the program.
BuildError::BuildError(const BuildError&) = default;
BuildError::BuildError(BuildError&&) noexcept = default;
BuildError& BuildError::operator=(const BuildError&) = default;
BuildError& BuildError::operator=(BuildError&&) noexcept = default;
BuildError::~BuildError() = default;
bool BuildError::operator==(const BuildError&) const = default;

using sacd::DebugStruct;
using sacd::debug_list;
using sacd::debug_num_list;
using sacd::debug_quote;

using velnomar::messages::BuildText;
using velnomar::messages::render_build_text;

namespace {
// These names appear in the debug form only; the user's wording comes from the messages functions.
// Other leaves the switch and shares the final return, so a reason added without a case of its own
// would also read as "Other".
const char* io_reason_name(IoReason r) {
  switch (r) {
    case IoReason::Truncated: return "Truncated";
    case IoReason::NotFound: return "NotFound";
    case IoReason::PermissionDenied: return "PermissionDenied";
    case IoReason::NoSpace: return "NoSpace";
    case IoReason::ReadOnly: return "ReadOnly";
    case IoReason::NameTooLong: return "NameTooLong";
    case IoReason::LinkLoop: return "LinkLoop";
    case IoReason::NotAFolder: return "NotAFolder";
    case IoReason::TemporaryTaken: return "TemporaryTaken";
    case IoReason::IsAFolder: return "IsAFolder";
    case IoReason::IsAPipe: return "IsAPipe";
    case IoReason::IsADevice: return "IsADevice";
    case IoReason::IsASocket: return "IsASocket";
    case IoReason::NameRefused: return "NameRefused";
    case IoReason::Other: break;
  }
  return "Other";
}

// The sentence of each step of a build file.
BuildText file_step_text(FileStep step) {
  // The last step has its sentence after the switch, so each path returns a value. A new step
  // needs a case here, or it would be reported as an output that was left behind.
  switch (step) {
    case FileStep::Create: return BuildText::BuildFileCreateFailed;
    case FileStep::Write: return BuildText::BuildFileWriteFailed;
    case FileStep::Flush: return BuildText::BuildFileFlushFailed;
    case FileStep::Sync: return BuildText::BuildFileSyncFailed;
    case FileStep::Rename: return BuildText::BuildFileRenameFailed;
    case FileStep::Read: return BuildText::BuildFileReadFailed;
    case FileStep::WriteImage: return BuildText::ImageWriteFailed;
    case FileStep::PlaceOutput: return BuildText::OutputPlaceFailed;
    case FileStep::PlaceOutputLeftBehind: break;
  }
  return BuildText::OutputPlaceFailedLeftBehind;
}

// Tracks are shown counted from 1, as the user numbers them.
std::string shown_track(std::uint64_t track) { return std::to_string(track + 1); }
}  // namespace

// The names are for the debug form and are not translated. As in file_step_text, a step without a
// case would take the name of the last one.
std::string_view file_step_name(FileStep step) {
  switch (step) {
    case FileStep::Create: return "Create";
    case FileStep::Write: return "Write";
    case FileStep::Flush: return "Flush";
    case FileStep::Sync: return "Sync";
    case FileStep::Rename: return "Rename";
    case FileStep::Read: return "Read";
    case FileStep::WriteImage: return "WriteImage";
    case FileStep::PlaceOutput: return "PlaceOutput";
    case FileStep::PlaceOutputLeftBehind: break;
  }
  return "PlaceOutputLeftBehind";
}

// The error stores an area only as an index; area_kinds is what lets the sentence name that area.
std::string BuildError::message(velnomar::messages::Lang lang, std::span<const project::AreaKind> area_kinds) const {
  return build_error_message(*this, lang, area_kinds);
}

namespace {

using messages::Lang;
using messages::MessageArg;
namespace ae = sacd::audio::area_encode;
namespace as = sacd::audio::audio_sector;

// Takes 64 bits, so a narrower value is widened first. A std::uint8_t of 65 is therefore written
// as "65" and not as the letter A.
std::string num(std::uint64_t v) { return std::to_string(v); }

// The code is cast straight to AudioReadText, so the numbers given by the audio readers' reason
// functions must stay in step with that enumeration.
std::string reason_text(Lang lang, std::uint8_t code) {
  return std::string(messages::audio_read_text(lang, static_cast<messages::AudioReadText>(code)));
}

// Uses the general wording of a reason. Failures of a writing step take the write wording instead,
// chosen in build_error_message.
std::string io_text(Lang lang, IoReason reason) { return std::string(messages::io_reason_text(lang, reason)); }

// Explains why an audio sector was refused. Its text is not shown alone: area_encode_text wraps it
// as the detail of an internal check.
std::string sector_check_text(Lang lang, const sacd::audio::AudioSectorError& e) {
  // Two ways to fill a sentence: code passes values under names of their own, while what passes
  // one ready-made string under the name "what", often a compact pair of figures. A header of 10
  // and packets of 2040 give "10+2040".
  auto code = [&](BuildText c, std::initializer_list<MessageArg> args) { return render_build_text(lang, c, args); };
  auto what = [&](BuildText c, std::string w) { return render_build_text(lang, c, {{"what", std::move(w)}}); };
  return e.visit(common::overloaded{
      [&](const as::WrongSectorSize& k) { return code(BuildText::SectorSizeWrong, {{"got", num(k.got)}}); },
      [&](const as::BitsOverrun& k) { return code(BuildText::SectorHeaderOverrun, {{"need", num(k.need)}, {"have", num(k.have)}}); },
      [&](const as::ReservedNotZero& k) { return code(BuildText::ReservedFieldNonZero, {{"field", std::string(k.field)}}); },
      [&](const as::ReservedFrameFormat& k) { return code(BuildText::FrameFormatUndefined, {{"value", num(k.value)}}); },
      [&](const as::DstCodedContradicts& k) {
        // The flag is spelled out as a word, since num would show it as 1 or 0.
        return code(BuildText::DstCodedContradicts, {{"dst", k.dst_coded ? "true" : "false"}, {"format", num(k.frame_format)}});
      },
      [&](const as::ReservedDataType& k) { return code(BuildText::DataTypeUndefined, {{"value", num(k.value)}}); },
      [&](const as::PacketLengthOutOfRange& k) { return code(BuildText::PacketLengthOutOfRange, {{"value", num(k.value)}}); },
      [&](const as::NSectorsOutOfRange& k) { return code(BuildText::SectorCountOutOfRange, {{"value", num(k.value)}}); },
      [&](const as::NoPackets& k) { return code(BuildText::PacketCountTooLow, {{"value", num(k.value)}}); },
      [&](const as::SectorOverfull& k) { return what(BuildText::HeaderPacketsDoNotFit, fmt::format("{}+{}", k.header, k.packets)); },
      [&](const as::StuffingNotZero& k) { return what(BuildText::FillerNotZero, num(k.offset)); },
      [&](const as::DemuxRefused& k) { return what(BuildText::AreaLayoutRefused, k.text); },
      [&](const as::PacketCountMismatch& k) { return what(BuildText::PacketCountMismatch, fmt::format("{}/{}", k.declared, k.given)); },
      [&](const as::PayloadLengthMismatch& k) {
        // The index is shown as stored, with no shift by one, and the actual length comes before
        // the declared one. Packet 2 with 100 bytes where 120 were declared reads "[2] 100/120".
        // The packet count above has the opposite order, declared first.
        return what(BuildText::PacketLengthMismatch, fmt::format("[{}] {}/{}", k.index, k.len, k.declared));
      },
      [&](const as::HeaderLengthMismatch& k) { return what(BuildText::HeaderWidthMismatch, fmt::format("{}/{}", k.wrote, k.advertised)); },
      // The writer's refusal of a count its field cannot hold: the sector cannot be laid out.
      [&](const as::CountTooLarge&) { return what(BuildText::AreaLayoutRefused, e.text()); },
  });
}

// The inner text of an area-encoding failure (the detail of "the area could not be encoded").
std::string area_encode_text(Lang lang, const sacd::audio::AreaEncodeError& e) {
  // Sorts the failures into two groups. Those that can be put in terms of tracks, audio or
  // settings get a sentence of their own through code; broken internal expectations go through
  // internal. Tracks are numbered from 1 in the result, but DST frames keep their stored number.
  auto code = [&](BuildText c, std::initializer_list<MessageArg> args = {}) { return render_build_text(lang, c, args); };
  // Only the frame around the detail depends on the language. The detail itself is fixed English
  // text, so it reads the same in each language.
  auto internal = [&](std::string what) { return messages::internal_check_text(lang, std::move(what)); };
  return e.visit(common::overloaded{
      [&](const ae::NoTracks&) { return code(BuildText::AreaHasNoTrack); },
      [&](const ae::EmptyTrack& k) { return code(BuildText::TrackHasNoAudio, {{"track", shown_track(k.track)}}); },
      [&](const ae::FrameShape& k) { return internal(fmt::format("frame shape {}/{}", k.expected, k.got)); },
      [&](const ae::FrameFormat& k) { return code(BuildText::FrameFormatNotEncodable, {{"value", num(k.value)}}); },
      [&](const ae::AudioShort& k) { return code(BuildText::AudioEndedEarly, {{"expected", num(k.expected)}, {"got", num(k.got)}}); },
      [&](const ae::SelfCheck& k) { return internal("self-check: " + k.what); },
      [&](const ae::Overflow& k) { return internal("overflow: " + k.what); },
      // A file of the area failed: the cause is the message, no internal fault.
      [&](const ae::Io& k) { return io_text(lang, k.io_class); },
      [&](const ae::EmptyFrame& k) { return internal(fmt::format("empty DST frame {}", k.frame)); },
      [&](const ae::FrameTooLarge& k) { return internal(fmt::format("DST frame {} is {} bytes, max {}", k.frame, k.len, k.max)); },
      [&](const ae::TooManySectors& k) {
        return internal(fmt::format("DST frame {} spans {} sectors, max {}", k.frame, k.sectors, k.max));
      },
      [&](const ae::ChannelCount& k) { return code(BuildText::ChannelCountNotEncodable, {{"count", num(k.channels)}}); },
      [&](const ae::FrameCountMismatch& k) {
        // Both counts are shown, so the reader can tell whether frames are missing or in excess.
        return code(BuildText::CompressedFrameCountMismatch, {{"expected", num(k.expected)}, {"got", num(k.got)}});
      },
      [&](const ae::StepZero&) { return internal("access-list step is zero"); },
      [&](const ae::StepNotAllowed& k) { return code(BuildText::AccessListStepInvalid, {{"got", num(k.step)}}); },
      [&](const ae::SectorHeader& k) { return internal(sector_check_text(lang, k.error)); },
      [&](const ae::TooManyEntries& k) { return code(BuildText::AccessListTooLarge, {{"entries", num(k.entries)}, {"max", num(k.max)}}); },
      [&](const ae::ByteRateExceeded& k) { return code(BuildText::DstRateTooHigh, {{"rate", num(k.rate)}, {"max", num(k.max)}}); },
  });
}

// Explains why the channels of a track's file could not be placed on the loudspeakers of its area.
// The result is returned as the whole message, not as the detail of another sentence.
std::string placement_text(Lang lang, std::span<const project::AreaKind> kinds, const build_error::ChannelPlacement& e) {
  namespace pl = sacd::audio::placement;
  const MessageArg area{"area", project::area_name_text(kinds, lang, e.area)};
  const MessageArg track{"track", shown_track(e.track)};
  // Puts the area and the track before the values a branch adds, so a branch lists only what is
  // special to it. This lambda hides the habit of the other functions, where code passes on just
  // what it is given.
  auto code = [&](BuildText c, std::initializer_list<MessageArg> more) {
    std::vector<MessageArg> args{area, track};
    args.insert(args.end(), more.begin(), more.end());
    return render_build_text(lang, c, args);
  };
  return e.kind.visit(common::overloaded{
      [&](const pl::FileLayoutMismatch& k) {
        return code(BuildText::FileChannelsLayoutMismatch, {{"file", num(k.file_channels)}, {"active", num(k.playing_channels)}});
      },
      [&](const pl::MapLengthMismatch& k) {
        return code(BuildText::ChannelMapCountMismatch, {{"map", num(k.map_length)}, {"file", num(k.file_channels)}});
      },
      [&](const pl::PositionNotInLayout& k) {
        // shown_track serves for channels too, as they are also stored from 0: channel 0 is shown
        // as 1. The position is a loudspeaker number and is shown unchanged.
        return code(BuildText::ChannelToAbsentLoudspeaker, {{"channel", shown_track(k.channel)}, {"position", num(k.position)}});
      },
      [&](const pl::SwitchedOffCarriesSound& k) {
        return code(BuildText::SwitchedOffChannelHasSound, {{"channel", shown_track(k.channel)}, {"position", num(k.position)}});
      },
      [&](const pl::TwoChannelsOnePosition& k) { return code(BuildText::TwoChannelsOneLoudspeaker, {{"position", num(k.position)}}); },
      [&](const pl::PositionWithoutChannel& k) { return code(BuildText::LoudspeakerWithoutChannel, {{"position", num(k.position)}}); },
      [&](const pl::DsfChannelSet& k) { return code(BuildText::DsfChannelSetInvalid, {{"value", num(k.channel_type)}}); },
      [&](const pl::NoSuchLayout& k) {
        // Here the positions are turned into loudspeaker names, which depend on the area's channel
        // count as well as on the language.
        return code(BuildText::NoSuchChannelLayout, {{"positions", project::speaker_name_text(lang, k.positions, k.area_channels)}});
      },
      [&](const pl::Internal& k) { return code(BuildText::InternalFaultInTrack, {{"code", k.text}}); },
      // The words the project's audio check says it in.
      [&](const pl::MapPositionNotInArea& k) {
        // The failure is rebuilt as an AudioIssue, so the build and the project check cannot drift
        // apart in wording. Track and channel go in as stored, without the shift made by
        // shown_track.
        return project::audio_issue_message(
            project::AudioIssue(e.area,
                                project::audio_issue::McMapPositionNotInArea{e.track, k.channel, k.position, k.area_channels}),
            lang, kinds);
      },
  });
}

}  // namespace

// Picks the sentence by the alternative the error holds. Paths, names and language codes are
// passed through escape_name_for_terminal before they enter a sentence; a new branch that shows
// such text should do the same. Indexes of tracks and channels go through shown_track, counts
// through num.
std::string build_error_message(const BuildError& error, messages::Lang lang,
                                std::span<const project::AreaKind> area_kinds) {
  auto code = [&](BuildText c, std::initializer_list<MessageArg> args = {}) { return render_build_text(lang, c, args); };
  return error.visit(common::overloaded{
      [&](const build_error::BuildFileIo& e) {
        // The same reason is worded differently for reading and for writing. Only the Read step
        // takes the reading form; creating, flushing, syncing, renaming and placing a file all
        // count as writing.
        const std::string cause(e.step == FileStep::Read ? messages::io_reason_text(lang, e.reason)
                                                         : messages::io_reason_write_text(lang, e.reason));
        return code(file_step_text(e.step), {{"path", sacd::escape_name_for_terminal(e.path)}, {"cause", cause}});
      },
      [&](const build_error::TrackDffUnreadable& e) {
        // The reader's error is reduced to its numeric reason, which selects a translated cause.
        // The full error is kept for the debug form.
        return code(BuildText::TrackAudioUnusable, {{"track", shown_track(e.track)}, {"cause", reason_text(lang, sacd::audio::dff_error_reason(e.error))}});
      },
      [&](const build_error::TrackDsfUnreadable& e) {
        return code(BuildText::TrackAudioUnusable, {{"track", shown_track(e.track)}, {"cause", reason_text(lang, sacd::audio::dsf_error_reason(e.error))}});
      },
      [&](const build_error::TrackNotStereo& e) {
        return code(BuildText::TrackNotStereo, {{"track", shown_track(e.track)}, {"channels", num(e.channels)}});
      },
      [&](const build_error::ChannelSplitFailed& e) { return code(BuildText::TrackChannelSplitFailed, {{"track", shown_track(e.track)}}); },
      [&](const build_error::EditMasterUnusable& e) {
        // The error names no track, so the sentence has only the cause to show.
        return code(BuildText::EditedMasterUnusable, {{"cause", reason_text(lang, sacd::audio::edit_master_error_reason(e.error))}});
      },
      [&](const build_error::ChannelPlacement& e) { return placement_text(lang, area_kinds, e); },
      [&](const build_error::DsfLayoutUndescribable& e) {
        std::string positions;
        // The separator is added before each position but the first, so 1, 2 and 5 give "1, 2, 5",
        // and an empty list gives an empty text.
        for (std::uint8_t p : e.positions) positions += (positions.empty() ? "" : ", ") + num(p);
        return code(BuildText::DsfLoudspeakerSetUnsupported,
                    {{"area", project::area_name_text(area_kinds, lang, e.area)}, {"track", shown_track(e.track)}, {"positions", positions}});
      },
      [&](const build_error::AreaEncode& e) { return code(BuildText::AreaEncodeFailed, {{"detail", area_encode_text(lang, e.error)}}); },
      [&](const build_error::DstEncodeFailed& e) { return code(BuildText::DstCompressionFailed, {{"frame", num(e.frame)}, {"detail", e.detail}}); },
      [&](const build_error::TextField& e) {
        // The field name sits on the outer error and the figures on the inner one, so both are
        // needed to fill either sentence.
        return e.kind.visit(common::overloaded{
            [&](const text_field::FieldTooLong& k) {
              return code(BuildText::FieldTooLong, {{"field", e.field}, {"actual", num(k.actual)}, {"limit", num(k.limit)}});
            },
            [&](const text_field::CharacterNotEncodable& k) {
              std::string ch;
              // The character is stored as a code point and must become UTF-8 before it can be
              // escaped as text. The character set's code is left out of the sentence and appears
              // only in the debug form.
              sacd::append_utf8(ch, k.character);
              return code(BuildText::FieldCharacterUnwritable,
                          {{"field", e.field}, {"character", sacd::escape_name_for_terminal(ch)}});
            },
        });
      },
      [&](const build_error::BlockBuild& e) { return code(BuildText::BlockBuildFailed, {{"what", e.what}, {"detail", e.detail}}); },
      [&](const build_error::TextChannelLimit& e) { return code(BuildText::TooManyTextChannels, {{"count", num(e.count)}}); },
      [&](const build_error::GenreLimit& e) { return code(BuildText::TooManyGenres, {{"count", num(e.count)}}); },
      [&](const build_error::NotIso639Language& e) {
        return code(BuildText::NotIso639Code, {{"code", sacd::escape_name_for_terminal(e.code)}});
      },
      [&](const build_error::UnwrittenLanguage& e) {
        return code(BuildText::LanguageNotWritten, {{"code", sacd::escape_name_for_terminal(e.code)}});
      },
      [&](const build_error::AreaTrackCount& e) { return code(BuildText::AreaTrackCountOutOfRange, {{"count", num(e.count)}}); },
      [&](const build_error::FrameFormatUnsupported& e) { return code(BuildText::FrameFormatNotAuthorable, {{"value", num(e.value)}}); },
      [&](const build_error::AreaChannelCount& e) { return code(BuildText::ChannelCountNotAuthorable, {{"count", num(e.count)}}); },
      [&](const build_error::ChannelNameNotInArea& e) {
        // Track and channel are indexes and are shown one higher; the count is a quantity and is
        // shown as it is. The channel name comes from outside the fixed texts, so it is escaped.
        return code(BuildText::ChannelNameNotInArea, {{"area", project::area_name_text(area_kinds, lang, e.area)},
                                                      {"track", shown_track(e.track)},
                                                      {"channel", shown_track(e.channel)},
                                                      {"name", sacd::escape_name_for_terminal(e.name)},
                                                      {"count", num(e.count)}});
      },
      [&](const build_error::NoMaxByteRate&) { return code(BuildText::DstNoMaxByteRate); },
      [&](const build_error::NoAudioArea&) { return code(BuildText::NoAudioArea); },
      [&](const build_error::ProjectRejected& e) {
        // Gives a message of several lines: the heading, then each project issue and after them
        // each audio issue, on a line of its own starting with "- ". Whoever shows it must allow
        // for line breaks.
        std::string out = code(BuildText::ProjectFailedChecks);
        for (const auto& issue : e.issues) out += "\n- " + project::issue_message(issue, lang, {});
        for (const auto& issue : e.audio_issues) out += "\n- " + project::audio_issue_message(issue, lang, {});
        return out;
      },
      [&](const build_error::LayoutCheckFailed& e) {
        // The problems are joined with "; " and stay within one sentence, unlike the issues of a
        // rejected project.
        std::string detail;
        for (const auto& p : e.problems) detail += (detail.empty() ? "" : "; ") + p;
        return code(BuildText::LayoutCheckFailed, {{"detail", detail}});
      },
      [&](const build_error::ReadBackFailed& e) { return code(BuildText::ReadBackCheckFailed, {{"what", e.what}}); },
      [&](const build_error::FormatLimitExceeded& e) { return code(BuildText::AddressOverflow, {{"what", e.what}}); },
      [&](const build_error::OutputExists& e) { return code(BuildText::OutputExists, {{"path", sacd::escape_name_for_terminal(e.path.string())}}); },
      [&](const build_error::TrackStartCountMismatch& e) {
        return code(BuildText::TrackCountMismatch, {{"audio", num(e.audio)}, {"points", num(e.points)}});
      },
      [&](const build_error::BridgeBuildFailed& e) { return code(BuildText::BridgeBuildFailed, {{"what", e.what}, {"detail", e.detail}}); },
      [&](const build_error::BuildCancelled&) { return code(BuildText::BuildCancelled); },
      [&](const build_error::OutputFolderMissing& e) {
        return code(BuildText::OutputFolderMissing, {{"folder", sacd::escape_name_for_terminal(e.folder.string())}});
      },
      [&](const build_error::ReadBackUnreadable& e) {
        // Shows the image and the cause only. Which readers could not read it is left to the debug
        // form.
        return code(BuildText::ReadBackUnreadable,
                    {{"path", sacd::escape_name_for_terminal(e.image)}, {"cause", std::string(messages::io_reason_text(lang, e.reason))}});
      },
      [&](const build_error::OutputPathEmpty&) { return code(BuildText::OutputPathEmpty); },
      [&](const build_error::OutputFolderNotAFolder& e) {
        return code(BuildText::OutputFolderNotAFolder, {{"folder", sacd::escape_name_for_terminal(e.folder.string())}});
      },
      [&](const build_error::SourceChanged& e) {
        return code(BuildText::SourceChangedDuringBuild, {{"path", sacd::escape_name_for_terminal(e.path.string())}});
      },
      [&](const build_error::SourceRemoved& e) {
        return code(BuildText::SourceRemovedDuringBuild, {{"path", sacd::escape_name_for_terminal(e.path.string())}});
      },
      [&](const build_error::OutputPathUnusable& e) {
        // The cause takes the general wording of the reason, as no build step is known at this
        // point.
        return code(BuildText::OutputPathUnusable,
                    {{"path", sacd::escape_name_for_terminal(e.path.string())}, {"cause", io_text(lang, e.reason)}});
      },
      [&](const build_error::OutputIsInput& e) {
        // Both paths are prepared before the switch because each of the three sentences shows
        // them.
        const std::string path = sacd::escape_name_for_terminal(e.path.string());
        const std::string input = sacd::escape_name_for_terminal(e.input.string());
        switch (e.kind) {
          case build_error::InputKind::TrackFile:
            // A track file is identified by both its track and its area.
            return code(BuildText::OutputIsTrackFile, {{"path", path},
                                                       {"track", shown_track(e.track)},
                                                       {"area", project::area_name_text(area_kinds, lang, e.area)},
                                                       {"input", input}});
          case build_error::InputKind::EditedMaster:
            // An edited master is identified by its area alone, so the stored track is not shown.
            return code(BuildText::OutputIsEditedMaster,
                        {{"path", path}, {"area", project::area_name_text(area_kinds, lang, e.area)}, {"input", input}});
          case build_error::InputKind::ProjectFile: break;
        }
        // The project file belongs to no area or track. Its return stands after the switch so that
        // the lambda has a value to return on each path.
        return code(BuildText::OutputIsProjectFile, {{"path", path}, {"input", input}});
      },
      [&](const build_error::OutputFolderNotWritable& e) {
        // Two sentences cover all reasons: ReadOnly has its own, and anything else is told as
        // access denied. The exact reason can still be seen in the debug form.
        return code(e.reason == IoReason::ReadOnly ? BuildText::OutputFolderReadOnly : BuildText::OutputFolderDenied,
                    {{"folder", sacd::escape_name_for_terminal(e.folder.string())}});
      },
  });
}

// Writes the alternative's name and its fields for diagnosis. Indexes are shown as stored, so the
// first track is 0 here while the user's message calls it 1. Keep this in mind when comparing the
// two.
std::string BuildError::debug() const {
  return visit(common::overloaded{
      [](const build_error::TrackDffUnreadable& e) {
        // The inner error is already in debug form, so it goes in through raw; plain text goes in
        // through str.
        return DebugStruct("TrackDffUnreadable").raw("error", e.error.debug()).num("track", e.track).finish();
      },
      [](const build_error::TrackDsfUnreadable& e) {
        return DebugStruct("TrackDsfUnreadable").raw("error", e.error.debug()).num("track", e.track).finish();
      },
      [](const build_error::TrackNotStereo& e) {
        return DebugStruct("TrackNotStereo").num("track", e.track).num("channels", e.channels).finish();
      },
      [](const build_error::ChannelSplitFailed& e) { return DebugStruct("ChannelSplitFailed").num("track", e.track).finish(); },
      // The packing failures have no debug form of their own: their fixed text stands in.
      [](const build_error::AreaEncode& e) { return DebugStruct("AreaEncode").str("error", e.error.text()).finish(); },
      [](const build_error::BlockBuild& e) { return DebugStruct("BlockBuild").str("detail", e.detail).str("what", e.what).finish(); },
      [](const build_error::FormatLimitExceeded& e) { return DebugStruct("FormatLimitExceeded").str("what", e.what).finish(); },
      [](const build_error::BridgeBuildFailed& e) {
        return DebugStruct("BridgeBuildFailed").str("detail", e.detail).str("what", e.what).finish();
      },
      [](const build_error::BuildCancelled&) { return std::string("BuildCancelled"); },
      [](const build_error::BuildFileIo& e) {
        // Step and reason are given as bare enumeration names through raw, while the path is text.
        // The path is not escaped for the terminal here as it is in the message.
        return DebugStruct("BuildFileIo").raw("step", file_step_name(e.step)).raw("reason", io_reason_name(e.reason)).str("path", e.path).finish();
      },
      [](const build_error::EditMasterUnusable& e) { return DebugStruct("EditMasterUnusable").raw("error", e.error.debug()).finish(); },
      [](const build_error::ChannelPlacement& e) {
        // The kind brings its own debug form, so its figures are kept even where the user's
        // sentence leaves some of them out.
        return DebugStruct("ChannelPlacement").raw("kind", e.kind.debug()).num("area", e.area).num("track", e.track).finish();
      },
      [](const build_error::DsfLayoutUndescribable& e) {
        return DebugStruct("DsfLayoutUndescribable").raw("positions", debug_num_list(e.positions)).num("area", e.area).num("track", e.track).finish();
      },
      [](const build_error::DstEncodeFailed& e) {
        return DebugStruct("DstEncodeFailed").str("detail", e.detail).num("frame", e.frame).finish();
      },
      [](const build_error::TextField& e) {
        // The inner variant is formatted first, because its result is a complete structure that is
        // then nested under "kind" below.
        const std::string kind = e.kind.visit(common::overloaded{
            [](const text_field::FieldTooLong& k) { return DebugStruct("FieldTooLong").num("actual", k.actual).num("limit", k.limit).finish(); },
            [](const text_field::CharacterNotEncodable& k) {
              return DebugStruct("CharacterNotEncodable").chr("character", k.character).num("charset_code", k.charset_code).finish();
            },
        });
        return DebugStruct("TextField").raw("kind", kind).str("field", e.field).finish();
      },
      [](const build_error::TextChannelLimit& e) { return DebugStruct("TextChannelLimit").num("count", e.count).finish(); },
      [](const build_error::GenreLimit& e) { return DebugStruct("GenreLimit").num("count", e.count).finish(); },
      [](const build_error::NotIso639Language& e) { return DebugStruct("NotIso639Language").str("code", e.code).finish(); },
      [](const build_error::UnwrittenLanguage& e) { return DebugStruct("UnwrittenLanguage").str("code", e.code).finish(); },
      [](const build_error::AreaTrackCount& e) { return DebugStruct("AreaTrackCount").num("count", e.count).finish(); },
      [](const build_error::FrameFormatUnsupported& e) { return DebugStruct("FrameFormatUnsupported").num("value", e.value).finish(); },
      [](const build_error::AreaChannelCount& e) { return DebugStruct("AreaChannelCount").num("count", e.count).finish(); },
      [](const build_error::ChannelNameNotInArea& e) {
        return DebugStruct("ChannelNameNotInArea").str("name", e.name).num("area", e.area).num("track", e.track)
            .num("channel", e.channel).num("count", e.count).finish();
      },
      [](const build_error::NoMaxByteRate&) { return std::string("NoMaxByteRate"); },
      [](const build_error::NoAudioArea&) { return std::string("NoAudioArea"); },
      [](const build_error::ProjectRejected& e) {
        // Only the numbers of issues are given: two project issues and one audio issue show as 2
        // and 1. The issues themselves are listed by the message form.
        return DebugStruct("ProjectRejected").num("issues", e.issues.size()).num("audio_issues", e.audio_issues.size()).finish();
      },
      [](const build_error::LayoutCheckFailed& e) {
        std::vector<std::string> forms;
        // Each problem is quoted before the list is made, so a problem whose text has a comma in
        // it still reads as one item.
        for (const auto& p : e.problems) forms.push_back(debug_quote(p));
        return DebugStruct("LayoutCheckFailed").raw("problems", debug_list(forms)).finish();
      },
      [](const build_error::ReadBackFailed& e) { return DebugStruct("ReadBackFailed").str("what", e.what).finish(); },
      [](const build_error::OutputExists& e) { return DebugStruct("OutputExists").str("path", e.path.string()).finish(); },
      [](const build_error::TrackStartCountMismatch& e) {
        return DebugStruct("TrackStartCountMismatch").num("audio", e.audio).num("points", e.points).finish();
      },
      [](const build_error::OutputFolderMissing& e) {
        return DebugStruct("OutputFolderMissing").str("folder", e.folder.string()).finish();
      },
      [](const build_error::ReadBackUnreadable& e) {
        // The readers are quoted one by one for the same reason as the layout problems. An empty
        // list is still written out.
        std::vector<std::string> forms;
        for (const auto& p : e.readers) forms.push_back(debug_quote(p));
        return DebugStruct("ReadBackUnreadable")
            .str("image", e.image)
            .raw("reason", io_reason_name(e.reason))
            .raw("readers", debug_list(forms))
            .finish();
      },
      [](const build_error::OutputPathEmpty&) { return std::string("OutputPathEmpty"); },
      [](const build_error::OutputFolderNotAFolder& e) {
        return DebugStruct("OutputFolderNotAFolder").str("folder", e.folder.string()).finish();
      },
      [](const build_error::SourceChanged& e) { return DebugStruct("SourceChanged").str("path", e.path.string()).finish(); },
      [](const build_error::SourceRemoved& e) { return DebugStruct("SourceRemoved").str("path", e.path.string()).finish(); },
      [](const build_error::OutputPathUnusable& e) {
        // Keeps the name of the reason, where the message shows its translated cause.
        return DebugStruct("OutputPathUnusable").str("path", e.path.string()).raw("reason", io_reason_name(e.reason)).finish();
      },
      [](const build_error::OutputIsInput& e) {
        // Indexed by the value of InputKind, so the names must stay in the order of that
        // enumeration and there must be one for each kind. A kind added without a name here would
        // read past the end of the array.
        const char* kinds[] = {"TrackFile", "EditedMaster", "ProjectFile"};
        // Area and track are written for each kind, though they say nothing about a project file
        // and the track says nothing about an edited master. Read them together with the kind.
        return DebugStruct("OutputIsInput")
            .str("path", e.path.string())
            .raw("kind", kinds[static_cast<std::size_t>(e.kind)])
            .str("input", e.input.string())
            .num("area", e.area)
            .num("track", e.track)
            .finish();
      },
      [](const build_error::OutputFolderNotWritable& e) {
        // The reason is kept in full here, since the message reduces it to read-only or denied.
        return DebugStruct("OutputFolderNotWritable")
            .str("folder", e.folder.string())
            .raw("reason", io_reason_name(e.reason))
            .finish();
      },
  });
}

}  // namespace velnomar::build
