// Standard output or standard error onto one of the files a console command
// reads (a ">>", "<>", "&>>" or "2>>" meant for another name): the audio file
// channels measures, the project author reads or an audio file the project
// names, the audio files and Edited Masters a new project is made from. The
// run is refused before it writes anything, and the refusal is said only on a
// stream that is not such a file; disc-doc's own rows are with its tests.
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

// The command's words after "$0" (the program), with `redirect` as bash's.
ts::RunResult run_redirected(const std::vector<std::string>& args, const std::string& redirect) {
  std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" " + redirect, VELNOMAR_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv);
}

std::string shell_word(const std::string& path) { return "'" + path + "'"; }

// The files the commands read: a stereo and a multichannel folder, a project
// naming the stereo track, an Edited Master and a hard link to the track.
struct Inputs {
  ts::TempDir dir;
  std::string track;
  std::string project;
  std::string master;
  std::string hard;
  std::string made;   // where a new project would go
  std::string image;  // where a disc would go

  Inputs() {
    fs::create_directory(dir.file("st"));
    fs::create_directory(dir.file("mc"));
    track = ct::write_dsf(dir, "st/01.dsf", ct::music(2, 80));
    ct::write_dsf(dir, "mc/01.dsf", ct::music(6, 80));
    project = ct::write_project(
        dir, "p.json", ct::titled_project({ct::area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {track})}));
    master = ct::write_edited_master(dir, "em.dff");
    hard = dir.file("hard.dsf");
    EXPECT_EQ(::link(track.c_str(), hard.c_str()), 0);
    made = dir.file("new.json");
    image = dir.file("out.iso");
  }
  // Every file in the three folders with its bytes.
  std::vector<std::pair<std::string, std::string>> state() const {
    auto all = ct::folder_state(dir.path());
    for (const char* folder : {"st", "mc"}) {
      for (auto& entry : ct::folder_state(dir.file(folder))) all.push_back(std::move(entry));
    }
    return all;
  }
};

std::string refused(const std::string& lang, const std::string& stream, const std::string& path) {
  if (stream == "output") {
    return lang == "ru" ? "стандартный вывод направлен в " + path + " - этот файл команда читает; направьте вывод в другой файл\n"
                        : "standard output is " + path + ", a file this command reads - send the output to another file\n";
  }
  return lang == "ru" ? "стандартный поток ошибок направлен в " + path +
                            " - этот файл команда читает; направьте его в другой файл\n"
                      : "standard error is " + path + ", a file this command reads - send it to another file\n";
}

// The refused run leaves the file it was pointed at, and every other, as it
// was, and makes no file (a new project, an image); the same command with
// standard output onto another file writes its report there as ever.
TEST(OutputOntoAnInput, StandardOutputThereIsRefusedBeforeAnythingIsWritten) {
  const Inputs in;
  const auto& [dir, track, project, master, hard, made, image] = in;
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
  const auto state = [&] { return in.state(); };
  const auto before = state();
  int k = 0;
  for (const Case& c : cases) {
    const std::string lang = k++ % 2 == 0 ? "en" : "ru";
    std::vector<std::string> args = {"--lang", lang};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front() + " " + c.how + " " + c.onto + " " + lang);
    const ts::RunResult r = run_redirected(args, c.how + shell_word(c.onto));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, refused(lang, "output", c.named));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(state(), before);

    const ts::TempDir elsewhere;
    const std::string log = elsewhere.file("log.txt");
    ts::write_file(log, "earlier\n");
    const ts::RunResult written = run_redirected(args, c.how + shell_word(log));
    EXPECT_EQ(written.exit_code, 0) << written.err;
    const std::string held = ts::read_file(log);
    EXPECT_TRUE(held.starts_with(c.how == ">>" ? "earlier\n" : "")) << held;
    EXPECT_GT(held.size(), std::string("earlier\n").size()) << "the report went there";
    fs::remove(made);
    fs::remove(image);
    EXPECT_EQ(state(), before);
  }
}

