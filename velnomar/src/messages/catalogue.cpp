// Catalogue lookups, the renderers built on them, and the small text helpers
// (numbers, sizes, name lists, causes of failed file operations).
#include <fmt/format.h>

#include <string>
#include <utility>

#include "catalogue_tables.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/messages/messages.h"

namespace velnomar::messages {
namespace {

// Views the list's own array without copying. That array lives until the end of the caller's full
// expression, which covers the render call; the span must not be stored beyond it.
std::span<const MessageArg> as_span(std::initializer_list<MessageArg> args) {
  return std::span<const MessageArg>(args.begin(), args.size());
}

}  // namespace

// The numeric value of the code is the row index. A code past the table gives kUnknownMessageText
// instead of reading out of bounds. The same holds for the other lookups of this kind below.
std::string_view build_text(Lang lang, BuildText code) {
  return detail::kBuildTexts.text(lang, static_cast<std::size_t>(code));
}
std::string_view audio_read_text(Lang lang, AudioReadText code) {
  return detail::kAudioReadTexts.text(lang, static_cast<std::size_t>(code));
}
std::string_view field_label(Lang lang, FieldLabel code) {
  return detail::kFieldLabels.text(lang, static_cast<std::size_t>(code));
}
std::string_view desktop_text(Lang lang, DesktopText code) {
  return detail::kDesktopTexts.text(lang, static_cast<std::size_t>(code));
}
// Returns a string of its own, not a view, so callers can join it with + as size_text does.
std::string summary_text(Lang lang, SummaryText code) {
  return std::string(detail::kSummaryTexts.text(lang, static_cast<std::size_t>(code)));
}
std::string_view channel_text(Lang lang, ChannelText code) {
  return detail::kChannelTexts.text(lang, static_cast<std::size_t>(code));
}
// Roles 0-5 are offsets from ChannelText::RoleLeft: role 0 is RoleLeft itself and role 5 the fifth
// code after it. The six role codes must therefore stay adjacent in the enum and in role order.
// Role 6 and above give "?".
std::string_view speaker_role_name(Lang lang, std::uint8_t role) {
  if (role > 5) return "?";
  return channel_text(lang, static_cast<ChannelText>(static_cast<std::uint8_t>(ChannelText::RoleLeft) + role));
}

// Looks up the template first, then lets expand_template fill it from args. An unknown code thus
// expands kUnknownMessageText.
std::string render_build_text(Lang lang, BuildText code, std::span<const MessageArg> args) {
  return expand_template(build_text(lang, code), args);
}
// Lets a caller write the arguments in braces; the work is done by the span overload. The other
// catalogues have the same pair.
std::string render_build_text(Lang lang, BuildText code, std::initializer_list<MessageArg> args) {
  return render_build_text(lang, code, as_span(args));
}
// Reads the table directly, which avoids the string copy that summary_text would make.
std::string render_summary_text(Lang lang, SummaryText code, std::span<const MessageArg> args) {
  return expand_template(
      detail::kSummaryTexts.text(lang, static_cast<std::size_t>(code)), args);
}
std::string render_summary_text(Lang lang, SummaryText code, std::initializer_list<MessageArg> args) {
  return render_summary_text(lang, code, as_span(args));
}
std::string render_channel_text(Lang lang, ChannelText code, std::span<const MessageArg> args) {
  return expand_template(channel_text(lang, code), args);
}
std::string render_channel_text(Lang lang, ChannelText code, std::initializer_list<MessageArg> args) {
  return render_channel_text(lang, code, as_span(args));
}
std::string render_field_label(Lang lang, FieldLabel code, std::span<const MessageArg> args) {
  return expand_template(field_label(lang, code), args);
}
std::string render_field_label(Lang lang, FieldLabel code, std::initializer_list<MessageArg> args) {
  return render_field_label(lang, code, as_span(args));
}
std::string render_desktop_text(Lang lang, DesktopText code, std::span<const MessageArg> args) {
  return expand_template(desktop_text(lang, code), args);
}
std::string render_desktop_text(Lang lang, DesktopText code, std::initializer_list<MessageArg> args) {
  return render_desktop_text(lang, code, as_span(args));
}
// Gives the same result as render_desktop_text with the same arguments.
std::string localized_message(Lang lang, DesktopText code, std::span<const MessageArg> args) {
  return render_desktop_text(lang, code, args);
}
std::string localized_message(Lang lang, DesktopText code, std::initializer_list<MessageArg> args) {
  return render_desktop_text(lang, code, as_span(args));
}
// The span points at the by-value parameter, which lives until this function returns, and the
// rendered result is a separate string.
std::string render_desktop_text_1(Lang lang, DesktopText code, MessageArg arg) {
  return render_desktop_text(lang, code, std::span<const MessageArg>(&arg, 1));
}

// what is moved into the argument, so a caller passing a temporary pays no copy. It fills the
// placeholder named "what".
std::string internal_check_text(Lang lang, std::string what) {
  const MessageArg arg{"what", std::move(what)};
  return render_build_text(lang, BuildText::InternalCheckFired, std::span<const MessageArg>(&arg, 1));
}

// Turns a zero-based index into the number people count by: index 0 gives "1".
std::string one_based_text(std::uint64_t index) {
  // The index of the 2^64-th item cannot occur; wrap as unsigned arithmetic does.
  return std::to_string(index + 1);
}

// Groups digits in threes counted from the right. 1234567 has 7 digits, so separators go in before
// i = 1 (6 digits left) and i = 4 (3 left): 1,234,567.
std::string grouped_number_text(Lang lang, std::uint64_t n) {
  const std::string digits = std::to_string(n);
  // Russian uses a no-break space, which keeps a number from being split across lines. It takes
  // two bytes in UTF-8, so the reserve below multiplies by sep.size().
  const std::string_view sep = lang == Lang::Russian ? std::string_view("\u00A0") : std::string_view(",");
  std::string out;
  // An upper bound for the separators: 7 digits need two and get room for two, while 6 digits need
  // one and get room for two.
  out.reserve(digits.size() + (digits.size() / 3) * sep.size());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The test for i != 0 keeps a separator off the front when the digit count is a multiple of
    // three, as in 123456.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.append(sep);
    out.push_back(digits[i]);
  }
  return out;
}

