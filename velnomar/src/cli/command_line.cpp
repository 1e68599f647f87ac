/*
 * Turns the arguments into a run, a version or help request, or a refusal, and holds a few helpers
 * for the commands. scan_command_line leads: scan_lang takes --lang out, extract_author_options
 * takes out the options of author, and check_command_line judges both what was taken and what is
 * left. Extraction itself refuses nothing; it records missing, empty, repeated and invalid values,
 * so that the order of the checks decides which refusal is shown. What remains starts with the
 * command word, and the checks that read this first element need the list non-empty.
 */
#include "velnomar/cli/command_line.h"

#include <algorithm>

#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/console.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;

// The flag tells whether a value follows. check_arguments steps over that value and
// check_command_line tests it for being empty; with the flag wrongly false, the value would be
// counted as a positional argument.
constexpr OptionSpec kDiscDocOptions[] = {
    {"--json", false}, {"--out", true}, {"--from", true}, {"--to", true}};
constexpr OptionSpec kProjectFromFolderOptions[] = {
    {"--no-tags", false},    {"--disc-lang", true},          {"--charset", true},
    {"--album-title", true}, {"--first-track-number", true}, {"--marked-sound", true},
    {"--edit-master", true}};
constexpr OptionSpec kProjectFromEmOptions[] = {{"--no-tags", false}, {"--marked-sound", true}};
constexpr OptionSpec kCheckTextOptions[] = {{"--charset", true}};
constexpr OptionSpec kChannelsOptions[] = {{"--whole", false}};

constexpr std::string_view kChannelToBoth = "--channel-to-both";

// The text of an argument before its first "=" (all of it when it has none).
std::string_view option_part(std::string_view arg) { return arg.substr(0, arg.find('=')); }

bool starts_with_dash(std::string_view arg) { return !arg.empty() && arg.front() == '-'; }

// The whole argument has to match, so "--charset=x" is not found and check_arguments refuses it as
// unknown. The pointer leads into the table passed in and is null when nothing matches.
const OptionSpec* find_option(std::span<const OptionSpec> table, std::string_view arg) {
  const auto it = std::find_if(table.begin(), table.end(), [&](const OptionSpec& o) { return o.name == arg; });
  return it == table.end() ? nullptr : &*it;
}

std::optional<std::string_view> value_word(std::string_view option, Lang lang) {
  for (const OptionValueWord& w : OPTION_VALUE_WORDS)
    if (w.option == option) return lang == Lang::Russian ? w.russian : w.english;
  return std::nullopt;
}

// What the person typed is echoed with its control characters, tabs and line
// feeds escaped, so a refusal stays the one line it is.
std::string form_a(Lang lang, SummaryText code, std::string_view argument) {
  return msg::summary_text(lang, code) + ": " + sacd::escape_name_for_terminal(argument);
}

std::string form_b(std::string_view text, Lang lang, std::string_view value) {
  return std::string(text) + " (" + (lang == Lang::Russian ? "получено" : "got") + ": " + sacd::escape_name_for_terminal(value) + ")";
}

// --lang refusals are shown in both languages, English first.
std::string both_languages(std::string_view english, std::string_view russian) {
  return std::string(english) + "\n" + std::string(russian);
}

// The value of an author option joined by "=" or standing after it. The value
// after a bare option is taken whatever it begins with; at the end it is empty.
struct ValueTaker {
  std::string_view name;
  // Returns the value when args[i] is the option, and moves i past what it used.
  std::optional<std::string> take(std::span<const std::string> args, std::size_t& i) const {
    const std::string_view a = args[i];
    // The length test comes first, since it makes a[name.size()] a valid index; the "=" test keeps
    // a longer option that merely begins with this name from matching.
    if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
      ++i;
      return std::string(a.substr(name.size() + 1));
    }
    if (a != name) return std::nullopt;
    if (i + 1 < args.size()) {
      i += 2;
      return args[i - 1];
    }
    ++i;
    return std::string();
  }
};

