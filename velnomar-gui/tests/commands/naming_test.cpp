// Output naming through desktop-call: the stored mask (saved by save_settings)
// applied to a project, the preview on sample values, and the fixed answers.
#include <gtest/gtest.h>

#include <functional>

#include "../../../velnomar/tests/project/validate_fixture.h"
#include "desktop_call_support.h"
#include "velnomar/gui/commands.h"

namespace velnomar::gui {
namespace {

using project::Project;
namespace fx = project::fixture;

// Checks which output name a mask and a project's metadata give, mostly by running desktop-call
// commands and comparing exit code and printed JSON. The stored-mask test keeps one account for
// its whole table: each row saves its mask, then sends this base project, built anew and altered
// by the row. The saved mask is thus the state that passes from one call to the next. The other
// command tests save no mask, and the last test calls the text helpers directly.
Project named_project() {
  Project p = fx::valid_project(2);
  p.master_text[0].album_artist = "Anna";
  // Blanks alone must count as no title, so %album% takes the disc title below and the default
  // mask gives "Anna - Live (2021)".
  p.master_text[0].album_title = "   ";
  p.master_text[0].disc_title = "Live";
  // Must be set: the year 0 row writes through p.date-> and needs a value there.
  p.date = project::DateYmd{2021, 5, 1};
  return p;
}

struct NameCase {
  const char* name;
  const char* mask;  // stored through save_settings
  // Null leaves the project as named_project built it.
  std::function<void(Project&)> change;
  const char* format;
  // Plain text, without the quotes of the JSON answer.
  const char* expected;
};

TEST(OutputNaming, StoredMaskOnTheProject) {
  const std::vector<NameCase> cases = {
      {"default mask, blank album title falls back to the disc title", "", nullptr, "iso2048", "Anna - Live (2021).iso"},
      {"mask of three blanks is the default", "   ", nullptr, "iso2048", "Anna - Live (2021).iso"},
      {"year 0 has no value", "", [](Project& p) { p.date->year = 0; }, "iso2048", "Anna - Live.iso"},
      {"no date has no value", "%year%", [](Project& p) { p.date.reset(); }, "iso2048", "disc.iso"},
      {"dat2064 names a folder", "", nullptr, "dat2064", "Anna - Live (2021)"},
      {"DAT2064 in capitals is another format", "", nullptr, "DAT2064", "Anna - Live (2021).iso"},
      {"specialised genres have no name", "%genre%",
       [](Project& p) { p.album_genres = {project::Genre{2, 5}}; }, "iso2048", "disc.iso"},
      {"the first general genre with a name", "%genre%",
       [](Project& p) {
         // The first entry has no name, as the row with {2, 5} shows, so the search goes on to {1,
         // 5}, Classical. The disc's {1, 14}, which gives Jazz when it stands alone in the next
         // row, must not win over it.
         p.album_genres = {project::Genre{2, 3}, project::Genre{1, 5}};
         p.disc_genres = {project::Genre{1, 14}};
       },
       "iso2048", "Classical.iso"},
      {"disc genres after album genres", "%genre%", [](Project& p) { p.disc_genres = {project::Genre{1, 14}}; },
       "iso2048", "Jazz.iso"},
      {"both area kinds", "%area%", [](Project& p) { p.areas.push_back(fx::multichannel_area(1)); }, "iso2048",
       "Stereo + Multichannel.iso"},
      {"per-track placeholders have no value", "%album% %track% %title%", nullptr, "iso2048", "Live.iso"},
      {"catalogue, disc number and publisher",
       "%catalog% %disc% %publisher%",
       [](Project& p) {
         p.disc_catalog = "D-7";
         p.set = {2, 2};
         // The blanks around the name must not reach the result, which has single spaces: "D-7 2
         // Fjord.iso".
         p.master_text[0].disc_publisher = " Fjord ";
       },
       "iso2048", "D-7 2 Fjord.iso"},
      {"format is ISO", "%format%", nullptr, "iso2048", "ISO.iso"},
  };
  test::DesktopAccount account;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved for every row, the empty mask too, since the account is shared and a row would
    // otherwise run with the mask of the row before. The mask goes into the JSON unescaped, so a
    // new row must not use quotes or backslashes in it.
    const auto saved = account.call("save_settings", std::string(R"({"cfg":{"imageMask":")") + c.mask + "\"}}");
    // Stops the whole test, because the names that follow would be built from an older mask.
    ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
    Project p = named_project();
    if (c.change) c.change(p);
    // No mask is passed here; the command has to take the saved one.
    const auto r = account.call("output_file_name",
                                std::string(R"({"format":")") + c.format + R"(","project":)" + test::project_json(p) + "}");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, json_string(c.expected).text);
  }
}

// A project that is absent, null, of unknown fields or not even an object is answered with exit
// code 0, not refused. The format still counts: dat2064 gives the name without .iso.
TEST(OutputNaming, WithoutAReadableProjectTheNameIsDisc) {
  test::DesktopAccount account;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"format":"iso2048"})", R"("disc.iso")"},
      {R"({"format":"dat2064"})", R"("disc")"},
      {R"({"format":"iso2048","project":null})", R"("disc.iso")"},
      {R"({"format":"iso2048","project":{"unknown":1}})", R"("disc.iso")"},
      {R"({"format":"iso2048","project":[1,2,3]})", R"("disc.iso")"},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args);
    const auto r = account.call("output_file_name", args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

TEST(OutputNaming, PreviewPlaceholdersAndDefaultMask) {
  test::DesktopAccount account;
  struct Fixed {
    const char* command;
    const char* args;
    const char* expected;
  };
  // The rows pin how gaps close: in "%album% %track% [%title%]" the missing values take the space
  // and the brackets with them, while an unknown %nothing% stays as typed. The placeholder list is
  // compared as one text, so its order matters too. The default mask needs the j delimiter,
  // because its own closing parenthesis and quote would end a plain raw string.
  const std::vector<Fixed> cases = {
      {"image_mask_preview", R"({"mask":"   "})", R"j("Anna Berg Ensemble - Northern Lights (2024).iso")j"},
      // Per-track placeholders are always missing, also with sample values.
      {"image_mask_preview", R"({"mask":"%album% %track% [%title%]"})", R"("Northern Lights.iso")"},
      {"image_mask_preview", R"({"mask":"%nothing% - %album%"})", R"("%nothing% - Northern Lights.iso")"},
      {"default_image_mask", "{}", R"j("%albumartist% - %album% (%year%)")j"},
      {"mask_placeholders", "{}",
       R"([{"token":"%albumartist%","perTrack":false},{"token":"%album%","perTrack":false},)"
       R"({"token":"%year%","perTrack":false},{"token":"%catalog%","perTrack":false},)"
       R"({"token":"%disc%","perTrack":false},{"token":"%genre%","perTrack":false},)"
       R"({"token":"%publisher%","perTrack":false},{"token":"%area%","perTrack":false},)"
       R"({"token":"%format%","perTrack":false},{"token":"%track%","perTrack":true},)"
       R"({"token":"%totaltracks%","perTrack":true},{"token":"%title%","perTrack":true},)"
       R"({"token":"%artist%","perTrack":true},{"token":"%composer%","perTrack":true},)"
       R"({"token":"%lyricist%","perTrack":true},{"token":"%isrc%","perTrack":true}])"},
  };
  for (const Fixed& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = account.call(c.command, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST(OutputNaming, FirstNonEmptyTextTrimsUnicodeWhiteSpace) {
  // U+3000 is the ideographic space, so the first text counts as blank and the second is returned,
  // trimmed.
  EXPECT_EQ(first_non_empty_text("\u3000 ", " b "), "b");
  // U+00A0 is the no-break space, trimmed from the end like a plain one.
  EXPECT_EQ(first_non_empty_text(" a\u00A0", "b"), "a");
  EXPECT_EQ(first_non_empty_text(" ", "\t"), std::nullopt);
  // 29 still has a name and 30 has none, which pins the upper end of the named genres.
  EXPECT_EQ(genre_name(project::Genre{1, 29}), "Blues");
  EXPECT_EQ(genre_name(project::Genre{1, 30}), std::nullopt);
  EXPECT_EQ(genre_name(project::Genre{2, 5}), std::nullopt);
}

}  // namespace
}  // namespace velnomar::gui
