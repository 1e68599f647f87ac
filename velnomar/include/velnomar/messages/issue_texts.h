// ISSUE_TEXTS: the longer templates of the project and audio issue texts, kept
// in a catalogue of their own (codes 45-77, 56 unused); the short ones are
// written beside the renderers that use them. The same template filler fills
// both.
#pragma once

#include <cstdint>
#include <string_view>

#include "velnomar/messages/messages.h"

namespace velnomar::messages {

enum class IssueText : std::uint8_t {
  IsrcLength = 45,           // "The ISRC for track {track} in {area} is {len} ..."
  IsrcNotEncodable = 46,     // "... contains '{ch}', which is not allowed ..."
  IsrcCountryCode = 47,      // "... has a bad country code ..."
  IsrcRegistrantCode = 48,   // "... has a bad registrant code ..."
  IsrcDesignation = 49,      // "... must end in 7 digits ..."
  CatalogNotEncodable = 50,  // "The {field} contains the character '{ch}' ..."
  CatalogTooLong = 51,       // "The {field} is {bytes} {bytes:byte|bytes} long ..."
  GenreCount = 52,           // "There {count:is|are} {count} {field} ..."
  GenreTable = 53,           // "A {field} uses genre table {table} ..."
  GenreIndex = 54,           // "A {field} has invalid genre index {index} ..."
  GenreHole = 55,            // "The {field} list has an empty slot ..."
  // 56 is not used.
  AdviceFitsSet = 57,        // "... Every character of the channel's text does fit {other} ..."
  AdviceNoSingleSet = 58,    // "... None of the character sets this program writes ..."
  AdviceInNoSet = 59,        // "... is in none of the character sets ..."
  AdviceCyrillic = 60,       // "... SACD has no Cyrillic character set of its own ..."
  AdviceKana = 61,           // "... the Japanese table {table} lacks ..."
  AdviceHangul = 62,         // "... the Korean table {table} lacks ..."
  AdviceScript = 63,         // "... The table {table} the script ... calls for ..."
  ControlCharacter = 64,     // "Text channel "{channel}" {field} contains a control character ..."
  EscapeSwitch = 65,         // "Text channel "{channel}" {field} contains the ESC character ..."
  RequiresV13 = 66,          // "The {field} requires Spec Version 1.30 ..."
  AreaSet = 67,              // "The areas in the project are set up wrongly ..."
  AudioUnreadable = 68,      // "The audio file of track {track} in {area} ({path}) cannot be used - {cause}. ..."
  AudioFramesPastHeader = 69,  // "... it holds more audio frames than its header states ..."
  AudioTrackCount = 70,      // "{Area} declares {tracks} ... but supplies {dff} audio ..."
  StereoFileMoveToStereo = 71,    // "Track {track}: the file is stereo ... move it to the stereo area."
  StereoFileAddStereo = 72,       // "... or add a stereo area to the project ..."
  McFileMoveToMc = 73,            // "Track {track}: the file is multichannel ... move it to the multichannel area."
  McFileAddMc = 74,               // "... or add a multichannel area to the project ..."
  SixChannelsInFive = 75,         // "Track {track}: the file has 6 channels ..."
  MonoFileMoveToStereo = 76,      // "Track {track}: the file is mono ... move it to the stereo area."
  MonoFileAddStereo = 77,         // "... or add a stereo area to the project ..."
};
inline constexpr std::uint64_t kIssueTextFirst = 45;
inline constexpr std::uint64_t kIssueTextLast = 77;

// The template of a code in a language; kUnknownMessageText for any code
// outside 45-77 and for the unused 56.
std::string_view issue_catalog_text(Lang lang, std::uint64_t code);
inline std::string_view issue_catalog_text(Lang lang, IssueText code) {
  return issue_catalog_text(lang, static_cast<std::uint64_t>(code));
}

}  // namespace velnomar::messages
