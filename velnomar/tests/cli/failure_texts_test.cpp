// Every writer of the console and of the desktop back end says that a write
// failed, and names the file it was writing; the messages of a build name what
// went wrong, not something beside it. Each case runs in English and Russian:
// the console program and the developer tool's desktop-call from outside, the
// author command in-process where a case needs a hook inside the build. The
// writers of small kept files (disc-doc's report, a new project, a project and
// the settings saved from the window) take every name the file system takes,
// and a file they replace keeps its mode and owner. No writer puts a file in
// the place of a FIFO, a device or a socket.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "console_capture.h"
#include "programs.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/cli/author.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/names.h"
#include "velnomar/testsupport/non_files.h"

namespace {

namespace cli = velnomar::cli;
namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
namespace tk = velnomar::testkit;
namespace project = velnomar::project;
namespace build = velnomar::build;
using cli::testing::area_of;
using cli::testing::music;
using cli::testing::titled_project;
using cli::testing::write_edited_master;
using cli::testing::write_dsf;
using cli::testing::write_project;
using project::AreaKind;
using project::FrameFormat;
using velnomar::messages::Lang;

std::string with_each_replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The folder every case works in: a regular file "afile" where some cases put
// a folder, a stereo track and its project, an Edited Master, a project file in
// Latin-1 and a 5.1 DSF (channelType 7) with its project.
struct Workspace {
  ts::TempDir dir;
  std::string track, stereo_project, master, latin1, surround_project;
  Workspace() {
    ts::write_file(dir.file("afile"), "a file, not a folder");
    fs::create_directory(dir.file("st"));
    track = write_dsf(dir, "st/01.dsf", music(2, 80));
    stereo_project = write_project(dir, "p.json", titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {track})}));
    master = write_edited_master(dir, "em.dff");
    latin1 = dir.file("latin1.json");
    ts::write_file(latin1, "{\"specVersion\": \"Caf\xE9\"}");
    const std::string surround = write_dsf(dir, "surround.dsf", music(6, 80));
    surround_project =
        write_project(dir, "mc.json", titled_project({area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {surround})}));
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};

std::vector<std::string> with_lang(Lang lang, std::vector<std::string> args) {
  if (lang == Lang::Russian) args.insert(args.begin(), {"--lang", "ru"});
  return args;
}

// The console program's standard error.
std::string console_err(Lang lang, std::vector<std::string> args) {
  return cli::testing::run_cli(with_lang(lang, std::move(args))).err;
}

// A desktop command called as the page calls it, in an account of its own
// under `home` (the settings go to home/config/velnomar, or to
// `config`/velnomar when one is named), started behind `before` (another
// user's rights, say): the answer on standard output, the events on standard
// error.
ts::RunResult desktop_call(const std::string& home, const std::string& command, const std::string& args,
                           const std::string& config = {}, std::vector<std::string> before = {}) {
  before.insert(before.end(), {"env", "-u", "APPDATA", "XDG_CONFIG_HOME=" + (config.empty() ? home + "/config" : config),
                               "XDG_DATA_HOME=" + home + "/data", "HOME=" + home, VELNOMAR_DEVTOOL, "desktop-call",
                               command, args});
  ts::RunResult r = ts::run(before);
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r;
}

// The answer alone.
std::string desktop_answer(const std::string& home, const std::string& command, const std::string& args,
                           const std::string& config = {}, std::vector<std::string> before = {}) {
  return desktop_call(home, command, args, config, std::move(before)).out;
}

const char* lang_word(Lang lang) { return lang == Lang::Russian ? "ru" : "en"; }

std::string save_project_args(const std::string& path, Lang lang) {
  std::string project;
  EXPECT_TRUE(project::serialize_project(titled_project({}), project).has_value());
  return R"({"project":)" + project + R"(,"path":")" + path + R"(","overwrite":true,"lang":")" + lang_word(lang) + "\"}";
}

// The window's author's arguments: the project in `project_file` built to
// `out` in `format`, no replacing confirmed.
std::string author_args(const std::string& project_file, const std::string& out, const char* format) {
  return R"({"project":)" + ts::read_file(project_file) + R"(,"outPath":")" + out + R"(","overwrite":false,"outFormat":")" +
         format + "\"}";
}

// The author command run in-process with `--yes` and a build of its own; its
// standard error.
std::string author_err(Lang lang, const std::vector<std::string>& args, const cli::AuthorEnvironment& env) {
  cli::CommandLine line{args, lang, {}};
  line.author.yes = "--yes";
  cli::testing::ConsoleCapture capture;
  (void)cli::run_author(line, env);
  return capture.err();
}

// A build that does `change` to a source once the image is assembled, as a
// person saving over the file or removing it mid-build would.
cli::AuthorEnvironment source_changing_build(std::function<void()> change) {
  cli::AuthorEnvironment env;
  env.build = [change](const project::Project& p, const fs::path& out, const std::atomic<bool>& cancel,
                       const build::BuildObserver& observer) {
    build::BuildSettings settings;
    settings.after_assembly = [change](const std::string&) { change(); };
    return build::build_disc(p, out, cancel, nullptr, observer, settings);
  };
  return env;
}

