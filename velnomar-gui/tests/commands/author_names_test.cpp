// The build's writers and the names, links and modes of what they put in
// place: the console's author, the window's author replacing an image and the
// plant folder take any name the file system takes and say a longer one is too
// long before they build; the window's replace keeps the replaced image's mode
// and owner, writes through a link as a shell's ">" does and refuses a circle
// of links; its image waiting for the rename is held as a running build's.
// No writer takes a file of the project for its output (the window's replace
// looks again right before its rename), no plant folder holding one is
// replaced, and what stands where a plant folder is to go is said before the
// build; a failure names its cause and only files that exist. A build names
// to the page what killed builds left in its folder.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_harness.h"
#include "sacd/base/posix_file.h"
#include "velnomar/build/stranded.h"
#include "velnomar/gui/author.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/file_trace.h"
#include "velnomar/testsupport/names.h"
#include "velnomar/testsupport/non_files.h"

namespace velnomar::gui::test {
namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;

std::string json_quoted(std::string_view s) { return json_string(s).text; }

// A project file's text up to its areas: version 1.20, one English text
// channel, the album title `album` and every other master text empty, with or
// without the bridge file system. The areas' array follows.
std::string project_head(bool file_system, const std::string& album) {
  return R"({"specVersion": {"major": 1, "minor": 20}, "fileSystem": )" + std::string(file_system ? "true" : "false") +
         R"(,
 "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"}],
 "masterText": [{"albumTitle": )" + json_quoted(album) + R"(, "albumArtist": "", "albumPublisher": "", "albumCopyright": "",
 "discTitle": "", "discArtist": "", "discPublisher": "", "discCopyright": "", "albumTitlePhonetic": "",
 "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "", "discTitlePhonetic": "",
 "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": ""}],
 "areas": )";
}

// A one-second stereo track in plain DSD and a project on it, with the bridge
// file system (the plant folder's passport takes its volume label).
struct Tiny {
  ts::TempDir dir;
  std::string dff = dir.file("stereo.dff");
  std::string project;
  std::string project_file = dir.file("project.json");
  Tiny() {
    EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "2", "--seconds", "1", "--seed", "1", dff}).exit_code, 0);
    project = project_head(true, "Names") + R"([{"kind": "stereo", "channels": {"count": 2}, "frameFormat": "plainDsd", "compression": "fast",
 "audio": {"tracks": [{"dffPath": )" +
              json_quoted(dff) + R"(}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]})";
    ts::write_file(project_file, project);
  }
  // A fresh folder for one row's output.
  std::string folder(const std::string& name) const {
    const std::string f = dir.file(name);
    fs::create_directories(f);
    return f;
  }
  std::string author_args(const std::string& out, bool overwrite, const std::string& format) const {
    return R"({"project":)" + project + R"(,"outPath":)" + json_quoted(out) + R"(,"overwrite":)" +
           (overwrite ? "true" : "false") + R"(,"outFormat":)" + json_quoted(format) + "}";
  }
};

std::string lang_of(const Outcome& o, const char* lang) {
  const auto v = json::parse_json_value(o.json);
  return v && v->find(lang) ? v->find(lang)->as_string() : o.json;
}
std::string en_of(const Outcome& o) { return lang_of(o, "en"); }

std::string both_json(const std::string& en, const std::string& ru) {
  return R"({"en":)" + json_quoted(en) + R"(,"ru":)" + json_quoted(ru) + "}";
}

