// `author` as the page calls it, through velnomar-devtool desktop-call: the
// image and its events, the run's refusals and failures with what each leaves
// on disk, cancel through --on-event, the plant master folder judged by an
// outside frame checker, and (in this process, for the file layer's fault
// seam and the build's hooks) an undeletable temporary, a run that throws and
// a window's close that comes before the runs start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.h"
#include "desktop_call_support.h"
#include "velnomar/gui/author.h"
#include "velnomar/json/reader.h"
#include "velnomar/testkit/sha256.h"
#include "velnomar/testsupport/file_trace.h"
#include "velnomar/testsupport/mounts.h"
#include "velnomar/testsupport/skip.h"

namespace velnomar::gui::test {
namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;

const std::string kCheck = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar-gui/tests/commands/outside/plant_master_check.py";

ts::RunResult devtool(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_DEVTOOL);
  return ts::run(args);
}

std::string json_text(std::string_view s) { return json_string(s).text; }

// A generated stereo source and projects built on it, in a folder of their own;
// outputs go to `out/`.
struct Sources {
  ts::TempDir dir;
  std::string dff;
  explicit Sources(int seconds = 3) : dff(dir.file("stereo.dff")) {
    EXPECT_EQ(devtool({"dsd-gen", "--channels", "2", "--seconds", std::to_string(seconds), "--seed", "1", dff}).exit_code, 0);
    fs::create_directory(out());
  }
  std::string out() const { return dir.file("out"); }

  // The project JSON; `title`/`artist` fill the album's texts.
  std::string project(const std::string& title = "Outside", const std::string& artist = "Artist",
                      const std::string& format = "plainDsd", const std::string& extra_channel = "",
                      const std::string& language = "en", const std::string& path = "") const {
    const std::string text = R"({"albumTitle": ")" + title + R"(", "albumArtist": ")" + artist +
                             R"(", "albumPublisher": "", "albumCopyright": "", "discTitle": "", "discArtist": "",
 "discPublisher": "", "discCopyright": "", "albumTitlePhonetic": "", "albumArtistPhonetic": "",
 "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "", "discTitlePhonetic": "", "discArtistPhonetic": "",
 "discPublisherPhonetic": "", "discCopyrightPhonetic": ""})";
    std::string channels = R"({"languageCode": ")" + language + R"(", "characterSet": "Iso8859_1"})";
    std::string texts = text;
    if (!extra_channel.empty()) {
      channels += R"(, {"languageCode": ")" + extra_channel + R"(", "characterSet": "Iso8859_1"})";
      texts += ", " + text;
    }
    return R"({"specVersion": {"major": 1, "minor": 20}, "fileSystem": true, "textChannels": [)" + channels +
           R"(], "masterText": [)" + texts + R"(], "areas": [{"kind": "stereo", "channels": {"count": 2}, "frameFormat": ")" +
           format + R"(", "compression": "fast", "audio": {"tracks": [{"dffPath": ")" + (path.empty() ? dff : path) +
           R"("}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]})";
  }

  // The argument file of one author call.
  std::string args(const std::string& project, const std::string& out_path, bool overwrite,
                   const std::string& format, const std::string& project_path = "") const {
    const std::string path = dir.file("args.json");
    ts::write_file(path, R"({"project": )" + project + R"(, "outPath": )" + json_text(out_path) +
                             R"(, "overwrite": )" + (overwrite ? "true" : "false") + R"(, "outFormat": )" +
                             json_text(format) + R"(, "projectPath": )" + json_text(project_path) + "}");
    return "@" + path;
  }
};

struct Progress {
  std::string phase;
  std::uint64_t done = 0, total = 0;
};

// The "author-progress" payloads of a run's standard error, in order.
std::vector<Progress> progress_events(const std::string& err) {
  std::vector<Progress> out;
  const std::string head = "event author-progress ";
  std::size_t at = 0;
  while ((at = err.find(head, at)) != std::string::npos) {
    const std::size_t end = err.find('\n', at);
    const auto v = json::parse_json_value(err.substr(at + head.size(), end - at - head.size()));
    EXPECT_TRUE(v.has_value());
    if (v) {
      EXPECT_EQ(v->as_object().size(), 5u);
      out.push_back({v->find("phase")->as_string(), v->find("framesDone")->as_u64(), v->find("framesTotal")->as_u64()});
    }
    at = end;
  }
  return out;
}

int phase_rank(const std::string& phase) {
  static const std::vector<std::string> kOrder = {"preparing", "encoding", "assembling", "self-validating", "master"};
  return static_cast<int>(std::find(kOrder.begin(), kOrder.end(), phase) - kOrder.begin());
}