// Rewrites `source` with other sound of the same length.
cli::AuthorEnvironment rewriting_build(const std::string& source) {
  return source_changing_build([source] {
    const tk::Bytes other = tk::dsf_bytes(music(2, 80, 0, 7));
    ts::write_file(source, std::string(other.begin(), other.end()));
  });
}

// A build whose removal of its area audio temporaries fails.
cli::AuthorEnvironment unremovable_temporaries_build() {
  cli::AuthorEnvironment env;
  env.build = [](const project::Project& p, const fs::path& out, const std::atomic<bool>& cancel,
                 const build::BuildObserver& observer) {
    const sacd::ScopedIoFault fault(sacd::IoOp::Remove, EACCES, "/audio.");
    return build::build_disc(p, out, cancel, nullptr, observer);
  };
  return env;
}

// A build that stops at once: the notes before it are what is looked at.
cli::AuthorEnvironment no_build() {
  cli::AuthorEnvironment env;
  env.build = [](const project::Project&, const fs::path&, const std::atomic<bool>&, const build::BuildObserver&) {
    return build::BuildResult<void>(std::unexpected(build::BuildError(build::build_error::BuildCancelled{})));
  };
  return env;
}

// A stereo test disc, for disc-doc to map.
std::string write_map_disc(const std::string& path) {
  tk::TestDiscSpec spec;
  spec.spec_major = 2, spec.spec_minor = 0;
  spec.stereo.emplace();
  spec.stereo->hole_sectors = 40;
  auto disc = tk::TestDisc::plan(spec);
  EXPECT_TRUE(disc.has_value());
  EXPECT_TRUE(disc->write(path).has_value());
  return path;
}

// A temporary's token and size differ from run to run.
std::string without_token_and_size(const std::string& text) {
  static const std::regex token(R"(audio\.[0-9]+-[0-9]+-[0-9]+\.partial)");
  static const std::regex size(R"([0-9]+\.[0-9] (MB|МБ))");
  return std::regex_replace(std::regex_replace(text, token, "audio.<token>.partial"), size, "<size> $1");
}

