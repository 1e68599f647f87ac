/*
 * Builds the whole help screen as one string in the requested language, then hands it to the
 * console in a single call. Constant tables fix which rows appear and in what order, pairing each
 * name with a message code. The wording is looked up only while help_text runs, since the language
 * is a run-time argument. help_text appends headings, rows and blank lines to a Screen from top to
 * bottom, so the order of its statements is the order on the screen, and it takes the finished
 * string out last.
 */
#include "velnomar/cli/help.h"

#include "velnomar/cli/cli_main.h"
#include "velnomar/cli/columns.h"
#include "velnomar/cli/console.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;

// Where the description of each kind of row starts.
constexpr std::size_t kCommandColumn = 40;
// Used twice by flag rows: as the padding width when name and description share a line, and as the
// number of blanks before a description on its own line, so both kinds align.
constexpr std::size_t kFlagColumn = 29;
// The longest option name, "  -v, -V, --version", has 19 characters, which leaves two before this
// column; a longer name needs a larger value.
constexpr std::size_t kOptionColumn = 21;
constexpr std::size_t kLinkColumn = 20;

// The two payment pages of the thank-you.
constexpr std::string_view kPayPalLink = "https://example.com/velnomar/thanks/paypal";
constexpr std::string_view kCardLink = "https://example.com/velnomar/thanks/card";

// A flag row: the name (with its two leading blanks) padded to the flag column,
// or alone on its line with the description on the next.
struct FlagRow {
  std::string_view name;
  SummaryText description;
  bool next_line;
};

// next_line is set by hand for each row and not worked out from the name's length. "
// --swap-channels <n,n,...|all>" has 31 characters and would run past column 29, while "
// --file-system" has 15 and still puts its description below. A new row whose name reaches the
// column needs true.
constexpr FlagRow kAuthorFlags[] = {
    {"  --mc-layout <name>", SummaryText::McLayoutDescription, false},
    {"  --channel-map <r,r,...>", SummaryText::ChannelMapDescription, false},
    {"  --silence-empty-channels", SummaryText::SilenceEmptyChannelsDescription, false},
    {"  --file-system", SummaryText::FileSystemDescription, true},
    {"  --swap-channels <n,n,...|all>", SummaryText::SwapChannelsDescription, true},
    {"  --channel-to-both <n>:<left|right>", SummaryText::ChannelToBothDescription, true},
    {"  --replace-unsupported", SummaryText::ReplaceUnsupportedDescription, true},
    {"  --compression <max|high|fast|turbo>", SummaryText::CompressionDescription, true},
    {"  --stereo-coding <dst|dsd>", SummaryText::StereoCodingDescription, true},
};

// The project-from-folder flags whose names the catalogue holds.
struct CatalogueFlagRow {
  // A message code and not text, so the name can differ by language; it is resolved in help_text.
  SummaryText name;
  SummaryText description;
};
constexpr CatalogueFlagRow kFolderFlags[] = {
    {SummaryText::DiscLangFlag, SummaryText::DiscLangDescription},
    {SummaryText::CharsetFlag, SummaryText::CharsetDescription},
    {SummaryText::AlbumTitleFlag, SummaryText::AlbumTitleDescription},
    {SummaryText::FirstTrackNumberFlag, SummaryText::FirstTrackNumberDescription},
    {SummaryText::MarkedSoundFlag, SummaryText::MarkedSoundDescription},
    {SummaryText::EditMasterFlag, SummaryText::EditMasterDescription},
};

struct OptionRow {
  std::string_view name;
  SummaryText description;
};
constexpr OptionRow kOptions[] = {
    {"  --lang en|ru", SummaryText::LangOptionDescription},
    {"  -y, --yes", SummaryText::YesDescription},
    {"  -h, --help", SummaryText::HelpOptionDescription},
    {"  -v, -V, --version", SummaryText::VersionOptionDescription},
};

