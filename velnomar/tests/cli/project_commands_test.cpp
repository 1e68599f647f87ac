// project-from-folder and project-from-em from outside: files made by the
// devtool's dsd-gen and Edited Masters written by a Python script from the
// DSDIFF layout, velnomar-cli's exact streams and exit codes, the folder as it
// is afterwards, and the project file read back. The parts that need no audio
// (the first track number, the area of a list of files, the adding of a second
// area, the writer under injected faults) are called directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/posix_file.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/cli/new_project.h"
#include "velnomar/cli/project_commands.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/file_trace.h"
#include "velnomar/testsupport/non_files.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"
#include "console_capture.h"
#include "programs.h"

namespace {

namespace cli = velnomar::cli;
namespace pj = velnomar::project;
namespace ts = velnomar::testsupport;
namespace fs = std::filesystem;
using velnomar::messages::Lang;

// Debian's own interpreter: it starts at once, where a version manager's shim may not.
const std::string kPython = "/usr/bin/python3";
// The script em() runs. It gets the output path, channel count, frame count, an empty argument,
// the title and then the marks, in that order.
const std::string kWriteEm = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/audio_source/outside/write_em_markers.py";
using velnomar::cli::testing::kPatch;

// Compared with standard error byte for byte, line break included, alone or after the message of a
// refused option. Only the first word is translated, so the Russian case spells out its own text.
// A new option has to be added in both places.
const std::string kFolderUsage =
    "usage: velnomar-cli project-from-folder <audio-folder> [more folders...] <project.json> [--no-tags] [--disc-lang "
    "<code>] [--charset <name>] [--album-title <text>] [--first-track-number <n|stereo:n|mch:n>] [--marked-sound "
    "keep|mute] [--edit-master <master.dff>]\n";
const std::string kEmUsage =
    "usage: velnomar-cli project-from-em <edited-master.dff> [second-master.dff] <project.json> [--no-tags] "
    "[--marked-sound keep|mute]\n";
// Ends just before the rejected value: a case appends the value as it was typed and a line break,
// so "257" gives "...mch:13: 257\n".
const std::string kFirstTrack =
    "--first-track-number takes 1 to 256, on its own or after an area: 13, stereo:13, mch:13: ";
// One signal for each of six channels, so dsd-gen needs no channel count. Only the fourth differs
// from the rest, and the report test expects these files to be judged 5.1.
const std::string kSixMusic = "music,music,music,sine:50,music,music";

// Every entry under a folder (links not followed) with a regular file's bytes
// or a link's target: what a failed command must leave exactly as it was.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Keyed by the path relative to `dir`, so the order in which the folder is walked does not
  // matter and two snapshots compare with ==.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    // Asked before is_regular_file, which follows links: a link to a file would otherwise be
    // recorded as that file's bytes, and a dangling link would end up as "folder".
    if (e.is_symlink()) {
      out[name] = "link:" + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      out[name] = ts::read_file(e.path().string());
    } else {
      // Whatever is neither a link nor a regular file lands here, a FIFO too. The FIFO check in
      // the writer test therefore compares node_look results instead.
      out[name] = "folder";
    }
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: find would match at each step and the loop would not
// end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Only a label for failure messages, with no quoting. The callers pass a case's own arguments, so
// "{d}" stays in the label as it stands in the table.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Fixture for the tests that need audio on disk. The helpers make files under dir_ from a relative
// name and return the full path, cli() runs the console program with "{d}" standing for that
// folder, and read_project() parses what the run wrote. A helper that fails records the failure
// but lets the test go on.
class NewProjects : public testing::Test {
 protected:
  // Needed because em() and the TrackFlags patching run this interpreter. A skip in SetUp keeps
  // the test body from running, and it applies to the tests that use only the devtool as well.
  void SetUp() override {
    if (!fs::exists(kPython)) VN_SKIP_MISSING("/usr/bin/python3 is not installed (scripts/setup.sh installs it)");
  }

  std::string path(const std::string& name) const { return dir_.file(name); }

  // A DSD file of `channels` channels; the extension decides the container.
  std::string gen(const std::string& name, int channels, const std::string& seconds = "0.1") {
    // `name` may carry a subfolder, as in "st/a.dff". For a bare name the parent is the temporary
    // folder itself, which create_directories accepts as already there.
    fs::create_directories(fs::path(path(name)).parent_path());
    const ts::RunResult r = ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", std::to_string(channels), "--seconds",
                                     seconds, path(name)});
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The path comes back
    // even when no file was made, so later failures in the same test may only follow from this
    // one.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path(name);
  }
  // The number of comma-separated signals sets the channel count, so --channels is not given. The
  // clip is 0.3 seconds long, against 0.1 by default in gen().
  std::string gen_signals(const std::string& name, const std::string& signals) {
    fs::create_directories(fs::path(path(name)).parent_path());
    const ts::RunResult r =
        ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--seconds", "0.3", "--channel-signals", signals, path(name)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path(name);
  }
  // A DSDIFF file with a DIIN chunk: `marks` as markType@frame.
  std::string em(const std::string& name, int channels, int frames, const std::vector<std::string>& marks,
                 const std::string& title = "") {
    fs::create_directories(fs::path(path(name)).parent_path());
    // The empty string is an argument of its own between the frame count and the title. Dropping
    // it, or an empty title, would shift the marks that follow into the wrong positions.
    std::vector<std::string> argv = {kPython, kWriteEm, path(name), std::to_string(channels), std::to_string(frames),
                                     "", title};
    argv.insert(argv.end(), marks.begin(), marks.end());
    const ts::RunResult r = ts::run(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path(name);
  }
  // A two-track Edited Master.
  std::string two_track_em(const std::string& name, int channels, const std::string& title = "") {
    // The two marks of type 0, at frames 0 and 80, start the tracks and split the 160 frames into
    // two of 80. The last mark sits on the final frame, 159, as frames count from 0.
    return em(name, channels, 160, {"2@0", "0@0", "0@80", "1@159"}, title);
  }

  // Works on its own copy of the arguments, so a case table keeps its "{d}" for labels. The
  // program's path goes in after the expansion and is not touched by it.
  ts::RunResult cli(std::vector<std::string> args) const {
    for (std::string& a : args) a = replace_all(a, "{d}", dir_.path());
    args.insert(args.begin(), VELNOMAR_CLI);
    return ts::run(args);
  }

  // A file that does not parse is recorded as a failure and an empty project is returned. A caller
  // has to assert the number of areas before indexing them, or use at(), which throws instead of
  // reading past the end.
  pj::Project read_project(const std::string& name) const {
    auto p = pj::project_from_json(ts::read_file(path(name)));
    EXPECT_TRUE(p.has_value());
    return p ? *p : pj::Project{};
  }

  // gtest builds a new fixture object for each test, so file names such as p.json can be used
  // again from test to test.
  ts::TempDir dir_;
};

