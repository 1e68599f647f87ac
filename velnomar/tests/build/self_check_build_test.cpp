// The self-check inside whole builds: images damaged after assembly through
// the build's test hook (the devtool's --tamper, or a source rewritten in
// process) fail with their exact texts and leave nothing behind; built images
// pass the outside file-system check and every conformance rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sacd/conformance/image_access.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/testsupport.h"
#include "whole_build.h"

namespace {

namespace fs = std::filesystem;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using namespace velnomar;

const std::string kLeft = " - nothing was left behind";

std::string project_json(bool file_system, const char* format, const std::string& track) {
  const std::string texts =
      R"("albumTitle": "Check", "albumArtist": "", "albumPublisher": "", "albumCopyright": "",
    "discTitle": "Check", "discArtist": "", "discPublisher": "", "discCopyright": "",
    "albumTitlePhonetic": "", "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "",
    "discTitlePhonetic": "", "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": "")";
  return std::string(R"({"specVersion": {"major": 1, "minor": 20}, "fileSystem": )") +
         (file_system ? "true" : "false") +
         R"(, "textChannels": [{"languageCode": "EN", "characterSet": "Iso8859_1"}], "masterText": [{)" + texts +
         R"(}], "areas": [{"kind": "stereo", "channels": {"count": 2}, "frameFormat": ")" + format +
         R"(", "compression": "turbo", "audio": {"tracks": [{"dffPath": ")" + track +
         R"("}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]})";
}

using velnomar::build_test::folder_names;

