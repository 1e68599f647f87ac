// velnomar-devtool message: the filled template on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnomar/testsupport/testsupport.h"

namespace {

using velnomar::testsupport::run;

// Runs the tool as a child process and compares its exit code and its whole standard output, the
// closing line feed included.
TEST(DevtoolMessage, PrintsFilledTemplate) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  // An argument is split at its first "=", so "path=a=b" gives path the value "a=b". The refused
  // calls end with 2 and print nothing on standard output: a code one past the last (120 of 0 to
  // 119), an unknown catalogue or language, a code that is no number, an argument without "=", and
  // a missing language.
  const std::vector<Case> cases = {
      {{"BUILD_TEXTS", "24", "en", "count=1"}, 0, "the area has 1 track - an area holds 1 to 255\n"},
      {{"BUILD_TEXTS", "40", "ru", "track=2", "frames=22"}, 0,
       "трек 2 длиной всего 22 кадра - каждый трек должен длиться не меньше секунды (75 кадров)\n"},
      {{"SUMMARY_TEXTS", "73", "en", "size=4.7 GB", "sectors=2,295,104", "sector_count=2295104",
        "bytes=4,700,372,992", "byte_count=4700372992"},
       0, "Size: 4.7 GB - 2,295,104 sectors, 4,700,372,992 bytes.\n"},
      {{"AUDIO_READ_TEXTS", "13", "ru"}, 0, "файл не найден\n"},
      {{"FIELD_LABELS", "4", "en", "track=3", "area=Stereo"}, 0, "track 3 genre in Stereo\n"},
      {{"DESKTOP_TEXTS", "12", "en", "path=a=b"}, 0, "there is no .dff or .dsf audio in a=b\n"},
      {{"BUILD_TEXTS", "120", "en"}, 2, ""},
      {{"NO_SUCH", "0", "en"}, 2, ""},
      {{"BUILD_TEXTS", "0", "de"}, 2, ""},
      {{"BUILD_TEXTS", "x", "en"}, 2, ""},
      {{"BUILD_TEXTS", "0", "en", "novalue"}, 2, ""},
      {{"BUILD_TEXTS", "0"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VELNOMAR_DEVTOOL, "message"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = run(argv);
    // The failure text uses the first two arguments, so a row needs at least two.
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << c.args[1] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