// Standard error carries the refusals, the warnings and the progress line, and
// is guarded as standard output is: the file is left byte for byte, whichever
// way the shell sent the stream there. With both streams there nothing can be
// said (the exit status alone tells); with standard error alone there the
// refusal goes to standard output, a pipe or a file of its own.
TEST(OutputOntoAnInput, StandardErrorThereIsRefusedAndTheRefusalGoesOnlyWhereItHarmsNothing) {
  const Inputs in;
  const auto& [dir, track, project, master, hard, made, image] = in;
  struct Command {
    std::vector<std::string> args;  // after --lang and its value
    std::string onto;               // the input the streams are sent to
  };
  const Command commands[] = {
      {{"channels", track}, track},
      {{"author", project}, project},
      {{"author", project, image, "--yes"}, track},
      {{"project-from-folder", dir.file("st"), made}, track},
      {{"project-from-folder", dir.file("mc"), made, "--edit-master", master}, master},
      {{"project-from-em", master, made}, master},
  };
  const ts::TempDir elsewhere;
  const std::string log = elsewhere.file("log.txt");
  const auto before = in.state();
  int k = 0;
  for (const Command& c : commands) {
    const std::string f = shell_word(c.onto);
    struct Form {
      std::string redirect;
      std::string on_pipe;  // "" or the stream the refusal names, said on the run's standard output
      std::string in_log;   // the same, said into log.txt
    };
    const Form forms[] = {
        {"&>>" + f, "", ""},
        {">>" + f + " 2>&1", "", ""},
        {"1<>" + f + " 2>&1", "", ""},
        {"2>>" + f, "error", ""},
        {">>" + shell_word(log) + " 2>>" + f, "", "error"},
        {"2>&- >>" + f, "", ""},
    };
    std::vector<Form> all(std::begin(forms), std::end(forms));
    // A hard link to the track is the track.
    if (c.onto == track) all.push_back({"2>>" + shell_word(hard), "error", ""});
    for (const Form& form : all) {
      const std::string lang = k++ % 2 == 0 ? "en" : "ru";
      std::vector<std::string> args = {"--lang", lang};
      args.insert(args.end(), c.args.begin(), c.args.end());
      SCOPED_TRACE(c.args.front() + " " + form.redirect + " " + lang);
      ts::write_file(log, "earlier\n");
      const ts::RunResult r = run_redirected(args, form.redirect);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, form.on_pipe.empty() ? "" : refused(lang, form.on_pipe, c.onto));
      EXPECT_EQ(ts::read_file(log), "earlier\n" + (form.in_log.empty() ? "" : refused(lang, form.in_log, c.onto)));
      EXPECT_TRUE(in.state() == before) << "a file changed";
    }
  }
}

// Standard error closed, a pipe, a terminal or /dev/null, and standard output
// anywhere but an input: the run goes on as ever. A closed stream is not taken
// over by a file the run opens (the scratch audio, the image): the disc comes
// out as it does with the stream open, and nothing else changes. The writes to
// a closed standard error fail, and the exit status says so, as for any
// stream that could not be written.
TEST(OutputOntoAnInput, OtherStreamsRunAsEver) {
  const Inputs in;
  const auto& [dir, track, project, master, hard, made, image] = in;
  const std::string args = "--lang en author " + shell_word(project) + " " + shell_word(image) + " --yes";
  const ts::RunResult built = ts::run({VELNOMAR_CLI, "--lang", "en", "author", project, image, "--yes"});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const std::string disc = ts::read_file(image);
  const auto before = in.state();
  const std::pair<std::string, int> runs[] = {
      {"2>/dev/null", 0}, {"2>&1", 0}, {"<&- >/dev/null", 0}, {"2>&-", 1}, {"2>&- >/dev/null", 1}, {"<&- 2>&-", 1},
  };
  for (const auto& [redirect, code] : runs) {
    SCOPED_TRACE(redirect);
    fs::remove(image);
    const ts::RunResult r = ts::run({"bash", "-c", "exec \"$0\" " + args + " " + redirect, VELNOMAR_CLI});
    EXPECT_EQ(r.exit_code, code) << r.err;
    EXPECT_TRUE(ts::read_file(image) == disc) << "the disc differs";
    EXPECT_TRUE(in.state() == before) << "a file changed";
  }

  // A terminal on both streams: the report is shown there.
  const ts::RunResult tty = ts::run(
      {"script", "-qec", "exec " + std::string(VELNOMAR_CLI) + " --lang en channels " + shell_word(track), "/dev/null"});
  EXPECT_EQ(tty.exit_code, 0);
  EXPECT_NE(tty.out.find("channels in the file: 2"), std::string::npos) << tty.out;
}

}  // namespace