TEST(FailureTexts, EveryWriterAndBuildMessageNamesWhatFailed) {
  const Workspace w;
  fs::create_directory(w.file("taken"));
  fs::create_directory_symlink("taken", w.file("taken-link"));
  const std::string image = write_map_disc(w.file("disc.iso"));
  struct Case {
    const char* what;
    std::function<std::string(Lang)> run;  // the output the text appears in
    std::string en, ru;                    // {d} stands for the workspace folder
    bool present = true;                   // false: the text must not appear
  };
  const Case cases[] = {
      {"a project file that is not UTF-8",
       [&](Lang l) { return console_err(l, {"author", w.latin1}); },
       "could not read the project file {d}/latin1.json: the file holds bytes that are not UTF-8\n",
       "не удалось прочитать файл проекта {d}/latin1.json: в файле есть байты не в кодировке UTF-8\n"},
      {"an audio file overwritten while the disc is built",
       [&](Lang l) {
         const std::string out = w.file(std::string("changed-") + lang_word(l) + ".iso");
         const std::string err = author_err(l, {"author", w.stereo_project, out}, rewriting_build(w.track));
         const tk::Bytes original = tk::dsf_bytes(music(2, 80));
         ts::write_file(w.track, std::string(original.begin(), original.end()));
         return err;
       },
       "could not build the disc:\n  the audio file {d}/st/01.dsf changed while the disc was being built - nothing was "
       "left behind; build again once the file no longer changes\n",
       "не удалось собрать диск:\n  звуковой файл {d}/st/01.dsf изменился, пока собирался диск, - ничего не оставлено; "
       "соберите заново, когда файл перестанет меняться\n"},
      {"an audio file removed while the disc is built",
       [&](Lang l) {
         const std::string out = w.file(std::string("removed-") + lang_word(l) + ".iso");
         const std::string aside = w.file("01.dsf.aside");
         const std::string err = author_err(
             l, {"author", w.stereo_project, out}, source_changing_build([&] { fs::rename(w.track, aside); }));
         fs::rename(aside, w.track);
         return err;
       },
       "could not build the disc:\n  the audio file {d}/st/01.dsf was removed while the disc was being built - nothing "
       "was left behind; put the file back and build again\n",
       "не удалось собрать диск:\n  звуковой файл {d}/st/01.dsf убрали, пока собирался диск, - ничего не оставлено; "
       "верните файл на место и соберите заново\n"},
      {"a temporary that a successful build could not remove",
       [&](Lang l) {
         const std::string out = w.file(std::string("left-") + lang_word(l) + ".iso");
         const std::string err = author_err(l, {"author", w.stereo_project, out}, unremovable_temporaries_build());
         for (const auto& e : fs::directory_iterator(w.dir.path()))
           if (e.path().filename().string().starts_with("audio.")) fs::remove(e.path());
         return without_token_and_size(err);
       },
       "note - 1 file of this build could not be removed and takes <size> MB in {d}: audio.<token>.partial - delete it "
       "by hand\n",
       "замечание - 1 файл этой сборки не удалось убрать, он занимает <size> МБ в {d}: audio.<token>.partial - удалите "
       "его вручную\n"},
      // A folder (or a link to one) where a file is to be written is said as
      // what it is, before anything is written, by every writer.
      {"project-from-folder onto a folder",
       [&](Lang l) { return console_err(l, {"project-from-folder", w.file("st"), w.file("taken"), "--no-tags"}); },
       "could not write the project to {d}/taken: it is a folder\n", "не удалось записать проект в {d}/taken: это папка\n"},
      {"project-from-em onto a link to a folder",
       [&](Lang l) { return console_err(l, {"project-from-em", w.master, w.file("taken-link"), "--no-tags"}); },
       "could not write the project to {d}/taken-link: it is a folder\n",
       "не удалось записать проект в {d}/taken-link: это папка\n"},
      {"disc-doc --out onto a folder",
       [&](Lang l) { return console_err(l, {"disc-doc", image, "--out", w.file("taken")}); },
       "disc-doc: {d}/taken is a folder, not a regular file - give --out a file to write the map to\n",
       "disc-doc: {d}/taken is a folder, not a regular file - give --out a file to write the map to\n"},
      {"save_project onto a folder, confirmed",
       [&](Lang l) {
         const ts::TempDir home;
         return desktop_answer(home.path(), "save_project", save_project_args(w.file("taken"), l));
       },
       "\"could not write the project to {d}/taken: it is a folder\"",
       "\"не удалось записать проект в {d}/taken: это папка\""},
      {"save_project onto a folder, unconfirmed",
       [&](Lang l) {
         const ts::TempDir home;
         std::string args = save_project_args(w.file("taken"), l);
         args.replace(args.find("\"overwrite\":true"), 16, "\"overwrite\":false");
         return desktop_answer(home.path(), "save_project", args);
       },
       "\"could not write the project to {d}/taken: it is a folder\"",
       "\"не удалось записать проект в {d}/taken: это папка\""},
      {"save_settings onto a folder",
       [&](Lang l) {
         const std::string home = w.file("home");
         fs::create_directories(home + "/config/velnomar/settings.json");
         return desktop_answer(home, "save_settings", std::string(R"({"cfg":{"language":")") + lang_word(l) + "\"}}");
       },
       "\"could not save the settings to {d}/home/config/velnomar/settings.json: it is a folder\"",
       "\"не удалось сохранить настройки в {d}/home/config/velnomar/settings.json: это папка\""},
      {"author onto a folder",
       [&](Lang l) { return console_err(l, {"author", w.stereo_project, w.file("taken"), "--yes"}); },
       "could not build the disc:\n  the output path {d}/taken cannot be used: it is a folder\n",
       "не удалось собрать диск:\n  выходной путь {d}/taken использовать нельзя: это папка\n"},
      {"the window's author onto a folder",
       [&](Lang) {
         const ts::TempDir home;
         return desktop_answer(home.path(), "author", author_args(w.stereo_project, w.file("taken"), "iso2048"));
       },
       "\"en\":\"the output path {d}/taken cannot be used: it is a folder\"",
       "\"ru\":\"выходной путь {d}/taken использовать нельзя: это папка\""},
      {"the window's author replacing a link to a folder",
       [&](Lang) {
         const ts::TempDir home;
         std::string args = author_args(w.stereo_project, w.file("taken-link"), "iso2048");
         args.replace(args.find("\"overwrite\":false"), 17, "\"overwrite\":true");
         return desktop_answer(home.path(), "author", args);
       },
       "\"en\":\"the output path {d}/taken-link cannot be used: it is a folder\"",
       "\"ru\":\"выходной путь {d}/taken-link использовать нельзя: это папка\""},
      {"a 5.1 DSF records its roles in its channelType",
       [&](Lang l) { return author_err(l, {"author", w.surround_project, w.file("mc.iso")}, no_build()); },
       "the file does not record channel roles", "каналы в файле не подписаны", false},
  };
  for (const Case& c : cases) {
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      const std::string want = with_each_replaced(lang == Lang::Russian ? c.ru : c.en, "{d}", w.dir.path());
      const std::string got = c.run(lang);
      SCOPED_TRACE(std::string(c.what) + (lang == Lang::Russian ? " (ru)" : " (en)"));
      if (c.present) {
        EXPECT_NE(got.find(want), std::string::npos) << got;
      } else {
        EXPECT_EQ(got.find(want), std::string::npos) << got;
      }
    }
  }
}

// Every name in the folder with its bytes (a link, a FIFO or a folder by its
// kind), to show that a run left it as it was.
std::vector<std::pair<std::string, std::string>> names_and_bytes(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> state;
  for (const auto& e : fs::directory_iterator(dir)) {
    const fs::file_type type = e.symlink_status().type();
    state.emplace_back(e.path().filename().string(), type == fs::file_type::regular ? ts::read_file(e.path().string())
                                                                                     : std::to_string(static_cast<int>(type)));
  }
  std::sort(state.begin(), state.end());
  return state;
}