struct CommandRow {
  SummaryText name;
  SummaryText description;
};
constexpr CommandRow kCommandRows[] = {
    {SummaryText::AuthorCommandRow, SummaryText::AuthorDescription},
    {SummaryText::DiscDocCommandRow, SummaryText::DiscDocDescription},
    {SummaryText::ProjectFromFolderCommandRow, SummaryText::ProjectFromFolderDescription},
    {SummaryText::ProjectFromEmCommandRow, SummaryText::ProjectFromEmDescription},
    {SummaryText::CheckTextCommandRow, SummaryText::CheckTextDescription},
    {SummaryText::CharsetsCommandRow, SummaryText::CharsetsDescription},
};

// The result has no final newline, because Screen::line adds it. With next_line the string holds
// one inner newline, so a single call to line prints two lines.
std::string flag_row(std::string_view name, std::string_view description, bool next_line) {
  if (!next_line) return help_row(name, description, kFlagColumn);
  return std::string(name) + "\n" + std::string(kFlagColumn, ' ') + std::string(description);
}

class Screen {
 public:
  explicit Screen(Lang lang) : lang_(lang) {}
  std::string t(SummaryText code) const { return msg::summary_text(lang_, code); }
  void line(std::string_view text) {
    // The text is copied here, so callers may pass a view of a temporary string, as help_text does
    // throughout.
    text_ += text;
    text_ += '\n';
  }
  void blank() { text_ += '\n'; }
  // Moves the text out, leaving text_ in an unspecified state, so call it once, after the last
  // line.
  std::string take() { return std::move(text_); }

 private:
  Lang lang_;
  std::string text_;
};

}  // namespace

std::string help_text(Lang lang) {
  Screen s(lang);
  s.line(std::string(kProgramName) + " " + std::string(kProgramVersion));
  s.line(s.t(SummaryText::ProgramTitle));
  s.blank();

  s.line(s.t(SummaryText::UsageHeading));
  s.line(s.t(SummaryText::UsageLine));
  s.blank();

  s.line(s.t(SummaryText::CommandsHeading));
  for (const CommandRow& row : kCommandRows) s.line(help_row(s.t(row.name), s.t(row.description), kCommandColumn));
  // The channels command's row and its --whole row, as the channel catalogue words them.
  s.line(help_row(msg::channel_text(lang, msg::ChannelText::ChannelsHelpRow),
                  msg::channel_text(lang, msg::ChannelText::ChannelsDescription), kCommandColumn));
  // Printed as the catalogue gives it, without help_row, so its alignment with column 40 depends
  // on the catalogue text.
  s.line(std::string(msg::channel_text(lang, msg::ChannelText::WholeHelpRow)));
  s.blank();

  s.line(s.t(SummaryText::AuthorFlagsHeading));
  for (const FlagRow& row : kAuthorFlags) s.line(flag_row(row.name, s.t(row.description), row.next_line));
  s.blank();

  s.line(s.t(SummaryText::ProjectFromFolderFlagsHeading));
  // Kept out of kFolderFlags because its name is a literal and its description shares the line,
  // whereas the table's rows take their names from the catalogue and put descriptions below.
  s.line(flag_row("  --no-tags", s.t(SummaryText::NoTagsDescription), false));
  for (const CatalogueFlagRow& row : kFolderFlags) s.line(flag_row(s.t(row.name), s.t(row.description), true));
  s.blank();

  s.line(s.t(SummaryText::OptionsHeading));
  for (const OptionRow& row : kOptions) s.line(help_row(row.name, s.t(row.description), kOptionColumn));
  s.blank();

  // The blank line after every block also separates the last one from the thank-you.
  for (SummaryText block : {SummaryText::ProjectFileBlock, SummaryText::AudioBlock, SummaryText::ExamplesBlock,
                            SummaryText::ExitCodesBlock, SummaryText::IfItDidNotWorkBlock}) {
    s.line(s.t(block));
    s.blank();
  }

  s.line(s.t(SummaryText::ThankYou));
  // The two blanks are added here, before padding, so they count towards the 20 characters of the
  // link column.
  s.line(help_row("  " + s.t(SummaryText::PayPal), kPayPalLink, kLinkColumn));
  s.line(help_row("  " + s.t(SummaryText::CardOrWallet), kCardLink, kLinkColumn));
  s.line(s.t(SummaryText::ThankYouCardNote));
  return s.take();
}

void print_help(Lang lang) { print_text(Stream::Out, help_text(lang)); }

}  // namespace velnomar::cli
