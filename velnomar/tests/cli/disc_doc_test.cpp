// velnomar-cli disc-doc as a user runs it: its refusals (English whatever
// --lang says), where the report and the JSON line go, and the failures of
// reading the image and writing the report; the --out file's mode, the links
// at --out, the program's own standard streams at --out, and the report's
// temporary when a run is stopped or killed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "author_fixture.h"
#include "console_capture.h"
#include "sacd/base/posix_file.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/cli/cli_main.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/non_files.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"
#include "programs.h"

namespace {

namespace ts = velnomar::testsupport;
namespace tk = velnomar::testkit;
using velnomar::cli::testing::folder_state;

constexpr std::string_view kDiscDocUsage =
    "usage: velnomar-cli disc-doc <image.iso> [--out <file>] [--from N --to M] [--json]\n";

using velnomar::cli::testing::run_cli;

// A two-area test disc (stereo and multichannel, unwritten audio) in `dir`.
std::string write_disc(const ts::TempDir& dir, const std::string& name = "disc.iso") {
  tk::TestDiscSpec spec;
  spec.spec_major = 2, spec.spec_minor = 0;
  spec.stereo.emplace();
  spec.stereo->hole_sectors = 40;
  spec.mch.emplace();
  spec.mch->channels = 6;
  spec.mch->hole_sectors = 30;
  auto disc = tk::TestDisc::plan(spec);
  EXPECT_TRUE(disc.has_value());
  const std::string path = dir.file(name);
  EXPECT_TRUE(disc->write(path).has_value());
  return path;
}

// Two long texts (maps) compared byte for byte; a difference is said by the
// sizes and the first byte that differs, since a line diff of two maps would
// take more memory than a test has.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were expected; the first difference at byte " << at;
}

TEST(CliDiscDoc, RefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the refusal line; the usage line follows it
  };
  const Case cases[] = {
      {{}, "disc-doc: name the image to map"},
      {{"i.iso", "--from", "10"}, "disc-doc: a range needs both ends - give --from and --to together"},
      {{"i.iso", "--from", "20", "--to", "10"}, "disc-doc: the range starts after it ends: --from 20, --to 10"},
      {{"i.iso", "--to", "-"}, "disc-doc: --to needs a sector number, and \"-\" is not one"},
      {{"i.iso", "--to", "12a"}, "disc-doc: --to needs a sector number, and \"12a\" is not one"},
      {{"i.iso", "--to", "18446744073709551616"},
       "disc-doc: --to needs a sector number, and \"18446744073709551616\" is not one"},
      {{"i.iso", "--to", "--json"}, "disc-doc: the flag needs a value: --to"},
      {{"i.iso", "--from", "5", "--from", "x"}, "disc-doc: --from needs a sector number, and \"x\" is not one"},
      {{"i.iso", "--from", "5", "--from", "6"}, "disc-doc: --from is given twice - give it once"},
      {{"i.iso", "--out", ""}, "disc-doc: --out has an empty value - give a file"},
      {{"-"}, "disc-doc: unknown flag: -"},
      {{"i.iso", "j.iso"}, "disc-doc: extra argument: j.iso"},
  };
  const ts::TempDir dir;
  const auto before = folder_state(dir.path());
  for (const Case& c : cases) {
    for (const bool russian : {false, true}) {
      std::vector<std::string> args = {"disc-doc"};
      if (russian) args.insert(args.begin(), {"--lang", "ru"});
      for (const std::string& a : c.args) args.push_back(a == "i.iso" ? dir.file("i.iso") : a);
      const ts::RunResult r = run_cli(args);
      EXPECT_EQ(r.exit_code, 2) << c.err;
      EXPECT_EQ(r.err, c.err + "\n" + std::string(kDiscDocUsage));
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(folder_state(dir.path()), before);
  // A value that looks like an option is the entry's refusal, alone.
  const ts::RunResult minus = run_cli({"disc-doc", "i.iso", "--from", "-3"});
  EXPECT_EQ(minus.exit_code, 2);
  EXPECT_EQ(minus.err, "unknown option: -3\n");
}

TEST(CliDiscDoc, WhereTheReportGoes) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::regex json_line(R"(\{"spec_version":"2\.00","blocks_described":\d+,.*,"balances":true\}\n)");

  const auto disc = sacd::read_image(image);
  ASSERT_TRUE(disc.has_value());
  const std::string first_audio = std::to_string(disc->areas[0].audio.offset / 2048);
  const ts::RunResult plain = run_cli({"disc-doc", image, "--from", "+" + first_audio, "--to", first_audio});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(plain.out.find("As asked by --from " + first_audio + " --to " + first_audio), std::string::npos);
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(plain.out.starts_with("SACD IMAGE MAP\n==============\n\nFile:        " + image + "\n"));

  const ts::RunResult json = run_cli({"--lang", "ru", "disc-doc", image, "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_TRUE(std::regex_match(json.out, json_line)) << json.out;

  const std::string map = dir.file("map.txt");
  const ts::RunResult both = run_cli({"disc-doc", image, "--out", map, "--json"});
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(both.out, json.out);
  const ts::RunResult quiet = run_cli({"disc-doc", image, "--out", map});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  const ts::RunResult whole = run_cli({"disc-doc", image});
  EXPECT_TRUE(same_bytes(ts::read_file(map), whole.out));
  // An existing --out file is replaced.
  ts::write_file(map, std::string(1 << 20, 'x'));
  ASSERT_EQ(run_cli({"disc-doc", image, "--out", map}).exit_code, 0);
  EXPECT_TRUE(same_bytes(ts::read_file(map), whole.out));
}

TEST(CliDiscDoc, ImagesTheMapRefuses) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const sacd::Bytes bytes = [&] {
    const std::string s = ts::read_file(image);
    return sacd::Bytes(s.begin(), s.end());
  }();

  // The same disc as 2064-byte frames: refused before anything is written, with --json too.
  std::string frames;
  for (std::size_t at = 0; at < bytes.size(); at += 2048) {
    frames.append(12, '\0');
    frames.append(reinterpret_cast<const char*>(bytes.data() + at), 2048);
    frames.append(4, '\0');
  }
  const std::string plant = dir.file("plant.dat");
  ts::write_file(plant, frames);
  const std::string plant_text =
      "This image has 2064-byte sectors (a master for a pressing plant). The map does not describe it: addresses in "
      "it are counted differently. Use the 2048-byte variant.\n";
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--json"}}) {
    std::vector<std::string> args = {"disc-doc", plant, "--out", dir.file("never.txt")};
    args.insert(args.end(), extra.begin(), extra.end());
    const ts::RunResult r = run_cli(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, plant_text);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.txt")));
  }
  // 1,052,659 bytes are too few to be refused as a plant master.
  const std::string short_plant = dir.file("short.dat");
  ts::write_file(short_plant, frames.substr(0, 1'052'659));
  EXPECT_EQ(run_cli({"disc-doc", short_plant, "--json"}).exit_code, 0);

  // A range in the lead-in of a two-area disc, and a range on a file without audio.
  const auto disc = sacd::read_image(image);
  ASSERT_TRUE(disc.has_value());
  const std::uint64_t s0 = disc->areas[0].audio.offset / 2048, n0 = disc->areas[0].audio.len / 2048;
  const std::uint64_t s1 = disc->areas[1].audio.offset / 2048, n1 = disc->areas[1].audio.len / 2048;
  const ts::RunResult lead_in = run_cli({"disc-doc", image, "--from", "100", "--to", "200", "--json"});
  EXPECT_EQ(lead_in.exit_code, 2);
  EXPECT_EQ(lead_in.err, fmt::format("disc-doc: the range --from 100 --to 200 touches no audio sector, so the map "
                                     "would come out the same as without it. Audio is at LSN {}..{}, {}..{}.\n",
                                     s0, s0 + n0 - 1, s1, s1 + n1 - 1));
  const ts::RunResult none = run_cli({"disc-doc", short_plant, "--from", "1", "--to", "2"});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err, "disc-doc: the range --from 1 --to 2 touches no audio sector: this image has none.\n");
}

