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
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;
namespace fs = std::filesystem;
namespace ct = velnomar::cli::testing;
using velnomar::project::AreaKind;
using velnomar::project::FrameFormat;

using ct::run_redirected;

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

// The refusals said before a command looks at what it reads are words like
// any other: a command line it refuses (an unknown option, --lang with a
// language it lacks, a missing argument) and an output already there. The
// files the command line names (a folder's audio among them, and the output
// already there) get none of them, whichever way the shell sent the streams
// there: the refusal goes to standard output when standard error is such a
// file, and nowhere when standard output is one too, closed or full (nor the
// note that it could not be written); the exit status is the refusal's.
// Standard error a pipe, /dev/null or a terminal gets the refusal as ever.
TEST(OutputOntoAnInput, RefusalsBeforeTheCommandLooksGoOnlyWhereTheyHarmNothing) {
  const Inputs in;
  const auto& [dir, track, project, master, hard, made, image] = in;
  const std::string mc_track = dir.file("mc/01.dsf");
  const std::string taken = dir.file("taken.json");
  ts::write_file(taken, "{\"an earlier\": \"project\"}");
  const std::string older = dir.file("older.iso");
  ts::write_file(older, std::string(4096, 'i'));
  struct Refusal {
    std::vector<std::string> args;
    std::string onto;  // the named file the streams are sent to
    int code;
  };
  const Refusal refusals[] = {
      {{"channels", track, "--bogus"}, track, 2},
      {{"--lang", "ru", "channels", track, "--lang", "xx"}, track, 2},
      {{"channels", track, "--whole", "--lang"}, track, 2},
      {{"channels", track, hard}, hard, 2},
      {{"author", project, image, "--yes", "--lang", "xx"}, project, 2},
      {{"--lang", "ru", "author", project, image, "--bogus"}, project, 2},
      {{"author", project, "--mc-layout"}, project, 2},
      {{"author", project, older, "--yes"}, older, 1},
      {{"--lang", "ru", "author", project, older}, older, 1},
      {{"project-from-folder", dir.file("mc"), taken}, mc_track, 1},
      {{"--lang", "ru", "project-from-folder", dir.file("mc"), made, "--bogus"}, mc_track, 2},
      {{"project-from-folder", dir.file("st"), made, "--lang", "xx"}, hard, 2},
      {{"project-from-folder", dir.file("mc")}, mc_track, 2},
      {{"project-from-folder", dir.file("mc"), made, "--charset"}, mc_track, 2},
      {{"project-from-folder", dir.file("st"), taken}, taken, 1},
      {{"project-from-em", master, taken}, master, 1},
      {{"--lang", "ru", "project-from-em", master, made, "--bogus"}, master, 2},
      {{"project-from-em", master}, master, 2},
      {{"project-from-em", master, made, "--lang", "xx"}, master, 2},
  };
  const auto before = in.state();
  for (const Refusal& c : refusals) {
    std::string words;
    for (const std::string& a : c.args) words += " " + a;
    SCOPED_TRACE(words);
    // On a pipe, as ever.
    const ts::RunResult plain = run_redirected(c.args, "");
    EXPECT_EQ(plain.exit_code, c.code);
    EXPECT_EQ(plain.out, "");
    ASSERT_NE(plain.err, "");
    const std::string f = shell_word(c.onto);
    const std::pair<std::string, bool> forms[] = {
        // The redirect, and whether the refusal comes out on the run's pipe.
        {"2>>" + f, true},       {"2<>" + f, true},
        {"&>>" + f, false},      {">&- 2>>" + f, false},
        {">/dev/full 2>>" + f, false},
    };
    for (const auto& [redirect, said] : forms) {
      SCOPED_TRACE(redirect);
      const ts::RunResult r = run_redirected(c.args, redirect);
      EXPECT_EQ(r.exit_code, c.code);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, said ? plain.err : "");
      EXPECT_TRUE(in.state() == before) << "a file changed";
    }
    const ts::RunResult quiet = run_redirected(c.args, "2>/dev/null");
    EXPECT_EQ(quiet.exit_code, c.code);
    EXPECT_EQ(quiet.out, "");
    EXPECT_TRUE(in.state() == before) << "a file changed";
  }

  // A terminal shows the refusal.
  if (!ts::have_program("script")) VN_SKIP_MISSING("script (bsdutils) is not installed");
  const ts::RunResult tty = ts::run({"script", "-qec",
                                     "exec " + std::string(VELNOMAR_CLI) + " channels " + shell_word(track) + " --bogus",
                                     "/dev/null"});
  EXPECT_EQ(tty.exit_code, 2);
  EXPECT_NE(tty.out.find("unknown option: --bogus"), std::string::npos) << tty.out;
  EXPECT_TRUE(in.state() == before) << "a file changed";
}

