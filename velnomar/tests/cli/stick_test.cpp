// The console's writers, and the desktop's project writer, onto a USB stick:
// exFAT and FAT, each through FUSE as a kernel without their drivers mounts
// them. Neither file system has a rename that cannot replace nor hard links,
// and FAT keeps no file modes: every writer still puts its file in place,
// leaves what another program put at its name as that program left it, and
// names the real cause of a refusal; no temporary and no claim of a name is
// left, not after a refusal and not after Ctrl+C. A file is that file under
// every spelling the stick's drive finds it by, and only there.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "author_fixture.h"
#include "console_capture.h"
#include "programs.h"
#include "sacd/base/posix_file.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/author.h"
#include "velnomar/testsupport/mounts.h"
#include "velnomar/testsupport/skip.h"

namespace {

namespace cli = velnomar::cli;
namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
namespace project = velnomar::project;
namespace build = velnomar::build;
using cli::testing::area_of;
using cli::testing::music;
using cli::testing::run_cli;
using cli::testing::run_redirected;
using cli::testing::titled_project;
using cli::testing::write_dsf;
using cli::testing::write_project;
using project::AreaKind;
using project::FrameFormat;
using velnomar::messages::Lang;

constexpr ts::MountKind kSticks[] = {ts::MountKind::Exfat, ts::MountKind::Fat};

// One second of stereo DSD in a folder of its own, and a project of it beside
// that folder.
struct Source {
  ts::TempDir dir;
  std::string audio_folder = dir.file("audio");
  std::string project;
  Source() {
    fs::create_directory(audio_folder);
    const std::string track = write_dsf(dir, "audio/01.dsf", music(2, 75));
    project = write_project(dir, "p.json", titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {track})}));
  }
};

// A command of the desktop back end, as the page calls it, in an account of
// its own under `home`.
ts::RunResult back_end_call(const std::string& home, const std::string& command, const std::string& args) {
  return ts::run({"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
                  VELNOMAR_DEVTOOL, "desktop-call", command, args});
}

// The back end's save_project.
ts::RunResult save_project(const std::string& home, const std::string& project_text, const std::string& path,
                           bool overwrite, const std::string& lang = "en") {
  return back_end_call(home, "save_project",
                      R"({"project": )" + project_text + R"(, "path": ")" + path + R"(", "overwrite": )" +
                          (overwrite ? "true" : "false") + R"(, "lang": ")" + lang + R"("})");
}

