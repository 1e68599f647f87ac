// Standard output onto one of the files a console command reads (a ">>" or
// "<>" meant for another name): the audio file channels measures, the project
// author reads or an audio file the project names, the audio files and Edited
// Masters a new project is made from. The run is refused before it writes
// anything; disc-doc's own rows are with its tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "programs.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;
namespace fs = std::filesystem;
namespace ct = velnomar::cli::testing;
using velnomar::project::AreaKind;
using velnomar::project::FrameFormat;

// The command's words after "$0" (the program), with `redirect` as the shell's.
ts::RunResult run_redirected(const std::vector<std::string>& args, const std::string& redirect) {
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" " + redirect, VELNOMAR_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv);
}

// The refused run leaves the file it was pointed at, and every other, as it
// was, and makes no file (a new project, an image); the same command with
// standard output onto another file writes its report there as ever.
TEST(StandardOutputOntoAnInput, IsRefusedBeforeAnythingIsWritten) {
  const ts::TempDir dir;
  fs::create_directory(dir.file("st"));
  fs::create_directory(dir.file("mc"));
  const std::string track = ct::write_dsf(dir, "st/01.dsf", ct::music(2, 80));
  ct::write_dsf(dir, "mc/01.dsf", ct::music(6, 80));
  const std::string project = ct::write_project(
      dir, "p.json", ct::titled_project({ct::area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {track})}));
  const std::string master = ct::write_edited_master(dir, "em.dff");
  const std::string hard = dir.file("hard.dsf");
  ASSERT_EQ(::link(track.c_str(), hard.c_str()), 0);
  const std::string made = dir.file("new.json");
  const std::string image = dir.file("out.iso");
  const auto refused = [](const std::string& lang, const std::string& path) {
    return lang == "ru" ? "стандартный вывод направлен в " + path + " - этот файл команда читает; направьте вывод в другой файл\n"
                        : "standard output is " + path + ", a file this command reads - send the output to another file\n";
  };
  struct Case {
    std::vector<std::string> args;  // after --lang and its value
    std::string onto;               // the file standard output is opened on
    std::string how;                // the shell's operator for it
    std::string named;              // the input as the refusal names it
  };
  const Case cases[] = {
      {{"channels", track}, track, ">>", track},
      {{"channels", track, "--whole"}, track, "1<>", track},
      {{"channels", track}, hard, ">>", track},
      {{"author", project}, project, ">>", project},
      {{"author", project}, track, "1<>", track},
      {{"author", project, image, "--yes"}, hard, ">>", track},
      {{"project-from-folder", dir.file("st"), made}, track, ">>", track},
      {{"project-from-folder", dir.file("mc"), made, "--edit-master", master}, master, ">>", master},
      {{"project-from-em", master, made}, master, "1<>", master},
  };
  const auto state = [&] {
    auto all = ct::folder_state(dir.path());
    for (const char* folder : {"st", "mc"}) {
      for (auto& entry : ct::folder_state(dir.file(folder))) all.push_back(std::move(entry));
    }
    return all;
  };
  const auto before = state();
  int k = 0;
  for (const Case& c : cases) {
    const std::string lang = k++ % 2 == 0 ? "en" : "ru";
    std::vector<std::string> args = {"--lang", lang};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front() + " " + c.how + " " + c.onto + " " + lang);
    const ts::RunResult r = run_redirected(args, c.how + "\"" + c.onto + "\"");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, refused(lang, c.named));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(state(), before);

    const ts::TempDir elsewhere;
    const std::string log = elsewhere.file("log.txt");
    ts::write_file(log, "earlier\n");
    const ts::RunResult written = run_redirected(args, c.how + "\"" + log + "\"");
    EXPECT_EQ(written.exit_code, 0) << written.err;
    const std::string held = ts::read_file(log);
    EXPECT_TRUE(held.starts_with(c.how == ">>" ? "earlier\n" : "")) << held;
    EXPECT_GT(held.size(), std::string("earlier\n").size()) << "the report went there";
    fs::remove(made);
    fs::remove(image);
    EXPECT_EQ(state(), before);
  }
}

}  // namespace