// Every writer with outputs of 254, 255 and 256 bytes, Latin and Cyrillic: up
// to 255 each writes; at 256 each says that the name is too long, in English
// and in Russian, before it builds anything.
TEST(AuthorNames, EveryWriterTakesEveryNameTheFileSystemTakes) {
  Tiny t;
  CommandHarness h;
  enum class Writer { Console, WindowReplace, PlantFolder };
  int row = 0;
  for (const Writer writer : {Writer::Console, Writer::WindowReplace, Writer::PlantFolder}) {
    for (const bool cyrillic : {false, true}) {
      for (const std::size_t bytes : {254u, 255u, 256u}) {
        const bool plant = writer == Writer::PlantFolder;
        const std::string name =
            ts::name_of_bytes(bytes, cyrillic ? ts::NameScript::Cyrillic : ts::NameScript::Latin, plant ? "" : ".iso");
        ASSERT_EQ(name.size(), bytes);
        SCOPED_TRACE((writer == Writer::Console ? "console, " : plant ? "plant folder, " : "window replace, ") +
                     std::to_string(bytes) + (cyrillic ? " Cyrillic" : " Latin"));
        const std::string folder = t.folder("rows/" + std::to_string(row++));
        const std::string out = folder + "/" + name;
        const bool fits = bytes <= 255;
        const std::string en = "the output path " + out + " cannot be used: the name is too long";
        const std::string ru = "выходной путь " + out + " использовать нельзя: имя слишком длинное";

        if (writer == Writer::Console) {
          for (const std::string lang : {"en", "ru"}) {
            const ts::RunResult r = ts::run({VELNOMAR_CLI, "author", t.project_file, out, "--yes", "--lang", lang});
            if (fits) {
              EXPECT_EQ(r.exit_code, 0) << r.err;
              EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{name});
              break;  // the build's texts in both languages are other tests' matter
            }
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find("\n  " + (lang == "en" ? en : ru) + "\n"), std::string::npos) << r.err;
            EXPECT_TRUE(ts::folder_names(folder).empty());
          }
          continue;
        }

        // The window replaces what is there: an old image, an old master.
        if (fits && plant) {
          fs::create_directory(out);
          ts::write_file(out + "/DVDIMAGE.DAT", "old");
          ts::write_file(out + "/DVDID.DAT", "old");
        } else if (fits) {
          ts::write_file(out, "old");
        }
        h.take_events();
        const Outcome o = h.call("author", t.author_args(out, true, plant ? "dat2064" : "iso2048"));
        if (fits) {
          EXPECT_EQ(o.how, Settled::Resolved) << o.json;
          EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{name});
          if (plant) {
            EXPECT_EQ(ts::folder_names(out), (std::vector<std::string>{"DVDID.DAT", "DVDIMAGE.DAT"}));
            EXPECT_EQ(o.json, std::to_string(fs::file_size(out + "/DVDIMAGE.DAT") / 2064));
          } else {
            EXPECT_EQ(o.json, std::to_string(fs::file_size(out)));
          }
        } else {
          EXPECT_EQ(o, (Outcome{Settled::Rejected, R"({"en":)" + json_quoted(en) + R"(,"ru":)" + json_quoted(ru) + "}"}));
          EXPECT_TRUE(h.take_events().empty()) << "refused before the build";
          EXPECT_TRUE(ts::folder_names(folder).empty());
        }
      }
    }
  }
}

// The window's confirmed overwrite changes the image's bytes, not who may use
// it; a new image gets 0666 less the umask, whichever umask.
TEST(AuthorReplace, AReplacedImageKeepsItsModeAndANewOneGetsTheSharedMode) {
  Tiny t;
  CommandHarness h;
  for (const mode_t mask : {mode_t{002}, mode_t{022}}) {
    SCOPED_TRACE("umask 0" + std::to_string(mask));
    const mode_t before = ::umask(mask);
    const std::string folder = t.folder("mask" + std::to_string(mask));
    const std::string replaced = folder + "/replaced.iso";
    ts::write_file(replaced, "old");
    ASSERT_EQ(::chmod(replaced.c_str(), 0640), 0);
    const Outcome r = h.call("author", t.author_args(replaced, true, "iso2048"));
    EXPECT_EQ(r.how, Settled::Resolved) << r.json;
    EXPECT_NE(ts::read_file(replaced), "old");
    EXPECT_EQ(ts::file_mode(replaced), 0640);

    const std::string fresh = folder + "/new.iso";
    const Outcome n = h.call("author", t.author_args(fresh, true, "iso2048"));
    EXPECT_EQ(n.how, Settled::Resolved) << n.json;
    EXPECT_EQ(ts::file_mode(fresh), static_cast<int>(0666 & ~mask));
    EXPECT_EQ(ts::folder_names(folder), (std::vector<std::string>{"new.iso", "replaced.iso"}));
    ::umask(before);
  }
}