// A text as a JSON string's body: the back end's answers quote their texts.
std::string json_body(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Every writer puts its file on the stick, as it puts it on the system's own
// disk: project-from-folder's project, author's image, disc-doc's map (new
// and replaced), save_project's project (new, and replaced when told to).
// What a writer was not told to replace stays byte for byte: an image that
// author finds at its output, a project save_project finds without leave.
TEST(CliOnAStick, EveryWriterPlacesItsFileAndReplacesOnlyWhatItWasTold) {
  const Source src;
  const ts::TempDir here;
  // The same writers on the system's own disk, for the bytes to expect.
  ASSERT_EQ(run_cli({"project-from-folder", src.audio_folder, here.file("p.json"), "--album-title", "Stick"}).exit_code, 0);
  const std::string project_text = ts::read_file(here.file("p.json"));
  const ts::RunResult built = run_cli({"author", here.file("p.json"), here.file("disc.iso"), "--yes"});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const std::string image = ts::read_file(here.file("disc.iso"));
  ASSERT_EQ(save_project(here.path(), project_text, here.file("saved.json"), false).out, "null\n");
  const std::string saved = ts::read_file(here.file("saved.json"));
  std::string retitled = project_text;
  retitled.replace(retitled.find("\"Stick\""), 7, "\"Other\"");

  for (const ts::MountKind kind : kSticks) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    const ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());

    ts::RunResult r = run_cli({"project-from-folder", src.audio_folder, stick.file("p.json"), "--album-title", "Stick"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ts::read_file(stick.file("p.json")), project_text);

    r = run_cli({"author", stick.file("p.json"), stick.file("disc.iso"), "--yes"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("disc built and self-validated"), std::string::npos) << r.out;
    EXPECT_TRUE(ts::read_file(stick.file("disc.iso")) == image) << "another image than on the system's disk";
    r = run_cli({"author", here.file("p.json"), stick.file("disc.iso"), "--yes"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("there is already a file at " + stick.file("disc.iso")), std::string::npos) << r.err;
    EXPECT_TRUE(ts::read_file(stick.file("disc.iso")) == image) << "the older image was not kept";

    r = run_cli({"disc-doc", stick.file("disc.iso"), "--out", here.file("doc.txt")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* round : {"new", "replaced"}) {
      SCOPED_TRACE(round);
      r = run_cli({"disc-doc", stick.file("disc.iso"), "--out", stick.file("doc.txt")});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(ts::read_file(stick.file("doc.txt")), ts::read_file(here.file("doc.txt")));
    }

    r = save_project(here.path(), project_text, stick.file("saved.json"), false);
    EXPECT_EQ(r.out, "null\n") << r.err;
    EXPECT_EQ(ts::read_file(stick.file("saved.json")), saved);
    r = save_project(here.path(), retitled, stick.file("saved.json"), false);
    EXPECT_EQ(r.out, "\"a file already exists at " + stick.file("saved.json") +
                         " - choose another name or confirm overwrite\"\n");
    EXPECT_EQ(ts::read_file(stick.file("saved.json")), saved);
    r = save_project(here.path(), retitled, stick.file("saved.json"), true);
    EXPECT_EQ(r.out, "null\n") << r.err;
    const std::string resaved = ts::read_file(stick.file("saved.json"));
    EXPECT_NE(resaved, saved);
    EXPECT_NE(resaved.find("\"Other\""), std::string::npos) << resaved;

    EXPECT_EQ(ts::folder_names(stick.path()), (std::vector<std::string>{"disc.iso", "doc.txt", "p.json", "saved.json"}));
  }
}

// Another program makes a file at the image's name while the output check
// asks the drive whether it takes the name (right before the check makes its
// file there, or into that file, as a shell's ">" writes), while the build
// writes the image, or once the build has claimed the name for its rename
// (and writes into the claim); a file the program makes before the claim may
// be named in other case, which the drive finds as that name. The build
// refuses as for any file found at its output, and that file stays as the
// program left it, read back once the stick is mounted again. The folder
// holds nothing else of the build.
TEST(CliOnAStick, AFileMadeAtTheImagesNameWhileTheBuildWritesIsKept) {
  const Source src;
  struct Moment {
    const char* name;
    sacd::IoOp op;
    bool claimed;  // only once the name is taken (by the build's claim)
  };
  const Moment moments[] = {
      {"right before the output check makes its file at the name", sacd::IoOp::Open, false},
      {"into the output check's file at the name", sacd::IoOp::Remove, true},
      {"while the image is written", sacd::IoOp::Write, false},
      {"between the claim of the name and the rename", sacd::IoOp::Rename, true},
  };
  for (const ts::MountKind kind : kSticks) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
    const std::string out = stick.file("disc.iso");
    for (const Moment& m : moments) {
      const std::vector<std::string> spellings =
          m.claimed ? std::vector<std::string>{"disc.iso"} : std::vector<std::string>{"disc.iso", "DISC.ISO"};
      for (const std::string& theirs : spellings) {
        SCOPED_TRACE(std::string(m.name) + ", as " + theirs);
        bool made = false;
        {
          const sacd::ScopedIoHook other_program(m.op, out, [&] {
            if (made || fs::exists(out) != m.claimed) return;
            made = true;
            ts::write_file(stick.file(theirs), "theirs");  // as a shell's ">": into the file there, if any
          });
          cli::CommandLine line{{"author", src.project, out}, Lang::English, {}};
          line.author.yes = "--yes";
          cli::testing::ConsoleCapture capture;
          EXPECT_EQ(cli::run_author(line), 1) << capture.out();
          const std::string err = capture.err();
          // On a line of its own, after the progress when the build had begun.
          const std::string refused = "could not build the disc:\n  there is already a file at " + out + "\n";
          EXPECT_TRUE(err == refused || err.ends_with("\n" + refused)) << err;
        }
        EXPECT_TRUE(made) << "the other program never came";
        ASSERT_TRUE(stick.remount()) << stick.missing();
        EXPECT_EQ(ts::read_file(out), "theirs");
        // The name as the other program made it.
        EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{theirs});
        fs::remove(out);
      }
    }
  }
}

// What a stick refuses is said for what it is, and leaves nothing: a
// read-only folder on a FAT stick (as on a write-protected one) refuses every
// writer with the read-only cause; a name of 255 bytes, the most FAT takes,
// is written, and one of 256 bytes is refused as too long.
TEST(CliOnAStick, AFatSticksRefusalsNameTheirCause) {
  const Source src;
  const ts::TempDir dir;
  const ts::MountedFolder stick(ts::MountKind::Fat, dir.path());
  if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
  const std::string project_text = ts::read_file(src.project);
  {
    SCOPED_TRACE("a read-only folder");
    const ts::MountedFolder locked(ts::MountKind::ReadOnly, stick.path());
    if (!locked.missing().empty()) VN_SKIP_MISSING(locked.missing());
    const std::string p = locked.file("p.json");
    ts::RunResult r = run_cli({"project-from-folder", src.audio_folder, p});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "could not write the project to " + p + ": the disk or folder is read-only\n");
    r = run_cli({"author", src.project, locked.file("disc.iso"), "--yes"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "could not build the disc:\n  the folder " + locked.path() +
                         " for the output takes no new file: it is on a read-only file system - choose another output "
                         "path\n");
    ASSERT_EQ(run_cli({"author", src.project, dir.file("disc.iso"), "--yes"}).exit_code, 0);
    r = run_cli({"disc-doc", dir.file("disc.iso"), "--out", locked.file("doc.txt")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, locked.file("doc.txt") + ": the disk or folder is read-only\n");
    for (const bool overwrite : {false, true}) {
      r = save_project(dir.path(), project_text, p, overwrite, "ru");
      EXPECT_EQ(r.out, "\"не удалось записать проект в " + p + ": диск или папка доступны только для чтения\"\n");
    }
    EXPECT_EQ(ts::folder_names(locked.path()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("a name at the limit and past it");
    const std::string at_limit = stick.file(std::string(250, 'n') + ".json");
    const std::string past_limit = stick.file(std::string(251, 'n') + ".json");
    ts::RunResult r = run_cli({"project-from-folder", src.audio_folder, at_limit, "--album-title", "Stick"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_cli({"author", at_limit, stick.file(std::string(251, 'i') + ".iso"), "--yes"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_cli({"project-from-folder", src.audio_folder, past_limit});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "could not write the project to " + past_limit + ": the name is too long\n");
    r = run_cli({"author", at_limit, stick.file(std::string(252, 'i') + ".iso"), "--yes"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(": the name is too long\n"), std::string::npos) << r.err;
    EXPECT_EQ(ts::folder_names(stick.path()),
              (std::vector<std::string>{std::string(251, 'i') + ".iso", "mounted", std::string(250, 'n') + ".json"}));
  }
}

// What a drive says of a name it does not take, and the words every writer
// says it in.
constexpr const char* kNameRefused[] = {
    "the drive does not take this name - FAT and exFAT drives refuse < > : \" \\ | ? * and control characters in a "
    "name, and some take nothing but English letters, digits and plain signs",
    "диск не принимает такое имя - диски FAT и exFAT не принимают в имени < > : \" \\ | ? * и управляющие символы, а "
    "некоторые - ничего, кроме английских букв, цифр и простых знаков"};

// Names a person types for a USB stick that its drive does not take, refused
// by the output check before any audio is read or encoded, by every writer in
// the same words and for the output's own name: author's image (the console
// and the back end, whose check before Build says it too), disc-doc's map,
// the projects of project-from-folder, project-from-em and save_project. The
// stick keeps nothing of any of them. A plain name on the same stick builds
// and is placed; a Cyrillic name is written where the drive takes it (exFAT)
// and refused as a name where it does not (FAT through FUSE); on exFAT a name
// of 255 bytes is written and one of 256 is too long.
TEST(CliOnAStick, ANameTheDriveRefusesIsSaidBeforeTheWork) {
  const Source src;
  const ts::TempDir here;
  const std::string em = cli::testing::write_edited_master(src.dir, "em.dff");
  const std::string project_text = ts::read_file(src.project);
  ASSERT_EQ(run_cli({"author", src.project, here.file("plain.iso"), "--yes"}).exit_code, 0);
  ASSERT_EQ(run_cli({"project-from-folder", src.audio_folder, here.file("p.json")}).exit_code, 0);
  const std::string image = ts::read_file(here.file("plain.iso"));

  for (const ts::MountKind kind : kSticks) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    const ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
    bool first = true;
    for (const char* name : {"Live: A?.iso", "a:b.json", "<\"a\\b\">|*.json"}) {
      const std::string out = stick.file(name);
      const std::string shown = sacd::escape_name_for_terminal(out);
      SCOPED_TRACE(shown);
      // The Russian words once: they come from where the English ones do.
      for (const int ru : {0, 1}) {
        if (ru == 1 && !std::exchange(first, false)) break;
        const std::string lang = ru == 1 ? "ru" : "en";
        const std::string refused = kNameRefused[ru];
        const std::string build_refused =
            ru == 1 ? "не удалось собрать диск:\n  выходной путь " + shown + " использовать нельзя: " + refused + "\n"
                    : "could not build the disc:\n  the output path " + shown + " cannot be used: " + refused + "\n";
        const std::string project_unwritten = ru == 1 ? "не удалось записать проект в " : "could not write the project to ";
        const std::string project_refused = project_unwritten + shown + ": " + refused + "\n";
        ts::RunResult r = run_cli({"--lang", lang, "author", src.project, out, "--yes"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, build_refused);
        EXPECT_EQ(r.err.find("encoding"), std::string::npos);
        EXPECT_EQ(r.err.find("assembling"), std::string::npos);
        r = run_cli({"--lang", lang, "project-from-folder", src.audio_folder, out});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, project_refused);
        r = run_cli({"--lang", lang, "project-from-em", em, out});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, project_refused);
        for (const bool overwrite : {false, true}) {
          r = save_project(here.path(), project_text, json_body(out), overwrite, lang);
          EXPECT_EQ(r.out, "\"" + json_body(project_unwritten + out + ": " + refused) + "\"\n");
        }
      }
      const std::string unusable = "the output path " + out + " cannot be used: ";
      const std::string args = R"({"project": )" + project_text + R"(, "outPath": ")" + json_body(out) + R"(")";
      ts::RunResult r = back_end_call(here.path(), "validate_project", args + R"(, "lang": "en"})");
      EXPECT_EQ(r.out, R"([{"kind":"OutputPathUnusable","field":null,"detail":")" + json_body(unusable + kNameRefused[0]) +
                           R"(","route":null}])" + "\n");
      for (const bool overwrite : {false, true}) {
        r = back_end_call(here.path(), "author",
                         args + R"(, "overwrite": )" + (overwrite ? "true" : "false") + R"(, "outFormat": "iso2048"})");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, R"({"en":")" + json_body(unusable + kNameRefused[0]) + R"(","ru":")" +
                             json_body("выходной путь " + out + " использовать нельзя: " + kNameRefused[1]) + "\"}\n");
        EXPECT_EQ(r.err.find("author-progress"), std::string::npos) << r.err;
      }
      r = run_cli({"disc-doc", here.file("plain.iso"), "--out", out});
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.err, shown + ": " + kNameRefused[0] + "\n");
      EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{});
    }

    const std::string cyrillic = stick.file("Живой.json");
    ts::RunResult r = run_cli({"project-from-folder", src.audio_folder, cyrillic});
    if (kind == ts::MountKind::Fat) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "could not write the project to " + cyrillic + ": " + kNameRefused[0] + "\n");
      EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ts::read_file(cyrillic), ts::read_file(here.file("p.json")));
    const std::string at_limit = stick.file(std::string(250, 'n') + ".json");
    const std::string past_limit = stick.file(std::string(251, 'n') + ".json");
    r = run_cli({"project-from-folder", src.audio_folder, at_limit});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_cli({"project-from-folder", src.audio_folder, past_limit});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "could not write the project to " + past_limit + ": the name is too long\n");
    r = run_cli({"author", src.project, stick.file("Live - A.iso"), "--yes"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(ts::read_file(stick.file("Live - A.iso")) == image) << "another image than on the system's disk";
    EXPECT_EQ(ts::folder_names(stick.path()),
              (std::vector<std::string>{"Live - A.iso", std::string(250, 'n') + ".json", "Живой.json"}));
  }
}