std::string sha_of(const std::string& path) {
  const std::string bytes = ts::read_file(path);
  return velnomar::testkit::sha256_hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(AuthorOutside, ImageEqualsTheConsolesAndEventsRunForward) {
  Sources s;
  DesktopAccount account;
  const std::string image = s.out() + "/disc.iso";
  const CallResult r = account.call({"author", s.args(s.project(), image, false, "iso2048")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, std::to_string(fs::file_size(image)));
  EXPECT_EQ(ts::folder_names(s.out()), std::vector<std::string>{"disc.iso"});

  const std::vector<Progress> events = progress_events(r.err);
  ASSERT_GE(events.size(), 2u) << r.err;
  EXPECT_EQ(events.front().phase, "preparing");
  for (std::size_t k = 1; k < events.size(); ++k) EXPECT_GE(phase_rank(events[k].phase), phase_rank(events[k - 1].phase)) << r.err;
  EXPECT_EQ(events.back().phase, "self-validating");
  EXPECT_EQ(events.back().done, events.back().total);
  EXPECT_GT(events.back().total, 0u);

  // The console builds the same bytes from the same project.
  const std::string project_file = s.dir.file("project.json");
  ts::write_file(project_file, s.project());
  const std::string console = s.dir.file("console.iso");
  const ts::RunResult cli = ts::run({VELNOMAR_CLI, "author", project_file, console, "--yes"});
  ASSERT_EQ(cli.exit_code, 0) << cli.err;
  EXPECT_EQ(sha_of(image), sha_of(console));

  for (const char* tool : {"isoinfo", "7zz"}) {
    if (!ts::have_program(tool)) VN_SKIP_MISSING(std::string(tool) + " is not installed");
  }
  for (const std::string& which : {image, console}) {
    SCOPED_TRACE(which);
    const ts::RunResult iso = ts::run({"isoinfo", "-i", which, "-x", "/2C_AUDIO/TRACK001.2CH;1"});
    EXPECT_EQ(iso.exit_code, 0);
    EXPECT_GT(iso.out.size(), 0u);
    const std::string into = which + ".udf";
    const ts::RunResult udf = ts::run({"7zz", "x", "-tudf", "-y", "-o" + into, which});
    ASSERT_EQ(udf.exit_code, 0) << udf.err;
    EXPECT_EQ(ts::read_file(into + "/2C_AUDIO/TRACK001.2CH"), iso.out);
  }
  EXPECT_EQ(ts::read_file(image + ".udf/2C_AUDIO/TRACK001.2CH"), ts::read_file(console + ".udf/2C_AUDIO/TRACK001.2CH"));
}

// The run's answers for outputs and projects of every kind, and what stays on disk.
TEST(AuthorOutside, RefusalsAndFailuresLeaveTheOldFiles) {
  Sources s;
  DesktopAccount account;
  const std::string blank_title = s.project("", "Artist");
  const std::string four_issues = s.project("   ", "", "plainDsd", "qq", "zz", s.dir.file("missing.dff"));
  const std::string old_bytes = "the old image";
  struct Row {
    const char* name;
    std::string project;
    bool overwrite;
    std::string format;
    std::function<void(const std::string& out)> before;
    int exit_code;
    std::function<void(const CallResult&, const std::string& out)> check;
  };
  auto old_file = [&](const std::string& out) { ts::write_file(out, old_bytes); };
  auto unchanged = [&](const std::string& out) {
    EXPECT_EQ(ts::read_file(out), old_bytes);
    EXPECT_EQ(ts::folder_names(fs::path(out).parent_path()).size(), 1u) << "a temporary sibling was left";
  };
  auto image_built = [&](const CallResult& r, const std::string& out) {
    EXPECT_EQ(r.out, std::to_string(fs::file_size(out)));
    EXPECT_EQ(ts::folder_names(fs::path(out).parent_path()).size(), 1u);
  };
  const Row rows[] = {
      {"overwrite an image with an invalid project", blank_title, true, "iso2048", old_file, 1,
       [&](const CallResult& r, const std::string& out) {
         EXPECT_TRUE(r.out.starts_with(
             R"({"en":"the project is not valid:\n- The disc has no album title - fill it in on the Metadata tab.","ru":"проект неверен:\n- )"))
             << r.out;
         EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\\'), 2) << "one line each";
         unchanged(out);
       }},
      {"overwrite an image with a valid project", s.project(), true, "iso2048", old_file, 0,
       [&](const CallResult& r, const std::string& out) {
         EXPECT_NE(ts::read_file(out), old_bytes);
         image_built(r, out);
       }},
      {"overwrite with nothing there builds in place", s.project(), true, "iso2048", {}, 0, image_built},
      {"an existing file without overwrite", s.project(), false, "iso2048", old_file, 1,
       [&](const CallResult& r, const std::string& out) {
         EXPECT_EQ(r.out, R"({"en":"a file already exists at that path - choose another","ru":"по этому пути уже есть файл - возьмите другой"})");
         unchanged(out);
       }},
      {"DAT2064 is an image file", s.project(), false, "DAT2064", {}, 0, image_built},
      {"dat2064 with a blank is an image file", s.project(), false, "dat2064 ", {}, 0, image_built},
      {"dat2064 onto a plain file without overwrite", s.project(), false, "dat2064", old_file, 1,
       [&](const CallResult& r, const std::string& out) {
         EXPECT_EQ(r.out, R"({"en":"output folder already exists: )" + out +
                              R"( - choose a new name, or confirm overwriting it when asked","ru":"папка для вывода уже есть: )" +
                              out + R"( - возьмите новое имя, или подтвердите замену, когда спросят"})");
         EXPECT_EQ(r.err, "");  // refused before the build: no event
         unchanged(out);
       }},
      {"a dangling link without overwrite", s.project(), false, "iso2048",
       [](const std::string& out) { fs::create_symlink("nowhere", out); }, 1,
       [&](const CallResult& r, const std::string& out) {
         EXPECT_EQ(r.out, R"({"en":"a file already exists at that path - choose another","ru":"по этому пути уже есть файл - возьмите другой"})");
         EXPECT_EQ(fs::read_symlink(out), "nowhere");
       }},
      {"dat2064 onto a link to a folder without overwrite", s.project(), false, "dat2064",
       [&](const std::string& out) {
         fs::create_directory(out + ".target");
         fs::create_directory_symlink(out + ".target", out);
       },
       1,
       [&](const CallResult& r, const std::string& out) {
         EXPECT_TRUE(r.out.starts_with(R"({"en":"output folder already exists: )")) << r.out;
         EXPECT_TRUE(fs::is_symlink(out));
         EXPECT_EQ(ts::folder_names(out + ".target").size(), 0u);
       }},
      {"three project issues and one audio issue", four_issues, false, "iso2048", {}, 1,
       [&](const CallResult& r, const std::string& out) {
         const auto v = json::parse_json_value(r.out);
         ASSERT_TRUE(v.has_value());
         const std::string en = v->find("en")->as_string();
         EXPECT_EQ(en,
                   "the project is not valid:\n"
                   "- The first text channel has language code \"zz\", which is not a known ISO 639-1 code (e.g. en, de, ja).\n"
                   "- The second text channel has language code \"qq\", which is not a known ISO 639-1 code (e.g. en, de, ja).\n"
                   "- The disc has no album title - fill it in on the Metadata tab.\n"
                   "- The audio file of track 1 in the stereo area (" + s.dir.file("missing.dff") +
                       ") cannot be used - file not found. Check the file and add it again.");
         const std::string ru = v->find("ru")->as_string();
         EXPECT_TRUE(ru.starts_with("проект неверен:\n- "));
         EXPECT_EQ(std::count(ru.begin(), ru.end(), '\n'), 4);
         EXPECT_FALSE(fs::exists(out));
       }},
      // A folder is never replaced by an image: it is said before the build,
      // with or without replacing confirmed, and the folder is kept.
      {"replace onto a folder", s.project(), true, "iso2048",
       [](const std::string& out) {
         fs::create_directory(out);
         ts::write_file(out + "/keep", "k");
       },
       1,
       [&](const CallResult& r, const std::string& out) {
         EXPECT_EQ(r.out, R"({"en":"the output path )" + out + R"( cannot be used: it is a folder","ru":"выходной путь )" + out +
                              R"( использовать нельзя: это папка"})");
         EXPECT_EQ(ts::read_file(out + "/keep"), "k");
         EXPECT_EQ(ts::folder_names(fs::path(out).parent_path()).size(), 1u);
       }},
      {"onto a folder without overwrite", s.project(), false, "iso2048",
       [](const std::string& out) { fs::create_directory(out); }, 1,
       [&](const CallResult& r, const std::string& out) {
         EXPECT_EQ(r.out, R"({"en":"the output path )" + out + R"( cannot be used: it is a folder","ru":"выходной путь )" + out +
                              R"( использовать нельзя: это папка"})");
         EXPECT_EQ(ts::folder_names(fs::path(out).parent_path()).size(), 1u);
       }},
  };
  int k = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string folder = s.out() + "/" + std::to_string(k++);
    fs::create_directory(folder);
    const std::string out = folder + "/disc.iso";
    if (r.before) r.before(out);
    const CallResult got = account.call({"author", s.args(r.project, out, r.overwrite, r.format)});
    EXPECT_EQ(got.exit_code, r.exit_code) << got.out << got.err;
    r.check(got, out);
    if (r.exit_code != 0 && !got.err.empty()) {
      // A run that fails at once: its relay event, then the final one.
      const std::vector<Progress> events = progress_events(got.err);
      EXPECT_GE(events.size(), 2u) << got.err;
    }
  }
  // A missing argument is the router's refusal, nothing run.
  const CallResult missing = account.call("author", R"({"outPath":"x","overwrite":false,"outFormat":"iso2048"})");
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, json_text("invalid args `project` for command `author`: command author missing required key project"));
}

