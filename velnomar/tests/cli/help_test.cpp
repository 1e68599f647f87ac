// The help screen: the English and Russian screens against their golden files,
// the row layouts, and the texts it shares with the catalogue.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "velnomar/cli/columns.h"
#include "velnomar/cli/console.h"
#include "velnomar/cli/help.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace cli = velnomar::cli;
namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;

// Any language other than Russian maps to the "en" file, so a third language needs a branch here
// before it joins the loops below.
std::string golden_path(Lang lang) {
  return std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/golden/help_" +
         (lang == Lang::Russian ? "ru" : "en") + ".txt";
}

// std::getline drops the line feed, and the one that ends the text adds no extra element, while
// empty lines in between stay as empty strings: "a\n\nb\n" gives "a", "", "b". Index i + 1 is
// therefore the very next row of the screen.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(HelpScreen, MatchesGoldenFiles) {
  for (Lang lang : {Lang::English, Lang::Russian}) {
    const std::string screen = cli::help_text(lang);
    EXPECT_EQ(screen, velnomar::testsupport::read_file(golden_path(lang))) << golden_path(lang);
    // One line feed at the very end, no empty line before it.
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen.back(), '\n');
    // Reading size() - 2 relies on the ASSERT_GE above, which leaves the test when the screen is
    // shorter than two bytes.
    EXPECT_NE(screen[screen.size() - 2], '\n');
    // No control character but the line feed; escaping changes nothing.
    for (char c : screen) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    EXPECT_EQ(cli::terminal_safe(screen), screen);
  }
}

// The example command lines name paths as a shell of this system takes them:
// no drive letter, no backslash, and every folder or file outside the working
// folder under the home folder.
TEST(HelpScreen, ExamplesUseThisSystemsPaths) {
  for (Lang lang : {Lang::English, Lang::Russian}) {
    std::size_t examples = 0;
    for (const std::string& line : lines_of(cli::help_text(lang))) {
      // Checked before the filter below, so a backslash fails on every line of the screen, not
      // just on command lines.
      EXPECT_EQ(line.find('\\'), std::string::npos) << line;
      const std::size_t at = line.find("velnomar-cli ");
      if (at == std::string::npos || line.find("velnomar-cli [") != std::string::npos) continue;
      // The version line at the top also holds the program name followed by a space, so it is
      // counted here too.
      ++examples;
      // Words start at the program name; text before it on the line is not checked. Splitting is
      // on whitespace alone, so a path with a space breaks in two: "~/My Music/a" gives "~/My" and
      // "Music/a", and the second fails.
      std::istringstream words(line.substr(at));
      for (std::string word; words >> word;) {
        // The cast is needed because std::isalpha is undefined for negative values, which the
        // bytes of Cyrillic letters have where char is signed.
        const bool drive = word.size() >= 2 && std::isalpha(static_cast<unsigned char>(word[0])) && word[1] == ':';
        EXPECT_FALSE(drive) << line;
        // A name without a slash lies in the working folder and needs no home prefix.
        if (word.find('/') != std::string::npos) {
          EXPECT_TRUE(word.starts_with("~/")) << line;
        }
      }
    }
    // Without a minimum, a screen whose command lines were no longer recognised would pass with
    // nothing checked.
    EXPECT_GE(examples, 10u);
  }
}

TEST(HelpScreen, PrintedInOnePieceOnStandardOutput) {
  cli::testing::ConsoleCapture cap;
  cli::print_help(Lang::Russian);
  EXPECT_EQ(cap.out(), cli::help_text(Lang::Russian));
  EXPECT_EQ(cap.err(), "");
}