// Every writer asked to write under something that is no folder (a regular
// file, a FIFO) says what stands in the way: the cause names that folder,
// never a write to the disk that failed; the author keeps its own words for an
// output folder that is none. Under links that lead in a circle every writer
// says so. Nothing is written, and nothing stays behind.
TEST(FailureTexts, EveryWriterNamesTheFolderOnTheWayThatIsNone) {
  const Workspace w;
  const std::string image = write_map_disc(w.file("disc.iso"));
  const std::string fifo = w.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = w.file("loop");
  fs::create_symlink("loop", loop);
  struct Writer {
    const char* what;
    std::function<std::string(Lang, const std::string& obstacle)> run;
    // {o} stands for the obstacle, {cause} for the cause the writer gives;
    // disc-doc speaks English whatever the language.
    std::string en, ru;
    bool author = false;  // the author's own words, for an output folder that is none
    // The text under links in a circle, where it is another: the author
    // refuses the output path before the build (it is no folder that is none).
    std::string loop_en = {}, loop_ru = {};
  };
  const auto settings = [](Lang l, const std::string& config) {
    const ts::TempDir home;
    return desktop_answer(home.path(), "save_settings", std::string(R"({"cfg":{"language":")") + lang_word(l) + "\"}}",
                          config);
  };
  // The window's author, an image or a plant folder named `name` under the
  // obstacle: both languages in one answer.
  const auto window_author = [&](const char* what, const std::string& name, const char* format) {
    return Writer{what,
                  [&w, name, format](Lang, const std::string& o) {
                    const ts::TempDir home;
                    return desktop_answer(home.path(), "author", author_args(w.stereo_project, o + "/" + name, format));
                  },
                  "\"en\":\"{o}, where the output is to go, is not a folder - choose another output path",
                  "\"ru\":\"{o}, куда должен лечь выходной файл, - не папка - выберите другой выходной путь", true,
                  "\"en\":\"the output path {o}/" + name + " cannot be used: {cause}\"",
                  "\"ru\":\"выходной путь {o}/" + name + " использовать нельзя: {cause}\""};
  };
  const Writer writers[] = {
      {"project-from-folder",
       [&](Lang l, const std::string& o) { return console_err(l, {"project-from-folder", w.file("st"), o + "/p.json", "--no-tags"}); },
       "could not write the project to {o}/p.json: {cause}\n", "не удалось записать проект в {o}/p.json: {cause}\n"},
      {"project-from-em",
       [&](Lang l, const std::string& o) { return console_err(l, {"project-from-em", w.master, o + "/p.json", "--no-tags"}); },
       "could not write the project to {o}/p.json: {cause}\n", "не удалось записать проект в {o}/p.json: {cause}\n"},
      {"disc-doc --out",
       [&](Lang l, const std::string& o) { return console_err(l, {"disc-doc", image, "--out", o + "/map.txt"}); },
       "{o}/map.txt: {cause}\n", "{o}/map.txt: {cause}\n"},
      {"save_project confirmed",
       [](Lang l, const std::string& o) {
         const ts::TempDir home;
         return desktop_answer(home.path(), "save_project", save_project_args(o + "/sub/p.json", l));
       },
       "\"could not write the project to {o}/sub/p.json: {cause}\"", "\"не удалось записать проект в {o}/sub/p.json: {cause}\""},
      {"save_project unconfirmed",
       [](Lang l, const std::string& o) {
         const ts::TempDir home;
         std::string args = save_project_args(o + "/p.json", l);
         args.replace(args.find("\"overwrite\":true"), 16, "\"overwrite\":false");
         return desktop_answer(home.path(), "save_project", args);
       },
       "\"could not write the project to {o}/p.json: {cause}\"", "\"не удалось записать проект в {o}/p.json: {cause}\"",
       false,
       // A path that cannot be examined is not taken for free.
       "\"could not check whether {o}/p.json already exists: {cause}\"",
       "\"не удалось проверить, есть ли уже файл {o}/p.json: {cause}\""},
      {"save_settings", [&](Lang l, const std::string& o) { return settings(l, o + "/config"); },
       "\"could not save the settings to {o}/config/velnomar/settings.json: {cause}\"",
       "\"не удалось сохранить настройки в {o}/config/velnomar/settings.json: {cause}\""},
      {"author",
       [&](Lang l, const std::string& o) { return console_err(l, {"author", w.stereo_project, o + "/disc.iso", "--yes"}); },
       "could not build the disc:\n  {o}, where the output is to go, is not a folder - choose another output path\n",
       "не удалось собрать диск:\n  {o}, куда должен лечь выходной файл, - не папка - выберите другой выходной путь\n", true,
       "could not build the disc:\n  the output path {o}/disc.iso cannot be used: {cause}\n",
       "не удалось собрать диск:\n  выходной путь {o}/disc.iso использовать нельзя: {cause}\n"},
      window_author("the window's author", "disc.iso", "iso2048"),
      window_author("the window's plant folder", "plant", "dat2064"),
  };
  struct Obstacle {
    std::string path;
    std::string cause_en, cause_ru;  // {o} stands for the obstacle
  };
  const Obstacle obstacles[] = {
      {w.file("afile"), "{o} is not a folder", "{o} - не папка"},
      {fifo, "{o} is not a folder", "{o} - не папка"},
      {loop, "the links lead in a circle (too many levels of symbolic links)",
       "ссылки ведут по кругу (слишком много уровней символических ссылок)"},
  };
  const auto before = names_and_bytes(w.dir.path());
  for (const Writer& writer : writers) {
    // disc-doc speaks English alone, the window's author both languages in one answer.
    const std::string_view what = writer.what;
    const bool one_answer = what == "disc-doc --out" || what.starts_with("the window's");
    for (const Obstacle& obstacle : obstacles) {
      std::string answer;
      for (const Lang lang : {Lang::English, Lang::Russian}) {
        SCOPED_TRACE(std::string(writer.what) + " under " + obstacle.path + (lang == Lang::Russian ? " (ru)" : " (en)"));
        const bool ru = lang == Lang::Russian && what != "disc-doc --out";
        if (answer.empty() || !one_answer) answer = writer.run(lang, obstacle.path);
        const std::string& got = answer;
        EXPECT_EQ(got.find("the write to the disk"), std::string::npos) << got;
        EXPECT_EQ(got.find("запись на диск"), std::string::npos) << got;
        std::string want = ru ? writer.ru : writer.en;
        if (obstacle.path == loop && !writer.loop_en.empty()) want = ru ? writer.loop_ru : writer.loop_en;
        want = with_each_replaced(want, "{cause}", ru ? obstacle.cause_ru : obstacle.cause_en);
        want = with_each_replaced(want, "{o}", obstacle.path);
        if (writer.author) {
          EXPECT_NE(got.find(want), std::string::npos) << got;
        } else {
          EXPECT_EQ(got, want);
        }
      }
    }
  }
  // Nothing was written where a file stood for a folder, nor beside it.
  EXPECT_EQ(ts::read_file(w.file("afile")), "a file, not a folder");
  EXPECT_EQ(names_and_bytes(w.dir.path()), before);
}