// Leaves one of value and invalid set and clears the other, so a later mention replaces what an
// earlier one left. An unknown word is kept as typed for the refusal to quote.
template <typename Value>
void choose(ChosenValue<Value>& chosen, const std::string& text,
            std::span<const std::pair<std::string_view, Value>> words) {
  for (const auto& [word, value] : words) {
    if (text == word) {
      chosen.value = value;
      chosen.invalid.reset();
      return;
    }
  }
  chosen.value.reset();
  chosen.invalid = text;
}

constexpr std::pair<std::string_view, CompressionLevel> kCompressionWords[] = {
    {"max", CompressionLevel::Max},
    {"high", CompressionLevel::High},
    {"fast", CompressionLevel::Fast},
    {"turbo", CompressionLevel::Turbo}};
constexpr std::pair<std::string_view, StereoCoding> kStereoCodingWords[] = {{"dst", StereoCoding::Dst},
                                                                            {"dsd", StereoCoding::PlainDsd}};

// The first author option with an empty value: "--x=" or "--x" before an
// empty argument.
std::optional<std::string_view> first_empty_author_value(std::span<const std::string> args) {
  // Tells whether one option has an empty value anywhere in the arguments. The bare option as the
  // last argument does not count here: it has no value at all, and extract_author_options deals
  // with that.
  auto empty_for = [&](std::string_view name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string_view a = args[i];
      if (a.size() == name.size() + 1 && a.starts_with(name) && a.back() == '=') return true;
      if (a == name && i + 1 < args.size() && args[i + 1].empty()) return true;
    }
    return false;
  };
  for (std::string_view name : AUTHOR_VALUE_OPTIONS)
    if (empty_for(name)) return name;
  if (empty_for(kChannelToBoth)) return kChannelToBoth;
  return std::nullopt;
}

std::optional<std::string_view> first_repeated_author_value(std::span<const std::string> args) {
  for (std::string_view name : AUTHOR_VALUE_OPTIONS) {
    // Only the part before "=" is compared, so "--x=1" and a separate "--x" count as two mentions
    // of the same option.
    const auto count = std::count_if(args.begin(), args.end(),
                                     [&](const std::string& a) { return option_part(a) == name; });
    if (count >= 2) return name;
  }
  return std::nullopt;
}

// The step over the command's own options: accepted options, values, and
// positional arguments up to the command's limit.
std::expected<void, CommandLineRefusal> check_arguments(std::span<const std::string> args) {
  const std::string& command = args[0];
  const std::span<const OptionSpec> table = option_table(command);
  const std::optional<std::size_t> limit = positional_limit(command);
  const bool repeats_checked = command != "disc-doc";
  std::vector<std::string_view> seen;
  std::size_t positional = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (const OptionSpec* spec = find_option(table, a)) {
      if (!spec->takes_value) continue;
      const bool may_repeat = command == "project-from-folder" && spec->name == "--first-track-number";
      if (repeats_checked && !may_repeat && std::find(seen.begin(), seen.end(), spec->name) != seen.end())
        return std::unexpected(refusal::GivenTwice{command, a});
      seen.push_back(spec->name);
      // Only a value that does not start with a dash is stepped over. In "--first-track-number -5"
      // the loop therefore comes to "-5" next and refuses it as an unknown option.
      if (i + 1 < args.size() && !starts_with_dash(args[i + 1])) ++i;
      continue;
    }
    // A lone "-" is too short for this test and counts as a positional argument, and so does an
    // empty one.
    if (a.size() >= 2 && a.front() == '-') return std::unexpected(refusal::UnknownOption{a});
    ++positional;
    // The count is raised first, so the refusal names the first argument over the limit: the
    // second file for channels, whose limit is 1.
    if (limit && positional > *limit) return std::unexpected(refusal::TooManyArguments{a});
  }
  return {};
}

}  // namespace