TEST(CliDiscDoc, AnImageThatCannotBeReadIsNamed) {
  const ts::TempDir dir;
  const ts::RunResult folder = run_cli({"--lang", "ru", "disc-doc", dir.path()});
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_EQ(folder.err, dir.path() + ": the file could not be read as a SACD image\n");
}

// Runs the console program's command line in this process, so that the file
// layer's fault seam reaches it, with its output captured.
struct InProcess {
  int exit_code = -1;
  std::string out;
  std::string err;
};
InProcess run_here(const std::vector<std::string>& args) {
  velnomar::cli::testing::ConsoleCapture capture;
  InProcess r;
  r.exit_code = velnomar::cli::run_command_line(args);
  r.out = capture.out();
  r.err = capture.err();
  return r;
}

TEST(CliDiscDoc, AReportFileIsPutInPlaceWholeOrNotAtAll) {
  // A failed step of writing the --out file names that file and the
  // write-side reason, and leaves the earlier report as it was and no
  // temporary beside it. Creating the file fails with exit code 2, every
  // later step with 1.
  struct Case {
    sacd::IoOp op;
    int error_number;
    int skip;
    int exit_code;
    std::string reason;
  };
  const ts::TempDir dir;
  const Case cases[] = {
      // The temporary is made in the folder: a refusal there is the folder's.
      {sacd::IoOp::Open, EACCES, 0, 2, "permission denied by the folder " + dir.path()},
      {sacd::IoOp::Write, ENOSPC, 0, 1, "no space left on the disk"},
      {sacd::IoOp::Write, ENOSPC, 3, 1, "no space left on the disk"},
      {sacd::IoOp::Write, EIO, 1, 1, "the write to the disk failed"},
      {sacd::IoOp::Sync, EIO, 0, 1, "the write to the disk failed"},
      {sacd::IoOp::Rename, EROFS, 0, 1, "the disk or folder is read-only"},
  };
  const std::string image = write_disc(dir);
  const std::string map = dir.file("map.txt");
  ts::write_file(map, std::string(50'000, 'e'));
  const auto before = folder_state(dir.path());
  for (const Case& c : cases) {
    for (const char* lang : {"en", "ru"}) {
      const std::string what = std::string(sacd::io_op_name(c.op)) + " " + std::to_string(c.skip) + " " + lang;
      const sacd::ScopedIoFault fault(c.op, c.error_number, "map.txt", c.skip);
      const InProcess r = run_here({"--lang", lang, "disc-doc", image, "--out", map, "--json"});
      EXPECT_TRUE(fault.fired()) << what;
      EXPECT_EQ(r.exit_code, c.exit_code) << what;
      EXPECT_EQ(r.err, map + ": " + c.reason + "\n") << what;
      EXPECT_EQ(r.out, "") << what;
      EXPECT_EQ(folder_state(dir.path()), before) << what;
    }
  }
  // Without a fault the report replaces the earlier one.
  const InProcess done = run_here({"disc-doc", image, "--out", map});
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_TRUE(ts::read_file(map).starts_with("SACD IMAGE MAP\n"));
}

// A FIFO put at --out while the map is written (once the map is whole in its
// temporary, right before the rename) is not replaced: it is named as at the
// start, the run fails, the FIFO stays the node it was and no temporary is
// left.
TEST(CliDiscDoc, AFifoPutAtOutWhileTheMapIsWrittenIsNotReplaced) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::string map = dir.file("map.txt");
  ts::write_file(map, "an earlier report");
  std::optional<ts::NodeLook> fifo;
  InProcess r;
  {
    const sacd::ScopedIoHook put(sacd::IoOp::Sync, ".report-temp", [&] {
      std::filesystem::remove(map);
      if (ts::make_non_file(ts::NonFileKind::Pipe, map)) fifo = ts::node_look(map);
    });
    r = run_here({"disc-doc", image, "--out", map, "--json"});
  }
  ASSERT_TRUE(fifo.has_value());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "disc-doc: " + map + " is a pipe, not a regular file - give --out a file to write the map to\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ts::node_look(map), fifo);
  EXPECT_EQ(ts::folder_names(dir.path()), (std::vector<std::string>{"disc.iso", "map.txt"}));
}

// The shell's run of disc-doc with `--out` and the redirections `redirect`;
// "$3" in them is `file`. A FIFO without a reader would hold an open for
// writing for ever: timeout ends such a run (exit code 124).
ts::RunResult disc_doc_redirected(const std::string& image, const std::string& out, const std::string& redirect,
                                  const std::string& file = {}, const std::string& lang = "en",
                                  const std::string& before = {}) {
  // A FIFO without a reader would hold an open for writing for ever: the
  // timeout only ends such a hang, and its kill ends the run with 124.
  return ts::run({"timeout", "60", "sh", "-c",
                  before + "exec \"$0\" --lang \"$4\" disc-doc \"$1\" --out \"$2\" " + redirect, VELNOMAR_CLI, image,
                  out, file, lang});
}

// What stands at --out is what the system finds there, every link followed by
// the system itself: /dev/stdout, /dev/stderr and /proc/self/fd/N lead to a
// pipe, a file, a device or nothing, whatever their links' text says (a
// pipe's reads "pipe:[N]"). Anything but a regular file is refused at once
// and named for what it is, a descriptor that is closed included; a name that
// cannot be made says what stands in the way.
TEST(CliDiscDoc, WhatStandsAtOutIsNamedForWhatItIs) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  ts::write_file(dir.file("afile"), "a file, not a folder");
  const std::string fifo = dir.file("fifo.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ts::TempDir files;  // where the rows that write put their report
  const auto refused = [](const std::string& path, const char* kind) {
    return "disc-doc: " + path + " is " + kind + ", not a regular file - give --out a file to write the map to\n";
  };
  struct Case {
    std::string out;
    std::string redirect;  // the shell's redirections for the run; {file} names a file of `files`
    std::string err;
    std::string lands = {};  // the file that gets the report, for a run that writes
  };
  const Case cases[] = {
      {dir.file("afile/m.txt"), "", dir.file("afile/m.txt") + ": " + dir.file("afile") + " is not a folder\n"},
      {fifo + "/m.txt", "", fifo + "/m.txt: " + fifo + " is not a folder\n"},
      {dir.file("no/such/map.txt"), "", dir.file("no/such/map.txt") + ": file not found\n"},
      {fifo, "", refused(fifo, "a pipe")},
      {dir.path(), "", refused(dir.path(), "a folder")},
      {"/dev/full", "", refused("/dev/full", "a device")},
      {"/dev/null", "", refused("/dev/null", "a device")},
      {"/proc/self/fd/3", "3>&1", refused("/proc/self/fd/3", "a pipe")},
      {"/dev/stdout", ">/dev/null", refused("/dev/stdout", "a device")},
      {"/proc/self/fd/3", "3>&-", refused("/proc/self/fd/3", "a closed descriptor")},
      // A descriptor onto a file the shell emptied gets the map through itself.
      {"/proc/self/fd/3", "3>{file}", "", "fd3.txt"},
  };
  const std::string report = run_cli({"disc-doc", image}).out;
  const auto before = folder_state(dir.path());
  for (const Case& c : cases) {
    for (const char* lang : {"en", "ru"}) {
      SCOPED_TRACE(c.out + " " + c.redirect + " " + lang);
      std::string redirect = c.redirect;
      const std::string lands = c.lands.empty() ? std::string() : files.file(std::string(lang) + "-" + c.lands);
      if (!lands.empty()) {
        ts::write_file(lands, "earlier");
        redirect.replace(redirect.find("{file}"), 6, "\"$3\"");
      }
      const ts::RunResult r = disc_doc_redirected(image, c.out, redirect, lands, lang);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
      if (lands.empty()) {
        // Refused without waiting: the look opens nothing.
        EXPECT_EQ(r.exit_code, 2);
      } else {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(same_bytes(ts::read_file(lands), report));
      }
    }
  }
  EXPECT_EQ(folder_state(dir.path()), before);
  // A terminal at the standard output is a device too, refused as a pipe is:
  // the map written through it would reach the screen without the console's
  // escaping (without --out the map goes there, escaped).
  if (!ts::have_program("script")) VN_SKIP_MISSING("script (bsdutils) is not installed");
  const ts::RunResult tty = ts::run({"script", "-qec", std::string(VELNOMAR_CLI) + " disc-doc '" + image + "' --out /dev/stdout", "/dev/null"});
  EXPECT_NE(tty.out.find("disc-doc: /dev/stdout is a device, not a regular file"), std::string::npos) << tty.out;
  EXPECT_EQ(folder_state(dir.path()), before);
}

// --out naming the program's own standard output or error, in every spelling,
// with the stream a file the shell opened for replacing (">") or appending
// (">>"), a pipe, or closed. A file behind the stream gets the map through
// the stream: ">>" keeps what the file held and ">" leaves the map alone,
// and it stays the same file (its inode), never replaced by another. A pipe
// is refused as at any --out, and a closed stream is said to be closed;
// neither writes anything anywhere.
TEST(CliDiscDoc, TheProgramsOwnStandardStreamIsWrittenThroughNeverReplaced) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::string report = run_cli({"disc-doc", image}).out;
  const std::string json = run_cli({"disc-doc", image, "--json"}).out;
  const std::string earlier = "a\nb\n";
  const auto refused = [](const std::string& path, const char* kind) {
    return "disc-doc: " + path + " is " + kind + ", not a regular file - give --out a file to write the map to\n";
  };
  enum class Behind { Replaced, Appended, Pipe, Closed };
  const struct {
    std::string out;
    char fd;
  } streams[] = {{"/dev/stdout", '1'}, {"/dev/fd/1", '1'}, {"/proc/self/fd/1", '1'},
                 {"/dev/stderr", '2'}, {"/dev/fd/2", '2'}, {"/proc/self/fd/2", '2'}};
  const auto before = folder_state(dir.path());
  int k = 0;
  for (const auto& stream : streams) {
    for (const Behind behind : {Behind::Replaced, Behind::Appended, Behind::Pipe, Behind::Closed}) {
      const std::string lang = k % 2 == 0 ? "en" : "ru";  // disc-doc speaks English either way
      const std::string file = dir.file("log" + std::to_string(k++) + ".txt");
      std::string redirect;
      switch (behind) {
        case Behind::Replaced: redirect = std::string(1, stream.fd) + ">\"$3\""; break;
        case Behind::Appended: redirect = std::string(1, stream.fd) + ">>\"$3\""; break;
        case Behind::Pipe: break;  // the test reads both streams through pipes
        case Behind::Closed: redirect = std::string(1, stream.fd) + ">&-"; break;
      }
      SCOPED_TRACE(stream.out + " " + redirect + " " + lang);
      ts::write_file(file, earlier);
      const auto inode = [&] { return std::filesystem::exists(file) ? sacd::file_identity(file).value().inode : 0; };
      const std::uint64_t was = inode();
      const ts::RunResult r = disc_doc_redirected(image, stream.out, redirect, file, lang);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(inode(), was) << "the file behind the stream is the same file";
      switch (behind) {
        case Behind::Replaced:
        case Behind::Appended:
          EXPECT_EQ(r.exit_code, 0) << r.err;
          EXPECT_EQ(r.err, "");
          EXPECT_TRUE(same_bytes(ts::read_file(file), (behind == Behind::Appended ? earlier : "") + report));
          break;
        case Behind::Pipe:
          EXPECT_EQ(r.exit_code, 2);
          EXPECT_EQ(r.err, refused(stream.out, "a pipe"));
          EXPECT_EQ(ts::read_file(file), earlier);
          break;
        case Behind::Closed:
          EXPECT_EQ(r.exit_code, 2);
          // A closed standard error takes no refusal either.
          EXPECT_EQ(r.err, stream.fd == '1' ? refused(stream.out, "a closed descriptor") : "");
          EXPECT_EQ(ts::read_file(file), earlier);
          break;
      }
      std::filesystem::remove(file);
    }
  }
  EXPECT_EQ(folder_state(dir.path()), before);

  // The JSON line follows the map on the same stream; the file's own name
  // is the stream too.
  const std::string log = dir.file("log.txt");
  ts::write_file(log, earlier);
  ts::RunResult r = ts::run({"sh", "-c", "exec \"$0\" disc-doc \"$1\" --out \"$2\" --json >>\"$2\"", VELNOMAR_CLI, image, log});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(same_bytes(ts::read_file(log), earlier + report + json));

  // A write that fails midway (a file-size limit, its signal ignored) says
  // that the map in the file is incomplete; what was written stays after the
  // earlier lines.
  ts::write_file(log, earlier);
  r = disc_doc_redirected(image, "/dev/stdout", ">>\"$3\"", log, "en", "ulimit -f 8; trap '' XFSZ; ");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "/dev/stdout: the write to the disk failed\ndisc-doc: the map written to /dev/stdout is incomplete\n");
  const std::string held = ts::read_file(log);
  EXPECT_EQ(held.size(), 8u * 512u);
  EXPECT_TRUE(same_bytes(held, earlier + report.substr(0, held.size() - std::min(held.size(), earlier.size()))));
}