// Every name under `dir` (folders entered, links not followed) with what
// stands there: a regular file's bytes, a link's text, another node's type,
// inode and device numbers. A writer that made, replaced or removed anything
// changes it.
std::vector<std::pair<std::string, std::string>> tree_state(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> state;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string path = e.path().string();
    const fs::file_type type = e.symlink_status().type();
    std::string what;
    if (type == fs::file_type::regular) {
      what = ts::read_file(path);
    } else if (type == fs::file_type::symlink) {
      what = "-> " + fs::read_symlink(e.path()).string();
    } else if (const auto look = ts::node_look(path)) {
      what = std::to_string(look->type) + " " + std::to_string(look->inode) + " " + std::to_string(look->rdev);
    }
    state.emplace_back(path.substr(dir.size()), what);
  }
  std::sort(state.begin(), state.end());
  return state;
}

// Every writer of a kept file, at a FIFO, a device node or a socket, directly,
// through a link, through a chain of links, and (a FIFO and a device) under a
// name of 255 bytes in Cyrillic: each refuses before any byte is written,
// with or without replacing confirmed, names what stands there in its own
// language (disc-doc in English, the window's author in both), and leaves
// every node and link as it was and nothing beside them. The window's author
// refuses before the build: no progress event. A device node needs root to
// make; without it those rows are left out and the test says so.
TEST(FailureTexts, EveryWriterRefusesWhatIsNoRegularFileAndLeavesItAsItWas) {
  const Workspace w;
  const std::string image = write_map_disc(w.file("disc.iso"));
  struct Kind {
    ts::NonFileKind kind;
    const char* cause_en;
    const char* cause_ru;
    const char* disc_doc_word;
  };
  const Kind kinds[] = {{ts::NonFileKind::Pipe, "it is a pipe", "это канал (pipe)", "a pipe"},
                        {ts::NonFileKind::Device, "it is a device", "это устройство", "a device"},
                        {ts::NonFileKind::Socket, "it is a socket", "это сокет", "a socket"}};
  // Where the writer writes, in the run's own folder; how it is called there
  // (standard error, or the window's answer and events); what it says, {t}
  // standing for the path it was given and {cause} for the kind's words.
  struct Writer {
    const char* what;
    std::function<std::string(const std::string& run, const std::string& name)> target;
    std::function<ts::RunResult(Lang, const std::string& run, const std::string& target)> call;
    std::string en, ru;
    int exit_code = 1;
    enum Said { Err, InErr, Answer } said = Err;  // all of standard error, a line of it, or the window's answer
    bool both_languages = false;                  // one answer holds both
  };
  const auto console = [](std::vector<std::string> args) {
    return [args](Lang l, const std::string&, const std::string& t) {
      std::vector<std::string> line = args;
      for (std::string& a : line) a = with_each_replaced(a, "{t}", t);
      return cli::testing::run_cli(with_lang(l, line));
    };
  };
  const auto in_run = [](const std::string& run, const std::string& name) { return run + "/" + name; };
  const auto save_project = [](bool overwrite) {
    return [overwrite](Lang l, const std::string& run, const std::string& t) {
      std::string args = save_project_args(t, l);
      if (!overwrite) args.replace(args.find("\"overwrite\":true"), 16, "\"overwrite\":false");
      return desktop_call(run, "save_project", args);
    };
  };
  const auto window_author = [&](bool overwrite) {
    return [&w, overwrite](Lang, const std::string& run, const std::string& t) {
      std::string args = author_args(w.stereo_project, t, "iso2048");
      if (overwrite) args.replace(args.find("\"overwrite\":false"), 17, "\"overwrite\":true");
      return desktop_call(run, "author", args);
    };
  };
  const std::string window_words =
      R"({"en":"the output path {t} cannot be used: {cause_en}","ru":"выходной путь {t} использовать нельзя: {cause_ru}"})";
  const Writer writers[] = {
      {"project-from-folder", in_run, console({"project-from-folder", w.file("st"), "{t}", "--no-tags"}),
       "could not write the project to {t}: {cause}\n", "не удалось записать проект в {t}: {cause}\n"},
      {"project-from-em", in_run, console({"project-from-em", w.master, "{t}", "--no-tags"}),
       "could not write the project to {t}: {cause}\n", "не удалось записать проект в {t}: {cause}\n"},
      {"disc-doc --out", in_run, console({"disc-doc", image, "--out", "{t}"}),
       "disc-doc: {t} is {word}, not a regular file - give --out a file to write the map to\n",
       "disc-doc: {t} is {word}, not a regular file - give --out a file to write the map to\n", 2},
      {"save_project confirmed", in_run, save_project(true), "\"could not write the project to {t}: {cause}\"",
       "\"не удалось записать проект в {t}: {cause}\"", 1, Writer::Answer},
      {"save_project unconfirmed", in_run, save_project(false), "\"could not write the project to {t}: {cause}\"",
       "\"не удалось записать проект в {t}: {cause}\"", 1, Writer::Answer},
      {"save_settings", [](const std::string& run, const std::string&) { return run + "/config/velnomar/settings.json"; },
       [](Lang l, const std::string& run, const std::string&) {
         return desktop_call(run, "save_settings", std::string(R"({"cfg":{"language":")") + lang_word(l) + "\"}}");
       },
       "\"could not save the settings to {t}: {cause}\"", "\"не удалось сохранить настройки в {t}: {cause}\"", 1,
       Writer::Answer},
      {"author", in_run, console({"author", w.stereo_project, "{t}", "--yes"}),
       "could not build the disc:\n  the output path {t} cannot be used: {cause}\n",
       "не удалось собрать диск:\n  выходной путь {t} использовать нельзя: {cause}\n", 1, Writer::InErr},
      {"the window's author, replacing confirmed", in_run, window_author(true), window_words, window_words, 1,
       Writer::Answer, true},
      {"the window's author, unconfirmed", in_run, window_author(false), window_words, window_words, 1, Writer::Answer,
       true},
  };
  enum class Way { Direct, Link, Chain, LongName };
  bool devices = true;
  int n = 0;
  for (const Writer& writer : writers) {
    for (const Kind& kind : kinds) {
      for (const Way way : {Way::Direct, Way::Link, Way::Chain, Way::LongName}) {
        const bool settings = std::string_view(writer.what) == "save_settings";
        // A socket's path holds at most 107 bytes; the settings file's name is its own.
        if (way == Way::LongName && (kind.kind == ts::NonFileKind::Socket || settings)) continue;
        const std::string run = w.file("runs/" + std::to_string(n++));
        const std::string name = way == Way::LongName ? ts::name_of_bytes(255, ts::NameScript::Cyrillic) : "out.iso";
        const std::string target = writer.target(run, name);
        fs::create_directories(fs::path(target).parent_path());
        const std::string node = way == Way::Direct || way == Way::LongName ? target : run + "/node";
        if (!ts::make_non_file(kind.kind, node)) {
          ASSERT_EQ(kind.kind, ts::NonFileKind::Device) << "could not make " << node;
          devices = false;
          continue;
        }
        if (way == Way::Link) fs::create_symlink(node, target);
        if (way == Way::Chain) {
          fs::create_symlink(node, run + "/hop");
          fs::create_symlink(run + "/hop", target);
        }
        const auto before = tree_state(run);
        for (const Lang lang : {Lang::English, Lang::Russian}) {
          if (writer.both_languages && lang == Lang::Russian) continue;
          SCOPED_TRACE(std::string(writer.what) + " at " + ts::non_file_name(kind.kind) + " " + target +
                       (lang == Lang::Russian ? " (ru)" : " (en)"));
          const ts::RunResult r = writer.call(lang, run, target);
          const bool ru = lang == Lang::Russian && std::string_view(writer.what) != "disc-doc --out";
          std::string want = ru ? writer.ru : writer.en;
          for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::string>>{
                   {"{t}", target}, {"{cause}", ru ? kind.cause_ru : kind.cause_en}, {"{cause_en}", kind.cause_en},
                   {"{cause_ru}", kind.cause_ru}, {"{word}", kind.disc_doc_word}}) {
            want = with_each_replaced(want, key, value);
          }
          EXPECT_EQ(r.exit_code, writer.exit_code);
          switch (writer.said) {
            case Writer::Err: EXPECT_EQ(r.err, want); break;
            case Writer::InErr: EXPECT_NE(r.err.find(want), std::string::npos) << r.err; break;
            case Writer::Answer:
              EXPECT_EQ(r.out, want);
              EXPECT_EQ(r.err.find("event author-progress"), std::string::npos) << "refused before the build";
              break;
          }
          EXPECT_EQ(tree_state(run), before) << "the node, its links and the folder stay as they were";
        }
      }
    }
  }
  if (!devices) GTEST_SKIP() << "no device node could be made here (mknod needs root): the device rows were left out";
}