// A link at the output: followed to the file it names, which is replaced and
// keeps its mode and owner (the link stays); a dangling link's target is
// made; a circle of links is refused with its cause and nothing is built.
TEST(AuthorReplace, ALinkAtTheOutputIsWrittenThroughAsAShellDoes) {
  Tiny t;
  CommandHarness h;
  const std::string links = t.folder("links");
  const std::string elsewhere = t.folder("elsewhere");

  // A link to a private file of another user, in another folder.
  const std::string theirs = elsewhere + "/theirs.iso";
  ts::write_file(theirs, "old");
  ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
  const passwd* nobody = ::getuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (nobody != nullptr) {
    ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  fs::create_symlink("../elsewhere/theirs.iso", links + "/to-file.iso");
  const Outcome r = h.call("author", t.author_args(links + "/to-file.iso", true, "iso2048"));
  EXPECT_EQ(r.how, Settled::Resolved) << r.json;
  EXPECT_EQ(fs::read_symlink(links + "/to-file.iso"), "../elsewhere/theirs.iso");
  EXPECT_EQ(r.json, std::to_string(fs::file_size(theirs)));
  EXPECT_EQ(ts::file_mode(theirs), 0600);
  if (nobody != nullptr) {
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
  }
  EXPECT_EQ(ts::folder_names(elsewhere), std::vector<std::string>{"theirs.iso"}) << "the temporary stood beside the file";

  // A dangling link: the file it names is made, with the shared mode.
  fs::create_symlink("made.iso", links + "/dangling.iso");
  const Outcome d = h.call("author", t.author_args(links + "/dangling.iso", true, "iso2048"));
  EXPECT_EQ(d.how, Settled::Resolved) << d.json;
  EXPECT_EQ(fs::read_symlink(links + "/dangling.iso"), "made.iso");
  EXPECT_EQ(d.json, std::to_string(fs::file_size(links + "/made.iso")));
  EXPECT_EQ(ts::file_mode(links + "/made.iso"), static_cast<int>(sacd::shared_file_mode()));

  // Links in a circle.
  const std::string loop = links + "/loop.iso";
  fs::create_symlink("loop.iso", loop);
  h.take_events();
  const Outcome l = h.call("author", t.author_args(loop, true, "iso2048"));
  EXPECT_EQ(l, (Outcome{Settled::Rejected,
                        R"({"en":)" +
                            json_quoted("the output path " + loop +
                                      " cannot be used: the links lead in a circle (too many levels of symbolic links)") +
                            R"(,"ru":)" +
                            json_quoted("выходной путь " + loop +
                                      " использовать нельзя: ссылки ведут по кругу (слишком много уровней символических "
                                      "ссылок)") +
                            "}"}));
  EXPECT_TRUE(h.take_events().empty()) << "refused before the build";
  EXPECT_EQ(fs::read_symlink(loop), "loop.iso");
  EXPECT_EQ(ts::folder_names(links), (std::vector<std::string>{"dangling.iso", "loop.iso", "made.iso", "to-file.iso"}));
}

// A folder that takes no new file although its image may be written: the
// replace never writes the image in place, so it stops at the first
// temporary, names it and its cause, and the old image stays as it was.
TEST(AuthorReplace, AFolderThatRefusesTemporariesKeepsTheOldImage) {
  Tiny t;
  CommandHarness h;
  const std::string folder = t.folder("refused");
  const std::string out = folder + "/disc.iso";
  ts::write_file(out, "old");
  const sacd::ScopedIoFault fault(sacd::IoOp::Open, EACCES, folder + "/");
  const Outcome o = h.call("author", t.author_args(out, true, "iso2048"));
  EXPECT_EQ(o.how, Settled::Rejected);
  const std::string en = en_of(o);
  EXPECT_TRUE(en.starts_with("could not create the build file " + folder + "/audio.")) << en;
  EXPECT_TRUE(en.ends_with(".partial: permission denied")) << en;
  EXPECT_TRUE(fault.fired());
  EXPECT_EQ(ts::read_file(out), "old");
  EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{"disc.iso"});
}

// The finished image that waits for the plant export (or the rename) is held
// as a running build's: a build meanwhile in that folder does not name it,
// although its name is a build's temporary.
TEST(AuthorReplace, TheWaitingImageIsHeldAsARunningBuilds) {
  Tiny t;
  const std::string folder = t.folder("held");
  const std::string master = folder + "/master";
  auto project = project::project_from_json(t.project);
  ASSERT_TRUE(project.has_value());
  int looks = 0;
  AuthorHooks hooks;
  hooks.after_master_progress = [&](std::uint64_t, std::uint64_t) {
    if (looks++ > 0) return;
    std::vector<std::string> images;
    for (const std::string& name : ts::folder_names(folder)) {
      if (name.ends_with(".build-temp")) images.push_back(name);
    }
    ASSERT_EQ(images.size(), 1u) << ::testing::PrintToString(ts::folder_names(folder));
    EXPECT_TRUE(images[0].starts_with("master."));
    EXPECT_TRUE(build::is_build_temporary_name(images[0]));
    EXPECT_EQ(sacd::probe_held_file(folder + "/" + images[0]).state, sacd::HeldFileProbe::State::Held);
    EXPECT_TRUE(build::find_stranded_temporaries(master).files.empty());
  };
  const auto frames = run_author_build(AuthorJob{{}, std::move(*project), master, "dat2064", false}, hooks);
  ASSERT_TRUE(frames.has_value()) << frames.error().en;
  EXPECT_GT(looks, 0);
  EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{"master"});
}

