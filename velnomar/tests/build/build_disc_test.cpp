// The build driver's preflight and its devtool: an existing output (a link
// there too, wherever it leads) is refused before anything else (even for an
// invalid project) and left untouched; so is an output name longer than the
// file system takes or its drive refuses, and an output that is one of the
// project's inputs; an invalid project is refused with every issue and
// nothing is created.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/posix_file.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/build/output_decision.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/testsupport.h"
#include "whole_build.h"

namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
using namespace velnomar;
using build::BuildError;

using velnomar::build_test::folder_names;

project::Project untitled_project() {
  project::Project p;
  p.spec_version = {1, 30};
  p.text_channels.push_back(project::TextChannel{"en", sacd::CharacterSet::named(sacd::CharsetKind::Iso646)});
  p.master_text.push_back(project::MasterTextLocale{});  // no album title
  project::Area a;
  a.channels.count = 2;
  a.tracks.push_back(project::Track{});
  a.audio.tracks.push_back(project::TrackAudio{"missing.dff"});
  p.areas.push_back(a);
  return p;
}

build::BuildResult<void> run_build(const project::Project& p, const fs::path& out) {
  std::atomic<bool> cancel{false};
  return build::build_disc(p, out, cancel, nullptr, {});
}

TEST(BuildDisc, ExistingOutputIsRefusedFirstAndLeftAlone) {
  ts::TempDir dir;
  ts::write_file(dir.file("taken.iso"), "keep");
  fs::create_directory(dir.file("folder.iso"));
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling.iso"));
  // A link is something there too, wherever it leads: it is never followed.
  fs::create_symlink(dir.file("taken.iso"), dir.file("to-file.iso"));
  fs::create_symlink(dir.file("loop.iso"), dir.file("loop.iso"));
  const auto before = folder_names(dir.path());
  for (const char* name : {"taken.iso", "folder.iso", "dangling.iso", "to-file.iso", "loop.iso"}) {
    const fs::path out = dir.file(name);
    auto r = run_build(untitled_project(), out);
    ASSERT_FALSE(r.has_value()) << name;
    if (std::string_view(name) == "folder.iso") {
      // A folder is said as what it is, not as a file already there.
      EXPECT_EQ(r.error(), BuildError(build::build_error::OutputPathUnusable{out, sacd::IoClass::IsAFolder}))
          << r.error().debug();
      EXPECT_EQ(r.error().text(), "the output path " + out.string() + " cannot be used: it is a folder");
      continue;
    }
    EXPECT_EQ(r.error(), BuildError(build::build_error::OutputExists{out})) << r.error().debug();
    EXPECT_EQ(r.error().text(), "there is already a file at " + out.string());
  }
  EXPECT_EQ(folder_names(dir.path()), before);
  EXPECT_EQ(ts::read_file(dir.file("taken.iso")), "keep");
  EXPECT_FALSE(fs::exists(dir.file("nowhere")));  // the link was not followed
}

// An output that is one of the project's inputs is refused before all else,
// naming that input and where the project reads it, whatever spelling or link
// leads there; an input that is not there, or a file merely alike, is none.
TEST(BuildDisc, AnOutputThatIsAnInputIsRefusedNamingIt) {
  ts::TempDir dir;
  project::Project p = untitled_project();
  p.areas[0].audio.tracks = {project::TrackAudio{dir.file("missing.dff")}, project::TrackAudio{dir.file("b.dff")}};
  p.areas[0].tracks.push_back(project::Track{});
  ts::write_file(dir.file("b.dff"), "track");
  ts::write_file(dir.file("p.json"), "{}");
  ts::write_file(dir.file("copy.dff"), "track");
  fs::create_symlink("b.dff", dir.file("link.iso"));
  fs::create_hard_link(dir.file("p.json"), dir.file("hard.iso"));
  using build::build_error::InputKind;
  using build::build_error::OutputIsInput;
  auto r = run_build(p, dir.file("link.iso"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), BuildError(OutputIsInput{dir.file("link.iso"), InputKind::TrackFile, dir.file("b.dff"), 0, 1}))
      << r.error().debug();
  // Asked as a replacing write: what stands there is no refusal of itself.
  const auto refusal = [&](const std::string& out, const std::string& project_file) -> std::optional<BuildError> {
    const auto decided =
        build::decide_output({.out = out, .inputs = build::project_inputs(p, project_file), .replace = true});
    if (decided) return std::nullopt;
    return std::get<BuildError>(decided.error().error);
  };
  EXPECT_EQ(refusal(dir.file("hard.iso"), dir.file("p.json")),
            BuildError(OutputIsInput{dir.file("hard.iso"), InputKind::ProjectFile, dir.file("p.json")}));
  EXPECT_EQ(refusal(dir.file("hard.iso"), ""), std::nullopt) << "no project file named";
  EXPECT_EQ(refusal(dir.file("copy.dff"), dir.file("p.json")), std::nullopt) << "alike is not the same";
  EXPECT_EQ(refusal(dir.file("new.iso"), dir.file("p.json")), std::nullopt);
  EXPECT_EQ(ts::read_file(dir.file("b.dff")), "track");
}

