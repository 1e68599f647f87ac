// The plant-folder checks: listing an output folder (plant files left out, byte
// order, absent folder empty, unreadable folder refused), the first five names,
// and whether an image lies inside the folder in any spelling of the paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velnomar/build/plant_folder.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
using namespace velnomar::build;
using Names = std::vector<std::string>;

// Uses the non-fatal EXPECT because gtest's ASSERT macros need a function returning void. The
// error is read only when the check fails, as gtest evaluates the streamed text only then. A
// failed listing still marks the test failed, even where the caller expects the empty list
// returned here.
Names listed(const fs::path& folder) {
  auto r = list_output_folder(folder);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return r ? *r : Names{};
}

TEST(PlantFolder, ListsForeignNamesInByteOrder) {
  ts::TempDir dir;
  const fs::path out = dir.file("out");
  EXPECT_EQ(listed(out), Names{});  // absent

  fs::create_directory(out);
  // One name in lower case and one in capitals, so the listing must leave plant files out whatever
  // their case.
  ts::write_file((out / "dvdimage.dat").string(), "");
  ts::write_file((out / "DVDID.DAT").string(), "");
  EXPECT_EQ(listed(out), Names{});  // only a master this program writes

  ts::write_file((out / "a.txt").string(), "");
  ts::write_file((out / "B.txt").string(), "");
  fs::create_directory(out / "sub");
  // Begins with a plant file's name but must still be listed: only a whole-name match is left out.
  ts::write_file((out / "DVDIMAGE.DAT.bak").string(), "");
  // The byte 0xFF can't occur in UTF-8, so the listing must give U+FFFD (EF BF BD) in its place
  // rather than fail or drop the name.
  ts::write_file((out / std::string("bad\xff name")).string(), "");
  // Byte order puts capitals first: B is 0x42, D is 0x44, a is 0x61. An order that ignored case
  // would start with a.txt. The subfolder counts as a foreign name too.
  EXPECT_EQ(listed(out), (Names{"B.txt", "DVDIMAGE.DAT.bak", "a.txt", "bad\xEF\xBF\xBD name", "sub"}));
}

TEST(PlantFolder, UnreadableFolderIsNeverEmpty) {
  ts::TempDir dir;
  const fs::path file = dir.file("plain-file");
  ts::write_file(file.string(), "x");
  auto r = list_output_folder(file);
  // Must be fatal, since the next lines read the error, which exists only on failure.
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is<master_export::OutputFolderUnreadable>());
  EXPECT_EQ(r.error().text(), "the output folder " + file.string() + " could not be read: " + file.string() +
                                  " is not a folder - an unreadable folder is never treated as an empty one");

  if (geteuid() != 0) {  // root reads any folder
    const fs::path locked = dir.file("locked");
    fs::create_directory(locked);
    chmod(locked.c_str(), 0);
    EXPECT_FALSE(list_output_folder(locked).has_value());
    // Gives the owner access back, because a recursive removal has to open the folder to list it.
    chmod(locked.c_str(), 0700);
  }
}

TEST(PlantFolder, FirstNamesAndForeignFilesText) {
  const Names seven = {"1", "2", "3", "4", "5", "6", "7"};
  // Five names are kept and the rest only counted: 7 - 5 = 2, which the message below shows as
  // "+2".
  EXPECT_EQ(first_names(seven), (FirstNames{{"1", "2", "3", "4", "5"}, 2}));
  EXPECT_EQ(first_names({"a", "b"}), (FirstNames{{"a", "b"}, 0}));
  EXPECT_EQ(first_names({}), (FirstNames{{}, 0}));
  EXPECT_EQ(foreign_files_error("/m/out", seven).text(),
            "the folder /m/out holds files this program did not write there (1, 2, 3, 4, 5, +2) - move them out or "
            "choose an empty folder. Only a folder holding a master this program wrote before can be replaced.");
  // The Russian text must hold no opening brace, which would be left over from an unfilled
  // placeholder.
  EXPECT_EQ(foreign_files_error("/m/out", {"a"}).message(velnomar::messages::Lang::Russian).find('{'),
            std::string::npos);
  EXPECT_EQ(with_tmp_suffix("master"), "master.tmp");
}

TEST(PlantFolder, ImageInsideFolder) {
  ts::TempDir dir;
  // Resolves links in the temporary path itself, so the only link in play is the one made below.
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "out" / "deep");
  fs::create_directories(root / "out2");
  fs::create_symlink(root / "out", root / "link");
  const fs::path cwd = fs::current_path();
  // The relative cases resolve against the working folder, which is shared by the whole process
  // and so is put back at the end.
  fs::current_path(root);
  struct Case {
    fs::path folder, image;
    bool inside;
  };
  // Paths must be compared by whole components after resolving: "out2" starts with "out" but is a
  // sibling, and "out/deep/../x.iso" comes down to "out/x.iso".
  const Case cases[] = {
      {root / "out", root / "out", true},                     // the folder itself
      {root / "out", root / "out" / "x.iso", true},
      {root / "out", root / "out" / "deep" / "x.iso", true},
      {root / "out", root / "out2" / "x.iso", false},         // a sibling sharing the name's start
      {root / "out2", root / "out" / "x.iso", false},
      {"out", root / "out" / "x.iso", true},                  // relative against absolute
      {root / "out", "out/x.iso", true},
      {"./out/", "out/deep/../x.iso", true},
      {root / "link", root / "out" / "x.iso", true},          // through a link
      {root / "new", root / "new" / "x.iso", true},           // not there yet
      {root / "new", "new/x.iso", true},
      {root / "out" / "deep", root / "out" / "x.iso", false},
  };
  // EXPECT lets the loop go on after a mismatch and reach the line that restores the working
  // folder; the streamed paths tell which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(image_inside_folder(c.folder, c.image), c.inside) << c.folder << " / " << c.image;
  }
  fs::current_path(cwd);
}

TEST(PlantFolder, DevtoolPlantCheck) {
  ts::TempDir dir;
  const std::string out = dir.file("out");
  fs::create_directory(out);
  ts::write_file(out + "/z.txt", "");
  auto r = ts::run({VELNOMAR_DEVTOOL, "plant-check", out, out + "/x.iso"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Output order is fixed: the names one per line, the refusal text, then the inside verdict.
  // Foreign files alone leave the exit code at 0.
  EXPECT_EQ(r.out, "z.txt\nthe folder " + out +
                       " holds files this program did not write there (z.txt) - move them out or choose an empty "
                       "folder. Only a folder holding a master this program wrote before can be replaced.\ninside yes\n");
  // An absent folder has no foreign names, so the verdict is the sole line printed.
  auto empty = ts::run({VELNOMAR_DEVTOOL, "plant-check", dir.file("none"), dir.file("x.iso")});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "inside no\n");
  ts::write_file(dir.file("f"), "");
  // An unreadable folder gives exit code 1 with the reason on the error stream.
  auto bad = ts::run({VELNOMAR_DEVTOOL, "plant-check", dir.file("f"), dir.file("x.iso")});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "the output folder " + dir.file("f") + " could not be read: " + dir.file("f") +
                         " is not a folder - an unreadable folder is never treated as an empty one\n");
  // The image argument is left out here, and this usage mistake has its own exit code, 2.
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "plant-check", out}).exit_code, 2);
}

}  // namespace