// author and charsets get the empty table. The options of author are gone from the list by the
// time it is looked up, so a longer argument with a leading dash that is still there is unknown.
std::span<const OptionSpec> option_table(std::string_view command) {
  if (command == "disc-doc") return kDiscDocOptions;
  if (command == "project-from-folder") return kProjectFromFolderOptions;
  if (command == "project-from-em") return kProjectFromEmOptions;
  if (command == "check-text") return kCheckTextOptions;
  if (command == "channels") return kChannelsOptions;
  return {};
}

// No value means no limit, which is different from 0: charsets takes no positional argument,
// check-text as many texts as are given.
std::optional<std::size_t> positional_limit(std::string_view command) {
  if (command == "author") return 2;
  if (command == "channels") return 1;
  if (command == "project-from-em") return 3;
  if (command == "charsets") return 0;
  return std::nullopt;
}

// There is no catch-all among the handlers, so a new kind of refusal does not compile until it is
// given its text here.
std::string CommandLineRefusal::text(Lang lang) const {
  const bool ru = lang == Lang::Russian;
  return visit(common::overloaded{
      [](const refusal::LangNeedsCode&) {
        return both_languages("--lang needs a language code: en or ru", "--lang ждёт код языка: en или ru");
      },
      [](const refusal::LangUnknown& r) {
        const std::string value = sacd::escape_name_for_terminal(r.value);
        return both_languages("--lang: the program has no language \"" + value + "\" - it speaks en and ru",
                              "--lang: языка «" + value + "» в программе нет - есть en и ru");
      },
      [](const refusal::LangGivenTwice&) {
        return both_languages("--lang is given twice - give it once", "--lang задан дважды - оставьте один");
      },
      [ru](const refusal::NotUtf8& r) {
        return std::string(ru ? "этот аргумент - не текст в UTF-8" : "this argument is not UTF-8 text") + ": " +
               sacd::escape_name_for_terminal(r.argument);
      },
      [lang](const refusal::NeedsValue& r) { return form_a(lang, SummaryText::OptionNeedsValue, r.option); },
      [lang, ru](const refusal::EmptyValue& r) {
        const std::string word(value_word(r.option, lang).value_or(""));
        return sacd::escape_name_for_terminal(r.command) + (ru ? ": у " : ": ") + r.option + " " +
               msg::summary_text(lang, SummaryText::EmptyValue) + " " + word;
      },
      [lang](const refusal::GivenTwice& r) {
        return sacd::escape_name_for_terminal(r.command) + ": " + r.option + " " +
               msg::summary_text(lang, SummaryText::GivenTwice);
      },
      [lang](const refusal::UnknownOption& r) { return form_a(lang, SummaryText::UnknownOption, r.argument); },
      [lang](const refusal::TooManyArguments& r) {
        return form_a(lang, SummaryText::TooManyArguments, r.argument);
      },
      [lang](const refusal::CompressionInvalid& r) {
        return form_b(msg::summary_text(lang, SummaryText::CompressionInvalid), lang, r.value);
      },
      [lang](const refusal::StereoCodingInvalid& r) {
        return form_b(msg::summary_text(lang, SummaryText::StereoCodingInvalid), lang, r.value);
      },
      [lang](const refusal::MarkedSoundInvalid& r) {
        return form_b(msg::summary_text(lang, SummaryText::MarkedSoundInvalid), lang, r.value);
      },
      [lang](const refusal::FirstTrackNumberInvalid& r) {
        return form_a(lang, SummaryText::FirstTrackNumberInvalid, r.value);
      },
      [lang](const refusal::UnknownCommand& r) { return form_a(lang, SummaryText::UnknownCommand, r.word); },
  });
}