// The words of the desktop's refusals of a file that is track 1's audio.
struct TrackOneRefusal {
  std::string build_en, build_ru;  // the build's (and its review check's), for `out`
  std::string save_en, save_ru;    // save_project's, for `out`
};
TrackOneRefusal track_one_refusal(const std::string& out, const std::string& input) {
  return {"the output path " + out + " is the audio file of track 1 in the stereo area (" + input +
              ") - the image would destroy it; choose another output path",
          "выходной путь " + out + " - это звуковой файл трека 1 в стереообласти (" + input +
              ") - образ уничтожил бы его; выберите другой выходной путь",
          out + " is the audio file of track 1 in the stereo area (" + input +
              ") - the project would destroy it; choose another name",
          out + " - это звуковой файл трека 1 в стереообласти (" + input +
              ") - проект уничтожил бы его; выберите другое имя"};
}

// A project of one stereo track, `audio`, as the page hands it to the back end.
std::string one_track_project(const std::string& audio) {
  const auto text = project::serialize_project_pretty(
      titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {audio})}, "Stick"));
  return text ? *text : std::string();
}

// A stick's drive finds one file under every case of its name, and through
// FUSE answers another inode number for each spelling. Every guard of "this
// is that file" holds all the same: under another case of the name, of a
// folder on the way, of accented letters (exFAT; FAT through FUSE takes none),
// and through a link on the system's own disk that leads to another spelling.
// disc-doc's --out onto the image it maps, standard output and standard error
// onto the audio channels reads (the refusal of its command line too), the
// desktop's build onto track 1's audio after the replace question (and its
// review check before), and its save of the project there: each is refused in
// the words of the same spelling, and the image and the audio keep their
// bytes, read back once the stick is mounted again (until then a read under
// another spelling may be served what the driver cached for it).
TEST(CliOnAStick, AFileIsThatFileUnderEverySpellingOfItsName) {
  const ts::TempDir here;
  const std::string audio = ts::read_file(cli::testing::write_dff(here, "a.dff", music(2, 75)));
  ASSERT_EQ(run_cli({"author", write_project(here, "p.json", titled_project({area_of(AreaKind::Stereo, 2,
                                                                                       FrameFormat::PlainDsd,
                                                                                       {here.file("a.dff")})})),
                     here.file("disc.iso"), "--yes"})
                .exit_code,
            0);
  const std::string image = ts::read_file(here.file("disc.iso"));
  const auto quoted = [](const std::string& path) { return "'" + path + "'"; };

  struct Spelling {
    const char* what;
    std::string read;     // the file as the command reads it, without its extension
    std::string written;  // the other spelling it is written to
    bool upper_extension;
    bool exfat_only;
    bool through_link;  // written through a link on the system's disk to that spelling
  };
  const Spelling spellings[] = {
      {"the name in other case", "w/a", "w/A", true, false, false},
      {"a folder on the way in other case", "w/a", "W/a", false, false, false},
      {"accented letters in other case", "w/été", "W/ÉTÉ", true, true, false},
      {"a link on the system's disk to another spelling", "w/a", "W/A", true, false, true},
  };
  for (const ts::MountKind kind : kSticks) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
    fs::create_directory(stick.file("w"));
    for (const Spelling& s : spellings) {
      if (s.exfat_only && kind != ts::MountKind::Exfat) continue;
      SCOPED_TRACE(s.what);
      const std::string read_audio = stick.file(s.read + ".dff");
      const std::string read_image = stick.file(s.read + ".iso");
      ts::write_file(read_audio, audio);
      ts::write_file(read_image, image);
      const auto other = [&](const char* extension, const char* upper) {
        const std::string spelt = stick.file(s.written + (s.upper_extension ? upper : extension));
        if (!s.through_link) return spelt;
        const std::string link = here.file(std::string("link") + extension);
        fs::remove(link);
        fs::create_symlink(spelt, link);
        return link;
      };
      const std::string audio_there = other(".dff", ".DFF");
      const std::string image_there = other(".iso", ".ISO");

      // Each console run as the same spelling is refused.
      struct Run {
        std::vector<std::string> args;
        std::string redirect;  // "@" stands for the file the words go to
        std::string same;      // the same spelling of that file
        std::string other;     // the other
      };
      const Run runs[] = {
          {{"disc-doc", read_image, "--out", "@"}, "", read_image, image_there},
          {{"channels", read_audio}, ">>@", read_audio, audio_there},
          {{"channels", read_audio, "--bogus"}, "2>>@", read_audio, audio_there},
          {{"--lang", "ru", "channels", read_audio}, "2>>@ 1<>@", read_audio, audio_there},
      };
      for (const Run& run : runs) {
        SCOPED_TRACE(run.args.front() + " " + run.args.back() + " " + run.redirect);
        const auto spelt = [&](const std::string& file) {
          std::vector<std::string> args = run.args;
          std::replace(args.begin(), args.end(), std::string("@"), file);
          std::string redirect = run.redirect;
          for (std::size_t at; (at = redirect.find('@')) != std::string::npos;) redirect.replace(at, 1, quoted(file));
          return run_redirected(args, redirect);
        };
        const ts::RunResult same = spelt(run.same);
        EXPECT_NE(same.exit_code, 0);
        const ts::RunResult r = spelt(run.other);
        EXPECT_EQ(r.exit_code, same.exit_code);
        EXPECT_EQ(r.out, same.out);
        EXPECT_EQ(r.err, same.err);
      }

      // The desktop's review check, its build told to replace, and its save.
      const std::string project_text = one_track_project(read_audio);
      const TrackOneRefusal refused = track_one_refusal(audio_there, read_audio);
      const std::string with_out = R"({"project": )" + project_text + R"(, "outPath": ")" + json_body(audio_there) + "\"";
      ts::RunResult r = back_end_call(here.path(), "validate_project", with_out + R"(, "lang": "en"})");
      EXPECT_EQ(r.out, R"([{"kind":"OutputIsInput","field":null,"detail":")" + json_body(refused.build_en) +
                           R"(","route":null}])" + "\n");
      r = back_end_call(here.path(), "author", with_out + R"(, "overwrite": true, "outFormat": "iso2048"})");
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, R"({"en":")" + json_body(refused.build_en) + R"(","ru":")" + json_body(refused.build_ru) + "\"}\n");
      EXPECT_EQ(r.err.find("author-progress"), std::string::npos) << r.err;
      for (const char* lang : {"en", "ru"}) {
        r = save_project(here.path(), project_text, json_body(audio_there), true, lang);
        EXPECT_EQ(r.out, "\"" + json_body(lang == std::string("ru") ? refused.save_ru : refused.save_en) + "\"\n");
      }

      ASSERT_TRUE(stick.remount()) << stick.missing();
      EXPECT_TRUE(ts::read_file(read_audio) == audio) << "the audio was written to";
      EXPECT_TRUE(ts::read_file(read_image) == image) << "the image was written to";
      fs::remove(read_audio);
      fs::remove(read_image);
      EXPECT_EQ(ts::folder_names(stick.file("w")), std::vector<std::string>{});
    }
  }
}

