// The shared pieces of putting a kept file in place: short temporary names for
// any target name, the access a replaced file keeps, the folder named when one
// refuses, and where a link at the target leads.
#include "sacd/base/placed_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sacd/base/utf8.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

std::string pieces(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

std::string last_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whatever the target's name, up to the file system's 255 bytes, the
// temporary can be created beside it: its name keeps at most 40 bytes of the
// target's, cut between two characters.
TEST(PlacedFile, TemporaryNamesStayShortAndWholeCharacters) {
  velnomar::testsupport::TempDir dir;
  struct Case {
    std::string name;
    std::string stem;  // what the temporary's name starts with
  };
  const Case cases[] = {
      {"disc.iso", "disc.iso"},
      {pieces("r", 255), pieces("r", 40)},
      {pieces("р", 127), pieces("р", 20)},         // two bytes a letter: 40 bytes
      {"x" + pieces("р", 127), "x" + pieces("р", 19)},  // a letter would end at byte 41: left out
      {pieces("€", 85), pieces("€", 13)},          // three bytes a character: 39 bytes
      {std::string("\xff\xfe", 2) + pieces("a", 200), std::string("\xff\xfe", 2) + pieces("a", 38)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string target = dir.file(c.name);
    const std::string temp = sacd::temp_path_beside(target, ".build-temp.partial");
    EXPECT_EQ(temp.substr(0, dir.path().size() + 1), dir.path() + "/");
    const std::string name = last_name(temp);
    EXPECT_TRUE(name.starts_with(c.stem + ".")) << name;
    EXPECT_TRUE(name.ends_with(".build-temp.partial")) << name;
    EXPECT_LT(name.size(), 120u);
    if (sacd::is_valid_utf8(c.name)) {
      EXPECT_TRUE(sacd::is_valid_utf8(name));
    }
    auto made = sacd::File::create_exclusive(temp, 0600);
    ASSERT_TRUE(made) << made.error().system_text();
    ::unlink(temp.c_str());
  }
  // A bare name has no folder; each call gives a new name.
  const std::string a = sacd::temp_path_beside("p.json", ".tmp");
  EXPECT_EQ(a.find('/'), std::string::npos);
  EXPECT_NE(a, sacd::temp_path_beside("p.json", ".tmp"));
}

// Tokens differ within one nanosecond, and start with the process id.
TEST(PlacedFile, TokensAreUniqueAndNameTheProcess) {
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) tokens.insert(sacd::temp_token());
  EXPECT_EQ(tokens.size(), 100u);
  EXPECT_TRUE(sacd::temp_token().starts_with(std::to_string(::getpid()) + "-"));
}

// The file a rename onto a name replaces is the one standing at that name:
// its access is kept from one look that follows no link. A link, a folder or
// nothing there keeps nothing, and the file is left as it was made.
TEST(PlacedFile, AReplacedFileKeepsItsAccessFromOneLookAtTheName) {
  velnomar::testsupport::TempDir dir;
  const std::string kept = dir.file("kept.txt");
  ASSERT_TRUE(sacd::File::create_exclusive(kept, 0600));
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  const std::string link = dir.file("link.txt");
  ASSERT_EQ(::symlink("kept.txt", link.c_str()), 0);
  struct Case {
    std::string target;
    bool kept;
    std::uint32_t mode;  // the mode the new file ends with
  };
  const Case cases[] = {
      {kept, true, 0640},
      {link, false, 0604},              // the rename replaces the link, not the file it names
      {dir.file("new.txt"), false, 0604},
      {dir.path(), false, 0604},        // a folder is no file to replace
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string made = dir.file("made" + std::to_string(n++));
    auto file = sacd::File::create_exclusive(made, 0600);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->set_mode(0604));
    const auto r = sacd::keep_replaced_access(*file, c.target);
    ASSERT_TRUE(r) << r.error().system_text();
    EXPECT_EQ(*r, c.kept);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    EXPECT_EQ(st.st_uid, ::getuid());
  }
}

// Where a folder and not the file refused a writer, the failure names that
// folder as the path spells it: the part of the path that is no folder, the
// folder that may not be passed, or the one the name is made in.
TEST(PlacedFile, AFolderThatRefusesIsNamed) {
  velnomar::testsupport::TempDir dir;
  const std::string d = dir.path();
  velnomar::testsupport::write_file(d + "/afile", "a file");
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((d + "/shut").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((d + "/shut/in").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((d + "/shut").c_str(), 0600), 0);  // may not be passed
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  struct Case {
    int err;
    std::string path;
    std::string place;
  };
  std::vector<Case> cases = {
      {ENOTDIR, d + "/afile/p.json.1-2-3.tmp", d + "/afile"},
      {ENOTDIR, d + "/afile/sub/p.json", d + "/afile"},
      {ENOTDIR, d + "/afile", d + "/afile"},  // a folder to be made, and a file there
      {ENOTDIR, d + "/fifo/p.json", d + "/fifo"},
      {ENOTDIR, d + "/gone/p.json", ""},      // nothing on the way is none any more
      {EACCES, d + "/locked/p.json.1-2-3.tmp", d + "/locked"},
      {EPERM, d + "/p.json", d},
      {EACCES, "p.json", here},
      {EIO, d + "/afile/p.json", ""},
      {ENOSPC, d + "/p.json", ""},
  };
  // Root passes every folder.
  if (::geteuid() != 0) cases.push_back({EACCES, d + "/shut/in/p.json", d + "/shut"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.err));
    const sacd::IoError e = sacd::note_refusing_folder(sacd::IoError{c.err, false, sacd::IoOp::Open, c.path});
    EXPECT_EQ(e.place, c.place);
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(e.path, c.path);
  }
  ::chmod((d + "/shut").c_str(), 0700);
}

TEST(PlacedFile, LinksAtTheOutputLeadWhereAShellWouldWrite) {
  velnomar::testsupport::TempDir dir;
  const std::string d = dir.path();
  ASSERT_TRUE(sacd::File::create_exclusive(d + "/real.txt", 0600));
  ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0700), 0);
  struct Link {
    const char* name;
    const char* to;
  };
  for (const Link& l : {Link{"plain", "real.txt"}, Link{"dangling", "sub/later.txt"}, Link{"chain", "plain"},
                        Link{"abs", ""}, Link{"loop1", "loop2"}, Link{"loop2", "loop1"}, Link{"self", "self"}}) {
    const std::string to = std::string(l.to).empty() ? d + "/real.txt" : l.to;
    ASSERT_EQ(::symlink(to.c_str(), (d + "/" + l.name).c_str()), 0);
  }
  struct Case {
    std::string at;
    std::string lands;  // empty: refused with ELOOP
  };
  const Case cases[] = {
      {d + "/real.txt", d + "/real.txt"},
      {d + "/none.txt", d + "/none.txt"},
      {d + "/plain", d + "/real.txt"},
      {d + "/dangling", d + "/sub/later.txt"},
      {d + "/chain", d + "/real.txt"},
      {d + "/abs", d + "/real.txt"},
      {"relative-name", "relative-name"},
      {d + "/loop1", ""},
      {d + "/self", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const auto r = sacd::resolve_output_path(c.at);
    if (c.lands.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().err, ELOOP);
      EXPECT_EQ(sacd::io_error_class(r.error()), sacd::IoClass::LinkLoop);
    } else {
      ASSERT_TRUE(r) << r.error().system_text();
      EXPECT_EQ(*r, c.lands);
    }
  }
}

}  // namespace