// A project that reads a track file (stereo area) and an Edited Master
// (multichannel area), its file beside them.
struct Inputs {
  ts::TempDir dir;
  std::string track = dir.file("src/01.dff");
  std::string em = dir.file("src/em.dff");
  std::string project_file = dir.file("src/project.json");
  std::string project;
  Inputs() {
    fs::create_directories(dir.file("src"));
    fs::create_directories(dir.file("out/sub"));
    EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "2", "--seconds", "1", "--seed", "1", track}).exit_code, 0);
    namespace kit = velnomar::testkit;
    kit::KitEditMaster master;
    master.channels = 6;
    master.audio = kit::generate_dsd_seconds(6, 1.0, kit::SignalOptions{});
    kit::KitDiin program;
    program.marks = {kit::kit_mark_at(0, 2)};
    master.diins.push_back(program);
    EXPECT_TRUE(kit::write_file_bytes(em, kit::kit_edit_master_bytes(master)));
    project = project_on(false, em);
    ts::write_file(project_file, project);
  }
  // The project with or without the bridge file system, its Edited Master at `master`.
  std::string project_on(bool file_system, const std::string& master) const {
    const std::string start = R"("tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}])";
    return project_head(file_system, "Inputs") + R"([{"kind": "stereo", "channels": {"count": 2}, "frameFormat": "plainDsd",
 "audio": {"tracks": [{"dffPath": )" + json_quoted(track) + "}]}, " + start + R"(},
 {"kind": "multichannel", "channels": {"count": 6}, "frameFormat": "dst",
 "audio": {"tracks": [], "editMaster": {"path": )" + json_quoted(master) + R"(, "tracks": [{"startFrame": 0, "frameCount": 75}]}}, )" +
           start + "}]}";
  }
  // The page's call; `project_path` is the file it holds the project from,
  // left out when null.
  std::string author_args(const std::string& out, bool overwrite, const std::string& format,
                          const char* project_path) const {
    return author_args_of(project, out, overwrite, format, project_path);
  }
  std::string author_args_of(const std::string& of, const std::string& out, bool overwrite, const std::string& format,
                             const char* project_path) const {
    return R"({"project":)" + of + R"(,"outPath":)" + json_quoted(out) + R"(,"overwrite":)" +
           (overwrite ? "true" : "false") + R"(,"outFormat":)" + json_quoted(format) +
           (project_path ? R"(,"projectPath":)" + json_quoted(project_path) : "") + "}";
  }
};

// An output that is a file the project reads (a track file, an Edited Master,
// the project file), as typed, through a link, as a hard link or on a path
// through "..": every writer refuses it before it writes a byte, names the
// input in English and in Russian, and every input keeps its bytes. The
// window's author is refused with and without a confirmed overwrite, for an
// image and for a plant folder; it holds the project as a value, and the
// project file it protects is the one the page names (loaded from or last
// saved to). Its audio files are protected whether the page names a project
// file, names none (""), or leaves the argument out as older callers do.
TEST(AuthorReplace, NoInputOfTheProjectBecomesTheOutput) {
  Inputs in;
  CommandHarness h;
  const auto bytes_of = [&] {
    return std::vector<std::string>{ts::read_file(in.track), ts::read_file(in.em), ts::read_file(in.project_file)};
  };
  const std::vector<std::string> before = bytes_of();
  const std::string tail_en = " - the image would destroy it; choose another output path";
  const std::string tail_ru = " - образ уничтожил бы его; выберите другой выходной путь";
  struct Input {
    const char* what;
    std::string path;
    std::string en, ru;  // what the output is, after "the output path <out> is "
    std::vector<const char*> project_paths;  // the window's projectPath arguments (null: left out)
  };
  const Input inputs[] = {
      {"track file", in.track, "the audio file of track 1 in the stereo area (" + in.track + ")",
       "это звуковой файл трека 1 в стереообласти (" + in.track + ")", {nullptr, "", in.project_file.c_str()}},
      {"Edited Master", in.em, "the Edited Master of the multichannel area (" + in.em + ")",
       "это сведённый мастер мультиканальной области (" + in.em + ")", {nullptr, in.project_file.c_str()}},
      {"project file", in.project_file, "the project file (" + in.project_file + ")",
       "это файл проекта (" + in.project_file + ")", {in.project_file.c_str()}},
  };
  int row = 0;
  for (const Input& input : inputs) {
    const std::string name = fs::path(input.path).filename().string();
    const std::string link = in.dir.file("out/link" + std::to_string(row) + ".iso");
    const std::string hard = in.dir.file("out/hard" + std::to_string(row++) + ".iso");
    fs::create_symlink("../src/" + name, link);
    fs::create_hard_link(input.path, hard);
    for (const std::string& out : {input.path, link, hard, in.dir.file("out/sub/../../src/" + name)}) {
      SCOPED_TRACE(std::string(input.what) + " as " + out);
      const std::string en = "the output path " + out + " is " + input.en + tail_en;
      const std::string ru = "выходной путь " + out + " - " + input.ru + tail_ru;
      for (const std::string lang : {"en", "ru"}) {
        const ts::RunResult r = ts::run({VELNOMAR_CLI, "author", in.project_file, out, "--yes", "--lang", lang});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, lang == "en" ? "could not build the disc:\n  " + en + "\n" : "не удалось собрать диск:\n  " + ru + "\n");
        EXPECT_EQ(r.out, "");
      }
      for (const char* project_path : input.project_paths) {
        for (const std::string format : {"iso2048", "dat2064"}) {
          for (const bool overwrite : {true, false}) {
            SCOPED_TRACE(format + (overwrite ? ", overwrite" : "") + ", projectPath " +
                         (project_path ? "\"" + std::string(project_path) + "\"" : "left out"));
            h.take_events();
            const Outcome o = h.call("author", in.author_args(out, overwrite, format, project_path));
            EXPECT_EQ(o.how, Settled::Rejected);
            EXPECT_EQ(o.json, both_json(en, ru));
            EXPECT_TRUE(h.take_events().empty()) << "refused before the build";
          }
        }
      }
    }
  }
  EXPECT_EQ(bytes_of(), before);
  EXPECT_EQ(ts::folder_names(in.dir.file("src")), (std::vector<std::string>{"01.dff", "em.dff", "project.json"}));
  EXPECT_EQ(ts::folder_names(in.dir.file("out")),
            (std::vector<std::string>{"hard0.iso", "hard1.iso", "hard2.iso", "link0.iso", "link1.iso", "link2.iso", "sub"}));
}