// On a drive that keeps letter case apart (the system's own), two names that
// differ only in case are two files: each guard lets the other be written,
// and the file read keeps its bytes.
TEST(CliOnAStick, OnADriveThatKeepsCaseApartTwoSpellingsAreTwoFiles) {
  const ts::TempDir here;
  const std::string read_audio = cli::testing::write_dff(here, "a.dff", music(2, 75));
  const std::string audio = ts::read_file(read_audio);
  const std::string project_path = write_project(
      here, "p.json", titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {read_audio})}, "Stick"));
  ASSERT_EQ(run_cli({"author", project_path, here.file("disc.iso"), "--yes"}).exit_code, 0);
  const std::string image = ts::read_file(here.file("disc.iso"));
  const std::string other_audio = here.file("A.DFF");
  ts::write_file(other_audio, "earlier\n");

  ts::RunResult r = run_cli({"disc-doc", here.file("disc.iso"), "--out", here.file("DISC.ISO")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ts::read_file(here.file("DISC.ISO")), run_cli({"disc-doc", here.file("disc.iso")}).out);
  r = run_redirected({"channels", read_audio}, ">>'" + other_audio + "'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string appended = ts::read_file(other_audio);
  EXPECT_TRUE(appended.starts_with("earlier\n") && appended.size() > 8) << appended;
  const std::string project_text = one_track_project(read_audio);
  r = back_end_call(here.path(), "validate_project",
                    R"({"project": )" + project_text + R"(, "outPath": ")" + json_body(other_audio) + R"(", "lang": "en"})");
  EXPECT_EQ(r.out, "[]\n");
  r = save_project(here.path(), project_text, json_body(other_audio), true);
  EXPECT_EQ(r.out, "null\n") << r.err;
  EXPECT_EQ(ts::read_file(other_audio), project_text);
  EXPECT_TRUE(ts::read_file(read_audio) == audio) << "the audio was written to";
  EXPECT_TRUE(ts::read_file(here.file("disc.iso")) == image) << "the image was written to";
}

// Ctrl+C during a build onto an exFAT stick. Once, while the audio is read:
// the build stops itself and removes what it made. Twice, while the build
// holds its claim of the image's name (held there for as long as the program
// lives, so that it cannot finish): the second ends the program at once, and
// the claim goes with the build's other temporaries. Either way the folder
// holds afterwards only what another program had put there.
TEST(CliOnAStick, CtrlCDuringABuildOntoExfatLeavesNothingOfIt) {
  const Source src;
  const ts::TempDir dir;
  const ts::MountedFolder stick(ts::MountKind::Exfat, dir.path());
  if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
  const std::string out = stick.file("disc.iso");
  ts::write_file(stick.file("disc.iso.notes"), "someone's notes");

  struct Press {
    const char* name;
    int presses;
    bool at_claim;
  };
  for (const Press& p : {Press{"once while the audio is read", 1, false}, Press{"twice at the claim", 2, true}}) {
    SCOPED_TRACE(p.name);
    const auto run = [&] {
      std::atomic<bool> held{false};
      std::atomic<const std::atomic<bool>*> build_cancel{nullptr};
      // On the build's thread: the program is held at the moment, and checks
      // what stands on the stick then.
      const auto hold = [&](bool forever) {
        if (held.exchange(true)) return;
        if (p.at_claim && !fs::exists(out)) {
          std::fprintf(stderr, "no claim of the name\n");
          std::_Exit(3);
        }
        held.notify_all();
        if (!forever) {
          while (build_cancel.load() == nullptr || !build_cancel.load()->load()) std::this_thread::yield();
          return;
        }
        // The signals end the program; this bound only ends a hang.
        std::this_thread::sleep_for(std::chrono::minutes(2));
        std::_Exit(4);
      };
      std::optional<sacd::ScopedIoHook> at_claim;
      if (p.at_claim) {
        at_claim.emplace(sacd::IoOp::Rename, out, [&] {
          if (fs::exists(out)) hold(true);
        });
      }
      cli::AuthorEnvironment env;
      env.build = [&](const project::Project& project, const fs::path& output, const std::atomic<bool>& cancel,
                      const build::BuildObserver& observer) {
        build_cancel = &cancel;
        const build::BuildObserver holding = [&](const build::BuildProgressEvent& e) {
          observer(e);
          if (!p.at_claim && std::holds_alternative<build::progress::Encoding>(e)) hold(false);
        };
        return build::build_disc(project, output, cancel, nullptr, holding, build::BuildSettings{});
      };
      std::thread([&] {
        held.wait(false);
        ::kill(::getpid(), SIGINT);
        if (p.presses == 2) {
          while (build_cancel.load() == nullptr || !build_cancel.load()->load()) std::this_thread::yield();
          ::kill(::getpid(), SIGINT);
        }
      }).detach();
      cli::CommandLine line{{"author", src.project, out}, Lang::English, {}};
      line.author.yes = "--yes";
      std::_Exit(10 + cli::run_author(line, env));
    };
    if (p.presses == 1) {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(11), "the build was cancelled");
    } else {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGINT), "");
    }
    EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{"disc.iso.notes"});
    EXPECT_EQ(ts::read_file(stick.file("disc.iso.notes")), "someone's notes");
  }
}

}  // namespace
