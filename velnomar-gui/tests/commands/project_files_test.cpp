// load_project, save_project and output_exists: every refusal with its exact
// English and Russian text, a failure at each step of the write leaving the
// old file as it was and no temporary file, and the answers of output_exists
// where the path cannot be examined.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "../../../velnomar/tests/project/validate_fixture.h"
#include "command_harness.h"
#include "desktop_call_support.h"
#include "sacd/base/posix_file.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/links.h"
#include "velnomar/testsupport/non_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui {
namespace {

namespace fx = project::fixture;
namespace ts = velnomar::testsupport;
using test::Outcome;
using test::rejected;

const std::string kMinimal = R"({"specVersion": {"major": 1, "minor": 30}, "areas": []})";

std::string load_args(const std::string& path, const char* lang) {
  return R"({"path":)" + json_string(path).text + R"(,"lang":")" + lang + "\"}";
}

std::string save_args(const std::string& project, const std::string& path, bool overwrite, const char* lang = "en") {
  return R"({"project":)" + project + R"(,"path":)" + json_string(path).text + R"(,"overwrite":)" +
         (overwrite ? "true" : "false") + R"(,"lang":")" + lang + "\"}";
}

TEST(LoadProject, RefusalsNameTheFileOrTheLineAndColumn) {
  ts::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;  // the file's bytes; "<none>" for no file, "<folder>" for a folder
    std::string en, ru;  // {path} stands for the file's path
  };
  const Case cases[] = {
      {"missing file", "<none>", "could not read the project file {path}: file not found",
       "не удалось прочитать файл проекта {path}: файл не найден"},
      {"a folder", "<folder>", "could not read the project file {path}: the file could not be read",
       "не удалось прочитать файл проекта {path}: файл не прочитался"},
      {"UTF-16", std::string("\xFF\xFE{\0}\0", 6), "could not read the project file {path}: the file could not be read",
       "не удалось прочитать файл проекта {path}: файл не прочитался"},
      {"bytes that are not UTF-8", "{\"specVersion\": \"\xC0\xAF\"}",
       "could not read the project file {path}: the file could not be read",
       "не удалось прочитать файл проекта {path}: файл не прочитался"},
      {"a byte-order mark", "\xEF\xBB\xBF" + kMinimal,
       "the project file is not valid: the project file is damaged - an error at line 1, column 1",
       "файл проекта неверен: файл проекта повреждён - ошибка в строке 1, столбце 1"},
      {"a misspelt key", "{\"specVersion\": {\"major\": 1, \"minor\": 30},\n  \"areas\": [], \"albm\": 1}",
       "the project file is not valid: at line 2, column 21 there is a field \"albm\" that a project never has - "
       "check the name for a typo",
       "файл проекта неверен: в строке 2, столбце 21 стоит поле «albm», какого в проекте не бывает - проверьте, нет "
       "ли в имени опечатки"},
      {"cut off", "{\"specVersion\": {", "the project file is not valid: the project file is damaged - it breaks off at line 1, column 17",
       "файл проекта неверен: файл проекта повреждён - он обрывается в строке 1, столбце 17"},
      {"a stray comma", "{\"specVersion\": {\"major\": 1,, \"minor\": 30}, \"areas\": []}",
       "the project file is not valid: the project file is damaged - an error at line 1, column 29",
       "файл проекта неверен: файл проекта повреждён - ошибка в строке 1, столбце 29"},
      {"specVersion missing", "{\"areas\": []}",
       "the project file is not valid: in the project file, at line 1, column 13, a field is missing or has a wrong "
       "value",
       "файл проекта неверен: в файле проекта, в строке 1, столбце 13, не хватает поля или у поля неверное значение"},
      {"a second value", kMinimal + " {}",
       "the project file is not valid: the project file is damaged - an error at line 1, column 57",
       "файл проекта неверен: файл проекта повреждён - ошибка в строке 1, столбце 57"},
  };
  test::CommandHarness h;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("p" + std::to_string(n++) + ".json");
    if (c.bytes == "<folder>") {
      std::filesystem::create_directory(path);
    } else if (c.bytes != "<none>") {
      ts::write_file(path, c.bytes);
    }
    auto with_path = [&](std::string text) {
      if (const auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path);
      return text;
    };
    EXPECT_EQ(h.call("load_project", load_args(path, "en")), rejected(with_path(c.en)));
    EXPECT_EQ(h.call("load_project", load_args(path, "ru")), rejected(with_path(c.ru)));
  }
}