TEST(AuthorOutside, CancelDuringEncodingLeavesNothing) {
  Sources s(20);
  DesktopAccount account;
  const CallResult r = account.call({"--on-event", "author-progress:encoding", "cancel_author", "{}", "author",
                                     s.args(s.project("Outside", "Artist", "dst"), s.out() + "/disc.iso", false, "iso2048")});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, R"({"en":"the build was cancelled","ru":"сборка отменена"})");
  EXPECT_NE(r.err.find("answer cancel_author null"), std::string::npos) << r.err;
  EXPECT_EQ(ts::folder_names(s.out()), std::vector<std::string>{});
  const std::vector<Progress> events = progress_events(r.err);
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back().phase, "self-validating");
}

TEST(AuthorOutside, PlantMasterJudgedFromOutside) {
  if (!ts::have_program("python3") || !ts::have_program("isoinfo")) VN_SKIP_MISSING("python3 and isoinfo are needed");
  Sources s;
  DesktopAccount account;
  const std::string master = s.out() + "/master";
  const CallResult r = account.call({"author", s.args(s.project(), master, false, "dat2064")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ts::folder_names(s.out()), std::vector<std::string>{"master"});

  const std::string project_file = s.dir.file("project.json");
  ts::write_file(project_file, s.project());
  const std::string console = s.dir.file("console.iso");
  ASSERT_EQ(ts::run({VELNOMAR_CLI, "author", project_file, console, "--yes"}).exit_code, 0);
  const std::string events = s.dir.file("events.txt");
  ts::write_file(events, r.err);
  const ts::RunResult check = ts::run({"python3", kCheck, master, console, r.out, events});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

  // Replacing it: the old master goes, a fresh one takes its place.
  const CallResult again = account.call({"author", s.args(s.project(), master, true, "dat2064")});
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(ts::folder_names(s.out()), std::vector<std::string>{"master"});

  // A cancel at the first "master" event: nothing of the export is left.
  const std::string second = s.out() + "/second";
  const CallResult cancelled = account.call({"--on-event", "author-progress:master", "cancel_author", "{}", "author",
                                             s.args(s.project(), second, false, "dat2064")});
  EXPECT_EQ(cancelled.exit_code, 1);
  EXPECT_EQ(cancelled.out,
            R"({"en":"writing the master for the plant failed: writing the master image was cancelled - nothing was left behind","ru":"записать мастер для завода не удалось: запись образа мастера отменена - ничего не осталось"})");
  EXPECT_EQ(ts::folder_names(s.out()), std::vector<std::string>{"master"});
}

// The plant export removes only what it wrote, wherever its folders are
// spelled or linked: a file the job reads that stands in the staging folder
// under a plant file's name is refused before the build, bytes and links
// kept; a killed export's own temporary there is named before the first
// progress event and cleared; a link at the folder's path is followed to the
// folder it leads to (dangling or not), which gets the master while the link
// stays; and "master/" is the folder "master".
TEST(AuthorOutside, PlantExportRemovesOnlyWhatItWrote) {
  Sources s(1);
  DesktopAccount account;
  const std::string track_bytes = ts::read_file(s.dff);
  // A complete master of this run's frame count in `folder`, and nothing else.
  const auto master_in = [](const std::string& folder, const CallResult& r) {
    EXPECT_EQ(ts::folder_names(folder), (std::vector<std::string>{"DVDID.DAT", "DVDIMAGE.DAT"}));
    EXPECT_EQ(std::to_string(fs::file_size(folder + "/DVDIMAGE.DAT") / 2064), r.out);
    EXPECT_EQ(fs::file_size(folder + "/DVDID.DAT"), 36'864u);
  };
  const auto refused_before_the_build = [](const CallResult& r, const std::string& en) {
    EXPECT_EQ(r.exit_code, 1);
    const auto v = json::parse_json_value(r.out);
    ASSERT_TRUE(v.has_value()) << r.out;
    const json::JsonValue* said = v->find("en");
    ASSERT_NE(said, nullptr) << r.out;
    EXPECT_EQ(said->as_string(), "writing the master for the plant failed: " + en);
    EXPECT_EQ(progress_events(r.err).size(), 0u) << "no build: " << r.err;
  };
  const auto old_master = [](const std::string& folder) {
    fs::create_directories(folder);
    ts::write_file(folder + "/DVDIMAGE.DAT", "the old image");
    ts::write_file(folder + "/DVDID.DAT", "the old passport");
  };
  // The link "master" in `folder` still leads to `target` beside it, which holds the master.
  const auto master_where_the_link_leads = [&](const CallResult& r, const std::string& folder, const std::string& target) {
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ASSERT_TRUE(fs::is_symlink(folder + "/master"));
    EXPECT_EQ(fs::read_symlink(folder + "/master"), target);
    EXPECT_EQ(ts::folder_names(folder), (std::vector<std::string>{target, "master"}));
    master_in(folder + "/" + target, r);
  };
  struct Row {
    const char* name;
    std::string out;  // after the row's folder
    bool overwrite;
    std::function<std::string(const std::string& folder)> before;  // the project file it names, or ""
    std::function<void(const CallResult&, const std::string& folder)> check;
  };
  const Row rows[] = {
      {"the project saved in the staging folder as DVDID.DAT", "/master", false,
       [&](const std::string& folder) {
         fs::create_directory(folder + "/master.tmp");
         ts::write_file(folder + "/master.tmp/DVDID.DAT", s.project());
         return folder + "/master.tmp/DVDID.DAT";
       },
       [&](const CallResult& r, const std::string& folder) {
         refused_before_the_build(r, "the output folder " + folder + "/master.tmp holds the project file (" + folder +
                                         "/master.tmp/DVDID.DAT) - replacing the folder would destroy it; choose a "
                                         "folder that holds none of the project's files");
         EXPECT_EQ(ts::read_file(folder + "/master.tmp/DVDID.DAT"), s.project());
         EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{"master.tmp"});
       }},
      {"a hard link of the track named dvdimage.dat in the staging folder", "/master", true,
       [&](const std::string& folder) {
         fs::create_directory(folder + "/master.tmp");
         fs::create_hard_link(s.dff, folder + "/master.tmp/dvdimage.dat");
         return std::string();
       },
       [&](const CallResult& r, const std::string& folder) {
         refused_before_the_build(r, "the output folder " + folder + "/master.tmp holds the audio file of track 1 in "
                                         "the stereo area (" + folder + "/master.tmp/dvdimage.dat) - replacing the "
                                         "folder would destroy it; choose a folder that holds none of the project's files");
         EXPECT_EQ(fs::hard_link_count(s.dff), 2u);
         EXPECT_EQ(ts::read_file(folder + "/master.tmp/dvdimage.dat"), track_bytes);
       }},
      {"a killed export's temporary in the staging folder", "/master", false,
       [](const std::string& folder) {
         fs::create_directory(folder + "/master.tmp");
         ts::write_file(folder + "/master.tmp/DVDIMAGE.iso.tmp", std::string(300'000, 'f'));
         return std::string();
       },
       [&](const CallResult& r, const std::string& folder) {
         ASSERT_EQ(r.exit_code, 0) << r.out;
         const std::size_t note = r.err.find("event author-note ");
         ASSERT_NE(note, std::string::npos) << r.err;
         EXPECT_LT(note, r.err.find("event author-progress ")) << "named before the build";
         const std::string line = r.err.substr(note, r.err.find('\n', note) - note);
         EXPECT_NE(line.find("note - 1 file left by an interrupted build takes 0.3 MB in " + folder +
                             "/master.tmp: DVDIMAGE.iso.tmp"),
                   std::string::npos)
             << line;
         EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{"master"});
         master_in(folder + "/master", r);
       }},
      {"replacing through a link to a folder elsewhere", "/master", true,
       [&](const std::string& folder) {
         old_master(folder + "/elsewhere");
         fs::create_directory_symlink("elsewhere", folder + "/master");
         return std::string();
       },
       [&](const CallResult& r, const std::string& folder) { master_where_the_link_leads(r, folder, "elsewhere"); }},
      {"replacing through a dangling link", "/master", true,
       [](const std::string& folder) {
         fs::create_directory_symlink("fresh", folder + "/master");
         return std::string();
       },
       [&](const CallResult& r, const std::string& folder) { master_where_the_link_leads(r, folder, "fresh"); }},
      {"a trailing slash, nothing there", "/master/", false, {},
       [&](const CallResult& r, const std::string& folder) {
         ASSERT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{"master"});
         master_in(folder + "/master", r);
       }},
      {"a trailing slash over an earlier master", "/master/", true,
       [&](const std::string& folder) {
         old_master(folder + "/master");
         return std::string();
       },
       [&](const CallResult& r, const std::string& folder) {
         ASSERT_EQ(r.exit_code, 0) << r.out;
         EXPECT_EQ(ts::folder_names(folder), std::vector<std::string>{"master"});
         master_in(folder + "/master", r);
       }},
  };
  int k = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = s.out() + "/plant" + std::to_string(k++);
    fs::create_directory(folder);
    const std::string project_path = row.before ? row.before(folder) : std::string();
    const CallResult r =
        account.call({"author", s.args(s.project(), folder + row.out, row.overwrite, "dat2064", project_path)});
    row.check(r, folder);
  }
  EXPECT_EQ(ts::read_file(s.dff), track_bytes);
}