TEST(HelpScreen, LongCommandRowsContinueAtColumn40) {
  for (Lang lang : {Lang::English, Lang::Russian}) {
    const std::vector<std::string> lines = lines_of(cli::help_text(lang));
    // Gives the index of the first line with this start. A missing row is reported and yields
    // index 0, so the checks that follow still have a line to read; its type must match i for the
    // lambda's return type to be deduced.
    auto row = [&](std::string_view start) {
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(start)) return i;
      ADD_FAILURE() << "no row " << start;
      return std::size_t{0};
    };
    const std::string indent(40, ' ');
    const std::size_t check_text = row("  check-text ");
    // Measured in columns rather than bytes, since a Cyrillic letter takes two bytes in UTF-8. At
    // 48 columns the row has already passed column 40, so its description goes on the next line.
    EXPECT_EQ(cli::text_width(lines[check_text]), 48u);
    EXPECT_EQ(lines[check_text + 1], indent + msg::summary_text(lang, SummaryText::CheckTextDescription));
    const std::size_t channels = row("  channels ");
    // The boundary case: a row of exactly 40 columns leaves no gap before the description, so it
    // continues below as well.
    EXPECT_EQ(cli::text_width(lines[channels]), 40u);
    EXPECT_TRUE(lines[channels + 1].starts_with(indent)) << lines[channels + 1];
    const std::size_t author = row("  author ");
    // The command part is 36 columns wide, and four spaces bring the description to column 40 on
    // the same line.
    EXPECT_EQ(lines[author], "  author <project.json> [output.iso]    " +
                                 msg::summary_text(lang, SummaryText::AuthorDescription));
    const std::size_t charsets = row("  charsets");
    EXPECT_EQ(lines[charsets], "  charsets" + std::string(30, ' ') +
                                   msg::summary_text(lang, SummaryText::CharsetsDescription));
    // A flag row that stands alone, and the option and link rows.
    const std::size_t file_system = row("  --file-system");
    EXPECT_EQ(lines[file_system], "  --file-system");
    EXPECT_EQ(lines[file_system + 1],
              std::string(29, ' ') + msg::summary_text(lang, SummaryText::FileSystemDescription));
    EXPECT_EQ(lines[row("  -y, --yes")],
              "  -y, --yes          " + msg::summary_text(lang, SummaryText::YesDescription));
    EXPECT_EQ(cli::text_width(lines[row("  PayPal")].substr(0, 20)), 20u);
  }
}

TEST(HelpScreen, SharesItsTextsWithTheCatalogue) {
  const SummaryText used[] = {
      SummaryText::ProgramTitle,
      SummaryText::UsageHeading,
      SummaryText::UsageLine,
      SummaryText::CommandsHeading,
      SummaryText::AuthorDescription,
      SummaryText::DiscDocCommandRow,
      SummaryText::DiscDocDescription,
      SummaryText::ProjectFromFolderCommandRow,
      SummaryText::ProjectFromFolderDescription,
      SummaryText::ProjectFromEmCommandRow,
      SummaryText::ProjectFromEmDescription,
      SummaryText::CheckTextCommandRow,
      SummaryText::CheckTextDescription,
      SummaryText::CharsetsDescription,
      SummaryText::AuthorFlagsHeading,
      SummaryText::McLayoutDescription,
      SummaryText::ChannelMapDescription,
      SummaryText::SilenceEmptyChannelsDescription,
      SummaryText::FileSystemDescription,
      SummaryText::SwapChannelsDescription,
      SummaryText::ChannelToBothDescription,
      SummaryText::ReplaceUnsupportedDescription,
      SummaryText::CompressionDescription,
      SummaryText::StereoCodingDescription,
      SummaryText::ProjectFromFolderFlagsHeading,
      SummaryText::NoTagsDescription,
      SummaryText::DiscLangFlag,
      SummaryText::DiscLangDescription,
      SummaryText::CharsetFlag,
      SummaryText::CharsetDescription,
      SummaryText::AlbumTitleFlag,
      SummaryText::AlbumTitleDescription,
      SummaryText::FirstTrackNumberFlag,
      SummaryText::FirstTrackNumberDescription,
      SummaryText::MarkedSoundFlag,
      SummaryText::MarkedSoundDescription,
      SummaryText::EditMasterFlag,
      SummaryText::EditMasterDescription,
      SummaryText::OptionsHeading,
      SummaryText::LangOptionDescription,
      SummaryText::YesDescription,
      SummaryText::HelpOptionDescription,
      SummaryText::VersionOptionDescription,
      SummaryText::ProjectFileBlock,
      SummaryText::AudioBlock,
      SummaryText::ExamplesBlock,
      SummaryText::ExitCodesBlock,
      SummaryText::IfItDidNotWorkBlock,
      SummaryText::ThankYou,
      SummaryText::PayPal,
      SummaryText::CardOrWallet,
      SummaryText::ThankYouCardNote,
  };
  for (Lang lang : {Lang::English, Lang::Russian}) {
    const std::string screen = cli::help_text(lang);
    for (SummaryText code : used) {
      const std::string text = msg::summary_text(lang, code);
      // The text must appear unbroken, line feeds included, so wrapping or indenting a catalogue
      // text differently on the screen fails here.
      EXPECT_NE(screen.find(text), std::string::npos) << "code " << int(code) << ": " << text;
    }
  }
  // Spelled out instead of taken from the catalogue, so a changed title or version fails here even
  // though the loop above would follow it. A new version number means editing both lines and the
  // golden files.
  EXPECT_TRUE(cli::help_text(Lang::English).starts_with("velnomar-cli 2.6.0\nvelnomar - author SACD discs from audio\n\n"));
  EXPECT_TRUE(cli::help_text(Lang::Russian).starts_with("velnomar-cli 2.6.0\nvelnomar - авторинг SACD-дисков из аудио\n\n"));
}

}  // namespace