// Takes --lang out wherever it stands and leaves the other arguments in their order in rest. The
// first fault ends the scan. Without --lang the language is the default of LangScan.
std::expected<LangScan, CommandLineRefusal> scan_lang(std::span<const std::string> args) {
  LangScan scan;
  bool chosen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    if (a == "--lang") {
      if (i + 1 >= args.size() || args[i + 1].empty() || starts_with_dash(args[i + 1]))
        return std::unexpected(refusal::LangNeedsCode{});
      value = args[++i];
    } else if (a.starts_with("--lang=")) {
      value = a.substr(7);
      if (value.empty()) return std::unexpected(refusal::LangNeedsCode{});
    } else {
      scan.rest.push_back(a);
      continue;
    }
    const std::optional<Lang> lang = msg::parse_lang(value);
    if (!lang) return std::unexpected(refusal::LangUnknown{value});
    // The value is judged before the repeat, so "--lang en --lang xx" is refused for the unknown
    // xx and "--lang en --lang en" for being given twice.
    if (chosen) return std::unexpected(refusal::LangGivenTwice{});
    chosen = true;
    scan.lang = *lang;
  }
  return scan;
}

AuthorExtraction extract_author_options(std::span<const std::string> args) {
  AuthorExtraction x;
  // Both looks go over the untouched arguments, because the steps below remove the options and
  // values they search for.
  x.repeated = first_repeated_author_value(args);
  x.empty = first_empty_author_value(args);
  AuthorOptions& o = x.options;

  // The three text options and --channel-to-both; a bare one takes the next
  // argument unless there is none or it looks like an option.
  struct TextOption {
    std::string_view name;
    std::optional<std::string>* single;  // null for --channel-to-both
  };
  const TextOption text_options[] = {{"--mc-layout", &o.mc_layout},
                                     {"--channel-map", &o.channel_map},
                                     {"--swap-channels", &o.swap_channels},
                                     {kChannelToBoth, nullptr}};
  auto set_text = [&](const TextOption& t, std::string value) {
    if (t.single)
      *t.single = std::move(value);
    else
      o.channel_to_both.push_back(std::move(value));
  };
  std::vector<std::string> left;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--silence-empty-channels") {
      o.silence_empty_channels = true;
      continue;
    }
    bool taken = false;
    for (const TextOption& t : text_options) {
      if (a.size() > t.name.size() && a.starts_with(t.name) && a[t.name.size()] == '=') {
        set_text(t, a.substr(t.name.size() + 1));
        taken = true;
      } else if (a == t.name) {
        // An option with no usable value is noted and dropped from the list; the argument after it
        // stays to be read in its own right. "--channel-map --yes" records --channel-map as
        // lacking a value and still sets yes.
        if (i + 1 < args.size() && !starts_with_dash(args[i + 1]))
          set_text(t, args[++i]);
        else
          o.lacking_value.push_back(a);
        taken = true;
      }
      if (taken) break;
    }
    if (!taken) left.push_back(a);
  }

  std::vector<std::string> after_flags;
  for (std::string& a : left) {
    if (a == "--yes" || a == "-y") {
      // The first spelling is kept, as a command that does not take the option has it quoted back
      // as it was typed, "--yes" or "-y".
      if (!o.yes) o.yes = a;
    } else if (a == "--replace-unsupported") {
      o.replace_unsupported = true;
    } else if (a == "--file-system") {
      o.file_system = true;
    } else {
      after_flags.push_back(std::move(a));
    }
  }

  // --compression, then --stereo-coding, each on what the step before left.
  auto take_chosen = [](std::vector<std::string> list, std::string_view name, auto&& on_value) {
    std::vector<std::string> kept;
    const ValueTaker taker{name};
    // The loop has no step of its own: take moves i by one or two when it finds the option, and
    // the other branch moves it past the argument it keeps.
    for (std::size_t i = 0; i < list.size();) {
      if (std::optional<std::string> value = taker.take(list, i))
        on_value(*value);
      else
        kept.push_back(std::move(list[i++]));
    }
    return kept;
  };
  std::vector<std::string> after_compression =
      take_chosen(std::move(after_flags), "--compression",
                  [&](const std::string& v) { choose<CompressionLevel>(o.compression, v, kCompressionWords); });
  x.rest = take_chosen(std::move(after_compression), "--stereo-coding",
                       [&](const std::string& v) { choose<StereoCoding>(o.stereo_coding, v, kStereoCodingWords); });
  return x;
}