// DVDIMAGE.DAT and DVDID.DAT are files a person hands on: each gets 0666 less
// the umask on its private temporary, just before the rename that cannot
// replace puts it in the staging folder that becomes the plant folder.
TEST(AuthorOutside, PlantFilesGetTheSharedModeOnTheirTemporariesBeforeTheNoReplaceRename) {
  if (!ts::have_program("strace")) VN_SKIP_MISSING("strace is not installed (scripts/setup.sh installs it)");
  Sources s(1);
  DesktopAccount account;
  // Under 022 and 027 a 0644 base gives the same modes as 0666; 002 tells them apart.
  for (const auto& [umask, mode] : {std::pair<std::string, unsigned>{"022", 0644}, {"027", 0640}, {"002", 0664}}) {
    SCOPED_TRACE("umask " + umask);
    const std::string master = s.out() + "/master" + umask;
    const std::string trace = s.dir.file("trace" + umask + ".txt");
    std::vector<std::string> command = account.env_words();
    for (const std::string& word : {std::string(VELNOMAR_DEVTOOL), std::string("desktop-call"), std::string("author"),
                                    s.args(s.project(), master, false, "dat2064")}) {
      command.push_back(word);
    }
    const ts::RunResult r = ts::run(ts::traced_argv(umask, trace, command));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto calls = ts::traced_calls(ts::read_file(trace));
    for (const char* name : {"DVDIMAGE.DAT", "DVDID.DAT"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ts::shared_file_faults(calls, master + ".tmp/" + name, mode), std::vector<std::string>{});
      EXPECT_EQ(ts::file_mode(master + "/" + name), static_cast<int>(mode));
    }
  }
}