// Decimal gigabytes, with no unit attached: 1,000,000 sectors of 2048 bytes are 2.048 GB and give
// "2.05". Converting to double before multiplying keeps the product from wrapping in 64 bits.
std::string sectors_gb_text(std::uint64_t sectors) {
  return fmt::format("{:.2f}", static_cast<double>(sectors) * 2048.0 / 1'000'000'000.0);
}

// Joins the names and then states how many were left out: names a and b with more = 3 give "a, b,
// +3". With more = 0 there is no suffix.
std::string name_list_text(std::span<const std::string> names, std::uint64_t more) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out.append(", ");
    out.append(names[i]);
  }
  if (more != 0) {
    out.append(", +");
    out.append(std::to_string(more));
  }
  return out;
}

IoReason io_reason_kind(const sacd::IoError& error) { return sacd::io_error_class(error); }

// Converts by number, so the values io_class_reason returns must match the AudioReadText codes
// they stand for. Reordering one side alone would pick a different text.
AudioReadText io_reason_text_code(IoReason reason) {
  return static_cast<AudioReadText>(sacd::audio::io_class_reason(reason));
}

std::string_view io_reason_text(Lang lang, IoReason reason) {
  return audio_read_text(lang, io_reason_text_code(reason));
}

// Truncated and Other get the general disk write failure here; the remaining reasons share their
// text with the read side.
std::string_view io_reason_write_text(Lang lang, IoReason reason) {
  if (reason == IoReason::Truncated || reason == IoReason::Other) return audio_read_text(lang, AudioReadText::WriteToDiskFailed);
  return io_reason_text(lang, reason);
}

std::string_view io_reason_text(Lang lang, const sacd::IoError& error) {
  return io_reason_text(lang, io_reason_kind(error));
}

std::string_view io_reason_write_text(Lang lang, const sacd::IoError& error) {
  return io_reason_write_text(lang, io_reason_kind(error));
}

namespace {

// The cause that names the folder that refused, where the error holds one.
std::optional<std::string> refusing_folder_cause(Lang lang, const sacd::IoError& error) {
  // Without a place there is no folder to name, and the callers fall back to their general text.
  if (error.place.empty()) return std::nullopt;
  const IoReason reason = io_reason_kind(error);
  // The name comes from the file system, so it is escaped before it enters a message.
  const std::string dir = sacd::escape_name_for_terminal(error.place);
  if (reason == IoReason::NotAFolder) {
    return expand_template(audio_read_text(lang, AudioReadText::NamedNotAFolder), {{"dir", dir}});
  }
  if (reason == IoReason::PermissionDenied) {
    return expand_template(audio_read_text(lang, AudioReadText::FolderDeniedAccess), {{"dir", dir}});
  }
  // A place is set, but the reason is neither of the two that have a template with a folder name.
  return std::nullopt;
}

}  // namespace