// --out naming any descriptor the program was started with, in every
// spelling (and by the name of the file it is open on), is that descriptor,
// whatever the shell opened it with. Open for writing onto a file, it gets the
// map at its own position: ">" gives the map alone, ">>" keeps the earlier
// lines, "<>" keeps what lies before where it stands (one line read), and the
// file stays the same file (its inode). Open only for reading, onto a pipe,
// closed, or onto a file removed meanwhile, it is refused naming why; the
// file keeps its bytes, and a removed one is not made anew by its old name.
TEST(CliDiscDoc, APathNamingOneOfTheProgramsDescriptorsIsThatDescriptor) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::string report = run_cli({"disc-doc", image}).out;
  const std::string earlier = "a\nb\n";
  const auto refused = [](const std::string& path, const char* kind) {
    return "disc-doc: " + path + " is " + kind + ", not a regular file - give --out a file to write the map to\n";
  };
  const auto names = [](const std::string& path, int fd, const char* why) {
    return "disc-doc: " + path + " names descriptor " + std::to_string(fd) + " of this program, " + why +
           " - give --out a file to write the map to\n";
  };
  enum class How { Replace, Append, ReadWrite, Read, Pipe, Closed, Removed };
  struct Spelling {
    std::string out;  // {file}: the name of the file the descriptor is open on
    int fd;
  };
  const Spelling spellings[] = {
      {"/dev/stdin", 0},      {"/dev/fd/0", 0},       {"{file}", 0},         {"/dev/stdout", 1},
      {"/dev/fd/1", 1},       {"/proc/self/fd/1", 1}, {"/dev/stderr", 2},    {"/dev/fd/2", 2},
      {"/proc/self/fd/2", 2}, {"/dev/fd/3", 3},       {"/proc/self/fd/3", 3}, {"{file}", 3},
      {"/dev/fd/9", 9},       {"/proc/self/fd/9", 9},
  };
  for (const Spelling& spelling : spellings) {
    for (const How how : {How::Replace, How::Append, How::ReadWrite, How::Read, How::Pipe, How::Closed, How::Removed}) {
      const bool by_name = spelling.out == "{file}";
      // A file's own name names a descriptor only while the file is there.
      if (by_name && (how == How::Pipe || how == How::Closed || how == How::Removed)) continue;
      const ts::TempDir files;  // a folder of its own: what one row leaves shows in that row alone
      const std::string file = files.file("log.txt");
      const std::string out = by_name ? file : spelling.out;
      const std::string n = std::to_string(spelling.fd);
      std::string before;
      std::string redirect;
      switch (how) {
        case How::Replace: redirect = n + ">\"$3\""; break;
        case How::Append: redirect = n + ">>\"$3\""; break;
        case How::ReadWrite: before = "exec " + n + "<>\"$3\"; read -r line <&" + n + "; "; break;
        case How::Read: redirect = n + "<\"$3\""; break;
        // The test's standard streams are pipes; another descriptor is made one.
        case How::Pipe: redirect = spelling.fd > 2 ? n + ">&1" : ""; break;
        case How::Closed: redirect = n + ">&-"; break;
        case How::Removed: before = "exec " + n + ">>\"$3\"; rm \"$3\"; "; break;
      }
      SCOPED_TRACE(out + " " + before + redirect);
      ts::write_file(file, earlier);
      const std::uint64_t inode = sacd::file_identity(file).value().inode;
      const ts::RunResult r = disc_doc_redirected(image, out, redirect, file, "en", before);
      EXPECT_EQ(r.out, "");
      std::string err;
      std::string held = earlier;
      int code = 2;
      switch (how) {
        case How::Replace: code = 0, held = report; break;
        case How::Append: code = 0, held = earlier + report; break;
        case How::ReadWrite: code = 0, held = "a\n" + report; break;
        case How::Read: err = names(out, spelling.fd, "which is open only for reading"); break;
        case How::Pipe: err = refused(out, "a pipe"); break;
        case How::Closed: err = refused(out, "a closed descriptor"); break;
        case How::Removed: err = names(out, spelling.fd, "whose file was removed"); break;
      }
      // A refusal said on the standard error lands where that stream goes: a
      // file, or nowhere when it is closed or open only for reading.
      if (spelling.fd == 2 && how != How::Pipe) err.clear();
      EXPECT_EQ(r.exit_code, code) << r.err;
      EXPECT_EQ(r.err, err);
      if (how == How::Removed) {
        EXPECT_EQ(ts::folder_names(files.path()), std::vector<std::string>{}) << "made anew by its old name";
        continue;
      }
      EXPECT_EQ(ts::folder_names(files.path()), std::vector<std::string>{"log.txt"});
      EXPECT_EQ(sacd::file_identity(file).value().inode, inode) << "the file behind the descriptor is the same file";
      EXPECT_TRUE(same_bytes(ts::read_file(file), held));
    }
  }
}