// In this process: the file layer cannot delete the temporary sibling, and a
// run whose build throws. A sibling that stays is named for deletion by hand;
// one the failed build never made is not, although its removal fails as well.
TEST(AuthorInProcess, UndeletableSiblingAndThrowingRun) {
  Sources s;
  const std::string out = s.out() + "/disc.iso";
  ts::write_file(out, "old");
  {
    CommandHarness h;
    const sacd::ScopedIoFault fault(sacd::IoOp::Remove, EACCES, ".build-temp");
    const Outcome o = h.call("author", R"({"project":)" + s.project("", "A") + R"(,"outPath":)" + json_text(out) +
                                           R"(,"overwrite":true,"outFormat":"iso2048"})");
    EXPECT_EQ(o.how, Settled::Rejected);
    const auto v = json::parse_json_value(o.json);
    ASSERT_TRUE(v.has_value()) << o.json;
    const std::string en = v->find("en")->as_string();
    EXPECT_TRUE(en.starts_with("the project is not valid:\n- The disc has no album title")) << en;
    EXPECT_EQ(en.find("intermediate file"), std::string::npos) << en;
    EXPECT_EQ(v->find("ru")->as_string().find("промежуточный файл"), std::string::npos);
    EXPECT_TRUE(fault.fired());
  }
  {
    // The image is built, its rename onto the old one fails (the build's own
    // two renames go first), and the sibling cannot be removed.
    CommandHarness h;
    const sacd::ScopedIoFault rename(sacd::IoOp::Rename, EACCES, ".build-temp", sacd::ScopedIoFault::OnlyCall{2});
    const sacd::ScopedIoFault remove(sacd::IoOp::Remove, EACCES, ".build-temp");
    const Outcome o = h.call("author", R"({"project":)" + s.project() + R"(,"outPath":)" + json_text(out) +
                                           R"(,"overwrite":true,"outFormat":"iso2048"})");
    EXPECT_EQ(o.how, Settled::Rejected);
    const auto v = json::parse_json_value(o.json);
    ASSERT_TRUE(v.has_value()) << o.json;
    const std::string en = v->find("en")->as_string();
    // The rename and the removal are refused by the folder the names stand
    // in, and the texts name it.
    const std::string start = "the disc was built but could not replace the existing file at " + out +
                              " - the existing file is unchanged (permission denied by the folder " + s.out() +
                              ") - and the intermediate file ";
    EXPECT_TRUE(en.starts_with(start)) << en;
    const std::string end =
        " could not be removed (permission denied by the folder " + s.out() + "); delete it by hand to free the space";
    EXPECT_TRUE(en.ends_with(end)) << en;
    const std::string sibling = en.size() > start.size() + end.size()
                                    ? en.substr(start.size(), en.size() - start.size() - end.size())
                                    : std::string();
    EXPECT_TRUE(sibling.starts_with(out + ".") && sibling.ends_with(".build-temp")) << sibling;
    EXPECT_TRUE(fs::is_regular_file(sibling)) << "the file named is there";
    EXPECT_NE(v->find("ru")->as_string().find(" - и промежуточный файл " + sibling + " "), std::string::npos);
    EXPECT_NE(v->find("ru")->as_string().find("(нет доступа к папке " + s.out() + ")"), std::string::npos);
    EXPECT_TRUE(rename.fired());
    EXPECT_TRUE(remove.fired());
    if (!sibling.empty()) fs::remove(sibling);
  }
  EXPECT_EQ(ts::read_file(out), "old");

  Context ctx;
  BlockingPool pool(std::chrono::milliseconds(100));
  ctx.pool = &pool;
  Router router(ctx);
  auto throws = std::make_shared<std::atomic<bool>>(true);
  AuthorHooks hooks;
  hooks.build.before_rename = [throws] {
    if (throws->exchange(false)) throw std::runtime_error("the disk went away");
  };
  register_author_command(router, hooks);
  auto call = [&] {
    std::promise<Outcome> p;
    auto f = p.get_future();
    router.invoke(Call{"author",
                       R"({"project":)" + s.project() + R"(,"outPath":)" + json_text(s.out() + "/new.iso") +
                           R"(,"overwrite":false,"outFormat":"iso2048"})",
                       "main", Answer([&](Settled how, JsonText v) { p.set_value({how, v.text}); })});
    return f.get();
  };
  EXPECT_EQ(call(), (Outcome{Settled::Rejected, R"({"en":"the disk went away","ru":"the disk went away"})"}));
  const Outcome good = call();  // the lock was released
  EXPECT_EQ(good.how, Settled::Resolved) << good.json;
}