// A project that does not read is refused for standard error onto it before
// it is read, as ever; and a stop signal before the build says its words
// where the guard lets them go, not into the project the run was refused for.
TEST(OutputOntoAnInput, AProjectThatDoesNotReadAndAStopSignalKeepToTheGuard) {
  const Inputs in;
  const auto& [dir, track, project, master, hard, made, image] = in;
  const std::string broken = dir.file("broken.json");
  ts::write_file(broken, "{\"areas\": [");
  const auto before = in.state();
  const ts::RunResult r = run_redirected({"author", broken, image, "--yes"}, "2>>" + shell_word(broken));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, refused("en", "error", broken));
  EXPECT_TRUE(in.state() == before) << "a file changed";

  // The first write the run makes (its refusal) takes a Ctrl-C: the handler's
  // words go where the refusal goes.
  if (!ts::have_program("strace")) VN_SKIP_MISSING("strace is not installed (scripts/setup.sh installs it)");
  const ts::RunResult stopped = ts::run({"bash", "-c",
                                         "exec strace -qq -o /dev/null -e trace=write -e inject=write:signal=SIGINT:when=1 "
                                         "\"$0\" author \"$1\" \"$2\" --yes 2>>\"$1\"",
                                         VELNOMAR_CLI, project, image});
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_NE(stopped.out.find("could not build the disc:\n"), std::string::npos) << stopped.out;
  EXPECT_TRUE(in.state() == before) << "a file changed";
}

// The help and the version are the run's report: standard output onto a
// file the command line names refuses them, as it refuses a command's report;
// standard error there changes nothing for them. A file the command line
// names without the command reading it (a title spelled as its path) takes
// the report sent there once the command has looked at what it reads.
// check-text's texts name no file: its report goes wherever it is sent, a
// file of a text's name too.
TEST(OutputOntoAnInput, TheHelpTheVersionAndEveryReportKeepToTheGuard) {
  const Inputs in;
  const auto& [dir, track, project, master, hard, made, image] = in;
  const std::string notes = dir.file("notes.txt");
  ts::write_file(notes, "earlier\n");
  const auto before = in.state();
  const std::string help = run_redirected({"--help"}, "").out;
  const std::string version = run_redirected({"--version"}, "").out;
  ASSERT_FALSE(help.empty());
  struct Case {
    std::vector<std::string> args;
    std::string redirect;
    int code;
    std::string err;
    std::string out = {};
  };
  const Case cases[] = {
      {{"channels", track, "--help"}, ">>" + shell_word(track), 1, refused("en", "output", track)},
      {{"--lang", "ru", "author", project, "-h"}, "1<>" + shell_word(project), 1, refused("ru", "output", project)},
      {{"project-from-folder", dir.file("st"), made, "--version"}, ">>" + shell_word(hard), 1,
       refused("en", "output", track)},
      {{"project-from-em", master, "-V"}, "&>>" + shell_word(master), 1, ""},
      {{"channels", track, "--help"}, "2>>" + shell_word(track), 0, "", help},
      {{"author", project, "--version"}, "2<>" + shell_word(project), 0, "", version},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& a : c.args) words += " " + a;
    SCOPED_TRACE(words + " " + c.redirect);
    const ts::RunResult r = run_redirected(c.args, c.redirect);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(in.state() == before) << "a file changed";
  }
  // A title that happens to name a file is no file the command reads: once
  // the command has looked at what it reads, the report goes where it was
  // sent, and the run ends as its work earned.
  const std::vector<std::string> titled_args = {"project-from-folder", dir.file("st"), made, "--album-title", notes};
  const ts::RunResult titled = run_redirected(titled_args, ">>" + shell_word(notes));
  EXPECT_EQ(titled.exit_code, 0);
  EXPECT_EQ(titled.err, "");
  const std::string report = ts::read_file(notes).substr(std::string("earlier\n").size());
  EXPECT_TRUE(fs::remove(made)) << "the project is made";
  const ts::RunResult plain = run_redirected(titled_args, "");
  EXPECT_FALSE(report.empty());
  EXPECT_EQ(report, plain.out);
  EXPECT_TRUE(fs::remove(made)) << "the project is made";
  ts::write_file(notes, "earlier\n");
  EXPECT_TRUE(in.state() == before) << "a file changed";

  const ts::TempDir elsewhere;
  const std::string text = elsewhere.file("Café");
  ts::write_file(text, "earlier\n");
  const ts::RunResult checked = ts::run(
      {"bash", "-c", "cd \"$1\" && exec \"$0\" check-text Café --charset Iso646 >> Café", VELNOMAR_CLI, elsewhere.path()});
  EXPECT_EQ(checked.exit_code, 1);
  EXPECT_EQ(ts::read_file(text), "earlier\n" + run_redirected({"check-text", "Café", "--charset", "Iso646"}, "").out);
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