// A name longer than the file system takes is said as such at once, before
// the project is looked at; a name of the limit passes on to the project.
TEST(BuildDisc, AnOutputNameTooLongIsRefusedFirst) {
  ts::TempDir dir;
  std::string cyrillic;
  for (int i = 0; i < 128; ++i) cyrillic += "д";  // the limit falls inside the last letter
  const struct {
    std::string name;
    bool too_long;
  } cases[] = {{std::string(252, 'a') + ".iso", true},
               {cyrillic, true},
               {std::string(256, 'f') + "/disc.iso", true},  // a folder on the way
               {std::string(251, 'a') + ".iso", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const fs::path out = dir.file(c.name);
    auto r = run_build(untitled_project(), out);
    ASSERT_FALSE(r.has_value());
    if (!c.too_long) {
      EXPECT_TRUE(r.error().is<build::build_error::ProjectRejected>()) << r.error().debug();
      continue;
    }
    EXPECT_EQ(r.error(), BuildError(build::build_error::OutputPathUnusable{out, build::IoReason::NameTooLong}))
        << r.error().debug();
    EXPECT_EQ(r.error().text(), "the output path " + out.string() + " cannot be used: the name is too long");
    EXPECT_EQ(r.error().message(velnomar::messages::Lang::Russian),
              "выходной путь " + out.string() + " использовать нельзя: имя слишком длинное");
  }
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

// Whether the drive takes the output's name is asked of the drive, here with
// its answer injected: each driver's way of refusing a name is said as a name
// the drive does not take, at once, before the project is looked at; any
// other answer is left to the build to meet.
TEST(BuildDisc, AnOutputNameTheDriveRefusesIsRefusedFirst) {
  ts::TempDir dir;
  const fs::path out = dir.file("Live: A?.iso");
  const struct {
    int answer;
    bool refused;
  } cases[] = {{ENOENT, true}, {EPERM, true}, {EINVAL, true}, {EILSEQ, true}, {EACCES, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    std::optional<sacd::ScopedIoFault> answer;
    if (c.answer != 0) answer.emplace(sacd::IoOp::Open, c.answer, out.string());
    auto r = run_build(untitled_project(), out);
    ASSERT_FALSE(r.has_value());
    if (!c.refused) {
      EXPECT_TRUE(r.error().is<build::build_error::ProjectRejected>()) << r.error().debug();
      continue;
    }
    EXPECT_EQ(r.error(), BuildError(build::build_error::OutputPathUnusable{out, build::IoReason::NameRefused}))
        << r.error().debug();
    EXPECT_EQ(r.error().text(), "the output path " + out.string() +
                                    " cannot be used: the drive does not take this name - FAT and exFAT drives refuse "
                                    "< > : \" \\ | ? * and control characters in a name, and some take nothing but "
                                    "English letters, digits and plain signs");
  }
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(BuildDisc, InvalidProjectIsRejectedWithEveryIssueAndNothingCreated) {
  ts::TempDir dir;
  auto r = run_build(untitled_project(), dir.file("disc.iso"));
  ASSERT_FALSE(r.has_value());
  const auto* rejected = r.error().get_if<build::build_error::ProjectRejected>();
  ASSERT_NE(rejected, nullptr) << r.error().debug();
  EXPECT_FALSE(rejected->issues.empty());
  EXPECT_EQ(r.error().text().rfind("the project did not pass its checks", 0), 0u);
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(BuildDisc, WorkerCount) {
  EXPECT_EQ(build::build_workers(3), 3u);
  EXPECT_GE(build::build_workers(0), 1u);
}

TEST(BuildDisc, DevtoolCommandLine) {
  ts::TempDir dir;
  const auto text = project::serialize_project_pretty(untitled_project());
  ASSERT_TRUE(text.has_value());
  ts::write_file(dir.file("p.json"), *text);
  ts::write_file(dir.file("bad.json"), "{");
  const std::string out = dir.file("disc.iso");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{dir.file("p.json")}, 2},
      {{dir.file("p.json"), out, "--threads", "0"}, 2},
      {{dir.file("p.json"), out, "--lang", "de"}, 2},
      {{dir.file("p.json"), out, "--fail", "truncate:1"}, 2},
      {{dir.file("p.json"), out, "--fail", "write:x"}, 2},
      {{dir.file("p.json"), out, "--bogus"}, 2},
      {{dir.file("bad.json"), out}, 1},
      {{"--lang", "ru", dir.file("p.json"), out, "--fail", "write:0:ENOSPC"}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VELNOMAR_DEVTOOL, "build"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = ts::run(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  }
  const auto ru = ts::run({VELNOMAR_DEVTOOL, "build", dir.file("p.json"), out, "--lang", "ru", "--fail", "write:0"});
  EXPECT_NE(ru.err.find("fault not reached\n"), std::string::npos);
  EXPECT_EQ(ru.err.find('{'), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
  const auto existing = ts::run({VELNOMAR_DEVTOOL, "build", dir.file("p.json"), dir.file("p.json")});
  EXPECT_EQ(existing.exit_code, 1);
  EXPECT_EQ(existing.err, "there is already a file at " + dir.file("p.json") + "\n");
}

}  // namespace