// The stamps of the sources as the page's last check found them travel with
// the call: a source that is not what they say when the run starts (replaced
// after the call was taken, rewritten in place with its size and time kept,
// left out of the stamps, removed) is named in both languages, a removed one
// as removed, and nothing is built or announced; stamps as they are build;
// stamps of another shape are the router's refusal.
TEST(AuthorInProcess, TheRunBuildsOnlyTheFilesTheLastCheckSaw) {
  Sources s(1);
  const std::string copy = s.dir.file("copy.dff");
  ASSERT_EQ(devtool({"dsd-gen", "--channels", "2", "--seconds", "1", "--seed", "2", copy}).exit_code, 0);
  ASSERT_EQ(fs::file_size(copy), fs::file_size(s.dff));
  CommandHarness h;
  const auto stamp_now = [&] { return h.call("file_stamp", R"({"path":)" + json_text(s.dff) + "}").json; };
  const std::string changed =
      R"({"en":"the audio file )" + s.dff +
      R"( changed on disk after the last check - nothing was built; look at the check of the file as it is now before you build","ru":"звуковой файл )" +
      s.dff + R"( изменился на диске после последней проверки - ничего не собрано; прежде чем собирать, посмотрите проверку файла в его нынешнем виде"})";
  const std::string removed =
      R"({"en":"the audio file )" + s.dff +
      R"( was removed after the last check - nothing was built; put the file back, or check the project again, before you build","ru":"звуковой файл )" +
      s.dff + R"( убрали после последней проверки - ничего не собрано; прежде чем собирать, верните файл на место или проверьте проект заново"})";
  const std::string aside = s.dir.file("aside.dff");
  struct Row {
    const char* name;
    // The stamps sent, from the stamp taken now; a change made after the look.
    std::function<std::string(const std::string& stamp)> stamps;
    std::function<void(const std::string& stamp)> change;
    Outcome want;  // the number of a build is checked against the file
    std::function<void()> undo{};  // puts the file back for the next row
  };
  const Row rows[] = {
      {"stamps as the files are", [&](const std::string& st) { return "{" + json_text(s.dff) + ":" + st + "}"; }, {},
       {Settled::Resolved, ""}},
      {"rewritten in place by cp -p after the check",
       [&](const std::string& st) { return "{" + json_text(s.dff) + ":" + st + "}"; },
       [&](const std::string&) {
         fs::last_write_time(copy, fs::last_write_time(s.dff));
         ASSERT_TRUE(ts::change_time_moved_past(s.dir.path(), s.dff));
         ASSERT_EQ(ts::run({"cp", "-p", copy, s.dff}).exit_code, 0);
       },
       {Settled::Rejected, changed}},
      {"left out of the stamps", [&](const std::string& st) { return "{" + json_text(s.dff + ".other") + ":" + st + "}"; }, {},
       {Settled::Rejected, changed}},
      {"unseen at the check, there now", [&](const std::string&) { return "{" + json_text(s.dff) + ":null}"; }, {},
       {Settled::Rejected, changed}},
      {"moved away after the check", [&](const std::string& st) { return "{" + json_text(s.dff) + ":" + st + "}"; },
       [&](const std::string&) { fs::rename(s.dff, aside); }, {Settled::Rejected, removed},
       [&] { fs::rename(aside, s.dff); }},
      {"stamps of another shape", [&](const std::string&) { return "[1]"; }, {},
       rejected("invalid args `checkedStamps` for command `author`: expected an object of texts or nulls")},
  };
  int k = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = s.out() + "/" + std::to_string(k++) + ".iso";
    const std::string stamp = stamp_now();
    ASSERT_TRUE(stamp.starts_with('"')) << stamp;
    const std::string args = R"({"project":)" + s.project() + R"(,"outPath":)" + json_text(out) +
                             R"(,"overwrite":false,"outFormat":"iso2048","checkedStamps":)" + r.stamps(stamp) + "}";
    if (r.change) r.change(stamp);
    h.take_events();
    const Outcome got = h.call("author", args);
    if (r.want.how == Settled::Resolved) {
      EXPECT_EQ(got.how, Settled::Resolved) << got.json;
      EXPECT_EQ(got.json, std::to_string(fs::file_size(out)));
      continue;
    }
    EXPECT_EQ(got, r.want);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(h.take_events().size(), 0u) << "refused before the build: no event";
    if (r.undo) r.undo();
  }

  // Replaced after the page's click was taken and before its run starts: the
  // run looks at the files once more itself.
  Context ctx;
  BlockingPool pool(std::chrono::milliseconds(100));
  ctx.pool = &pool;
  Router router(ctx);
  AuthorHooks hooks;
  const std::string before_call = stamp_now();
  hooks.before_start = [&] {
    fs::copy_file(copy, s.dff + ".new", fs::copy_options::overwrite_existing);
    fs::rename(s.dff + ".new", s.dff);
  };
  register_author_command(router, hooks);
  std::promise<Outcome> p;
  router.invoke(Call{"author",
                     R"({"project":)" + s.project() + R"(,"outPath":)" + json_text(s.out() + "/late.iso") +
                         R"(,"overwrite":false,"outFormat":"iso2048","checkedStamps":{)" + json_text(s.dff) + ":" +
                         before_call + "}}",
                     "main", Answer([&](Settled how, JsonText v) { p.set_value({how, v.text}); })});
  EXPECT_EQ(p.get_future().get(), (Outcome{Settled::Rejected, changed}));
  EXPECT_FALSE(fs::exists(s.out() + "/late.iso"));
}