// The file --out names holds the map and nothing of its old bytes, however the
// caller holds it: through ">" or "<>" (which stands at the start and cuts
// nothing at open) the file afterwards is the map alone, through ">>" the old
// bytes and then the map, and the file stays the same file; held by no
// descriptor it is replaced by a new file with the map. The old file is longer
// than the map, so any of its tail left behind shows.
TEST(CliDiscDoc, TheFileOutNamesEndsWhereTheMapEnds) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::string report = run_cli({"disc-doc", image}).out;
  std::string earlier;
  while (earlier.size() <= report.size()) earlier += "an earlier line of the file\n";
  enum class Held { Replace, Append, ReadWrite, NotHeld };
  const struct {
    const char* redirect;  // "$3" is the file
    Held held;
  } holds[] = {
      {"3>\"$3\"", Held::Replace}, {"3>>\"$3\"", Held::Append}, {"3<>\"$3\"", Held::ReadWrite}, {"", Held::NotHeld}};
  for (const auto& hold : holds) {
    for (const bool by_descriptor : {false, true}) {
      if (by_descriptor && hold.held == Held::NotHeld) continue;
      const ts::TempDir files;
      const std::string file = files.file("map.txt");
      const std::string out = by_descriptor ? "/dev/fd/3" : file;
      SCOPED_TRACE(out + " " + hold.redirect);
      ts::write_file(file, earlier);
      const std::uint64_t inode = sacd::file_identity(file).value().inode;
      const ts::RunResult r = disc_doc_redirected(image, out, hold.redirect, file);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(same_bytes(ts::read_file(file), hold.held == Held::Append ? earlier + report : report));
      EXPECT_EQ(ts::folder_names(files.path()), std::vector<std::string>{"map.txt"});
      if (hold.held != Held::NotHeld) {
        EXPECT_EQ(sacd::file_identity(file).value().inode, inode) << "the file behind the descriptor is the same file";
      }
    }
  }
}