struct Folder {
  ts::TempDir dir;
  Folder() {
    const kit::Bytes dsf = kit::dsf_bytes(kit::generate_dsd_seconds(2, 2, {}));
    ts::write_file(dir.file("t.dsf"), std::string(dsf.begin(), dsf.end()));
    ts::write_file(dir.file("fs.json"), project_json(true, "plainDsd", dir.file("t.dsf")));
    ts::write_file(dir.file("nofs.json"), project_json(false, "plainDsd", dir.file("t.dsf")));
    ts::write_file(dir.file("dst.json"), project_json(true, "dst", dir.file("t.dsf")));
  }
  ts::RunResult build(const std::string& project, const std::string& out, std::vector<std::string> extra = {}) const {
    std::vector<std::string> argv = {VELNOMAR_DEVTOOL, "build", dir.file(project), dir.file(out)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ts::run(argv);
  }
};

TEST(SelfCheckBuild, BuiltImagesPassFromOutside) {
  const Folder f;
  for (const char* project : {"fs.json", "dst.json", "nofs.json"}) {
    const std::string out = std::string(project) + ".iso";
    const auto built = f.build(project, out, {"--timings"});
    ASSERT_EQ(built.exit_code, 0) << project << ": " << built.err;
    EXPECT_NE(built.err.find("time self-check "), std::string::npos) << built.err;
    const auto conform = ts::run({VELNOMAR_DEVTOOL, "conform", f.dir.file(out)});
    EXPECT_NE(conform.out.find(" fail 0 "), std::string::npos) << project << conform.out.substr(conform.out.rfind("rules "));
    EXPECT_NE(conform.out.find(" inconclusive 0 readerror 0"), std::string::npos)
        << project << conform.out.substr(conform.out.rfind("rules "));
    if (std::string(project) != "nofs.json") {
      const auto checked = ts::run({VELNOMAR_DEVTOOL, "fs-check", f.dir.file(out)});
      EXPECT_EQ(checked.exit_code, 0) << project << ": " << checked.err;
    }
  }
}

TEST(SelfCheckBuild, CorruptionTable) {
  const Folder f;
  // Where the stereo area's TOC-2 lies in a build of this project.
  ASSERT_EQ(f.build("fs.json", "probe.iso").exit_code, 0);
  const auto probe = sacd::read_image(f.dir.file("probe.iso"));
  ASSERT_TRUE(probe && !probe->areas.empty());
  const sacd::MasterToc* master = sacd::conformance::master_toc_of(*probe);
  ASSERT_NE(master, nullptr);
  const std::uint64_t toc_2 = master->area_1_toc_2_start;
  const std::uint64_t audio = probe->areas[0].audio.offset;
  fs::remove(f.dir.file("probe.iso"));
  const auto before = folder_names(f.dir.path());

  struct Case {
    const char* name;
    const char* project;
    std::vector<std::string> tamper;
    std::string want;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {"a flipped byte in a plain-DSD audio packet", "fs.json", {"xor:" + std::to_string(audio + 2048 + 1000)},
       "the written image failed its read-back check (assembled audio does not match the source DSD)" + kLeft},
      {"the image cut to 543 sectors", "fs.json", {"cut:543"}, "(assembled image did not parse as a SACD disc)"},
      {"a TOC-2 that no longer mirrors TOC-1", "fs.json", {"xor:" + std::to_string(toc_2 * 2048 + 11)},
       "Area TOC-2 must be identical to Area TOC-1"},
      {"NSR02 at sector 18 without a file system", "nofs.json", {"put:" + std::to_string(18 * 2048 + 1) + ":4e53523032"},
       "the project asks for no file system, but the assembled image carries one"},
      {"sectors 16 to 31 zeroed with a file system", "fs.json", {"zero:32768:32768"},
       "assembled image does not classify as an ISO 9660 + UDF bridge"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> extra;
    for (const std::string& t : c.tamper) extra.insert(extra.end(), {"--tamper", t});
    const auto r = f.build(c.project, "out.iso", extra);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(folder_names(f.dir.path()), before) << c.name;
  }
}

// The build refused with SourceChanged naming the folder's track, and the
// folder holds what it held before.
void expect_source_changed(const build::BuildResult<void>& r, const Folder& f, const std::vector<std::string>& before) {
  ASSERT_FALSE(r);
  const auto* changed = r.error().get_if<build::build_error::SourceChanged>();
  ASSERT_NE(changed, nullptr) << r.error().text();
  EXPECT_EQ(changed->path.filename(), "t.dsf");
  EXPECT_EQ(folder_names(f.dir.path()), before);
}

TEST(SelfCheckBuild, SourceRewrittenAfterPreparation) {
  const Folder f;
  const auto project = project::project_from_json(ts::read_file(f.dir.file("fs.json")));
  ASSERT_TRUE(project);
  const auto before = folder_names(f.dir.path());
  build::BuildSettings settings;
  settings.after_assembly = [&](const std::string&) {
    const kit::Bytes other = kit::dsf_bytes(kit::generate_dsd_seconds(2, 2, {.seed = 77}));
    ts::write_file(f.dir.file("t.dsf"), std::string(other.begin(), other.end()));
  };
  std::atomic<bool> cancel{false};
  // The image's audio no longer matches its source, and the cause is named:
  // the source changed, not the disc.
  expect_source_changed(build::build_disc(*project, f.dir.file("out.iso"), cancel, nullptr, {}, settings), f, before);
}

// A source taken away before the self-check reads it again fails the build,
// which says the file was removed (not that it changed), whether it was
// deleted or moved elsewhere.
TEST(SelfCheckBuild, SourceRemovedAfterPreparation) {
  const Folder f;
  const auto project = project::project_from_json(ts::read_file(f.dir.file("fs.json")));
  ASSERT_TRUE(project);
  const auto before = folder_names(f.dir.path());
  fs::create_directory(f.dir.file("elsewhere"));
  struct Case {
    const char* what;
    std::function<void()> remove;
  };
  const Case cases[] = {
      {"deleted", [&] { fs::remove(f.dir.file("t.dsf")); }},
      {"moved into another folder", [&] { fs::rename(f.dir.file("t.dsf"), f.dir.file("elsewhere/t.dsf")); }},
  };
  const std::string kept = ts::read_file(f.dir.file("t.dsf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build::BuildSettings settings;
    settings.after_assembly = [&](const std::string&) { c.remove(); };
    std::atomic<bool> cancel{false};
    const auto r = build::build_disc(*project, f.dir.file("out.iso"), cancel, nullptr, {}, settings);
    ASSERT_FALSE(r);
    const auto* removed = r.error().get_if<build::build_error::SourceRemoved>();
    ASSERT_NE(removed, nullptr) << r.error().text();
    EXPECT_EQ(removed->path, f.dir.file("t.dsf"));
    ts::write_file(f.dir.file("t.dsf"), kept);
    fs::remove_all(f.dir.file("elsewhere"));
    fs::create_directory(f.dir.file("elsewhere"));
    std::vector<std::string> now = folder_names(f.dir.path());
    std::erase(now, std::string("elsewhere"));
    EXPECT_EQ(now, before);
  }
}

// A source put in place after the caller's look and before the build reads it
// passes the self-check (the image holds what the new file holds); the stamps
// the caller hands the build tell it from the file the disc was asked of. The
// same stamps of files left alone build.
TEST(SelfCheckBuild, ASourceReplacedAfterTheCallersLookIsNotBuilt) {
  const Folder f;
  const auto project = project::project_from_json(ts::read_file(f.dir.file("fs.json")));
  ASSERT_TRUE(project);
  std::atomic<bool> cancel{false};
  build::BuildSettings settings;
  settings.sources = build::stamp_sources(*project);
  ASSERT_TRUE(build::build_disc(*project, f.dir.file("kept.iso"), cancel, nullptr, {}, settings));
  fs::remove(f.dir.file("kept.iso"));

  const auto before = folder_names(f.dir.path());
  const kit::Bytes other = kit::dsf_bytes(kit::generate_dsd_seconds(2, 2, {.seed = 77}));
  ts::write_file(f.dir.file("t.dsf.new"), std::string(other.begin(), other.end()));
  fs::rename(f.dir.file("t.dsf.new"), f.dir.file("t.dsf"));
  expect_source_changed(build::build_disc(*project, f.dir.file("out.iso"), cancel, nullptr, {}, settings), f, before);
}

}  // namespace