// A source on an exFAT stick (FUSE here, as on a system without the
// kernel's driver): between the page's check and Build the kernel forgets the
// file, as it does under memory pressure, and it comes back under another
// inode number. It is the same file: its stamp is the one the check took, and
// the disc is built.
TEST(AuthorInProcess, AFileOnExfatIsTheFileTheCheckSawAfterTheKernelForgetsIt) {
  Sources s(1);
  const ts::MountedFolder exfat(ts::MountKind::Exfat, s.dir.path());
  if (!exfat.missing().empty()) VN_SKIP_MISSING(exfat.missing());
  const std::string dff = exfat.file("01.dff");
  fs::copy_file(s.dff, dff);
  CommandHarness h;
  const std::string checked = h.call("file_stamp", R"({"path":)" + json_text(dff) + "}").json;
  ASSERT_TRUE(checked.starts_with('"')) << checked;
  ASSERT_TRUE(ts::forget_file(dff)) << "the kernel did not forget the file: nothing to show here";
  EXPECT_EQ(h.call("file_stamp", R"({"path":)" + json_text(dff) + "}").json, checked);

  const std::string out = s.out() + "/exfat.iso";
  const Outcome got = h.call("author", R"({"project":)" + s.project("Outside", "Artist", "plainDsd", "", "en", dff) +
                                           R"(,"outPath":)" + json_text(out) +
                                           R"(,"overwrite":false,"outFormat":"iso2048","checkedStamps":{)" +
                                           json_text(dff) + ":" + checked + "}}");
  EXPECT_EQ(got.how, Settled::Resolved) << got.json;
  EXPECT_TRUE(fs::is_regular_file(out));
}

// An older image on a USB stick (exFAT and FAT, through FUSE) that the page
// was told to replace: a build that fails (the stick full at its first write
// of the new image) leaves it byte for byte, and a build that ends replaces
// it, though neither file system has hard links or a rename that cannot
// replace, and FAT keeps no modes or owners. Neither leaves a temporary or a
// claim of a name.
TEST(AuthorInProcess, AnOlderImageOnAStickIsKeptWhenTheBuildFailsAndReplacedWhenItEnds) {
  Sources s(1);
  for (const ts::MountKind kind : {ts::MountKind::Exfat, ts::MountKind::Fat}) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    const ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
    const std::string out = stick.file("disc.iso");
    ts::write_file(out, "older image");
    const std::string args = R"({"project":)" + s.project() + R"(,"outPath":)" + json_text(out) +
                             R"(,"overwrite":true,"outFormat":"iso2048"})";
    CommandHarness h;
    {
      const sacd::ScopedIoFault full(sacd::IoOp::Write, ENOSPC, out + ".");
      const Outcome failed = h.call("author", args);
      EXPECT_EQ(failed.how, Settled::Rejected) << failed.json;
      EXPECT_NE(failed.json.find("no space"), std::string::npos) << failed.json;
      EXPECT_TRUE(full.fired());
    }
    EXPECT_EQ(ts::read_file(out), "older image");
    EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{"disc.iso"});
    const Outcome replaced = h.call("author", args);
    EXPECT_EQ(replaced.how, Settled::Resolved) << replaced.json;
    EXPECT_EQ(replaced.json, std::to_string(fs::file_size(out)));
    EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{"disc.iso"});
  }
}