TEST(LoadProject, AnswersTheProjectAsTheFileHoldsIt) {
  ts::TempDir dir;
  const project::Project p = fx::valid_project(3);
  const std::string path = dir.file("p.json");
  ts::write_file(path, *project::serialize_project_pretty(p));
  test::CommandHarness h;
  EXPECT_EQ(h.call("load_project", load_args(path, "en")), (Outcome{Settled::Resolved, test::project_json(p)}));
}

class SaveProject : public testing::Test {
 protected:
  std::string target() const { return dir_.file("project.json"); }
  // The folder's entries, to see that nothing was left beside the target.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  ts::TempDir dir_;
  test::CommandHarness h_;
  const std::string project_ = test::project_json(fx::valid_project(2));
};

TEST_F(SaveProject, WritesThePrettyFormCreatingMissingFolders) {
  const std::string nested = dir_.file("a/b/disc.json");
  EXPECT_EQ(h_.call("save_project", save_args(project_, nested, false)), (Outcome{Settled::Resolved, "null"}));
  EXPECT_EQ(ts::read_file(nested), *project::serialize_project_pretty(fx::valid_project(2)));
  // Saved again over itself with overwrite: the same bytes.
  EXPECT_EQ(h_.call("save_project", save_args(project_, nested, true)), (Outcome{Settled::Resolved, "null"}));
  EXPECT_EQ(ts::read_file(nested), *project::serialize_project_pretty(fx::valid_project(2)));
}

