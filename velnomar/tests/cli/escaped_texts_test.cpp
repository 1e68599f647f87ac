// Texts from files, paths and the command line reach a console line escaped:
// a DSDIFF file whose channel ids and tags hold a tab, a line feed, an escape
// sequence and a right-to-left override, in a folder and under file names that
// hold them too, run through every command that shows such a text. No line of
// any command may carry one of these characters raw (a raw line feed would
// split a name over two lines, a raw override would show it reversed), and
// each name must come out whole in its escaped form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "programs.h"
#include "sacd/base/utf8.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

namespace escaped_texts_test {

namespace ts = velnomar::testsupport;
namespace tk = velnomar::testkit;
namespace project = velnomar::project;
using namespace velnomar::cli::testing;

// In UTF-8: U+202E RIGHT-TO-LEFT OVERRIDE; the marks U+200E LEFT-TO-RIGHT,
// U+200F RIGHT-TO-LEFT and U+061C ARABIC LETTER MARK; U+2028 LINE SEPARATOR and
// U+2029 PARAGRAPH SEPARATOR.
#define RLO "\xE2\x80\xAE"
#define MARK_LRM "\xE2\x80\x8E"
#define MARK_RLM "\xE2\x80\x8F"
#define MARK_ALM "\xD8\x9C"
#define MARK_LS "\xE2\x80\xA8"
#define MARK_PS "\xE2\x80\xA9"

// A folder name and its escaped form.
const std::string kFolder = "in\tthe\nfolder\x1b[1m" RLO "gpj" MARK_LRM MARK_ALM;
const std::string kFolderShown = "in[U+0009]the[U+000A]folder[ESC][1m[U+202E]gpj[U+200E][U+061C]";
// The multichannel file's name.
const std::string kFile = "six\tch" RLO MARK_RLM ".dff";
const std::string kFileShown = "six[U+0009]ch[U+202E][U+200F].dff";
// Its channel ids: two front-left ids make the names contradict each other, so
// the layout notes list them all; the other four hold the awkward characters.
const std::vector<std::string> kIds = {"SLFT", "SLFT", "A\tB!", "C\nD!", "\x1b[2J", RLO "Z"};
const std::string kIdsShown = "SLFT SLFT A[U+0009]B! C[U+000A]D! [ESC][2J [U+202E]Z";
// Tag texts: the title and the album hold every awkward character (the project
// check names the first, a control character, by its byte), the artist only the
// override (named as the character the disc text cannot hold).
const std::string kTag = "Tit\tle\nsecond\x1b[7m" RLO "esrever";
const std::string kArtist = "Art" RLO "ist";

// Any character that acts on a terminal or breaks a line: a C0 control but the
// line feed that ends a line, DEL, a C1 control, a bidirectional control or
// mark, a line or paragraph separator.
std::string first_raw_control(const std::string& text) {
  std::string found;
  sacd::for_each_char(text, [&](char32_t c) {
    const bool bad = (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
                     (c >= 0x2066 && c <= 0x2069) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
                     c == 0x2029;
    if (bad && found.empty()) found = "U+" + std::to_string(static_cast<std::uint32_t>(c));
  });
  return found;
}

// A text as a line shows it, for the characters these fixtures use (the
// temporary folder's own name holds none of them).
std::string shown(const std::string& text) {
  static const std::pair<std::string_view, std::string_view> kShown[] = {
      {"\t", "[U+0009]"}, {"\n", "[U+000A]"}, {"\x1b", "[ESC]"},    {RLO, "[U+202E]"}, {MARK_LRM, "[U+200E]"},
      {MARK_RLM, "[U+200F]"}, {MARK_ALM, "[U+061C]"},   {MARK_LS, "[U+2028]"}, {MARK_PS, "[U+2029]"},
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto* hit = std::find_if(std::begin(kShown), std::end(kShown),
                                   [&](const auto& p) { return text.compare(i, p.first.size(), p.first) == 0; });
    if (hit != std::end(kShown)) {
      out += hit->second;
      i += hit->first.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

struct Row {
  std::string name;
  std::vector<std::string> args;
  int exit_code;
  // Fragments that must stand in standard output and in standard error.
  std::vector<std::string> out;
  std::vector<std::string> err;
};

class EscapedTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.file(kFolder);
    std::filesystem::create_directory(folder_);

    // Six channels named as above, with title, album and artist tags.
    tk::DffChunk six = tk::dff_layout(music(6, 80));
    six.find("PROP")->find("CHNL")->body = tk::dff_chnl_body(kIds);
    tk::Id3KitTag tag;
    for (const char* id : {"TIT2", "TALB"}) tag.frames.push_back(tk::id3_text_frame(id, 3, kTag));
    tag.frames.push_back(tk::id3_text_frame("TPE1", 3, kArtist));
    six.children.push_back(tk::dff_chunk("ID3 ", tk::id3_tag_bytes(tag)));
    ASSERT_TRUE(tk::write_file_bytes(folder_ + "/" + kFile, tk::dff_write(six)));

    // A stereo track beside it, for a project that builds.
    const tk::DsdAudio two = music(2, 80);
    stereo_ = folder_ + "/stereo" RLO ".dff";
    ASSERT_TRUE(tk::write_file_bytes(stereo_, tk::dff_bytes(two)));
    project::Project p = titled_project({area_of(project::AreaKind::Stereo, 2, project::FrameFormat::PlainDsd, {stereo_})});
    const auto text = project::serialize_project_pretty(p);
    ASSERT_TRUE(text.has_value());
    clean_project_ = folder_ + "/clean\t" RLO ".json";
    ts::write_file(clean_project_, *text);
  }

  ts::TempDir dir_;
  std::string folder_;
  std::string stereo_;
  std::string clean_project_;
};

TEST_F(EscapedTexts, EveryCommandShowsOutsideTextsEscaped) {
  ASSERT_EQ(shown(kFolder), kFolderShown);
  const std::string file = folder_ + "/" + kFile;
  for (const std::string lang : {"en", "ru"}) {
    const std::string project_path = folder_ + "/new\t" RLO MARK_LS "-" + lang + ".json";
    const std::string image = folder_ + "/disc\n" RLO MARK_PS "-" + lang + ".iso";
    const std::string missing = folder_ + "/gone\t" RLO MARK_RLM MARK_ALM ".dff";
    const std::vector<Row> rows = {
        {"channels: the names a file records", {"channels", file}, 0, {kIdsShown}, {}},
        {"channels: a file that cannot be measured", {"channels", missing}, 1, {}, {shown(missing)}},
        {"channels: an extra argument", {"channels", file, "x\ty" RLO}, 2, {}, {"x[U+0009]y[U+202E]"}},
        {"project-from-folder: the layout note and the written file",
         {"project-from-folder", folder_, project_path},
         0,
         {kFileShown, kIdsShown, shown(project_path)},
         {}},
        {"project-from-folder: a project that exists", {"project-from-folder", folder_, project_path}, 1, {},
         {shown(project_path)}},
        // The tag texts went into the project: it is refused for them, and
        // the character the disc cannot hold is named escaped.
        {"author: the tagged project", {"author", project_path}, 1, {}, {"0x09", "[U+202E]"}},
        {"author: a build into a named folder",
         {"author", clean_project_, image, "--yes"},
         0,
         {shown(image)},
         {}},
        {"disc-doc: the image's own line", {"disc-doc", image}, 0, {"File:        " + shown(image)}, {}},
        {"disc-doc: an image that cannot be read", {"disc-doc", missing}, 1, {}, {shown(missing)}},
        {"check-text: the texts shown",
         {"check-text", "a\tb", "c\nd", "\x1b[2J", RLO "abc", "--charset", "Iso8859_1"},
         1,
         {"  a[U+0009]b\n", "  c[U+000A]d\n", "  [ESC][2J\n", "  [U+202E]abc\n", "  [U+202E]\n"},
         {}},
        {"check-text: an unknown set", {"check-text", "x", "--charset", "Is\to" RLO}, 2, {}, {"Is[U+0009]o[U+202E]"}},
    };
    for (const Row& row : rows) {
      std::vector<std::string> args = row.args;
      args.insert(args.begin(), {"--lang", lang});
      const ts::RunResult r = run_cli(args);
      const std::string what = row.name + " (" + lang + ")";
      EXPECT_EQ(r.exit_code, row.exit_code) << what << "\n" << r.out << r.err;
      EXPECT_TRUE(sacd::is_valid_utf8(r.out) && sacd::is_valid_utf8(r.err)) << what;
      EXPECT_EQ(first_raw_control(r.out), "") << what << "\n" << r.out;
      // The build's progress line returns the cursor on purpose; the fixtures'
      // texts hold no carriage return.
      std::string err = r.err;
      std::erase(err, '\r');
      EXPECT_EQ(first_raw_control(err), "") << what << "\n" << r.err;
      for (const std::string& f : row.out) EXPECT_NE(r.out.find(f), std::string::npos) << what << ": " << f << "\n" << r.out;
      for (const std::string& f : row.err) EXPECT_NE(r.err.find(f), std::string::npos) << what << ": " << f << "\n" << r.err;
    }
  }
}

}  // namespace escaped_texts_test

#undef MARK_LRM
#undef MARK_RLM
#undef MARK_ALM
#undef MARK_LS
#undef MARK_PS