// The writers of small kept files, each asked to write `name` in an empty
// folder as a person would: the message it gives (standard error, or the
// window's answer; "" or "null" when it wrote) and the file it writes.
struct SmallWriter {
  const char* what;
  std::function<std::string(Lang, const std::string& path)> run;
  std::string written;  // the file written, {path} standing for the path given
  std::string done;     // what it says when it wrote
  std::string too_long_en, too_long_ru;
};

std::vector<SmallWriter> small_writers(const Workspace& w, const std::string& image) {
  return {
      {"disc-doc --out",
       [&, image](Lang l, const std::string& path) { return console_err(l, {"disc-doc", image, "--out", path}); },
       "{path}", "", "{path}: the name is too long\n", "{path}: the name is too long\n"},
      {"project-from-folder",
       [&](Lang l, const std::string& path) {
         return console_err(l, {"project-from-folder", w.file("st"), path, "--no-tags"});
       },
       "{path}", "", "could not write the project to {path}: the name is too long\n",
       "не удалось записать проект в {path}: имя слишком длинное\n"},
      {"project-from-em",
       [&](Lang l, const std::string& path) { return console_err(l, {"project-from-em", w.master, path, "--no-tags"}); },
       "{path}", "", "could not write the project to {path}: the name is too long\n",
       "не удалось записать проект в {path}: имя слишком длинное\n"},
      {"save_project",
       [](Lang l, const std::string& path) {
         const ts::TempDir home;
         return desktop_answer(home.path(), "save_project", save_project_args(path, l));
       },
       "{path}", "null", "\"could not write the project to {path}: the name is too long\"",
       "\"не удалось записать проект в {path}: имя слишком длинное\""},
      {"save_settings (the name of their folder)",
       [](Lang l, const std::string& path) {
         const ts::TempDir home;
         return desktop_answer(home.path(), "save_settings",
                               std::string(R"({"cfg":{"language":")") + lang_word(l) + "\"}}", path);
       },
       "{path}/velnomar/settings.json", "null",
       "\"could not save the settings to {path}/velnomar/settings.json: the name is too long\"",
       "\"не удалось сохранить настройки в {path}/velnomar/settings.json: имя слишком длинное\""},
  };
}