// Failures of the disk and of the path say their cause and the place that
// refused, in both languages, and a note to delete a file by hand names only
// a file that is there: replacing an image in a read-only folder, a plant
// folder under a regular file or a FIFO, a plant folder on a full disk.
TEST(AuthorReplace, AFailureNamesItsCauseAndNoFileThatWasNeverMade) {
  Tiny t;
  CommandHarness h;
  struct Row {
    const char* name;
    std::function<std::string(const std::string& folder)> before;  // makes what is there; the output path
    bool plant;
    bool overwrite;
    std::function<std::vector<std::unique_ptr<sacd::ScopedIoFault>>(const std::string& folder)> faults;
    std::function<std::pair<std::string, std::string>(const std::string& folder, const std::string& en)> want;
  };
  using Faults = std::vector<std::unique_ptr<sacd::ScopedIoFault>>;
  const auto not_a_folder = [](const std::string& blocker) {
    return std::pair{blocker + ", where the output is to go, is not a folder - choose another output path",
                     blocker + ", куда должен лечь выходной файл, - не папка - выберите другой выходной путь"};
  };
  const Row rows[] = {
      {"an image replaced in a read-only folder",
       [](const std::string& f) {
         ts::write_file(f + "/disc.iso", "old");
         return f + "/disc.iso";
       },
       false, true,
       [](const std::string& f) {
         Faults faults;
         faults.push_back(std::make_unique<sacd::ScopedIoFault>(sacd::IoOp::Open, EROFS, f + "/"));
         faults.push_back(std::make_unique<sacd::ScopedIoFault>(sacd::IoOp::Remove, EROFS, f + "/"));
         return faults;
       },
       [](const std::string& f, const std::string& en) {
         // The build's first temporary names the place; its token is the run's own.
         const std::size_t at = en.find(f + "/audio.");
         const std::size_t end = en.find(".partial", at);
         const std::string temp = at == std::string::npos || end == std::string::npos
                                      ? f + "/audio.<token>.partial"
                                      : en.substr(at, end + std::string_view(".partial").size() - at);
         return std::pair{"could not create the build file " + temp + ": the disk or folder is read-only",
                          "не удалось создать рабочий файл сборки " + temp + ": диск или папка доступны только для чтения"};
       }},
      {"a plant folder under a regular file",
       [](const std::string& f) {
         ts::write_file(f + "/file", "mine");
         return f + "/file/master";
       },
       true, true, [](const std::string&) { return Faults{}; },
       [&](const std::string& f, const std::string&) { return not_a_folder(f + "/file"); }},
      {"a plant folder under a FIFO, not confirmed",
       [](const std::string& f) {
         EXPECT_EQ(::mkfifo((f + "/fifo").c_str(), 0644), 0);
         return f + "/fifo/master";
       },
       true, false, [](const std::string&) { return Faults{}; },
       [&](const std::string& f, const std::string&) { return not_a_folder(f + "/fifo"); }},
      {"a plant folder on a full disk",
       [](const std::string& f) { return f + "/master"; },
       true, false,
       [](const std::string& f) {
         Faults faults;
         faults.push_back(std::make_unique<sacd::ScopedIoFault>(sacd::IoOp::Write, ENOSPC, f + "/master.tmp/"));
         return faults;
       },
       [](const std::string& f, const std::string&) {
         const std::string temp = f + "/master.tmp/DVDIMAGE.iso.tmp";
         return std::pair{"writing the master for the plant failed: could not write the master image - " + temp +
                              ": no space left on the disk; nothing was left behind",
                          "записать мастер для завода не удалось: не удалось записать образ мастера - " + temp +
                              ": на диске не осталось места; ничего не осталось"};
       }},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string folder = t.folder("failures/" + std::to_string(n++));
    const std::string out = r.before(folder);
    const std::vector<std::string> names = ts::folder_names(folder);
    Outcome o;
    {
      const Faults faults = r.faults(folder);
      o = h.call("author", t.author_args(out, r.overwrite, r.plant ? "dat2064" : "iso2048"));
    }
    ASSERT_EQ(o.how, Settled::Rejected) << o.json;
    const auto [en, ru] = r.want(folder, en_of(o));
    EXPECT_EQ(en_of(o), en);
    EXPECT_EQ(lang_of(o, "ru"), ru);
    EXPECT_EQ(ts::folder_names(folder), names) << "nothing was left";
  }
  EXPECT_EQ(ts::read_file(t.dir.file("failures/0/disc.iso")), "old");
}

