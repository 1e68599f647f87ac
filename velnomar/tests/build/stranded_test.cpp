// Temporaries that killed builds left: which names count, which files are
// listed (not a running build's, not a folder or a link), and the note in
// both languages.
#include <gtest/gtest.h>

#include <filesystem>

#include "sacd/base/placed_file.h"
#include "sacd/base/posix_file.h"
#include "velnomar/build/stranded.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar;
namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
using messages::Lang;

// Fills temporary folders with files named like those of killed builds, then checks which ones are
// reported and how the note words them. A name is judged first by its form alone; the search then
// drops folders, links and files whose lock is held; the note is made from the record that the
// search returns. The locks are real ones kept by a guard, so a test has to release the guard to
// see the file listed. An empty file at the output's name counts only beside that output's own
// finished image.
std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

// The last component of a path.
std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

TEST(Stranded, TemporaryNames) {
  // An accepted name has a non-empty start, a token of three runs of digits joined by dashes, and
  // a known ending. The overwrite form carries two runs instead. The false rows break one part or
  // another: a letter or an empty run in the token, a run too few or too many, no start, or
  // something after the ending.
  const struct {
    std::string name;
    bool temporary;
  } cases[] = {
      {"audio.123-0-1700000000000000000.partial", true},
      {"disc.iso.123-4-5.build-temp", true},
      {"disc.iso.123-4-5.build-temp.partial", true},
      {"my disc.iso.9-9-9.build-temp", true},
      // Named beside outputs of any length: the start of the output's name.
      {name_of(sacd::temp_path_beside("/m/" + repeated("a", 251) + ".iso", ".build-temp")), true},
      {name_of(sacd::temp_path_beside("/m/x" + repeated("д", 125) + ".iso", ".build-temp.partial")), true},
      {name_of(sacd::temp_path_beside("/m/" + repeated("р", 120), ".build-temp")), true},
      // The desktop program's image waiting to replace another, as older versions named it.
      {"disc.iso.velnomar-overwrite-4242-1700000000123456789.tmp", true},
      {"a.b.velnomar-overwrite-1-2.tmp", true},
      {".velnomar-overwrite-1-2.tmp", false},
      {"disc.iso.velnomar-overwrite-1-.tmp", false},
      {"disc.iso.velnomar-overwrite-1-2-3.tmp", false},
      {"disc.iso.velnomar-overwrite-x-2.tmp", false},
      {"disc.iso.velnomar-overwrite-1-2.tmp.bak", false},
      {"disc.iso.1-2.tmp", false},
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
  // The predicate takes a bare name, so paths from temp_path_beside go through name_of first. The
  // long outputs are 251 + 4 = 255 bytes, 1 + 125 * 2 + 4 = 255 and 120 * 2 = 240, the Cyrillic
  // letters being two bytes each. One row starts them at an odd byte and the other at an even one,
  // so shortening at a plain byte count would split a letter in one of the two.
  for (const auto& c : cases) EXPECT_EQ(build::is_build_temporary_name(c.name), c.temporary) << c.name;
}

TEST(Stranded, ListsOnlyWhatNoRunningBuildHolds) {
  ts::TempDir dir;
  // The search takes an output path and looks in its folder; nothing needs to stand at the path
  // itself.
  const std::string output = dir.file("disc.iso");
  ts::write_file(dir.file("audio.1-0-5.partial"), std::string(3000, 'a'));
  ts::write_file(dir.file("disc.iso.1-1-5.build-temp"), std::string(1'500'000, 'i'));
  ts::write_file(dir.file("other.iso.7-0-5.build-temp.partial"), "");
  ts::write_file(dir.file("disc.iso.velnomar-overwrite-7-9.tmp"), std::string(20'000, 'o'));
  ts::write_file(dir.file("notes.txt"), "someone else's");
  ts::write_file(dir.file("audio.x.partial"), "not a token");
  // The folder and the link have valid names, so only their kind can keep them out. The link leads
  // to a file with bytes, which would change the total if it were followed.
  fs::create_directory(dir.file("audio.2-0-5.partial"));
  fs::create_symlink(dir.file("notes.txt"), dir.file("audio.3-0-5.partial"));
  // Beside an output of 255 bytes: a killed build's image, and a running
  // build's finished image waiting for its rename.
  const std::string long_output = dir.file(repeated("a", 251) + ".iso");
  // The same call is made again for the running build below. The two paths must differ, or the
  // exclusive create would fail on the file written here.
  const std::string left_image = sacd::temp_path_beside(long_output, ".build-temp");
  ts::write_file(left_image, std::string(7, 'l'));
  // Running builds' temporaries, each held by its lock.
  std::vector<sacd::TempFileGuard> guards;
  for (const std::string& running :
       {dir.file("audio.4-0-5.partial"), sacd::temp_path_beside(long_output, ".build-temp")}) {
    // The reference is used only within this turn: the next emplace_back may move the guards to
    // new storage.
    sacd::TempFileGuard& guard = guards.emplace_back(running);
    auto file = sacd::File::create_exclusive(running, 0600);
    ASSERT_TRUE(file);
    auto lock = sacd::FileLock::hold(*file);
    ASSERT_TRUE(lock);
    // The lock is taken while the file is open and then handed to the guard, which keeps it after
    // close().
    guard.hold(std::move(*lock));
    ASSERT_TRUE(file->close());
  }

  const build::StrandedTemporaries found = build::find_stranded_temporaries(output);
  EXPECT_EQ(found.folder, dir.path());
  // Compared in order, sorted by name: the long name begins with aa and so comes before audio.
  const std::vector<build::StrandedFile> expected = {{name_of(left_image), 7},
                                                     {"audio.1-0-5.partial", 3000},
                                                     {"disc.iso.1-1-5.build-temp", 1'500'000},
                                                     {"disc.iso.velnomar-overwrite-7-9.tmp", 20'000},
                                                     {"other.iso.7-0-5.build-temp.partial", 0}};
  EXPECT_EQ(found.files, expected);
  // 7 + 3000 + 1,500,000 + 20,000 + 0; the held files, the folder and the link add nothing. The
  // note counts a million bytes as one MB and shows 1.5.
  EXPECT_EQ(found.bytes, 1'523'007u);
  EXPECT_EQ(build::stranded_note(Lang::English, found),
            "note - 5 files left by an interrupted build take 1.5 MB in " + dir.path() + ": " + name_of(left_image) +
                ", audio.1-0-5.partial, disc.iso.1-1-5.build-temp, disc.iso.velnomar-overwrite-7-9.tmp, "
                "other.iso.7-0-5.build-temp.partial");
  EXPECT_EQ(ts::read_file(dir.file("notes.txt")), "someone else's");
  EXPECT_TRUE(fs::exists(dir.file("audio.1-0-5.partial"))) << "nothing is removed";

  // Releasing gives up the locks and leaves the files in place, so the count rises from 5 to 7.
  for (sacd::TempFileGuard& guard : guards) guard.release();
  EXPECT_EQ(build::find_stranded_temporaries(output).files.size(), 7u) << "a released lock lets the file be listed";
  // A missing folder gives an empty answer, not a failure.
  EXPECT_TRUE(build::find_stranded_temporaries(dir.file("none/disc.iso")).files.empty());
}

// A build killed between claiming the output's name with an empty file and
// renaming its image over the claim (drives without a rename that cannot
// replace) leaves the empty file at the name beside the image: it is listed
// with the build's leftovers, and only then.
TEST(Stranded, TheEmptyClaimOfAKilledBuildIsNamedBesideItsImage) {
  const std::string long_name = repeated("a", 251) + ".iso";
  struct Case {
    const char* what;
    std::string output;      // the output's name
    const char* at_output;   // what stands at it: nullptr for nothing
    std::string image;       // a left image beside it, or ""
    bool held;               // the image is a running build's
    bool listed;             // the output is listed
  };
  // The unlisted rows each differ from the first in one respect. An empty image name asks for one
  // from temp_path_beside, which the 255-byte output needs because a token added to it would
  // exceed the usual limit for a file name.
  const Case cases[] = {
      {"an empty file beside its image", "disc.iso", "", "disc.iso.1-1-5.build-temp", false, true},
      {"at a name of 255 bytes", long_name, "", "", false, true},
      {"beside another output's image", "disc.iso", "", "other.iso.1-1-5.build-temp", false, false},
      {"beside an image still being assembled", "disc.iso", "", "disc.iso.1-1-5.build-temp.partial", false, false},
      {"a file with bytes", "disc.iso", "a disc", "disc.iso.1-1-5.build-temp", false, false},
      {"nothing at the name", "disc.iso", nullptr, "disc.iso.1-1-5.build-temp", false, false},
      {"beside a running build's image", "disc.iso", "", "disc.iso.1-1-5.build-temp", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::TempDir dir;
    const std::string output = dir.file(c.output);
    // An empty string still writes a file, of no bytes; a null pointer leaves the name free.
    if (c.at_output != nullptr) ts::write_file(output, c.at_output);
    const std::string image = c.image.empty() ? sacd::temp_path_beside(output, ".build-temp") : dir.file(c.image);
    ts::write_file(image, std::string(9, 'i'));
    std::optional<sacd::TempFileGuard> guard;
    if (c.held) {
      guard.emplace(image);
      // The image already exists, so it is opened and not created. The file object goes at the end
      // of this block, while the lock lives on in the guard declared outside it.
      auto file = sacd::File::open_read(image);
      ASSERT_TRUE(file);
      auto lock = sacd::FileLock::hold(*file);
      ASSERT_TRUE(lock);
      guard->hold(std::move(*lock));
    }
    const build::StrandedTemporaries found = build::find_stranded_temporaries(output);
    std::vector<std::string> names;
    for (const build::StrandedFile& f : found.files) names.push_back(f.name);
    // Looks for the output's name alone, since the image is listed in most rows whether or not the
    // output is.
    const bool listed = std::find(names.begin(), names.end(), c.output) != names.end();
    EXPECT_EQ(listed, c.listed);
    if (c.listed) {
      // The claim and its image, nothing else; the claim adds 0 bytes to the image's 9.
      EXPECT_EQ(names.size(), 2u);
      EXPECT_EQ(found.bytes, 9u);
      EXPECT_TRUE(fs::exists(output)) << "nothing is removed";
    }
    // Another writer's temporaries never count a build's claim.
    EXPECT_TRUE(build::find_stranded_temporaries(output, [](std::string_view) { return false; }).files.empty());
    if (guard) guard->release();
  }
}

TEST(Stranded, NoteInBothLanguagesWithPluralsAndACap) {
  // Makes the record by hand with no files on disk, since the note only words what it is given.
  // Each file weighs 100,000 bytes, so 21 of them read as 2.1 MB.
  auto of = [](std::size_t n) {
    build::StrandedTemporaries s;
    s.folder = "/out";
    for (std::size_t i = 0; i < n; ++i) s.files.push_back({"audio." + std::to_string(i) + "-0-0.partial", 100'000});
    s.bytes = 100'000 * n;
    return s;
  };
  // No files means no note at all, not one that says 0.
  EXPECT_EQ(build::stranded_note(Lang::English, of(0)), std::nullopt);
  EXPECT_EQ(build::stranded_note(Lang::English, of(1)),
            "note - 1 file left by an interrupted build takes 0.1 MB in /out: audio.0-0-0.partial");
  EXPECT_EQ(build::stranded_note(Lang::Russian, of(1)),
            "замечание - 1 файл, оставленный прерванной сборкой, занимает 0.1 МБ в /out: audio.0-0-0.partial");
  // Russian has three forms: 21 ends in 1 and takes the same wording as 1, while 2 and 5 take the
  // other two. The verb and the participle change along with the noun.
  const struct {
    std::size_t n;
    const char* russian_start;
  } plurals[] = {{2, "замечание - 2 файла, оставленных прерванной сборкой, занимают 0.2 МБ"},
                 {5, "замечание - 5 файлов, оставленных прерванной сборкой, занимают 0.5 МБ"},
                 {21, "замечание - 21 файл, оставленный прерванной сборкой, занимает 2.1 МБ"}};
  for (const auto& p : plurals) {
    const std::string ru = *build::stranded_note(Lang::Russian, of(p.n));
    EXPECT_TRUE(ru.starts_with(p.russian_start)) << ru;
    // A brace left in the text would mean a placeholder was not filled in.
    EXPECT_EQ(ru.find('{'), std::string::npos) << ru;
  }
  // The first 20 names are spelled out, 0 to 19, and the rest become a count, 25 - 20 = 5. The
  // number of files and the size still cover all 25.
  const std::string many = *build::stranded_note(Lang::English, of(25));
  EXPECT_TRUE(many.starts_with("note - 25 files left by an interrupted build take 2.5 MB in /out: ")) << many;
  EXPECT_TRUE(many.ends_with("audio.19-0-0.partial, +5")) << many;
}

}  // namespace