// Every name the file system takes (up to 255 bytes, in Latin or Cyrillic
// letters) is written; a name of 256 bytes is said to be too long, in both
// languages, and nothing is left in the folder either way but the file
// written. A name that is written is written in one language or the other.
TEST(FailureTexts, SmallWritersTakeEveryNameTheFileSystemTakes) {
  const Workspace w;
  const std::string image = write_map_disc(w.file("disc.iso"));
  for (const SmallWriter& writer : small_writers(w, image)) {
    for (const ts::NameScript script : {ts::NameScript::Latin, ts::NameScript::Cyrillic}) {
      for (const std::size_t bytes : {254u, 255u, 256u}) {
        std::vector<Lang> langs = {Lang::English, Lang::Russian};
        if (bytes <= 255) langs = {bytes == 254 ? Lang::English : Lang::Russian};
        for (const Lang lang : langs) {
          const std::string name = ts::name_of_bytes(bytes, script);
          SCOPED_TRACE(std::string(writer.what) + " " + std::to_string(bytes) + " " + name + " " + lang_word(lang));
          const ts::TempDir folder;
          const std::string path = folder.file(name);
          const std::string got = writer.run(lang, path);
          std::vector<std::string> entries;
          for (const auto& e : fs::directory_iterator(folder.path())) entries.push_back(e.path().filename().string());
          if (bytes <= 255) {
            EXPECT_EQ(got, writer.done);
            EXPECT_TRUE(fs::is_regular_file(with_each_replaced(writer.written, "{path}", path)));
            EXPECT_EQ(entries, std::vector<std::string>{name});
          } else {
            EXPECT_EQ(got, with_each_replaced(lang == Lang::Russian ? writer.too_long_ru : writer.too_long_en, "{path}", path));
            EXPECT_TRUE(entries.empty());
          }
        }
      }
    }
  }
}

// The mode and owner of the file at `path`.
struct OwnerAndMode {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const OwnerAndMode&) const = default;
};
OwnerAndMode owner_and_mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// Runs argv under `mask`; the mode the file then has.
mode_t mode_under_umask(const char* mask, std::vector<std::string> argv, const std::string& file) {
  argv.insert(argv.begin(), {"sh", "-c", std::string("umask ") + mask + " && exec \"$@\"", "sh"});
  const ts::RunResult r = ts::run(argv);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("could not"), std::string::npos) << r.out;
  return owner_and_mode(file).mode;
}