// A listening socket of the file system at `path`; -1 when none could be made.
int bound_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof(address.sun_path)) return -1;
  std::copy(path.begin(), path.end(), address.sun_path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Every file under `folder` with its bytes (a folder as "<folder>", other
// kinds by their type), by path within it.
std::map<std::string, std::string> tree_of(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st)) {
      out[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(st)) {
      out[name] = ts::read_file(e.path().string());
    } else {
      out[name] = "<" + std::to_string(static_cast<int>(st.type())) + ">";
    }
  }
  return out;
}

// The plant folder, exported there with overwrite confirmed, where the export
// would take a file of the project for its own or cannot be a folder at all:
// a project file saved as DVDID.DAT, an Edited Master named dvdimage.dat, a
// hard link of a track named DVDID.DAT, the folder of the sources itself; a
// regular file, a pipe (also through a link, and unconfirmed), a device and a
// socket standing where the folder is to go; and a disc without the file
// system whose label the passport carries. Each is refused before the build
// (no progress event) with its cause in English and in Russian, and every
// file stays as it was.
TEST(AuthorPlantFolder, WhatTheFolderHoldsOrIsIsRefusedBeforeTheBuild) {
  Inputs in;
  CommandHarness h;
  const std::string with_fs = in.project_on(true, in.em);
  const std::string failed_en = "writing the master for the plant failed: ";
  const std::string failed_ru = "записать мастер для завода не удалось: ";
  const std::string holds_en = " - replacing the folder would destroy it; choose a folder that holds none of the project's files";
  const std::string holds_ru = " - замена папки уничтожила бы его; выберите папку, в которой нет файлов проекта";
  // The folder `dir` holds `input`, the file the project reads as `en` / `ru`.
  const auto holds = [&](const std::string& dir, const std::string& en, const std::string& ru, const std::string& input) {
    return std::pair{failed_en + "the output folder " + dir + " holds " + en + " (" + input + ")" + holds_en,
                     failed_ru + "в папке вывода " + dir + " лежит " + ru + " (" + input + ")" + holds_ru};
  };
  const auto is_kind = [&](const std::string& at, const std::string& en, const std::string& ru) {
    return std::pair{failed_en + at + " is " + en + ", not a folder, and nothing there is replaced - choose another output path",
                     failed_ru + at + " - " + ru + ", а не папка, и ничего там не заменяется - выберите другой выходной путь"};
  };
  struct Row {
    const char* name;
    // Makes what the row needs in its own folder `f`; the page's call.
    std::function<std::string(const std::string& f)> call;
    std::function<std::pair<std::string, std::string>(const std::string& f)> want;
  };
  int sockets = 0;
  const Row rows[] = {
      {"the project file saved as DVDID.DAT",
       [&](const std::string& f) {
         fs::create_directory(f + "/master");
         ts::write_file(f + "/master/DVDID.DAT", with_fs);
         return in.author_args_of(with_fs, f + "/master", true, "dat2064", (f + "/master/DVDID.DAT").c_str());
       },
       [&](const std::string& f) { return holds(f + "/master", "the project file", "файл проекта", f + "/master/DVDID.DAT"); }},
      {"an Edited Master named dvdimage.dat",
       [&](const std::string& f) {
         fs::create_directory(f + "/master");
         fs::copy_file(in.em, f + "/master/dvdimage.dat");
         ts::write_file(f + "/master/DVDID.DAT", "an old passport");
         const std::string project = in.project_on(true, f + "/master/dvdimage.dat");
         return in.author_args_of(project, f + "/master", true, "dat2064", in.project_file.c_str());
       },
       [&](const std::string& f) {
         return holds(f + "/master", "the Edited Master of the multichannel area", "сведённый мастер мультиканальной области",
                      f + "/master/dvdimage.dat");
       }},
      {"a hard link of a track named DVDID.DAT",
       [&](const std::string& f) {
         fs::create_directory(f + "/master");
         fs::create_hard_link(in.track, f + "/master/DVDID.DAT");
         ts::write_file(f + "/master/DVDIMAGE.DAT", "an old image");
         return in.author_args_of(with_fs, f + "/master", true, "dat2064", nullptr);
       },
       [&](const std::string& f) {
         return holds(f + "/master", "the audio file of track 1 in the stereo area", "звуковой файл трека 1 в стереообласти",
                      f + "/master/DVDID.DAT");
       }},
      {"the folder of the sources",
       [&](const std::string&) { return in.author_args_of(with_fs, in.dir.file("src"), true, "dat2064", nullptr); },
       [&](const std::string&) {
         return holds(in.dir.file("src"), "the audio file of track 1 in the stereo area",
                      "звуковой файл трека 1 в стереообласти", in.track);
       }},
      {"a regular file, its replacing confirmed",
       [&](const std::string& f) {
         ts::write_file(f + "/master", "mine");
         return in.author_args_of(with_fs, f + "/master", true, "dat2064", nullptr);
       },
       [&](const std::string& f) { return is_kind(f + "/master", "a file", "файл"); }},
      {"a pipe, not confirmed",
       [&](const std::string& f) {
         EXPECT_EQ(::mkfifo((f + "/master").c_str(), 0600), 0);
         return in.author_args_of(with_fs, f + "/master", false, "dat2064", nullptr);
       },
       [&](const std::string& f) { return is_kind(f + "/master", "a pipe", "канал (pipe)"); }},
      {"a link to a pipe, confirmed",
       [&](const std::string& f) {
         EXPECT_EQ(::mkfifo((f + "/fifo").c_str(), 0600), 0);
         fs::create_symlink("fifo", f + "/master");
         return in.author_args_of(with_fs, f + "/master", true, "dat2064", nullptr);
       },
       [&](const std::string& f) { return is_kind(f + "/master", "a pipe", "канал (pipe)"); }},
      {"a link to a device",
       [&](const std::string& f) {
         fs::create_symlink("/dev/null", f + "/master");
         return in.author_args_of(with_fs, f + "/master", true, "dat2064", nullptr);
       },
       [&](const std::string& f) { return is_kind(f + "/master", "a device", "устройство"); }},
      {"a socket",
       [&](const std::string& f) {
         EXPECT_GE(bound_socket(f + "/master"), 0);
         ++sockets;
         return in.author_args_of(with_fs, f + "/master", true, "dat2064", nullptr);
       },
       [&](const std::string& f) { return is_kind(f + "/master", "a socket", "сокет"); }},
      {"a disc without the file system",
       [&](const std::string& f) { return in.author_args_of(in.project, f + "/master", false, "dat2064", nullptr); },
       [&](const std::string&) {
         return std::pair{failed_en + "the disc has no ISO9660/UDF file system, and the master passport carries its volume "
                                      "label - switch the file system on and build again; nothing was built",
                          failed_ru + "у диска нет файловой системы ISO9660/UDF, а паспорт мастера несёт её метку тома - "
                                      "включите файловую систему и соберите снова; ничего не собрано"};
       }},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A short folder: a socket's path has room for about a hundred bytes.
    const std::string f = in.dir.file("p" + std::to_string(n++));
    fs::create_directory(f);
    const std::string args = r.call(f);
    const auto before = std::pair{tree_of(f), tree_of(in.dir.file("src"))};
    h.take_events();
    const Outcome o = h.call("author", args);
    ASSERT_EQ(o.how, Settled::Rejected) << o.json;
    const auto [en, ru] = r.want(f);
    EXPECT_EQ(en_of(o), en);
    EXPECT_EQ(lang_of(o, "ru"), ru);
    EXPECT_TRUE(h.take_events().empty()) << "refused before the build";
    EXPECT_EQ(tree_of(f), before.first) << "nothing was replaced or left";
    EXPECT_EQ(tree_of(in.dir.file("src")), before.second);
  }
  EXPECT_EQ(sockets, 1);
}