TEST_F(SaveProject, AnythingAtThePathIsKeptUnlessOverwriteIsConfirmed) {
  ts::write_file(target(), "old");
  const std::string folder = dir_.file("folder.json");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(h_.call("save_project", save_args(project_, target(), false)),
            rejected("a file already exists at " + target() + " - choose another name or confirm overwrite"));
  // A folder is said as what it is, confirmed or not, and stays.
  EXPECT_EQ(h_.call("save_project", save_args(project_, folder, false, "ru")),
            rejected("не удалось записать проект в " + folder + ": это папка"));
  EXPECT_EQ(ts::read_file(target()), "old");
  EXPECT_EQ(h_.call("save_project", save_args(project_, folder, true)),
            rejected("could not write the project to " + folder + ": it is a folder"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(entries(), (std::vector<std::string>{"folder.json", "project.json"}));
}

// A project saved onto a file it names would put its text in place of that
// audio: the save is refused before anything is written, told to replace or
// not, under every name that reaches the file (as the project names it, "./"
// on the way, a link, a hard link), and says which track's audio, or which
// area's Edited Master, it is. The files keep their bytes.
TEST_F(SaveProject, NeverOntoAFileTheProjectNames) {
  const std::string one = dir_.file("a.dff"), two = dir_.file("b.dff"), master = dir_.file("em.dff");
  ts::write_file(one, "track one");
  ts::write_file(two, "track two");
  ts::write_file(master, "master");
  std::filesystem::create_symlink(two, dir_.file("link.dff"));
  ASSERT_EQ(::link(two.c_str(), dir_.file("hard.dff").c_str()), 0);
  project::Project tracks = fx::valid_project(2);
  tracks.areas[0].audio.tracks[0].dff_path = one;
  tracks.areas[0].audio.tracks[1].dff_path = two;
  project::Project edited = fx::valid_project(0);
  edited.areas[0].audio.edit_master = project::EditMasterSource{master, {}};
  struct Case {
    const project::Project* project;
    std::string path;
    std::string en, ru;
  };
  const auto track = [](const std::string& path, int n, const std::string& input) {
    const std::string k = std::to_string(n);
    return std::pair{path + " is the audio file of track " + k + " in the stereo area (" + input +
                         ") - the project would destroy it; choose another name",
                     path + " - это звуковой файл трека " + k + " в стереообласти (" + input +
                         ") - проект уничтожил бы его; выберите другое имя"};
  };
  const auto [one_en, one_ru] = track(one, 1, one);
  const auto [dot_en, dot_ru] = track(dir_.path() + "/./b.dff", 2, two);
  const auto [link_en, link_ru] = track(dir_.file("link.dff"), 2, two);
  const auto [hard_en, hard_ru] = track(dir_.file("hard.dff"), 2, two);
  const Case cases[] = {
      {&tracks, one, one_en, one_ru},
      {&tracks, dir_.path() + "/./b.dff", dot_en, dot_ru},
      {&tracks, dir_.file("link.dff"), link_en, link_ru},
      {&tracks, dir_.file("hard.dff"), hard_en, hard_ru},
      {&edited, master,
       master + " is the Edited Master of the stereo area (" + master +
           ") - the project would destroy it; choose another name",
       master + " - это сведённый мастер стереообласти (" + master + ") - проект уничтожил бы его; выберите другое имя"},
  };
  const auto before = entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const bool overwrite : {false, true}) {
      const std::string project = test::project_json(*c.project);
      EXPECT_EQ(h_.call("save_project", save_args(project, c.path, overwrite)), rejected(c.en));
      EXPECT_EQ(h_.call("save_project", save_args(project, c.path, overwrite, "ru")), rejected(c.ru));
    }
  }
  EXPECT_EQ(ts::read_file(one), "track one");
  EXPECT_EQ(ts::read_file(two), "track two");
  EXPECT_EQ(ts::read_file(master), "master");
  EXPECT_EQ(entries(), before);
}