// The mode and owner a file has under `path`, links not followed.
struct Access {
  std::uint32_t mode = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool operator==(const Access&) const = default;
};
Access access_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

TEST(CliDiscDoc, ANewReportGetsTheSharedModeAReplacedOneKeepsItsOwn) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::string map = dir.file("map.txt");
  const auto under_umask = [&](const char* umask) {
    const ts::RunResult r =
        ts::run({"sh", "-c", std::string("umask ") + umask + "; exec \"$0\" disc-doc \"$1\" --out \"$2\"",
                 VELNOMAR_CLI, image, map});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  for (const auto& [umask, mode] : {std::pair{"002", 0664u}, {"022", 0644u}, {"077", 0600u}}) {
    SCOPED_TRACE(umask);
    std::filesystem::remove(map);
    under_umask(umask);
    EXPECT_EQ(access_of(map).mode, mode) << "a new report";
    // Replacing an earlier report changes its bytes, not who may read it.
    ts::write_file(map, "earlier");
    ASSERT_EQ(::chmod(map.c_str(), 0640), 0);
    under_umask(umask);
    EXPECT_EQ(access_of(map).mode, 0640u) << "a replaced report";
    EXPECT_TRUE(ts::read_file(map).starts_with("SACD IMAGE MAP\n"));
  }
}