// Exit code 2 stands for a command line that is refused, 1 for an input or output path that is.
// The cases share one tree and one snapshot taken before the loop, so a run that left something
// behind would also fail the cases after it.
TEST_F(NewProjects, RefusedCommandLinesAndInputsLeaveEverythingAsItWas) {
  // A folder that is good in itself: the cases that pair it with a bad option can be refused only
  // for that option.
  gen("st/a.dff", 2);
  fs::create_directory(path("wav"));
  ts::write_file(path("wav/x.wav"), "RIFF");
  em("seven/s.dff", 7, 10, {});
  two_track_em("em2a.dff", 2);
  two_track_em("em2b.dff", 2);
  em("em4.dff", 4, 10, {"0@0"});
  ts::write_file(path("taken.json"), "{\"mine\":1}");
  fs::create_directory(path("taken_dir"));
  // The link's target does not exist, so a check that follows links would find the path free. The
  // expected refusal says that the name is taken all the same.
  fs::create_symlink(path("nowhere/target.json"), path("dangling.json"));
  gen("bad/ok.dff", 2);
  // The byte 0xFF cannot occur in UTF-8. ok.dff lies beside it, so the message has to pick out the
  // right file, and it shows the byte as [0xFF].
  fs::copy_file(path("bad/ok.dff"), path("bad/\xff.dff"));
  // Entries that are not what their names say.
  fs::create_directories(path("sub/x.dff"));
  fs::create_directory(path("dangling"));
  fs::create_symlink(path("nowhere/x.dff"), path("dangling/x.dff"));
  // dsd-gen picks the container from the extension, so writing a .dff and renaming it gives DSDIFF
  // bytes under a DSF name.
  fs::rename(gen("posing/a.dff", 2), path("posing/a.dsf"));
  const std::string whole = ts::read_file(gen("cut/a.dff", 2));
  fs::remove(path("cut/a.dff"));
  // The first 40 bytes end inside a chunk, which is the reason the expected message gives.
  ts::write_file(path("cut/a.dff"), whole.substr(0, 40));
  // A DSF whose fmt chunk declares 9 channels.
  std::string lying = ts::read_file(gen("lying/a.dsf", 2));
  // The DSD chunk takes 28 bytes. In the fmt chunk the id (4), size (8), version (4), format id
  // (4) and channel type (4) come before the channel count, so it starts at 28 + 24 = 52. The
  // count is little-endian and was 2, so changing its lowest byte makes it 9.
  lying[52] = 9;
  ts::write_file(path("lying/a.dsf"), lying);
  // A DSF whose metadata pointer leads to an ID3 header that claims more bytes than follow.
  std::string tagged = ts::read_file(gen("hostile/a.dsf", 2));
  // Taken before the tag is appended, so it is the offset at which the ID3 header will start.
  const std::uint64_t tag_at = tagged.size();
  // The length is given because the literal holds zero bytes, at which the string would otherwise
  // end. The four 0x7F bytes are an ID3 size of 7 bits each, 28 one bits or 268435455 bytes, while
  // nothing follows the header.
  tagged += std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10);
  // Writes two little-endian 64-bit fields of the DSD chunk: the total file size at bytes 12 to 19
  // and the metadata pointer at 20 to 27. The size is the one after the append, so the header
  // agrees with the file and only the tag's own length is false.
  for (int k = 0; k < 8; ++k) {
    tagged[static_cast<std::size_t>(12 + k)] = static_cast<char>((tagged.size() >> (8 * k)) & 0xFF);
    tagged[static_cast<std::size_t>(20 + k)] = static_cast<char>((tag_at >> (8 * k)) & 0xFF);
  }
  ts::write_file(path("hostile/a.dsf"), tagged);

  struct Case {
    // "{d}" in the arguments and in `err` stands for the test's folder. `err` is the whole of
    // standard error, not a part to search for.
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string pff = "project-from-folder";
  const std::string exists = " - choose another name\n";
  // Some rows pin down which check comes first. An option word is not taken as a value
  // (--album-title --no-tags), mch:2 is well formed but refused for a folder with stereo files
  // only, and taken.json given as both master and output is refused as existing, not as an
  // unreadable master. The hostile row must not pass --no-tags, since its refusal comes from
  // reading the tags.
  const Case cases[] = {
      {{pff, "{d}/st"}, 2, kFolderUsage},
      {{"--lang", "ru", pff, "{d}/st"}, 2,
       "использование: velnomar-cli project-from-folder <audio-folder> [more folders...] <project.json> [--no-tags] "
       "[--disc-lang <code>] [--charset <name>] [--album-title <text>] [--first-track-number <n|stereo:n|mch:n>] "
       "[--marked-sound keep|mute] [--edit-master <master.dff>]\n"},
      {{pff, "{d}/st", "{d}/p.json", "--disc-lang", "eng"}, 2, "language code does not match ISO 639-1: eng\n"},
      {{"--lang", "ru", pff, "{d}/st", "{d}/p.json", "--disc-lang", "eng"}, 2,
       "код языка не соответствует ISO 639-1: eng\n"},
      {{pff, "{d}/st", "{d}/p.json", "--disc-lang", "UK"}, 2, "the program does not write this language: UK\n"},
      {{pff, "{d}/st", "{d}/p.json", "--charset", "iso646"}, 2, "unknown character set name: iso646\n"},
      {{pff, "{d}/st", "{d}/p.json", "--marked-sound", "loud"}, 2,
       "--marked-sound must be keep or mute (got: loud)\n" + kFolderUsage},
      {{pff, "{d}/st", "{d}/p.json", "--album-title"}, 2, "this option needs a value after it: --album-title\n" + kFolderUsage},
      {{pff, "{d}/st", "--album-title", "--no-tags", "{d}/p.json"}, 2,
       "this option needs a value after it: --album-title\n" + kFolderUsage},
      {{pff, "{d}/st", "{d}/p.json", "--first-track-number", "0"}, 2, kFirstTrack + "0\n"},
      {{pff, "{d}/st", "{d}/p.json", "--first-track-number", "257"}, 2, kFirstTrack + "257\n"},
      {{pff, "{d}/st", "{d}/p.json", "--first-track-number", "+"}, 2, kFirstTrack + "+\n"},
      {{pff, "{d}/st", "{d}/p.json", "--first-track-number", "stereo:"}, 2, kFirstTrack + "stereo:\n"},
      {{pff, "{d}/st", "{d}/p.json", "--first-track-number", "left:2"}, 2, kFirstTrack + "left:2\n"},
      {{pff, "{d}/st", "{d}/p.json", "--first-track-number", "mch:2"}, 2, kFirstTrack + "mch:2\n"},
      // An existing path is refused before any folder is read: the folder named does not exist.
      {{pff, "{d}/missing", "{d}/taken.json"}, 1, "a file already exists at {d}/taken.json" + exists},
      // A folder there is said as what it is.
      {{pff, "{d}/missing", "{d}/taken_dir"}, 1, "could not write the project to {d}/taken_dir: it is a folder\n"},
      {{pff, "{d}/missing", "{d}/dangling.json"}, 1, "a file already exists at {d}/dangling.json" + exists},
      {{"--lang", "ru", pff, "{d}/missing", "{d}/taken.json"}, 1,
       "по пути {d}/taken.json уже есть файл - возьмите другое имя\n"},
      {{pff, "{d}/missing", "{d}/p.json"}, 1, "could not read the folder {d}/missing: file not found\n"},
      {{pff, "{d}/st", "{d}/wav", "{d}/p.json"}, 1, "there is no .dff or .dsf audio in {d}/wav\n"},
      {{pff, "{d}/seven", "{d}/p.json"}, 1,
       "{d}/seven/s.dff carries 7 channels - the stereo area takes 1 or 2 channels, the multichannel area 3 to 6\n"},
      {{pff, "{d}/sub", "{d}/p.json"}, 1, "could not read the audio file {d}/sub/x.dff: the file could not be read\n"},
      {{"--lang", "ru", pff, "{d}/sub", "{d}/p.json"}, 1,
       "не удалось прочитать звуковой файл {d}/sub/x.dff: файл не прочитался\n"},
      {{pff, "{d}/dangling", "{d}/p.json"}, 1, "could not read the audio file {d}/dangling/x.dff: file not found\n"},
      {{pff, "{d}/posing", "{d}/p.json"}, 1, "could not read the audio file {d}/posing/a.dsf: not a Sony DSF (.dsf) DSD file\n"},
      {{pff, "{d}/cut", "{d}/p.json"}, 1,
       "could not read the audio file {d}/cut/a.dff: the file is truncated (ended inside a chunk)\n"},
      {{pff, "{d}/lying", "{d}/p.json"}, 1, "could not read the audio file {d}/lying/a.dsf: the file has an invalid channel count\n"},
      {{pff, "{d}/hostile", "{d}/p.json"}, 1,
       "could not read the tags of track 1 - the file is truncated (ended inside a chunk)\n"},
      {{pff, "{d}/st", "{d}/p.json", "--edit-master", "{d}/em2a.dff"}, 1,
       "The project already has a stereo area - a second stereo source has nowhere to go. Give one stereo source and "
       "one multichannel source.\n"},
      {{pff, "{d}/st", "{d}/nowhere/p.json", "--no-tags"}, 1,
       "could not write the project to {d}/nowhere/p.json: file not found\n"},
      // The audio file's name is what a project file cannot hold: it is named.
      {{pff, "{d}/bad", "{d}/p.json", "--no-tags"}, 1,
       "the name of the audio file {d}/bad/[0xFF].dff is not UTF-8 text, which a project file cannot hold - rename the "
       "file and run again\n"},
      {{"--lang", "ru", pff, "{d}/bad", "{d}/p.json", "--no-tags"}, 1,
       "имя звукового файла {d}/bad/[0xFF].dff - не текст UTF-8, а файл проекта такое имя сохранить не может - "
       "переименуйте файл и запустите снова\n"},
      {{"project-from-em", "{d}/p.json"}, 2, kEmUsage},
      {{"project-from-em", "{d}/em2a.dff", "{d}/p.json", "--marked-sound", "loud"}, 2,
       "--marked-sound must be keep or mute (got: loud)\n" + kEmUsage},
      {{"project-from-em", "{d}/em2a.dff", "{d}/em2b.dff", "{d}/p.json"}, 1,
       "The project already has a stereo area - a second stereo source has nowhere to go. Give one stereo source and "
       "one multichannel source.\n"},
      {{"project-from-em", "{d}/em4.dff", "{d}/p.json"}, 1,
       "the Edited Master declares 4 channels - only 2 (Stereo), 5 or 6 (Multichannel) can be authored as one area\n"},
      {{"--lang", "ru", "project-from-em", "{d}/em4.dff", "{d}/p.json"}, 1,
       "в сведённом мастере заявлено каналов: 4, а одной областью собирается только 2 (стерео), 5 или 6 "
       "(мультиканальная)\n"},
      {{"project-from-em", "{d}/em2a.dff", "{d}/em2b.dff", "{d}/em4.dff", "{d}/p.json"}, 2,
       "too many arguments - this one is extra: {d}/p.json\n"},
      {{"project-from-em", "{d}/taken.json", "{d}/taken.json"}, 1, "a file already exists at {d}/taken.json" + exists},
  };
  const auto before = snapshot(dir_.path());
  for (const Case& c : cases) {
    const ts::RunResult r = cli(c.args);
    const std::string line = joined(c.args);
    EXPECT_EQ(r.exit_code, c.code) << line;
    EXPECT_EQ(r.err, replace_all(c.err, "{d}", dir_.path())) << line;
    EXPECT_EQ(r.out, "") << line;
    // Besides changed inputs this catches a half-made p.json or a temporary file left in the
    // folder.
    EXPECT_EQ(snapshot(dir_.path()), before) << line;
  }
}