// A new kept file, from the window or the console, gets the one mode of a
// kept file, 0666 less the umask, and new settings their owner's alone; a file
// a save, a report or the settings replace keeps its own.
TEST(FailureTexts, KeptFilesShareOneModeNewSettingsArePrivateAReplacedFileKeepsItsOwn) {
  const Workspace w;
  const std::string image = write_map_disc(w.file("disc.iso"));
  for (const auto& [mask, shared] : {std::pair<const char*, mode_t>{"002", 0664}, {"022", 0644}}) {
    SCOPED_TRACE(std::string("umask ") + mask);
    const ts::TempDir home;
    const std::vector<std::string> account = {"env", "-u", "APPDATA", "XDG_CONFIG_HOME=" + home.file("config"),
                                              "XDG_DATA_HOME=" + home.file("data"), "HOME=" + home.path()};
    const std::string console = home.file("console.json");
    const std::string window = home.file("window.json");
    const std::string report = home.file("map.txt");
    const std::string settings_file = home.file("config/velnomar/settings.json");
    std::vector<std::string> save = account;
    save.insert(save.end(), {VELNOMAR_DEVTOOL, "desktop-call", "save_project", save_project_args(window, Lang::English)});
    std::vector<std::string> settings = account;
    settings.insert(settings.end(), {VELNOMAR_DEVTOOL, "desktop-call", "save_settings", R"({"cfg":{"language":"en"}})"});
    const std::vector<std::string> disc_doc = {VELNOMAR_CLI, "disc-doc", image, "--out", report};

    EXPECT_EQ(mode_under_umask(mask, {VELNOMAR_CLI, "project-from-folder", w.file("st"), console, "--no-tags"}, console),
              shared);
    EXPECT_EQ(mode_under_umask(mask, save, window), shared);
    EXPECT_EQ(mode_under_umask(mask, disc_doc, report), shared);
    EXPECT_EQ(mode_under_umask(mask, settings, settings_file), mode_t{0600});
    for (const std::string& kept : {window, report}) ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(settings_file.c_str(), 0644), 0);
    EXPECT_EQ(mode_under_umask(mask, save, window), mode_t{0640});
    EXPECT_EQ(mode_under_umask(mask, disc_doc, report), mode_t{0640});
    EXPECT_EQ(mode_under_umask(mask, settings, settings_file), mode_t{0644});
  }
  // Root, who may, gives a replaced file its owner and group back.
  if (::geteuid() == 0) {
    const ts::TempDir home;
    const std::string window = home.file("theirs.json");
    ts::write_file(window, "another user's project");
    ASSERT_EQ(::chown(window.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(window.c_str(), 0600), 0);
    EXPECT_EQ(desktop_answer(home.path(), "save_project", save_project_args(window, Lang::English)), "null");
    EXPECT_EQ(owner_and_mode(window), (OwnerAndMode{0600, 65534, 65534}));
  }
}

// In a folder where the user may not create files but may write the file at
// the target, a writer that replaces the file through a temporary refuses,
// names the folder that refused (not the file, which it could write) and
// leaves the file whole: writing it in place would empty it first, and a write
// that failed part-way would leave half a report, project or settings file.
// Root, who may create files anywhere, runs the writers as the user nobody.
TEST(FailureTexts, AFolderThatRefusesNewFilesIsNamedAndKeepsTheFileItHolds) {
  const ts::TempDir dir;
  const std::string image = write_map_disc(dir.file("disc.iso"));
  const std::string locked = dir.file("locked");
  fs::create_directory(locked);
  const std::string config = dir.file("config");
  const std::string settings_folder = config + "/velnomar";
  fs::create_directories(settings_folder);
  const std::string report = locked + "/map.txt";
  const std::string project_file = locked + "/project.json";
  const std::string settings_file = settings_folder + "/settings.json";
  std::vector<std::string> as_user;
  for (const std::string& file : {report, project_file, settings_file}) {
    ts::write_file(file, "earlier");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  }
  if (::geteuid() == 0) {
    as_user = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    // Root writes anywhere, so the refusal is seen as another user, who must
    // be able to reach the programs: a build tree under a private folder is not.
    std::vector<std::string> reach = as_user;
    reach.insert(reach.end(), {"test", "-x", VELNOMAR_DEVTOOL, "-a", "-x", VELNOMAR_CLI});
    if (ts::run(reach).exit_code != 0) GTEST_SKIP() << "the user nobody cannot reach the build tree's programs";
    for (const std::string& folder : {dir.path(), locked, config, settings_folder}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
  } else {
    for (const std::string& folder : {locked, settings_folder}) ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  std::vector<std::string> disc_doc = as_user;
  disc_doc.insert(disc_doc.end(), {VELNOMAR_CLI, "disc-doc", image, "--out", report});
  const ts::RunResult r = ts::run(disc_doc);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, report + ": permission denied by the folder " + locked + "\n");
  EXPECT_EQ(desktop_answer(dir.path(), "save_project", save_project_args(project_file, Lang::Russian), {}, as_user),
            "\"не удалось записать проект в " + project_file + ": нет доступа к папке " + locked + "\"");
  EXPECT_EQ(desktop_answer(dir.path(), "save_project", save_project_args(project_file, Lang::English), {}, as_user),
            "\"could not write the project to " + project_file + ": permission denied by the folder " + locked + "\"");
  EXPECT_EQ(desktop_answer(dir.path(), "save_settings", R"({"cfg":{"language":"ru"}})", config, as_user),
            "\"не удалось сохранить настройки в " + settings_file + ": нет доступа к папке " + settings_folder + "\"");
  for (const std::string& file : {report, project_file, settings_file}) EXPECT_EQ(ts::read_file(file), "earlier");
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(locked)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"map.txt", "project.json"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(settings_folder), fs::directory_iterator()), 1);
  ::chmod(locked.c_str(), 0755);
  ::chmod(settings_folder.c_str(), 0755);
}

}  // namespace
