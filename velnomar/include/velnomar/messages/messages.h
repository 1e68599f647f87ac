// The English and Russian message catalogues and the one template filler.
//
// Every text shown to a person in either language comes from here: a caller
// passes a message code and named values (already rendered as text: numbers in
// decimal, track and area numbers from 1, paths in display form) and the
// template decides the wording and the plural forms. Callers never build a
// user-facing text by concatenation.
//
// Templates hold named placeholders "{name}" and plural selectors
// "{count:form|forms}" (two forms follow the English rule, three the Russian
// one). See expand_template for the exact rules.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/posix_file.h"
#include "sacd/text/charset.h"
#include "velnomar/messages/codes.h"

namespace velnomar::messages {

// The message language. There is no third catalogue.
enum class Lang : std::uint8_t { English = 0, Russian = 1 };

// English for exactly "en", Russian for exactly "ru", nothing for any other
// text (case matters, "RU" and "" give nothing). Callers take nothing as English.
std::optional<Lang> parse_lang(std::string_view text);

// One named argument of a template. The first argument of a name counts; names
// the template does not use are ignored.
struct MessageArg {
  std::string name;
  std::string value;
};

// The filled template. Never fails: a placeholder without an argument, a count
// that does not parse, a selector with other than two or three forms and an
// unmatched "{" are all left in the text as they stand.
std::string expand_template(std::string_view tmpl, std::span<const MessageArg> args);
std::string expand_template(std::string_view tmpl, std::initializer_list<MessageArg> args);
// The same as expand_template (the desktop start-up's name for it).
std::string render_text(std::string_view tmpl, std::span<const MessageArg> args);
std::string render_text(std::string_view tmpl, std::initializer_list<MessageArg> args);

// Catalogue lookups: the template of a code in a language. A code outside its
// catalogue gives kUnknownMessageText.
inline constexpr std::string_view kUnknownMessageText = "(unknown message)";
std::string_view build_text(Lang lang, BuildText code);
std::string_view audio_read_text(Lang lang, AudioReadText code);
std::string_view field_label(Lang lang, FieldLabel code);
std::string_view desktop_text(Lang lang, DesktopText code);
std::string summary_text(Lang lang, SummaryText code);
// CHANNEL_TEXTS: the console's channel reports, layout conclusions and advice.
std::string_view channel_text(Lang lang, ChannelText code);
// The name of a loudspeaker role (L 0, R 1, C 2, LFE 3, Ls 4, Rs 5): "Left" ...
// "Right Surround", CHANNEL_TEXTS 8 + role; "?" for any other role.
std::string_view speaker_role_name(Lang lang, std::uint8_t role);

// The filled template of a catalogue code.
std::string render_build_text(Lang lang, BuildText code, std::span<const MessageArg> args);
std::string render_build_text(Lang lang, BuildText code, std::initializer_list<MessageArg> args = {});
std::string render_summary_text(Lang lang, SummaryText code, std::span<const MessageArg> args);
std::string render_summary_text(Lang lang, SummaryText code, std::initializer_list<MessageArg> args = {});
std::string render_channel_text(Lang lang, ChannelText code, std::span<const MessageArg> args);
std::string render_channel_text(Lang lang, ChannelText code, std::initializer_list<MessageArg> args = {});
std::string render_field_label(Lang lang, FieldLabel code, std::span<const MessageArg> args);
std::string render_field_label(Lang lang, FieldLabel code, std::initializer_list<MessageArg> args = {});
// Desktop command failures in the language of the command's `lang` argument.
std::string localized_message(Lang lang, DesktopText code, std::span<const MessageArg> args);
std::string localized_message(Lang lang, DesktopText code, std::initializer_list<MessageArg> args = {});
std::string render_desktop_text(Lang lang, DesktopText code, std::span<const MessageArg> args);
std::string render_desktop_text(Lang lang, DesktopText code, std::initializer_list<MessageArg> args = {});
std::string render_desktop_text_1(Lang lang, DesktopText code, MessageArg arg);

// BUILD_TEXTS InternalCheckFired with "what" set to the given text.
std::string internal_check_text(Lang lang, std::string what);

// Plural category of a count: 0 (one), 1 (few), 2 (many). Russian uses the
// Russian rule; English gives 0 for 1 and 2 otherwise, never 1.
std::uint8_t plural_category(Lang lang, std::uint64_t n);
// The Russian rule on its own (also used by three-form selectors in any language).
std::uint8_t russian_plural_category(std::uint64_t n);

// Of three codes, the one that plural_category selects.
template <typename Code>
Code pick_plural(Lang lang, std::uint64_t n, Code one, Code few, Code many) {
  switch (plural_category(lang, n)) {
    case 0: return one;
    case 1: return few;
    default: return many;
  }
}

// The decimal text of index + 1 (track and area numbers in messages count from 1).
std::string one_based_text(std::uint64_t index);
// Digits grouped by three from the right: "," in English, U+00A0 in Russian.
std::string grouped_number_text(Lang lang, std::uint64_t n);
// sectors x 2048 / 10^9 with exactly two decimals and a point ("4.70").
std::string sectors_gb_text(std::uint64_t sectors);
// The names joined by ", ", then ", +<more>" when more is not 0.
std::string name_list_text(std::span<const std::string> names, std::uint64_t more);
// The name of a character set in messages ("ISO 8859-1", "code 9" ...).
std::string charset_display_name(Lang lang, const sacd::CharacterSet& charset);

// The cause of a failed file operation as the messages name it: the class of
// the failure (sacd::IoClass; NoSpace a full disk or quota, ENOSPC and EDQUOT;
// ReadOnly a read-only disk, EROFS; NameTooLong ENAMETOOLONG; LinkLoop ELOOP),
// whose text the audio-read catalogue holds (sacd::audio::io_class_reason).
using IoReason = sacd::IoClass;
IoReason io_reason_kind(const sacd::IoError& error);
AudioReadText io_reason_text_code(IoReason reason);
std::string_view io_reason_text(Lang lang, const sacd::IoError& error);
std::string_view io_reason_text(Lang lang, IoReason reason);
// The cause of a failed create, write, flush, sync or rename: the classes that
// name no side keep their texts; an end of file or any other failure there is a
// write that failed ("the write to the disk failed"), never "could not be read".
std::string_view io_reason_write_text(Lang lang, IoReason reason);
std::string_view io_reason_write_text(Lang lang, const sacd::IoError& error);
// The cause of a failed write of a kept file as its message gives it: where a
// folder refused (the error's `place`, sacd::note_refusing_folder) a text that
// names that folder (terminal-safe): "{dir} is not a folder", "permission
// denied by the folder {dir}"; otherwise io_reason_write_text.
std::string io_write_cause(Lang lang, const sacd::IoError& error);
// The cause of a failed look at a path or listing of a folder, as its message
// gives it: the folder that refused named as io_write_cause names it;
// otherwise io_reason_text.
std::string io_look_cause(Lang lang, const sacd::IoError& error);
// The word for what stands where a file or a folder was to be written
// (sacd::non_file_in_the_way): "a folder", "a pipe", "a device", "a socket"
// (SUMMARY_TEXTS); a NonFile of None counts as a device.
SummaryText non_file_word(sacd::NonFile kind);

// Catalogue access by name and number, for tools and tests.
enum class Catalogue : std::uint8_t { BuildTexts, AudioReadTexts, FieldLabels, DesktopTexts, SummaryTexts, ChannelTexts };
std::optional<Catalogue> parse_catalogue(std::string_view name);  // "BUILD_TEXTS" ...
std::string_view catalogue_name(Catalogue c);
std::size_t catalogue_size(Catalogue c);
// The template of code `code`, or kUnknownMessageText when out of range.
std::string_view catalogue_text(Catalogue c, Lang lang, std::size_t code);

}  // namespace velnomar::messages