// Prefers the cause that names the folder and otherwise takes the write wording, where Truncated
// and Other become a disk write failure.
std::string io_write_cause(Lang lang, const sacd::IoError& error) {
  if (auto named = refusing_folder_cause(lang, error)) return std::move(*named);
  return std::string(io_reason_write_text(lang, error));
}

// Differs from io_write_cause in the fallback alone: Truncated and Other keep their own texts,
// since nothing was being written.
std::string io_look_cause(Lang lang, const sacd::IoError& error) {
  if (auto named = refusing_folder_cause(lang, error)) return std::move(*named);
  return std::string(io_reason_text(lang, error));
}

// None has no word of its own and shares the one for Device through the return after the switch.
SummaryText non_file_word(sacd::NonFile kind) {
  switch (kind) {
    case sacd::NonFile::Folder: return SummaryText::OutKindFolder;
    case sacd::NonFile::Pipe: return SummaryText::OutKindPipe;
    case sacd::NonFile::Socket: return SummaryText::OutKindSocket;
    case sacd::NonFile::Device:
    case sacd::NonFile::None: break;
  }
  return SummaryText::OutKindDevice;
}

// Matches the exact, case-sensitive names from catalogue_name, so the two functions are inverses
// for the catalogues listed here. A new catalogue needs an entry in this list as well as in the
// switches below, or its name is not found.
std::optional<Catalogue> parse_catalogue(std::string_view name) {
  for (const Catalogue c : {Catalogue::BuildTexts, Catalogue::AudioReadTexts, Catalogue::FieldLabels,
                            Catalogue::DesktopTexts, Catalogue::SummaryTexts, Catalogue::ChannelTexts}) {
    if (catalogue_name(c) == name) return c;
  }
  return std::nullopt;
}

// parse_catalogue compares against these strings, so changing one also changes which name is
// accepted. "?" is for a value that is none of the enumerators.
std::string_view catalogue_name(Catalogue c) {
  switch (c) {
    case Catalogue::BuildTexts: return "BUILD_TEXTS";
    case Catalogue::AudioReadTexts: return "AUDIO_READ_TEXTS";
    case Catalogue::FieldLabels: return "FIELD_LABELS";
    case Catalogue::DesktopTexts: return "DESKTOP_TEXTS";
    case Catalogue::SummaryTexts: return "SUMMARY_TEXTS";
    case Catalogue::ChannelTexts: return "CHANNEL_TEXTS";
  }
  return "?";
}

// The valid codes for catalogue_text run from 0 to this size minus one. An unknown catalogue has
// size 0, so a loop over its codes does nothing.
std::size_t catalogue_size(Catalogue c) {
  switch (c) {
    case Catalogue::BuildTexts: return kBuildTextCount;
    case Catalogue::AudioReadTexts: return kAudioReadTextCount;
    case Catalogue::FieldLabels: return kFieldLabelCount;
    case Catalogue::DesktopTexts: return kDesktopTextCount;
    case Catalogue::SummaryTexts: return kSummaryTextCount;
    case Catalogue::ChannelTexts: return kChannelTextCount;
  }
  return 0;
}

// Returns the raw template with its placeholders unfilled. A code past the table and an unknown
// catalogue both end in kUnknownMessageText, so callers need no range check of their own.
std::string_view catalogue_text(Catalogue c, Lang lang, std::size_t code) {
  switch (c) {
    case Catalogue::BuildTexts: return detail::kBuildTexts.text(lang, code);
    case Catalogue::AudioReadTexts: return detail::kAudioReadTexts.text(lang, code);
    case Catalogue::FieldLabels: return detail::kFieldLabels.text(lang, code);
    case Catalogue::DesktopTexts: return detail::kDesktopTexts.text(lang, code);
    case Catalogue::SummaryTexts: return detail::kSummaryTexts.text(lang, code);
    case Catalogue::ChannelTexts: return detail::kChannelTexts.text(lang, code);
  }
  return kUnknownMessageText;
}

}  // namespace velnomar::messages