// A project whose file the page names and whose track lie beside an image
// the window replaces: one of them moved onto the output's name while the
// build runs (after its self-check, before the rename) is not replaced. The
// run refuses, naming it, in both languages; it keeps its bytes there, and
// the finished image's temporary is gone.
TEST(AuthorReplace, AnInputMovedOntoTheOutputDuringTheBuildIsNotReplaced) {
  struct Row {
    const char* name;
    bool project_file;  // the project file moves, else the track
  };
  for (const Row& r : {Row{"the track", false}, Row{"the project file", true}}) {
    SCOPED_TRACE(r.name);
    Tiny t;
    const std::string folder = t.folder("replace");
    const std::string out = folder + "/disc.iso";
    ts::write_file(out, "the image of an earlier build");
    const std::string moving = r.project_file ? t.project_file : t.dff;
    const std::string bytes = ts::read_file(moving);
    auto project = project::project_from_json(t.project);
    ASSERT_TRUE(project.has_value());
    AuthorHooks hooks;
    int moved = 0;
    hooks.build.before_rename = [&] {
      fs::rename(moving, out);
      ++moved;
    };
    const auto outcome =
        run_author_build(AuthorJob{{}, std::move(*project), out, "iso2048", true, t.project_file}, hooks);
    EXPECT_EQ(moved, 1);
    ASSERT_FALSE(outcome.has_value());
    const std::string tail_en = " - the image would destroy it; choose another output path";
    const std::string tail_ru = " - образ уничтожил бы его; выберите другой выходной путь";
    if (r.project_file) {
      EXPECT_EQ(outcome.error(), (AuthorFailure{"the output path " + out + " is the project file (" + t.project_file + ")" + tail_en,
                                                "выходной путь " + out + " - это файл проекта (" + t.project_file + ")" + tail_ru}));
    } else {
      EXPECT_EQ(outcome.error(),
                (AuthorFailure{"the output path " + out + " is the audio file of track 1 in the stereo area (" + t.dff + ")" + tail_en,
                               "выходной путь " + out + " - это звуковой файл трека 1 в стереообласти (" + t.dff + ")" + tail_ru}));
    }
    EXPECT_EQ(ts::read_file(out), bytes);
    EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{"disc.iso"});
  }
}