// Names sort without regard to case inside a folder: a.DSF, B.dff, c.dsf, where byte order would
// put B first. The folders keep the order of the command line, so a0.dff from the second one comes
// last. The channel count then sends a file to its area.
TEST_F(NewProjects, FolderFilesBecomeTracksInNameOrderWithTheirAreasAndOptions) {
  gen("f1/B.dff", 2);
  gen("f1/a.dsf", 2);
  // The file is generated under the lower-case extension dsd-gen knows and then renamed, to show
  // that the folder scan accepts .DSF too.
  fs::rename(path("f1/a.dsf"), path("f1/a.DSF"));
  gen("f1/c.dsf", 1);
  gen("f1/m6.dff", 6);
  // A foreign extension, an audio extension that is not the last one, and a name that is nothing
  // but the extension: none of them counts as audio, and neither does the subfolder made next.
  for (const char* ignored : {"f1/notes.txt", "f1/x.dff.bak", "f1/.dff"}) ts::write_file(path(ignored), "x");
  fs::create_directory(path("f1/sub.dir"));
  gen("f2/a0.dff", 2);

  // --first-track-number is given twice, once for each area, and both values must hold. The
  // language is typed as EN and expected in the project as "en".
  const ts::RunResult r = cli({"project-from-folder", "{d}/f1", "{d}/f2", "{d}/p.json", "--no-tags", "--disc-lang", "EN",
                               "--charset", "Iso646", "--album-title", "Kept", "--first-track-number", "stereo:3",
                               "--first-track-number", "mch:1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Four stereo tracks and one multichannel track make the five. Only the head of the report is
  // compared here.
  EXPECT_TRUE(r.out.starts_with("wrote " + path("p.json") + ": 2 areas, 5 tracks\n")) << r.out;

  const pj::Project p = read_project("p.json");
  ASSERT_EQ(p.areas.size(), 2u);
  const pj::Area& st = p.areas[0];
  EXPECT_EQ(st.kind, pj::AreaKind::Stereo);
  std::vector<std::string> paths;
  for (const pj::TrackAudio& t : st.audio.tracks) paths.push_back(t.dff_path.string());
  EXPECT_EQ(paths, (std::vector<std::string>{path("f1/a.DSF"), path("f1/B.dff"), path("f1/c.dsf"), path("f2/a0.dff")}));
  EXPECT_EQ(st.tracks.size(), 4u);
  // The offset is the first track number less one: stereo:3 gives 2, and mch:1 gives 0 further
  // down.
  EXPECT_EQ(st.track_offset, 2);
  // The area has two channels although c.dsf is mono.
  EXPECT_EQ(st.channels, (pj::ChannelConfig{2, 0, 0}));
  EXPECT_EQ(st.frame_format, pj::FrameFormat::PlainDsd);
  const pj::Area& mch = p.areas[1];
  EXPECT_EQ(mch.kind, pj::AreaKind::Multichannel);
  EXPECT_EQ(mch.audio.tracks.size(), 1u);
  EXPECT_EQ(mch.frame_format, pj::FrameFormat::Dst);
  EXPECT_EQ(mch.track_offset, 0);
  EXPECT_EQ(p.text_channels.front().language_code, "en");
  EXPECT_EQ(p.text_channels.front().character_set, pj::CharacterSet::named(pj::CharsetKind::Iso646));
  EXPECT_EQ(p.master_text.front().album_title, "Kept");
}

// Without --no-tags the report has a line on the tags even when they gave nothing. The layout part
// names only the six-channel files, in name order; the stereo files get no entry there.
TEST_F(NewProjects, ReportOfAProjectWithMeasuredMultichannelFiles) {
  for (const char* name : {"mix/s1.dff", "mix/s2.dsf", "mix/s3.dff"}) gen(name, 2);
  for (const char* name : {"mix/m1.dff", "mix/m2.dff", "mix/m3.dff", "mix/m4.dff"}) gen_signals(name, kSixMusic);
  const ts::RunResult r = cli({"project-from-folder", "{d}/mix", "{d}/p.json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string want = "wrote " + path("p.json") + ": 2 areas, 7 tracks\n  the files' tags gave nothing\n" +
                     "channel layout determined from the audio:\n";
  for (const char* name : {"m1.dff", "m2.dff", "m3.dff", "m4.dff"})
    want += std::string("file ") + name + ":\n  most likely this is 5.1.\n  the file says so and the sound agrees.\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");

  const pj::Project p = read_project("p.json");
  ASSERT_EQ(p.areas.size(), 2u);
  EXPECT_EQ(p.areas[1].channels, (pj::ChannelConfig{6, 0, 0}));
  // The measured layout agrees with the order in the file, so each track's map is the identity,
  // counted from 1.
  for (const pj::Track& t : p.areas[1].tracks)
    EXPECT_EQ(t.channel_map, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// The line on the tags appears only without --no-tags, and the line on --marked-sound only when
// that option is given; p4.json shows both together. Each case writes to a name of its own,
// because an existing project is refused.
TEST_F(NewProjects, SingularCountsTheMarkedSoundNoteAndRussian) {
  gen("one/a.dff", 2);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"project-from-folder", "{d}/one", "{d}/p1.json", "--no-tags"}, "wrote {d}/p1.json: 1 area, 1 track\n"},
      {{"project-from-folder", "{d}/one", "{d}/p2.json"},
       "wrote {d}/p2.json: 1 area, 1 track\n  the files' tags gave nothing\n"},
      {{"project-from-folder", "{d}/one", "{d}/p3.json", "--no-tags", "--marked-sound", "keep"},
       "wrote {d}/p3.json: 1 area, 1 track\n--marked-sound: no file has a switched-off channel that carries sound, so "
       "the key changed nothing\n"},
      {{"--lang", "ru", "project-from-folder", "{d}/one", "{d}/p4.json", "--marked-sound", "mute"},
       "записано в {d}/p4.json: областей - 1, треков - 1\n  в тегах файлов ничего не нашлось\n--marked-sound: ни в "
       "одном файле нет отключённого канала со звуком - ключ ничего не изменил\n"},
  };
  for (const Case& c : cases) {
    const ts::RunResult r = cli(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, replace_all(c.out, "{d}", dir_.path()));
    EXPECT_EQ(r.err, "");
  }
  // The file holds exactly the project's text: no line break after it.
  const std::string text = ts::read_file(path("p1.json"));
  // Reading the file back and serializing it again must give the same bytes, so this checks the
  // round trip as well as the layout of the text.
  EXPECT_EQ(text, *pj::serialize_project_pretty(read_project("p1.json")));
  EXPECT_EQ(text.back(), '}');
}

// A master may supply the second area beside a folder, or both areas. The album title comes from
// the master's own text even under --no-tags.
TEST_F(NewProjects, EditMastersBecomeAreasStereoFirst) {
  gen("st/a.dff", 2);
  gen("st/b.dff", 2);
  two_track_em("em6.dff", 6, "Master title");
  two_track_em("em2.dff", 2);

  ASSERT_EQ(cli({"project-from-folder", "{d}/st", "{d}/f.json", "--no-tags", "--edit-master", "{d}/em6.dff"}).exit_code, 0);
  const pj::Project f = read_project("f.json");
  ASSERT_EQ(f.areas.size(), 2u);
  EXPECT_EQ(f.areas[0].audio.tracks.size(), 2u);
  ASSERT_TRUE(f.areas[1].audio.edit_master.has_value());
  EXPECT_EQ(f.areas[1].audio.edit_master->path, path("em6.dff"));
  EXPECT_EQ(f.areas[1].tracks.size(), 2u);
  EXPECT_EQ(f.master_text.front().album_title, "Master title");

  // The multichannel master is named first on purpose of the check: the areas must follow their
  // kind, stereo at 0, and not the order of the arguments.
  ASSERT_EQ(cli({"project-from-em", "{d}/em6.dff", "{d}/em2.dff", "{d}/e.json", "--no-tags"}).exit_code, 0);
  const pj::Project e = read_project("e.json");
  ASSERT_EQ(e.areas.size(), 2u);
  EXPECT_EQ(e.areas[0].kind, pj::AreaKind::Stereo);
  EXPECT_EQ(e.areas[0].audio.edit_master->path, path("em2.dff"));
  EXPECT_EQ(e.areas[1].audio.edit_master->path, path("em6.dff"));
}

// Relative arguments, run in the folder they are relative to: the project
// holds every audio path absolute (joined to that folder, "." parts dropped,
// a link kept as a link), so that it builds the same disc from any folder.
TEST_F(NewProjects, RelativeArgumentsGiveAbsolutePathsThatAuthorFromAnyFolder) {
  gen("album/t1.dff", 2, "1");
  two_track_em("em2.dff", 2);
  two_track_em("em6.dff", 6);
  fs::create_directory_symlink("album", path("linked"));
  // The folder and the command travel as positional parameters, so no path needs quoting; the
  // second "sh" only fills $0. exec makes the exit code the program's own, and a failed cd stops
  // the chain before anything is run.
  const auto in_folder = [](const std::string& folder, std::vector<std::string> args) {
    std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder, VELNOMAR_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return ts::run(argv);
  };
  const std::string here = dir_.path();
  // "./album" checks that the "." part is dropped, and "linked" in the next run that the link's
  // name is kept and not resolved to album.
  ASSERT_EQ(in_folder(here, {"project-from-folder", "./album", "p.json", "--no-tags", "--album-title", "Moved",
                             "--edit-master", "em6.dff"}).exit_code, 0);
  ASSERT_EQ(in_folder(here, {"project-from-folder", "linked", "l.json", "--no-tags", "--album-title", "Moved"}).exit_code, 0);
  ASSERT_EQ(in_folder(here, {"project-from-em", "em2.dff", "e.json", "--no-tags"}).exit_code, 0);
  const pj::Project p = read_project("p.json");
  ASSERT_EQ(p.areas.size(), 2u);
  EXPECT_EQ(p.areas[0].audio.tracks.at(0).dff_path, path("album/t1.dff"));
  EXPECT_EQ(p.areas[1].audio.edit_master->path, path("em6.dff"));
  EXPECT_EQ(read_project("l.json").areas.at(0).audio.tracks.at(0).dff_path, path("linked/t1.dff"));
  EXPECT_EQ(read_project("e.json").areas.at(0).audio.edit_master->path, path("em2.dff"));

  // The stereo area alone builds: from the root and from the folder, the same bytes.
  ASSERT_EQ(in_folder(here, {"project-from-folder", "album", "s.json", "--no-tags", "--album-title", "Moved"}).exit_code, 0);
  // The working folder is "/", where no relative audio path from the project would resolve, so
  // this build succeeds only with absolute ones.
  const ts::RunResult from_root = in_folder("/", {"author", path("s.json"), path("root.iso"), "--yes"});
  ASSERT_EQ(from_root.exit_code, 0) << from_root.err;
  const ts::RunResult from_here = in_folder(here, {"author", "s.json", "here.iso", "--yes"});
  ASSERT_EQ(from_here.exit_code, 0) << from_here.err;
  // Compared inside EXPECT_TRUE so that a difference does not print two whole disc images.
  EXPECT_TRUE(ts::read_file(path("root.iso")) == ts::read_file(path("here.iso")));
}

// The project file a person keeps gets the mode their other programs give
// (0666 less the umask), set on its private temporary just before the rename
// that puts it in place without replacing anything.
TEST_F(NewProjects, ProjectFileGetsTheSharedModeOnItsTemporaryBeforeTheNoReplaceRename) {
  if (!ts::have_program("strace")) VN_SKIP_MISSING("strace is not installed (scripts/setup.sh installs it)");
  gen("album/t1.dff", 2);
  // Under 022 and 027 a 0644 base gives the same modes as 0666; 002 tells them apart.
  for (const auto& [umask, mode] : {std::pair<std::string, unsigned>{"022", 0644}, {"027", 0640}, {"002", 0664}}) {
    SCOPED_TRACE("umask " + umask);
    // Each umask gets its own project and trace: a second run onto the same project would be
    // refused as existing.
    const std::string project = path("p" + umask + ".json");
    const std::string trace = path("trace" + umask + ".txt");
    const ts::RunResult r = ts::run(ts::traced_argv(
        umask, trace, {VELNOMAR_CLI, "project-from-folder", path("album"), project, "--no-tags"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The trace is checked for the way the file came to be, and the line below for the mode it
    // ended with; a right final mode alone would not show when it was set.
    EXPECT_EQ(ts::shared_file_faults(ts::traced_calls(ts::read_file(trace)), project, mode), std::vector<std::string>{});
    EXPECT_EQ(ts::file_mode(project), static_cast<int>(mode));
  }
}

// The index marks and the pause of a track file come from its DIIN markers: an
// Index at the first track's start, before it or repeated counts once or not at all.
TEST_F(NewProjects, TrackFileMarkersGivePauseAndIndexMarks) {
  // The track starts at frame 30, which is also the pause. With 75 frames to a second, the Index
  // at 105 lies 75 frames in, or 0:01:00, and the one at 230 lies 200 in, or 0:02:50. Those at 30
  // and 20 are not after the start and drop out, and the second 105 is a repeat.
  const std::string file = em("marked.dff", 2, 300, {"2@0", "0@30", "4@105", "4@105", "4@30", "4@20", "4@230", "1@299"});
  // The second file does not exist. The test expects a plain Track for it and no error, so a .dsf
  // here must not be opened for markers.
  const cli::ProbedFile files[] = {{file, 2}, {path("absent.dsf"), 2}};
  const auto area = cli::area_from_files(files, pj::AreaKind::Stereo);
  ASSERT_TRUE(area.has_value());
  ASSERT_EQ(area->tracks.size(), 2u);
  EXPECT_EQ(area->tracks[0].pause_in_file, 30u);
  EXPECT_EQ(area->tracks[0].indexes, (std::vector<pj::TrackPoint>{{0, 1, 0}, {0, 2, 50}}));
  EXPECT_EQ(area->tracks[1], pj::Track{});
}

// A track file whose markers could not be read is named as the file it is, with
// the reason, as one whose header could not be read is, and nothing is written:
// no pause, index marks or switched-off flags are taken from bytes that did not
// come back. Every read fails from the first read of the markers on, which
// follows the reads of the header's probe; each read of that look fails first
// in turn.
TEST_F(NewProjects, UnreadableTrackMarksNameTheFileNotTakenAsNone) {
  for (const int channels : {2, 6}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    const std::string folder = "album" + std::to_string(channels);
    const std::string file = em(folder + "/marked.dff", channels, 300, {"2@0", "0@30", "4@105", "1@299"});
    const std::string project = path(folder + ".json");
    // Called in this process and not through cli(), so that the injected read faults and
    // ConsoleCapture act on the command.
    const auto run = [&](Lang lang) {
      return cli::run_project_from_folder({{"project-from-folder", path(folder), project, "--no-tags"}, lang, {}});
    };
    // The reads of the file's header before the markers, and of one look at the markers.
    int header_reads = 0;
    int marker_reads = 0;
    {
      // The last argument is how many matching reads pass before the fault. At the largest int
      // none fails, and the object serves only as a counter of reads of marked.dff.
      const sacd::ScopedIoFault counter(sacd::IoOp::Read, EIO, "marked.dff", std::numeric_limits<int>::max());
      ASSERT_TRUE(cli::probe_track_channels(file).has_value());
      header_reads = static_cast<int>(counter.matched());
      ASSERT_TRUE(sacd::audio::read_dff_markers(file).has_value());
      // matched() runs on from the probe, so the header's share is taken off.
      marker_reads = static_cast<int>(counter.matched()) - header_reads;
    }
    // With no marker reads the loop below would have nothing to run and the test would pass
    // without checking anything.
    ASSERT_GT(marker_reads, 0);
    for (const auto& [lang, said] :
         {std::pair{Lang::English, "could not read the audio file " + file + ": the file could not be read\n"},
          std::pair{Lang::Russian, "не удалось прочитать звуковой файл " + file + ": файл не прочитался\n"}}) {
      // If the header took 3 reads and the markers 2, k would be 3 and then 4: the probe still
      // succeeds, and the failure begins at the first or the second marker read. A smaller k would
      // test the header's probe instead.
      for (int k = header_reads; k < header_reads + marker_reads; ++k) {
        SCOPED_TRACE("every read from " + std::to_string(k) + " on fails");
        cli::testing::ConsoleCapture cap;
        const sacd::ScopedIoFault drive(sacd::IoOp::Read, EIO, "marked.dff", k);
        EXPECT_EQ(run(lang), cli::kExitFailed);
        // Shows that the command really reached read k; otherwise the messages below would prove
        // nothing about the markers.
        EXPECT_TRUE(drive.fired());
        EXPECT_EQ(cap.err(), said);
        // remove returns true only if there was a file. It also clears the path, so that the next
        // round is not refused for an existing project.
        EXPECT_FALSE(fs::remove(project)) << "a project was written";
      }
    }
    // Undisturbed, the same command writes the pause the markers give.
    cli::testing::ConsoleCapture cap;
    ASSERT_EQ(run(Lang::English), cli::kExitDone) << cap.err();
    EXPECT_EQ(read_project(folder + ".json").areas.at(0).tracks.at(0).pause_in_file, 30u);
  }
}

TEST_F(NewProjects, MultichannelCountAndMaskFromTheFilesChannelCounts) {
  struct Case {
    std::vector<std::uint32_t> channels;
    pj::ChannelConfig want;
  };
  // The first number wanted is the area's channel count: 5 unless a file has 6. The second is the
  // mask of channels switched off. A file of 3 channels alone gives mask 2 and one of 4 gives mask
  // 4; together they share no bit, so 3 & 4 channels give 0, while two files of 3 keep the 2.
  const Case cases[] = {
      {{3}, {5, 2, 0}},    {{4}, {5, 4, 0}},    {{5}, {5, 0, 0}},       {{6}, {6, 0, 0}},
      {{3, 4}, {5, 0, 0}}, {{5, 6}, {6, 0, 0}}, {{3, 6, 4}, {6, 0, 0}}, {{3, 3}, {5, 2, 0}},
  };
  for (const Case& c : cases) {
    std::vector<cli::ProbedFile> files;
    // The names lead to no file, so the channel counts passed in are the only thing the result can
    // rest on.
    for (const std::uint32_t n : c.channels) files.push_back({path("none" + std::to_string(files.size()) + ".dsf"), n});
    EXPECT_EQ(cli::area_from_files(files, pj::AreaKind::Multichannel).value().channels, c.want) << c.channels.size();
  }

  // The files' own switched-off flags stand when every file shares one: TrackFlags
  // 6 and 3 mean masks 3 and 9, which share bit 0; 6 and 8 (masks 3 and 4) share none.
  const std::string a = gen("a.dff", 6, "0.05");
  const std::string b = gen("b.dff", 6, "0.05");
  const std::string c = gen("c.dff", 6, "0.05");
  for (const auto& [file, flags] : {std::pair{a, "6"}, std::pair{b, "3"}, std::pair{c, "8"}}) {
    const ts::RunResult r = ts::run({kPython, kPatch, "add-trackstart", file, flags});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const cli::ProbedFile shared[] = {{a, 6}, {b, 6}};
  // Masks 3 and 9 are 0011 and 1001 in binary, which leaves 0001, hence 1. For the pair below,
  // 0011 and 0100 leave 0.
  EXPECT_EQ(cli::area_from_files(shared, pj::AreaKind::Multichannel).value().channels, (pj::ChannelConfig{6, 1, 0}));
  const cli::ProbedFile none_shared[] = {{a, 6}, {c, 6}};
  EXPECT_EQ(cli::area_from_files(none_shared, pj::AreaKind::Multichannel).value().channels, (pj::ChannelConfig{6, 0, 0}));
}

TEST(FirstTrackNumber, ValuesAndTheAreasTheyName) {
  using FTN = cli::FirstTrackNumber;
  struct Case {
    const char* value;
    std::optional<FTN> want;
  };
  // Spaces around the number, one plus sign and leading zeros are accepted; a second sign, inner
  // spaces, hexadecimal and a number too long for an integer are not. The area word is matched by
  // case, so "Stereo:2" fails. The bounds 1 and 256 are both allowed, with 0 and 257 just outside.
  const Case cases[] = {
      {"13", FTN{std::nullopt, 13}},
      {"stereo:3", FTN{pj::AreaKind::Stereo, 3}},
      {"mch:256", FTN{pj::AreaKind::Multichannel, 256}},
      {" +007 ", FTN{std::nullopt, 7}},
      {"mch: 1", FTN{pj::AreaKind::Multichannel, 1}},
      {"1", FTN{std::nullopt, 1}},
      {"0", std::nullopt},
      {"257", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"stereo:", std::nullopt},
      {"left:2", std::nullopt},
      {"Stereo:2", std::nullopt},
      {"2:3", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::parse_first_track_number(c.value), c.want) << c.value;
}

// A project with one area of the given kind. Each text locale holds the text of a single track
// whatever `tracks` is, so with three tracks the texts are too short and add_second_area has to
// fill them up.
pj::Project one_area_project(pj::AreaKind kind, std::size_t tracks, std::size_t text_locales) {
  pj::Project p = velnomar::audio_source::em_project_records("en", pj::CharacterSet::named(pj::CharsetKind::Iso8859_1));
  pj::Area& a = p.areas.front();
  a.kind = kind;
  a.tracks.assign(tracks, pj::Track{});
  pj::TrackTextFields named = pj::empty_track_text_fields();
  named.title = "kept";
  a.track_text.assign(text_locales, pj::TrackTextLocale{{named}});
  return p;
}

TEST(AddSecondArea, TextsFittedPlacedByKindAndRefusals) {
  struct Case {
    pj::AreaKind kind;
    std::size_t source_locales;
    std::size_t want_locales;
  };
  // The receiving project has two text languages. Three source locales are cut to 2 and one is
  // filled up to 2, but a source with no track texts stays at 0 and does not gain empty ones.
  const Case cases[] = {
      {pj::AreaKind::Multichannel, 3, 2},
      {pj::AreaKind::Multichannel, 1, 2},
      {pj::AreaKind::Multichannel, 0, 0},
      {pj::AreaKind::Stereo, 2, 2},
  };
  for (const Case& c : cases) {
    const pj::AreaKind other =
        c.kind == pj::AreaKind::Stereo ? pj::AreaKind::Multichannel : pj::AreaKind::Stereo;
    pj::Project project = one_area_project(other, 1, 0);
    // Makes the second text language that the wanted locale counts rest on.
    project.text_channels.push_back(project.text_channels.front());
    // Only the artist is set on both sides. The project's own value must survive, while the title,
    // given only by the source, is taken over.
    project.master_text.front().album_artist = "Own artist";
    pj::Project source = one_area_project(c.kind, 3, c.source_locales);
    source.master_text.front().album_title = "Source title";
    source.master_text.front().album_artist = "Source artist";

    ASSERT_TRUE(cli::add_second_area(project, source));
    ASSERT_EQ(project.areas.size(), 2u);
    // The index checks the order too: a stereo area goes in front of the multichannel one already
    // there, and a multichannel area goes behind the stereo one.
    const pj::Area& added = project.areas[c.kind == pj::AreaKind::Stereo ? 0 : 1];
    EXPECT_EQ(added.kind, c.kind);
    ASSERT_EQ(added.track_text.size(), c.want_locales);
    // Three rows in each locale, although the source held one: the texts follow the number of
    // tracks.
    for (const pj::TrackTextLocale& locale : added.track_text) EXPECT_EQ(locale.tracks.size(), 3u);
    // With no locales there is no first element to look at.
    if (c.source_locales > 0) {
      EXPECT_EQ(added.track_text[0].tracks[0].title, "kept");
    }
    EXPECT_EQ(project.master_text.front().album_title, "Source title");
    EXPECT_EQ(project.master_text.front().album_artist, "Own artist");
  }

  pj::Project project = one_area_project(pj::AreaKind::Stereo, 1, 0);
  struct Refusal {
    pj::Project source;
    Lang lang;
    std::string text;
  };
  pj::Project two_areas = one_area_project(pj::AreaKind::Multichannel, 1, 0);
  // Both areas are multichannel and the receiving project is stereo, so the refusal can come only
  // from the number of areas and not from a clash of kinds.
  two_areas.areas.push_back(two_areas.areas.front());
  const Refusal refusals[] = {
      {one_area_project(pj::AreaKind::Stereo, 1, 0), Lang::English,
       "The project already has a stereo area - a second stereo source has nowhere to go. Give one stereo source and "
       "one multichannel source."},
      {two_areas, Lang::English, "The source gave 2 areas, and only one can be added."},
      {two_areas, Lang::Russian, "Источник дал областей: 2, а добавить можно одну."},
  };
  for (const Refusal& r : refusals) {
    const auto added = cli::add_second_area(project, r.source);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().text(r.lang), r.text);
    // A refused source must leave the project with its one area; the next refusal in the loop
    // relies on that, as it uses the same project.
    EXPECT_EQ(project.areas.size(), 1u);
  }
  pj::Project mch = one_area_project(pj::AreaKind::Multichannel, 1, 0);
  EXPECT_EQ(cli::add_second_area(mch, one_area_project(pj::AreaKind::Multichannel, 1, 0)).error().text(),
            "The project already has a multichannel area - a second multichannel source has nowhere to go. Give one "
            "stereo source and one multichannel source.");
}

// The writer: exactly the project's text, or nothing at all and the reason.
TEST(WriteProjectFile, FailuresLeaveTheFolderAsItWas) {
  const pj::Project project =
      velnomar::audio_source::em_project_records("en", pj::CharacterSet::named(pj::CharsetKind::Iso8859_1));
  struct Case {
    sacd::IoOp op;
    int err;
    std::string cause;
  };
  // The faults follow the order of the writer's steps, so the later ones happen when a temporary
  // already exists and has to be removed again.
  const Case cases[] = {
      {sacd::IoOp::Open, EACCES, "permission denied by the folder {dir}"},  // the temporary is made in the folder
      {sacd::IoOp::Write, ENOSPC, "no space left on the disk"},
      {sacd::IoOp::Sync, EIO, "the write to the disk failed"},
      {sacd::IoOp::Rename, EXDEV, "the write to the disk failed"},
  };
  for (const Case& c : cases) {
    ts::TempDir dir;
    const std::string target = dir.file("p.json");
    cli::testing::ConsoleCapture cap;
    // Limited to paths that contain "p.json", so other file work in this process is not disturbed.
    const sacd::ScopedIoFault fault(c.op, c.err, "p.json");
    EXPECT_EQ(cli::write_project_file(project, target, Lang::English), cli::kExitFailed);
    // Without this a writer that skipped the step, and failed for some other reason, could go
    // unnoticed.
    EXPECT_TRUE(fault.fired());
    std::string cause = c.cause;
    if (const auto at = cause.find("{dir}"); at != std::string::npos) cause.replace(at, 5, dir.path());
    EXPECT_EQ(cap.err(), "could not write the project to " + target + ": " + cause + "\n");
    EXPECT_EQ(cap.out(), "");
    EXPECT_TRUE(fs::is_empty(dir.path())) << sacd::io_op_name(c.op);
  }

  // Something that appeared at the path after the command looked is left alone.
  ts::TempDir dir;
  const std::string file = dir.file("p.json");
  const std::string link = dir.file("l.json");
  ts::write_file(file, "theirs");
  fs::create_symlink(dir.file("elsewhere.json"), link);
  // The link points to nothing, yet it counts as taken, just as the real file does.
  for (const std::string& target : {file, link}) {
    cli::testing::ConsoleCapture cap;
    EXPECT_EQ(cli::write_project_file(project, target, Lang::English), cli::kExitFailed);
    EXPECT_EQ(cap.err(), "a file already exists at " + target + " - choose another name\n");
  }
  EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"l.json", "link:" + dir.file("elsewhere.json")},
                                                                      {"p.json", "theirs"}}));

  // A FIFO put at the path while the project is written (once its temporary
  // is whole, right before the rename) is named for what it is, and stays.
  {
    ts::TempDir at;
    const std::string target = at.file("p.json");
    // Filled only if the hook ran and the FIFO could be made, so the assertion after the call also
    // shows that the scene was really set up.
    std::optional<ts::NodeLook> fifo;
    cli::testing::ConsoleCapture cap;
    {
      // The sync of the temporary is the last moment before the rename, past any earlier look at
      // the target path.
      const sacd::ScopedIoHook put(sacd::IoOp::Sync, ".tmp", [&] {
        if (ts::make_non_file(ts::NonFileKind::Pipe, target)) fifo = ts::node_look(target);
      });
      EXPECT_EQ(cli::write_project_file(project, target, Lang::English), cli::kExitFailed);
    }
    ASSERT_TRUE(fifo.has_value());
    EXPECT_EQ(cap.err(), "could not write the project to " + target + ": it is a pipe\n");
    // The same node as before, not merely another FIFO under that name.
    EXPECT_EQ(ts::node_look(target), fifo);
    EXPECT_EQ(ts::folder_names(at.path()), std::vector<std::string>{"p.json"});
  }
  // A file put there at that moment is not replaced either: the rename
  // itself refuses, the file keeps its bytes and no temporary stays.
  {
    ts::TempDir at;
    const std::string target = at.file("p.json");
    cli::testing::ConsoleCapture cap;
    bool put = false;
    {
      const sacd::ScopedIoHook hook(sacd::IoOp::Sync, ".tmp", [&] {
        // exchange lets only the first call write the file. If the hook ran again, it would
        // otherwise write "theirs" anew and could hide that the file had been replaced.
        if (!std::exchange(put, true)) ts::write_file(target, "theirs");
      });
      EXPECT_EQ(cli::write_project_file(project, target, Lang::English), cli::kExitFailed);
    }
    ASSERT_TRUE(put);
    EXPECT_EQ(cap.err(), "a file already exists at " + target + " - choose another name\n");
    EXPECT_EQ(snapshot(at.path()), (std::map<std::string, std::string>{{"p.json", "theirs"}}));
  }

  ts::TempDir ok;
  cli::testing::ConsoleCapture cap;
  EXPECT_EQ(cli::write_project_file(project, ok.file("p.json"), Lang::English), cli::kExitDone);
  EXPECT_EQ(cap.out(), "wrote " + ok.file("p.json") + ": 1 area, 1 track\n");
  // The snapshot holds one entry, so a successful run leaves no temporary beside the project
  // either.
  EXPECT_EQ(snapshot(ok.path()), (std::map<std::string, std::string>{{"p.json", *pj::serialize_project_pretty(project)}}));
}

}  // namespace