TEST(CliDiscDoc, LinksAtOutAreFollowedAsAShellFollowsThem) {
  namespace fs = std::filesystem;
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::string report = run_cli({"disc-doc", image}).out;
  const std::string map = dir.file("map.txt");
  ts::write_file(map, "earlier");
  fs::create_directory(dir.file("sub"));
  fs::create_symlink(map, dir.file("link.txt"));
  fs::create_symlink("real.txt", dir.file("dangling.txt"));
  fs::create_symlink("../made.txt", dir.file("sub/up.txt"));
  fs::create_symlink("sub/up.txt", dir.file("chain.txt"));
  struct Case {
    std::string out;  // the --out given
    std::string lands;  // the file that gets the report
  };
  const Case cases[] = {
      {dir.file("link.txt"), map},                       // the file it points to is replaced
      {dir.file("dangling.txt"), dir.file("real.txt")},  // the file it points to is made
      {dir.file("chain.txt"), dir.file("made.txt")},     // relative links, from the folder each stands in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const ts::RunResult r = run_cli({"disc-doc", image, "--out", c.out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(c.out));
    EXPECT_FALSE(fs::is_symlink(c.lands));
    EXPECT_TRUE(same_bytes(ts::read_file(c.lands), report));
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("sub/up.txt")));

  // Links that lead in a circle are refused, as a shell refuses them, with
  // their cause; nothing is made or replaced.
  const std::string loops = dir.file("loops");
  fs::create_directory(loops);
  fs::create_symlink("b", loops + "/a");
  fs::create_symlink("a", loops + "/b");
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(loops)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const std::string& out : {loops + "/a", loops + "/a/map.txt"}) {
    const ts::RunResult r = run_cli({"--lang", "ru", "disc-doc", image, "--out", out});
    EXPECT_EQ(r.exit_code, 2) << out;
    EXPECT_EQ(r.err, out + ": the links lead in a circle (too many levels of symbolic links)\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fs::read_symlink(loops + "/a"), "b");

  // The file a link names keeps its mode and owner: root, who may, gives the
  // new report the owner of the one it replaces.
  if (::geteuid() == 0) {
    const std::string theirs = dir.file("theirs.txt");
    ts::write_file(theirs, "another user's");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
    fs::create_symlink(theirs, dir.file("to-theirs.txt"));
    const ts::RunResult r = run_cli({"disc-doc", image, "--out", dir.file("to-theirs.txt")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(same_bytes(ts::read_file(theirs), report));
    EXPECT_EQ(access_of(theirs), (Access{0600, 65534, 65534}));
    EXPECT_TRUE(fs::is_symlink(dir.file("to-theirs.txt")));
  }
}

// A 20-second stereo disc whose report, over every audio sector, is some
// 14 MB long: longer than a 5 MiB disk holds, and long enough to be stopped.
struct LongReport {
  ts::TempDir dir;
  std::string image = dir.file("long.iso");
  std::vector<std::string> range;
  LongReport() {
    const std::string track = dir.file("t.dff");
    EXPECT_EQ(velnomar::cli::testing::run_devtool(
                  {"dsd-gen", "--channels", "2", "--seconds", "20", "--signal", "music", track})
                  .exit_code,
              0);
    EXPECT_EQ(velnomar::cli::testing::run_devtool({"test-disc", "--stereo", "plain:" + track, image}).exit_code, 0);
    std::filesystem::remove(track);
    const auto disc = sacd::read_image(image);
    EXPECT_TRUE(disc.has_value());
    if (!disc) return;
    const std::uint64_t first = disc->areas[0].audio.offset / 2048;
    range = {"--from", std::to_string(first), "--to", std::to_string(first + disc->areas[0].audio.len / 2048 - 1)};
  }
};

ts::RunResult out_check(std::vector<std::string> args, const LongReport& report) {
  args.insert(args.begin(), {"python3", velnomar::cli::testing::kScripts + "disc_doc_out_check.py"});
  args.insert(args.end(), report.range.begin(), report.range.end());
  return ts::run(args);
}

TEST(CliDiscDoc, AFullDiskLeavesTheEarlierReportAsItWas) {
  if (!velnomar::cli::testing::have_python()) GTEST_SKIP() << "python3 is not installed";
  const LongReport report;
  const ts::TempDir work;
  const ts::RunResult r = out_check({"tmpfs", VELNOMAR_CLI, report.image, work.path()}, report);
  if (r.exit_code == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// Signals at random moments, and one that strace brings mid-report, so that
// a report is stopped however fast the machine.
TEST(CliDiscDoc, AStopSignalMidReportLeavesTheFolderAsItWas) {
  if (!velnomar::cli::testing::have_python()) GTEST_SKIP() << "python3 is not installed";
  if (!ts::have_program("strace")) VN_SKIP_MISSING("strace is not installed (scripts/setup.sh installs it)");
  const LongReport report;
  const ts::TempDir folder;
  const ts::RunResult r = out_check({"signals", VELNOMAR_CLI, report.image, folder.path(), "8", "72"}, report);
  if (r.exit_code == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// A stop signal while the map goes through the program's own standard
// stream into a file (brought by strace at a write of the map, so mid-map on
// any machine): the file stays the same file, holding its earlier lines and
// the start of the map, and the run says that the map is incomplete.
TEST(CliDiscDoc, AStopSignalMidMapThroughTheStandardStreamSaysItIsIncomplete) {
  if (!velnomar::cli::testing::have_python()) GTEST_SKIP() << "python3 is not installed";
  if (!ts::have_program("strace")) VN_SKIP_MISSING("strace is not installed (scripts/setup.sh installs it)");
  const LongReport report;
  const ts::TempDir folder;
  const ts::RunResult r = out_check({"stream", VELNOMAR_CLI, report.image, folder.path()}, report);
  if (r.exit_code == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// Two or three stop signals at once: the second ends the program at once and
// removes the report's temporary first. Only a kill leaves the temporary, and
// the next report into the folder names it.
TEST(CliDiscDoc, NoReportTemporaryStaysUnnamed) {
  if (!velnomar::cli::testing::have_python()) GTEST_SKIP() << "python3 is not installed";
  const LongReport report;
  for (const char* mode : {"forced", "killed"}) {
    const ts::TempDir folder;
    const ts::RunResult r = out_check({mode, VELNOMAR_CLI, report.image, folder.path()}, report);
    EXPECT_EQ(r.exit_code, 0) << mode << "\n" << r.out << r.err;
  }
}

// Only report temporaries that no running disc-doc holds are named, before
// the report; nothing is removed.
TEST(CliDiscDoc, OnlyTheTemporariesOfKilledReportsAreNamed) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  ts::write_file(dir.file("map.txt.1-2-3.report-temp"), std::string(1'500'000, 'r'));
  ts::write_file(dir.file("other.txt.4-5-6.report-temp"), "");
  ts::write_file(dir.file("disc.iso.1-1-5.build-temp"), "a build's");
  ts::write_file(dir.file("map.txt.1-2-3.tmp"), "a small file's");
  ts::write_file(dir.file("notes.report-temp"), "no token");
  std::filesystem::create_directory(dir.file("d.1-2-3.report-temp"));
  // A report being written now holds its temporary.
  const std::string running = dir.file("map.txt.7-8-9.report-temp");
  sacd::TempFileGuard guard(running);
  auto file = sacd::File::create_exclusive(running, 0600);
  ASSERT_TRUE(file);
  auto lock = sacd::FileLock::hold(*file);
  ASSERT_TRUE(lock);
  guard.hold(std::move(*lock));

  const auto before = folder_state(dir.path());
  const std::string map = dir.file("map.txt");
  const ts::RunResult r = run_cli({"--lang", "ru", "disc-doc", image, "--out", map, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "note - 2 files left by an interrupted report take 1.5 MB in " + dir.path() +
                       ": map.txt.1-2-3.report-temp, other.txt.4-5-6.report-temp\n");
  EXPECT_TRUE(r.out.starts_with("{\"spec_version\"")) << r.out;
  auto after = folder_state(dir.path());
  std::erase_if(after, [](const auto& entry) { return entry.first == "map.txt"; });
  EXPECT_EQ(after, before) << "nothing is removed";

  std::filesystem::create_directory(dir.file("sub"));
  const ts::RunResult elsewhere = run_cli({"disc-doc", image, "--out", dir.file("sub/map.txt")});
  EXPECT_EQ(elsewhere.exit_code, 0);
  EXPECT_EQ(elsewhere.err, "") << "the temporaries of another folder are not looked at";
}

// The map (or the JSON line) never goes into the image it maps, whether
// --out names the image or standard output is the image: by ">>", by "<>", by
// a hard link of it, with the image named /dev/stdout or reached through a
// symbolic link. Refused before anything is written, the image keeps its
// bytes. A ">" has emptied the image before the program starts; the run names
// the slip all the same. Standard output that gets nothing (--out without
// --json), or that is another file, /dev/null, a pipe, a terminal or closed,
// is no refusal: the run goes on as ever. Standard error onto the image is
// refused the same way, with or without --out, and a refusal of the command
// line goes only where the guard lets it.
TEST(CliDiscDoc, TheMapNeverGoesIntoTheImage) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::string bytes = ts::read_file(image);
  ASSERT_EQ(::link(image.c_str(), dir.file("hard.iso").c_str()), 0);
  std::filesystem::create_symlink(image, dir.file("link.iso"));
  const std::string report = run_cli({"disc-doc", image}).out;
  const std::string json = run_cli({"disc-doc", image, "--json"}).out;
  const std::string out_is_image = "disc-doc: --out names the image being mapped - give another file\n";
  const std::string stdout_is_image =
      "disc-doc: standard output is the image being mapped - send the map to another file\n";
  const std::string stderr_is_image = "disc-doc: standard error is the image being mapped - send it to another file\n";
  const std::string log = dir.file("log.txt");
  const std::string map = dir.file("map.txt");
  const auto quoted = [](const std::string& path) { return "'" + path + "'"; };
  struct Case {
    std::vector<std::string> args;  // after the word disc-doc
    std::string redirect;           // the shell's, for the run
    int code;
    std::string err;
    std::string image_after;        // what the image holds after the run
    std::string out = {};           // what the run's own pipe gets
    std::string log = {};           // what log.txt holds after the run ("" for none)
    std::string map = {};           // what map.txt holds after the run ("" for none)
  };
  const std::string relative = std::filesystem::relative(image).string();
  const Case cases[] = {
      {{image, "--out", image}, "", 2, out_is_image, bytes},
      {{image, "--out", dir.path() + "/./disc.iso"}, "", 2, out_is_image, bytes},
      {{image, "--out", dir.file("link.iso")}, "", 2, out_is_image, bytes},
      {{image, "--out", relative}, "", 2, out_is_image, bytes},
      {{image, "--out", "/dev/stdout"}, ">>" + quoted(image), 2, out_is_image, bytes},
      {{image}, ">>" + quoted(image), 2, stdout_is_image, bytes},
      {{image, "--json"}, ">>" + quoted(image), 2, stdout_is_image, bytes},
      {{image}, "1<>" + quoted(image), 2, stdout_is_image, bytes},
      {{image}, ">>" + quoted(dir.file("hard.iso")), 2, stdout_is_image, bytes},
      {{"/dev/stdout"}, "1<>" + quoted(image), 2, stdout_is_image, bytes},
      {{dir.file("link.iso")}, ">>" + quoted(image), 2, stdout_is_image, bytes},
      {{image, "--out", map, "--json"}, ">>" + quoted(image), 2, stdout_is_image, bytes},
      {{image}, ">" + quoted(image), 2, stdout_is_image, ""},
      // Standard error carries the refusals: never into the image either. With
      // both streams there nothing is said; the exit status alone tells.
      {{image}, "2>>" + quoted(image), 2, "", bytes, stderr_is_image},
      {{image, "--out", map}, "2>>" + quoted(dir.file("hard.iso")), 2, "", bytes, stderr_is_image},
      {{image}, ">>" + quoted(log) + " 2>>" + quoted(image), 2, "", bytes, "", "earlier\n" + stderr_is_image},
      {{image}, "&>>" + quoted(image), 2, "", bytes},
      {{image, "--json"}, ">>" + quoted(image) + " 2>&1", 2, "", bytes},
      {{image}, "1<>" + quoted(image) + " 2>&1", 2, "", bytes},
      {{image}, "2>&- >>" + quoted(image), 2, "", bytes},
      // So are the refusals of the command line, said before the command looks:
      // on standard output, or nowhere when it is the image, closed or full.
      {{image, "--from", "x"}, "2>>" + quoted(image), 2, "", bytes,
       "disc-doc: --from needs a sector number, and \"x\" is not one\n" + std::string(kDiscDocUsage)},
      {{image, "--bogus"}, "2<>" + quoted(image), 2, "", bytes, "unknown option: --bogus\n"},
      {{image, "--lang", "xx"}, "&>>" + quoted(image), 2, "", bytes},
      {{image, "--out"}, ">&- 2>>" + quoted(image), 2, "", bytes},
      {{image, "--from", "3"}, ">/dev/full 2>>" + quoted(image), 2, "", bytes},
      // --out is where the map goes, not a file read: onto standard error, it
      // gets the map there, as ever.
      {{image, "--out", "/dev/stderr"}, "2>>" + quoted(log), 0, "", bytes, "", "earlier\n" + report},
      // Written as ever.
      {{image, "--out", map}, ">>" + quoted(image), 0, "", bytes, "", "", report},
      {{image}, ">>" + quoted(log), 0, "", bytes, "", "earlier\n" + report},
      // "<>" writes from the file's start: the line is longer than what it held.
      {{image, "--json"}, "1<>" + quoted(log), 0, "", bytes, "", json},
      {{image}, ">/dev/null", 0, "", bytes},
      {{image}, "", 0, "", bytes, report},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& a : c.args) words += " " + quoted(a);
    SCOPED_TRACE(words + " " + c.redirect);
    ts::write_file(image, bytes);
    ts::write_file(log, "earlier\n");
    std::filesystem::remove(map);
    const ts::RunResult r = ts::run({"bash", "-c", "exec \"$0\" disc-doc" + words + " " + c.redirect, VELNOMAR_CLI});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(same_bytes(r.out, c.out));
    EXPECT_TRUE(same_bytes(ts::read_file(image), c.image_after));
    EXPECT_TRUE(same_bytes(ts::read_file(log), c.log.empty() ? "earlier\n" : c.log));
    EXPECT_EQ(std::filesystem::exists(map), !c.map.empty());
    if (!c.map.empty()) {
      EXPECT_TRUE(same_bytes(ts::read_file(map), c.map));
    }
  }
  ts::write_file(image, bytes);
  const auto before = folder_state(dir.path());
  // A closed standard output is no file: the map fails to go out, as ever,
  // and the image keeps its bytes.
  const ts::RunResult closed = ts::run({"sh", "-c", "exec \"$0\" disc-doc \"$1\" >&-", VELNOMAR_CLI, image});
  EXPECT_EQ(closed.exit_code, 1);
  EXPECT_TRUE(closed.err.starts_with("velnomar-cli: could not write to standard output: ")) << closed.err;
  EXPECT_EQ(folder_state(dir.path()), before);
  // A terminal gets the map.
  if (!ts::have_program("script")) VN_SKIP_MISSING("script (bsdutils) is not installed");
  const ts::RunResult tty = ts::run({"script", "-qec", std::string(VELNOMAR_CLI) + " disc-doc " + quoted(image), "/dev/null"});
  EXPECT_EQ(tty.exit_code, 0);
  EXPECT_TRUE(tty.out.starts_with("SACD IMAGE MAP")) << tty.out.substr(0, 200);
  EXPECT_EQ(folder_state(dir.path()), before);
}

}  // namespace