// A FIFO put in the place of the image the window replaces while the build
// runs (after its self-check, before the rename) is not replaced either: the
// run refuses, naming it, and the FIFO stays the node it was.
TEST(AuthorReplace, AFifoPutAtTheOutputDuringTheBuildIsNotReplaced) {
  Tiny t;
  const std::string folder = t.folder("replace-fifo");
  const std::string out = folder + "/disc.iso";
  ts::write_file(out, "the image of an earlier build");
  auto project = project::project_from_json(t.project);
  ASSERT_TRUE(project.has_value());
  AuthorHooks hooks;
  std::optional<ts::NodeLook> fifo;
  hooks.build.before_rename = [&] {
    fs::remove(out);
    ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Pipe, out));
    fifo = ts::node_look(out);
  };
  const auto outcome = run_author_build(AuthorJob{{}, std::move(*project), out, "iso2048", true, t.project_file}, hooks);
  ASSERT_TRUE(fifo.has_value());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), (AuthorFailure{"the output path " + out + " cannot be used: it is a pipe",
                                            "выходной путь " + out + " использовать нельзя: это канал (pipe)"}));
  EXPECT_EQ(ts::node_look(out), fifo);
  EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{"disc.iso"});
}

// Temporaries that killed builds left in the output's folder (free files of a
// build temporary's name) are named to the page before the build starts, as
// the console names them: one "author-note" event with both texts, ahead of
// the first progress event. A folder without them gets no note.
TEST(AuthorNote, ABuildNamesWhatKilledBuildsLeftInItsFolder) {
  Tiny t;
  CommandHarness h;
  const std::string folder = t.folder("stranded");
  ts::write_file(folder + "/audio.1-2-3.partial", std::string(1'000'000, 'a'));
  ts::write_file(folder + "/disc.4-5-6.build-temp", std::string(500'000, 'i'));
  ts::write_file(folder + "/notes.txt", "kept");
  const auto notes_of = [](const std::vector<Event>& events) {
    std::vector<std::string> notes;
    for (std::size_t k = 0; k < events.size(); ++k) {
      if (events[k].name != "author-note") continue;
      EXPECT_EQ(k, 0u) << "the note comes before the progress";
      notes.push_back(events[k].json);
    }
    return notes;
  };
  for (const bool plant : {false, true}) {
    SCOPED_TRACE(plant ? "plant folder" : "image");
    h.take_events();
    const Outcome o = h.call("author", t.author_args(folder + (plant ? "/master" : "/disc.iso"), false, plant ? "dat2064" : "iso2048"));
    EXPECT_EQ(o.how, Settled::Resolved) << o.json;
    EXPECT_EQ(notes_of(h.take_events()),
              std::vector<std::string>{both_json(
                  "note - 2 files left by an interrupted build take 1.5 MB in " + folder +
                      ": audio.1-2-3.partial, disc.4-5-6.build-temp",
                  "замечание - 2 файла, оставленных прерванной сборкой, занимают 1.5 МБ в " + folder +
                      ": audio.1-2-3.partial, disc.4-5-6.build-temp")});
  }
  EXPECT_EQ(ts::read_file(folder + "/audio.1-2-3.partial").size(), 1'000'000u) << "named, never removed";
  EXPECT_EQ(ts::folder_names(folder), (std::vector<std::string>{"audio.1-2-3.partial", "disc.4-5-6.build-temp", "disc.iso",
                                                                "master", "notes.txt"}));

  const std::string clean = t.folder("clean");
  h.take_events();
  EXPECT_EQ(h.call("author", t.author_args(clean + "/disc.iso", false, "iso2048")).how, Settled::Resolved);
  EXPECT_TRUE(notes_of(h.take_events()).empty());
}

}  // namespace
}  // namespace velnomar::gui::test