// Finds the command without judging the line, so it can give an answer even for a line that
// scan_command_line would refuse. Nothing is returned when no argument remains.
std::optional<std::string> command_word(std::span<const std::string> args) {
  // --lang is taken out as its scan takes it, whatever value it has.
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--lang") {
      // Mirrors scan_lang in which value belongs to --lang; if the two differed, a language code
      // could be taken for the command. In "--lang xx author" the first two arguments are skipped
      // and author is the word.
      if (i + 1 < args.size() && !args[i + 1].empty() && !starts_with_dash(args[i + 1])) ++i;
    } else if (!args[i].starts_with("--lang=")) {
      rest.push_back(args[i]);
    }
  }
  AuthorExtraction x = extract_author_options(rest);
  if (x.rest.empty()) return std::nullopt;
  return std::move(x.rest.front());
}

// disc-doc is refused in English whatever --lang says; an empty list keeps the language given.
Lang refusal_lang(std::span<const std::string> rest, Lang lang) {
  return !rest.empty() && rest.front() == "disc-doc" ? Lang::English : lang;
}

// The order of the steps decides which refusal a line with several faults gets: a missing value
// comes first, then an empty one, a repeat, the command's own arguments, and last the options that
// belong to author alone. x.rest must not be empty, since its first element is read at once.
std::expected<void, CommandLineRefusal> check_command_line(const AuthorExtraction& x) {
  const std::vector<std::string>& args = x.rest;
  const std::string& command = args.front();
  const AuthorOptions& o = x.options;

  if (!o.lacking_value.empty()) return std::unexpected(refusal::NeedsValue{o.lacking_value.front()});

  std::optional<std::string> empty;
  if (x.empty) {
    empty = std::string(*x.empty);
  } else if (command != "disc-doc") {
    const std::span<const OptionSpec> table = option_table(command);
    for (std::size_t i = 1; i + 1 < args.size() && !empty; ++i) {
      const OptionSpec* spec = find_option(table, args[i]);
      if (spec && spec->takes_value && args[i + 1].empty()) empty = args[i];
    }
  }
  if (empty) {
    if (!value_word(*empty, Lang::English)) return std::unexpected(refusal::NeedsValue{*empty});
    return std::unexpected(refusal::EmptyValue{command, *empty});
  }

  if (x.repeated) return std::unexpected(refusal::GivenTwice{command, std::string(*x.repeated)});

  VN_TRY(check_arguments(args));

  if (command != "author") {
    // Extraction took these out for every command, so check_arguments can no longer meet them;
    // without this table another command would silently ignore them. The entry for yes reads its
    // text only when set, as the list is built before a flag is tested.
    const std::pair<bool, std::string_view> author_only[] = {
        {o.replace_unsupported, "--replace-unsupported"},
        {o.file_system, "--file-system"},
        {o.mc_layout.has_value(), "--mc-layout"},
        {o.channel_map.has_value(), "--channel-map"},
        {o.silence_empty_channels, "--silence-empty-channels"},
        {o.swap_channels.has_value(), "--swap-channels"},
        {!o.channel_to_both.empty(), kChannelToBoth},
        {o.yes.has_value(), o.yes ? std::string_view(*o.yes) : std::string_view()},
    };
    for (const auto& [given, name] : author_only)
      if (given) return std::unexpected(refusal::UnknownOption{std::string(name)});
  }

  // A bad word is refused before the command is considered: "charsets --compression best" is told
  // the value is wrong, while "charsets --compression max" is told the option is unknown.
  if (o.compression.invalid) return std::unexpected(refusal::CompressionInvalid{*o.compression.invalid});
  if (command != "author" && o.compression.given()) return std::unexpected(refusal::UnknownOption{"--compression"});
  if (o.stereo_coding.invalid) return std::unexpected(refusal::StereoCodingInvalid{*o.stereo_coding.invalid});
  if (command != "author" && o.stereo_coding.given())
    return std::unexpected(refusal::UnknownOption{"--stereo-coding"});
  return {};
}

