// The console program's command line: the per-command option tables, the
// author options that are taken out for every command, and the checks that
// refuse a wrong command line before anything is read or written.
//
// The scanner is written by hand from one table: its rules ("=" only for
// --lang and the author options, which options take a value, which mistake is
// reported first) are the program's own, and no general parser keeps them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "sacd/text/charset.h"
#include "velnomar/messages/messages.h"

namespace velnomar::cli {

// Exit codes of the whole program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// One option of a command and whether it takes a value.
struct OptionSpec {
  std::string_view name;
  bool takes_value = false;
};

// The options of a command word (none for author, charsets and any other word:
// the author options are handled apart).
std::span<const OptionSpec> option_table(std::string_view command);

// The author options that take one value, in the order their repetition is
// looked for; with --channel-to-both they are the six checked for empty values.
inline constexpr std::array<std::string_view, 5> AUTHOR_VALUE_OPTIONS = {
    "--mc-layout", "--channel-map", "--swap-channels", "--compression", "--stereo-coding"};

// What a value option wants, named in the empty-value refusal.
struct OptionValueWord {
  std::string_view option;
  std::string_view english;
  std::string_view russian;
};
inline constexpr std::array<OptionValueWord, 12> OPTION_VALUE_WORDS = {{
    {"--disc-lang", "a language code", "код языка"},
    {"--charset", "a character set", "таблицу"},
    {"--album-title", "an album title", "название альбома"},
    {"--first-track-number", "a track number", "номер трека"},
    {"--marked-sound", "keep or mute", "keep или mute"},
    {"--edit-master", "a file", "файл"},
    {"--mc-layout", "a layout", "раскладку"},
    {"--channel-map", "the channels", "каналы"},
    {"--swap-channels", "track numbers", "номера треков"},
    {"--compression", "a compression level", "степень сжатия"},
    {"--stereo-coding", "dst or dsd", "dst или dsd"},
    {"--channel-to-both", "a track and a channel", "трек и канал"},
}};

// How many positional arguments a command takes after its word; none means no limit.
std::optional<std::size_t> positional_limit(std::string_view command);

enum class CompressionLevel : std::uint8_t { Max = 0, High = 1, Fast = 2, Turbo = 3 };
enum class StereoCoding : std::uint8_t { PlainDsd = 0, Dst = 1 };

// An option whose value is one of a few words: the last value given, as the
// word it names or, when it names none, as the text given.
template <typename Value>
struct ChosenValue {
  std::optional<Value> value;
  std::optional<std::string> invalid;
  bool given() const { return value.has_value() || invalid.has_value(); }
  bool operator==(const ChosenValue&) const = default;
};

// The author options, taken out of the command line whatever the command.
struct AuthorOptions {
  std::optional<std::string> yes;  // "--yes" or "-y", the first spelling given
  bool replace_unsupported = false;
  bool file_system = false;
  bool silence_empty_channels = false;
  // A later occurrence replaces an earlier one.
  std::optional<std::string> mc_layout;
  std::optional<std::string> channel_map;
  std::optional<std::string> swap_channels;
  std::vector<std::string> channel_to_both;  // one per occurrence, in order
  ChosenValue<CompressionLevel> compression;
  ChosenValue<StereoCoding> stereo_coding;
  std::vector<std::string> lacking_value;  // author options given without a value
  bool operator==(const AuthorOptions&) const = default;
};

// What a command receives: the cleaned arguments (command word first), the
// language, and the author options.
struct CommandLine {
  std::vector<std::string> args;
  messages::Lang lang = messages::Lang::English;
  AuthorOptions author;
};

namespace refusal {
// --lang without a code after it, or "--lang=" with nothing.
struct LangNeedsCode {
  bool operator==(const LangNeedsCode&) const = default;
};
struct LangUnknown {
  std::string value;
  bool operator==(const LangUnknown&) const = default;
};
struct LangGivenTwice {
  bool operator==(const LangGivenTwice&) const = default;
};
struct NotUtf8 {
  std::string argument;
  bool operator==(const NotUtf8&) const = default;
};
struct NeedsValue {
  std::string option;
  bool operator==(const NeedsValue&) const = default;
};
struct EmptyValue {
  std::string command;
  std::string option;  // one of OPTION_VALUE_WORDS
  bool operator==(const EmptyValue&) const = default;
};
struct GivenTwice {
  std::string command;
  std::string option;
  bool operator==(const GivenTwice&) const = default;
};
struct UnknownOption {
  std::string argument;
  bool operator==(const UnknownOption&) const = default;
};
struct TooManyArguments {
  std::string argument;
  bool operator==(const TooManyArguments&) const = default;
};
struct CompressionInvalid {
  std::string value;
  bool operator==(const CompressionInvalid&) const = default;
};
struct StereoCodingInvalid {
  std::string value;
  bool operator==(const StereoCodingInvalid&) const = default;
};
struct MarkedSoundInvalid {
  std::string value;
  bool operator==(const MarkedSoundInvalid&) const = default;
};
struct FirstTrackNumberInvalid {
  std::string value;
  bool operator==(const FirstTrackNumberInvalid&) const = default;
};
struct UnknownCommand {
  std::string word;
  bool operator==(const UnknownCommand&) const = default;
};
}  // namespace refusal

// A wrong command line. Printed as one line on standard error (the --lang
// refusals as two: English, then Russian), exit code 2.
class CommandLineRefusal
    : public common::VariantError<refusal::LangNeedsCode, refusal::LangUnknown, refusal::LangGivenTwice,
                                  refusal::NotUtf8, refusal::NeedsValue, refusal::EmptyValue, refusal::GivenTwice,
                                  refusal::UnknownOption, refusal::TooManyArguments, refusal::CompressionInvalid,
                                  refusal::StereoCodingInvalid, refusal::MarkedSoundInvalid,
                                  refusal::FirstTrackNumberInvalid, refusal::UnknownCommand> {
 public:
  using VariantError::VariantError;
  std::string text(messages::Lang lang) const;
  std::string text() const { return text(messages::Lang::English); }
};

// The result of the --lang scan: the language and every other argument in order.
struct LangScan {
  messages::Lang lang = messages::Lang::English;
  std::vector<std::string> rest;
};
std::expected<LangScan, CommandLineRefusal> scan_lang(std::span<const std::string> args);

// The author options taken out of a list, what is left, and what the checks
// need to know of the list as it was.
struct AuthorExtraction {
  AuthorOptions options;
  std::vector<std::string> rest;
  std::optional<std::string_view> repeated;  // the first author value option given twice
  std::optional<std::string_view> empty;  // the first author option with an empty value
};
AuthorExtraction extract_author_options(std::span<const std::string> args);

// The command word of a whole command line (everything after the program
// name) as far as it can be told, also of one that is refused: the first
// argument left once --lang with its value and the author options are taken
// out; none when nothing is left.
std::optional<std::string> command_word(std::span<const std::string> args);

// The language a refusal of the checks is printed in: English for disc-doc,
// whose own texts are English, else the chosen one.
messages::Lang refusal_lang(std::span<const std::string> rest, messages::Lang lang);

// The common checks of a command line whose first remaining argument is the
// command word, in their order; the first refusal is returned.
std::expected<void, CommandLineRefusal> check_command_line(const AuthorExtraction& extraction);

// What the program does with a whole command line (everything after the
// program name), decided without printing anything.
namespace scan {
struct ShowVersion {
  messages::Lang lang = messages::Lang::English;  // of a failure to print it
};
struct ShowHelp {
  messages::Lang lang = messages::Lang::English;
};
struct Run {
  CommandLine command_line;
};
struct Refuse {
  CommandLineRefusal refusal;
  messages::Lang lang;  // the language of the message
};
}  // namespace scan
using ScanOutcome = std::variant<scan::ShowVersion, scan::ShowHelp, scan::Run, scan::Refuse>;
ScanOutcome scan_command_line(std::span<const std::string> args);

// --marked-sound: keep, mute, or not given; any other value is refused.
enum class MarkedSound : std::uint8_t { Absent, Keep, Mute };
std::expected<MarkedSound, CommandLineRefusal> parse_marked_sound(std::optional<std::string_view> value);

// The Character_Set_Code of a character set: 1 to 7 for the named sets, the
// code itself for a reserved one.
std::uint8_t charset_code(const sacd::CharacterSet& charset);

// For a command that would write a new project file: when a folder (or a link
// to one) is at `path`, prints "could not write the project to {path}: it is a
// folder" on standard error and returns true; when something else (a file, a
// link) is there already, prints "a file already exists at {path} - choose
// another name" and returns true; when the path cannot be looked at for a
// reason that creating the file would meet too (a name too long, a folder on
// the way that is a file), or nothing is there and the drive does not take
// the name (sacd::refused_name), prints "could not write the project to
// {path}: {cause}" and returns true. The command then ends with exit code 1.
bool refuse_existing_file(const std::string& path, messages::Lang lang);

// The note that --marked-sound changed nothing, on standard output (the last
// line of the new project's report), when it was given and no file had a
// switched-off channel that carries sound.
void marked_sound_note(messages::Lang lang, bool marked_sound_given, bool any_channel_marked);

}  // namespace velnomar::cli