TEST_F(SaveProject, EveryFailedStepKeepsTheOldFileAndLeavesNoTemporaryFile) {
  ts::write_file(target(), "old bytes");
  struct Case {
    sacd::IoOp op;
    int err;
    const char* cause;
  };
  // The temporary is made in the folder: a refusal there is the folder's.
  const std::string folder_refused = "permission denied by the folder " + dir_.path();
  const Case cases[] = {
      {sacd::IoOp::Open, EACCES, folder_refused.c_str()},
      {sacd::IoOp::Write, ENOSPC, "no space left on the disk"},
      {sacd::IoOp::Sync, EIO, "the write to the disk failed"},
      {sacd::IoOp::Rename, EXDEV, "the write to the disk failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sacd::io_op_name(c.op));
    sacd::ScopedIoFault fault(c.op, c.err, "project.json");
    EXPECT_EQ(h_.call("save_project", save_args(project_, target(), true)),
              rejected("could not write the project to " + target() + ": " + c.cause));
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(ts::read_file(target()), "old bytes");
    EXPECT_EQ(entries(), std::vector<std::string>{"project.json"});
  }
  sacd::ScopedIoFault fault(sacd::IoOp::Open, EACCES, "project.json");
  EXPECT_EQ(h_.call("save_project", save_args(project_, target(), true, "ru")),
            rejected("не удалось записать проект в " + target() + ": нет доступа к папке " + dir_.path()));
}

// A FIFO put in the place of the file a save replaces, once the project is
// whole in its temporary (right before the rename), is named for what it is
// and stays the node it was; no temporary is left.
TEST_F(SaveProject, AFifoPutAtThePathWhileTheProjectIsWrittenIsNotReplaced) {
  ts::write_file(target(), "old bytes");
  std::optional<ts::NodeLook> fifo;
  Outcome saved;
  {
    const sacd::ScopedIoHook put(sacd::IoOp::Sync, "project.json", [&] {
      std::filesystem::remove(target());
      if (ts::make_non_file(ts::NonFileKind::Pipe, target())) fifo = ts::node_look(target());
    });
    saved = h_.call("save_project", save_args(project_, target(), true));
  }
  ASSERT_TRUE(fifo.has_value());
  EXPECT_EQ(saved, rejected("could not write the project to " + target() + ": it is a pipe"));
  EXPECT_EQ(ts::node_look(target()), fifo);
  EXPECT_EQ(entries(), std::vector<std::string>{"project.json"});
}

// Unconfirmed, a save never replaces, not even what appears at the path once
// the project is whole in its temporary (right before the rename: a second
// program, a sync tool): a file, a link to one or a dangling link is kept as
// it was, the refusal is the one for a file already there, in either
// language, and no temporary is left.
TEST_F(SaveProject, WhatAppearsAtThePathWhileAnUnconfirmedSaveWritesIsKept) {
  namespace fs = std::filesystem;
  const std::string elsewhere = dir_.file("elsewhere.json");
  const struct {
    const char* what;
    std::function<void(const std::string&)> put;
  } intruders[] = {
      {"a file", [](const std::string& at) { ts::write_file(at, "theirs\n"); }},
      {"a link to a file", [&](const std::string& at) { fs::create_symlink(elsewhere, at); }},
      {"a dangling link", [](const std::string& at) { fs::create_symlink("nowhere.json", at); }},
  };
  for (const auto& intruder : intruders) {
    for (const char* lang : {"en", "ru"}) {
      SCOPED_TRACE(std::string(intruder.what) + " " + lang);
      ts::write_file(elsewhere, "theirs elsewhere\n");
      bool put = false;
      Outcome saved;
      {
        const sacd::ScopedIoHook hook(sacd::IoOp::Sync, "project.json", [&] {
          if (!std::exchange(put, true)) intruder.put(target());
        });
        saved = h_.call("save_project", save_args(project_, target(), false, lang));
      }
      ASSERT_TRUE(put);
      EXPECT_EQ(saved, rejected(std::string(lang) == "en"
                                    ? "a file already exists at " + target() + " - choose another name or confirm overwrite"
                                    : "по пути " + target() + " уже есть файл - возьмите другое имя, или подтвердите замену"));
      if (fs::is_symlink(target())) {
        EXPECT_EQ(fs::read_symlink(target()), intruder.what == std::string("a dangling link") ? "nowhere.json" : elsewhere);
      } else {
        EXPECT_EQ(ts::read_file(target()), "theirs\n");
      }
      EXPECT_EQ(ts::read_file(elsewhere), "theirs elsewhere\n");
      EXPECT_FALSE(fs::exists(dir_.file("nowhere.json"))) << "the dangling link was followed";
      EXPECT_EQ(entries(), (std::vector<std::string>{"elsewhere.json", "project.json"}));
      fs::remove(target());
    }
  }
}

// A save to a link writes where a shell's ">" would: the file the link leads
// to (made when it dangles, through every link of a chain) gets the project
// and keeps its access, and the links stay. Links in a circle are refused
// with their cause, and nothing is made.
TEST_F(SaveProject, ALinkAtThePathIsFollowedAndStays) {
  namespace fs = std::filesystem;
  const auto t = ts::make_target_links(dir_.path());
  const std::string saved = *project::serialize_project_pretty(fx::valid_project(2));
  const struct {
    std::string at;
    std::string lands;
  } cases[] = {{t.link, t.real}, {t.dangling, t.dangling_lands}, {t.chain, t.real}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    ts::write_file(t.real, "old project");
    EXPECT_EQ(h_.call("save_project", save_args(project_, c.at, true)), (Outcome{Settled::Resolved, "null"}));
    EXPECT_TRUE(fs::is_symlink(c.at));
    EXPECT_FALSE(fs::is_symlink(c.lands));
    EXPECT_EQ(ts::read_file(c.lands), saved);
    struct stat st {};
    ASSERT_EQ(::stat(c.lands.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.lands == t.real ? 0640u : sacd::shared_file_mode());
  }
  const std::string& loop = t.loop;
  EXPECT_EQ(h_.call("save_project", save_args(project_, loop, true)),
            rejected("could not write the project to " + loop + ": the links lead in a circle (too many levels of symbolic links)"));
  EXPECT_EQ(h_.call("save_project", save_args(project_, loop, true, "ru")),
            rejected("не удалось записать проект в " + loop + ": ссылки ведут по кругу (слишком много уровней символических ссылок)"));
  EXPECT_TRUE(fs::is_symlink(loop));
  EXPECT_EQ(entries(), (std::vector<std::string>{"chain.json", "dangling.json", "link.json", "loop.json", "real.json", "repo"}));
}

TEST_F(SaveProject, AQuestionThatFailsRefusesWithEntryThree) {
  sacd::ScopedIoFault fault(sacd::IoOp::Stat, EACCES, "project.json");
  EXPECT_EQ(h_.call("save_project", save_args(project_, target(), false)),
            rejected("could not check whether " + target() + " already exists: permission denied"));
  EXPECT_EQ(h_.call("save_project", save_args(project_, target(), false, "ru")),
            rejected("не удалось проверить, есть ли уже файл " + target() + ": нет доступа к файлу"));
  EXPECT_EQ(h_.call("output_exists", R"({"path":)" + json_string(target()).text + "}"),
            (Outcome{Settled::Resolved, "true"}))
      << "a path that cannot be examined counts as taken";
  EXPECT_FALSE(std::filesystem::exists(target()));
}

// Something at the path, or a path that cannot be examined, is taken; a path
// under a missing folder or under something that is no folder holds nothing
// (the build names the folder as none, so no overwrite question comes first),
// and so does a name longer than the file system takes (255 bytes): the build
// refuses it as too long.
TEST_F(SaveProject, OutputExists) {
  ts::write_file(target(), "x");
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = dir_.file("loop");
  std::filesystem::create_symlink("loop", loop);
  const std::string longest = std::string(251, 'n') + ".iso";  // 255 bytes
  ts::write_file(dir_.file(longest), "x");
  std::string letters;  // 127 Cyrillic letters: 254 bytes
  for (int i = 0; i < 127; ++i) letters += "\xD0\xB6";
  ts::write_file(dir_.file(letters + "x"), "x");
  const struct {
    std::string path;
    const char* answer;
  } cases[] = {
      {target(), "true"},
      {dir_.path(), "true"},
      {fifo, "true"},
      {dir_.file("missing.json"), "false"},
      {dir_.file("missing/discs/disc.iso"), "false"},
      {target() + "/below", "false"},
      {target() + "/discs/disc.iso", "false"},
      {fifo + "/discs/disc.iso", "false"},
      {loop + "/disc.iso", "true"},  // links in a circle: the path cannot be examined
      {dir_.file(longest), "true"},
      {dir_.file("n" + longest), "false"},                   // 256 bytes
      {dir_.file(std::string(256, 'n') + ".iso"), "false"},  // 260 bytes
      {dir_.file(letters + "x"), "true"},           // 255 bytes
      {dir_.file(letters + "\xD0\xB6"), "false"},  // a letter across the limit: 256 bytes
      {dir_.file("n" + longest + "/disc.iso"), "false"},     // a folder's name too long
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(h_.call("output_exists", R"({"path":)" + json_string(c.path).text + "}"),
              (Outcome{Settled::Resolved, c.answer}));
  }
}

}  // namespace
}  // namespace velnomar::gui
