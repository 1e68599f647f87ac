// Temporaries that killed builds left: which names count, which files are
// listed (not a running build's, not a folder or a link), and the note in
// both languages.
#include <gtest/gtest.h>

#include <filesystem>

#include "sacd/base/posix_file.h"
#include "velnomar/build/stranded.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar;
namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
using messages::Lang;

TEST(Stranded, TemporaryNames) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {"audio.123-0-1700000000000000000.partial", true},
      {"disc.iso.123-4-5.build-temp", true},
      {"disc.iso.123-4-5.build-temp.partial", true},
      {"my disc.iso.9-9-9.build-temp", true},
      {"audio.partial", false},
      {"audio.1-2.partial", false},
      {"audio.1-2-3-4.partial", false},
      {"audio.a-2-3.partial", false},
      {"audio.1--3.partial", false},
      {"audio.1-2-3.partial.bak", false},
      {".1-2-3.build-temp", false},
      {"disc.iso.build-temp", false},
      {"disc.iso.1-2-x.build-temp", false},
      {"disc.iso", false},
      {"notes.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(build::is_build_temporary_name(c.name), c.temporary) << c.name;
}

TEST(Stranded, ListsOnlyWhatNoRunningBuildHolds) {
  ts::TempDir dir;
  const std::string output = dir.file("disc.iso");
  ts::write_file(dir.file("audio.1-0-5.partial"), std::string(3000, 'a'));
  ts::write_file(dir.file("disc.iso.1-1-5.build-temp"), std::string(1'500'000, 'i'));
  ts::write_file(dir.file("other.iso.7-0-5.build-temp.partial"), "");
  ts::write_file(dir.file("notes.txt"), "someone else's");
  ts::write_file(dir.file("audio.x.partial"), "not a token");
  fs::create_directory(dir.file("audio.2-0-5.partial"));
  fs::create_symlink(dir.file("notes.txt"), dir.file("audio.3-0-5.partial"));
  // A running build's temporary, held by its lock.
  const std::string running = dir.file("audio.4-0-5.partial");
  sacd::TempFileGuard guard(running);
  auto file = sacd::File::create_exclusive(running, 0600);
  ASSERT_TRUE(file);
  auto lock = sacd::FileLock::hold(*file);
  ASSERT_TRUE(lock);
  guard.hold(std::move(*lock));
  ASSERT_TRUE(file->close());

  const build::StrandedTemporaries found = build::find_stranded_temporaries(output);
  EXPECT_EQ(found.folder, dir.path());
  const std::vector<build::StrandedFile> expected = {
      {"audio.1-0-5.partial", 3000}, {"disc.iso.1-1-5.build-temp", 1'500'000}, {"other.iso.7-0-5.build-temp.partial", 0}};
  EXPECT_EQ(found.files, expected);
  EXPECT_EQ(found.bytes, 1'503'000u);
  EXPECT_EQ(build::stranded_note(Lang::English, found),
            "note - 3 files left by an interrupted build take 1.5 MB in " + dir.path() +
                ": audio.1-0-5.partial, disc.iso.1-1-5.build-temp, other.iso.7-0-5.build-temp.partial");
  EXPECT_EQ(ts::read_file(dir.file("notes.txt")), "someone else's");
  EXPECT_TRUE(fs::exists(dir.file("audio.1-0-5.partial"))) << "nothing is removed";

  guard.release();
  EXPECT_EQ(build::find_stranded_temporaries(output).files.size(), 4u) << "a released lock lets the file be listed";
  EXPECT_TRUE(build::find_stranded_temporaries(dir.file("none/disc.iso")).files.empty());
}

TEST(Stranded, NoteInBothLanguagesWithPluralsAndACap) {
  auto of = [](std::size_t n) {
    build::StrandedTemporaries s;
    s.folder = "/out";
    for (std::size_t i = 0; i < n; ++i) s.files.push_back({"audio." + std::to_string(i) + "-0-0.partial", 100'000});
    s.bytes = 100'000 * n;
    return s;
  };
  EXPECT_EQ(build::stranded_note(Lang::English, of(0)), std::nullopt);
  EXPECT_EQ(build::stranded_note(Lang::English, of(1)),
            "note - 1 file left by an interrupted build takes 0.1 MB in /out: audio.0-0-0.partial");
  EXPECT_EQ(build::stranded_note(Lang::Russian, of(1)),
            "замечание - 1 файл, оставленный прерванной сборкой, занимает 0.1 МБ в /out: audio.0-0-0.partial");
  const struct {
    std::size_t n;
    const char* russian_start;
  } plurals[] = {{2, "замечание - 2 файла, оставленных прерванной сборкой, занимают 0.2 МБ"},
                 {5, "замечание - 5 файлов, оставленных прерванной сборкой, занимают 0.5 МБ"},
                 {21, "замечание - 21 файл, оставленный прерванной сборкой, занимает 2.1 МБ"}};
  for (const auto& p : plurals) {
    const std::string ru = *build::stranded_note(Lang::Russian, of(p.n));
    EXPECT_TRUE(ru.starts_with(p.russian_start)) << ru;
    EXPECT_EQ(ru.find('{'), std::string::npos) << ru;
  }
  const std::string many = *build::stranded_note(Lang::English, of(25));
  EXPECT_TRUE(many.starts_with("note - 25 files left by an interrupted build take 2.5 MB in /out: ")) << many;
  EXPECT_TRUE(many.ends_with("audio.19-0-0.partial, +5")) << many;
}

}  // namespace