ScanOutcome scan_command_line(std::span<const std::string> args) {
  std::expected<LangScan, CommandLineRefusal> lang_scan = scan_lang(args);
  if (!lang_scan) return scan::Refuse{std::move(lang_scan).error(), Lang::English};
  const Lang lang = lang_scan->lang;

  AuthorExtraction x = extract_author_options(lang_scan->rest);
  const Lang refuse_in = refusal_lang(x.rest, lang);

  // The program works on text: an argument that is not UTF-8 is refused
  // before anything else looks at it.
  for (const std::string& a : lang_scan->rest)
    if (!sacd::is_valid_utf8(a)) return scan::Refuse{refusal::NotUtf8{a}, refuse_in};

  // Only x.rest is searched, so a word taken as an author option's value does not count: in
  // "author --compression -h" the -h is the compression value, and the line is refused and not
  // answered with help.
  const auto anywhere = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(x.rest.begin(), x.rest.end(), [&](const std::string& a) {
      return std::find(words.begin(), words.end(), a) != words.end();
    });
  };
  if (anywhere({"--version", "-V", "-v"})) return scan::ShowVersion{lang};
  // An empty list has to end here, as check_command_line reads its first element. Both requests
  // come before the checks, so "--help" works on a line with an unknown option too.
  if (x.rest.empty() || anywhere({"--help", "-h"})) return scan::ShowHelp{lang};

  if (std::expected<void, CommandLineRefusal> checked = check_command_line(x); !checked)
    return scan::Refuse{std::move(checked).error(), refuse_in};
  return scan::Run{CommandLine{std::move(x.rest), lang, std::move(x.options)}};
}

// An option not given is Absent, but one given with an empty text is refused, as is any spelling
// other than the two words.
std::expected<MarkedSound, CommandLineRefusal> parse_marked_sound(std::optional<std::string_view> value) {
  if (!value) return MarkedSound::Absent;
  if (*value == "keep") return MarkedSound::Keep;
  if (*value == "mute") return MarkedSound::Mute;
  return std::unexpected(refusal::MarkedSoundInvalid{std::string(*value)});
}

std::uint8_t charset_code(const sacd::CharacterSet& charset) { return charset.code(); }

// Returns true when the path cannot be used, with the reason already printed, so the caller only
// has to stop.
bool refuse_existing_file(const std::string& path, Lang lang) {
  const auto write_failed = [&](const sacd::IoError& error) {
    print_err(msg::render_summary_text(lang, SummaryText::ProjectWriteFailed,
                                       {{"path", sacd::escape_name_for_terminal(path)},
                                        {"cause", msg::io_write_cause(lang, error)}}));
    return true;
  };
  // A folder, a FIFO, a device or a socket (or a link to one) is said as what
  // it is, not as a file already there.
  if (const auto standing = sacd::non_file_in_the_way(path)) return write_failed(*standing);
  // The result has three cases: something is there, nothing is there, or the look itself failed.
  // The last two must be kept apart, since only an empty place can let the run go on.
  const auto there = sacd::anything_at(path);
  if (there && *there) {
    // A dangling link counts: creating the file would follow it.
    print_err(msg::render_summary_text(lang, SummaryText::FileAlreadyExists, {{"path", sacd::escape_name_for_terminal(path)}}));
    return true;
  }
  if (there) {
    // A name the drive does not take is said as that now, before the audio
    // is read: the write would meet it at its temporary, named after the
    // project, only at the end, and some drives say it as another cause.
    if (const auto refused = sacd::refused_name(path)) return write_failed(*refused);
    return false;
  }
  // The look already meets what creating the file would (a name too long, a
  // folder on the way that is a file or cannot be searched): said now, before
  // the audio is read.
  return write_failed(sacd::note_refusing_folder(there.error()));
}

// Tells the person that the option had nothing to act on. It goes to standard output and returns
// nothing, so it does not turn the run into a failed one.
void marked_sound_note(Lang lang, bool marked_sound_given, bool any_channel_marked) {
  if (marked_sound_given && !any_channel_marked)
    print_out(msg::summary_text(lang, SummaryText::MarkedSoundChangedNothing));
}

}  // namespace velnomar::cli