// Two calls at once: the second waits for the first run's lock, the first
// settles first, and their events never interleave. A cancel before a call
// cancels nothing of it.
TEST(AuthorInProcess, OneRunAtATime) {
  Sources s;
  CommandHarness h;
  EXPECT_EQ(h.call("cancel_author", "{}"), (Outcome{Settled::Resolved, "null"}));
  auto args = [&](const std::string& name) {
    return R"({"project":)" + s.project() + R"(,"outPath":)" + json_text(s.out() + "/" + name) +
           R"(,"overwrite":false,"outFormat":"iso2048"})";
  };
  std::mutex mutex;
  std::vector<std::string> settled;
  auto run = [&](const std::string& name) {
    const Outcome o = h.call("author", args(name));
    std::lock_guard lock(mutex);
    EXPECT_EQ(o.how, Settled::Resolved) << o.json;
    settled.push_back(name);
  };
  std::thread first([&] { run("first.iso"); });
  // The first holds the lock before the second asks: its first event shows it
  // (the bound of a minute only ends a hang).
  for (int k = 0; k < 12000 && h.event_count() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(h.event_count(), 0u) << "the first run never began";
  std::thread second([&] { run("second.iso"); });
  first.join();
  second.join();
  EXPECT_EQ(settled, (std::vector<std::string>{"first.iso", "second.iso"}));
  EXPECT_EQ(ts::folder_names(s.out()), (std::vector<std::string>{"first.iso", "second.iso"}));
  // Each run's events start at "preparing" and end at "self-validating" with
  // every frame done; a run's events follow the other's last one.
  const std::vector<Event> events = h.take_events();
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (events[k].json.find(R"("phase":"preparing")") != std::string::npos &&
        (k == 0 || events[k - 1].json.find(R"("phase":"self-validating")") != std::string::npos)) {
      starts.push_back(k);
    }
  }
  ASSERT_EQ(starts.size(), 2u);
  for (std::size_t run_start : starts) {
    const std::size_t end = run_start == starts.back() ? events.size() : starts.back();
    for (std::size_t k = run_start + 1; k < end; ++k) {
      EXPECT_EQ(events[k].json.find(R"("phase":"preparing")"), std::string::npos) << "interleaved at event " << k;
    }
    const auto last = json::parse_json_value(events[end - 1].json);
    EXPECT_EQ(last->find("phase")->as_string(), "self-validating");
    EXPECT_EQ(last->find("framesDone")->as_u64(), last->find("framesTotal")->as_u64());
  }
}

// A close counts a call from the moment the router takes it, before its task
// runs; a taken call whose run has not started when the close comes, and one
// taken during the close, answer as a cancelled build, build nothing and
// leave the close's cancel set.
TEST(AuthorInProcess, ACloseCountsTakenCallsAndNoRunStartsAfterIt) {
  Sources s(1);
  AuthorRuns runs(AUTHOR_CANCEL);  // outlives the pool, whose tasks hold its tickets
  Context ctx;
  BlockingPool pool(std::chrono::milliseconds(100));
  ctx.pool = &pool;
  Router router(ctx);
  std::promise<void> open_gate;
  const std::shared_future<void> gate = open_gate.get_future().share();
  AuthorHooks hooks;
  hooks.before_start = [gate] { gate.wait(); };
  register_author_command(router, hooks, runs);
  auto call = [&](const std::string& name) {
    auto p = std::make_shared<std::promise<Outcome>>();
    router.invoke(Call{"author",
                       R"({"project":)" + s.project() + R"(,"outPath":)" + json_text(s.out() + "/" + name) +
                           R"(,"overwrite":false,"outFormat":"iso2048"})",
                       "main", Answer([p](Settled how, JsonText v) { p->set_value({how, v.text}); })});
    return p->get_future();
  };
  auto first = call("first.iso");
  EXPECT_EQ(runs.active(), 1u);
  EXPECT_EQ(runs.close(), 1u);
  auto second = call("second.iso");
  EXPECT_EQ(runs.active(), 2u);
  open_gate.set_value();
  const Outcome cancelled{Settled::Rejected, R"({"en":"the build was cancelled","ru":"сборка отменена"})"};
  for (auto* f : {&first, &second}) {
    ASSERT_EQ(f->wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Outcome o = f->get();
    EXPECT_EQ(o, cancelled) << o.json;
  }
  EXPECT_TRUE(AUTHOR_CANCEL.load());
  EXPECT_EQ(ts::folder_names(s.out()), std::vector<std::string>{});
  // Each call leaves the count once it has settled.
  for (int k = 0; k < 12000 && runs.active() != 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runs.active(), 0u);
  AUTHOR_CANCEL.store(false);
}

}  // namespace
}  // namespace velnomar::gui::test
