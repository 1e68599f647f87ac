// The file layer on a USB stick's file systems, exFAT and FAT, each through
// FUSE as a kernel without their drivers mounts them: neither has a rename
// that cannot replace (RENAME_NOREPLACE) nor hard links, FAT keeps no file
// modes or owners, and FAT through FUSE refuses a name past its limit as if
// it were a permission. A file is still put in place without replacing what
// another program put at its name, and a refusal says its real cause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testsupport/mounts.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

namespace ts = velnomar::testsupport;

constexpr ts::MountKind kSticks[] = {ts::MountKind::Exfat, ts::MountKind::Fat};

// Waits until no file that FUSE hides for an open handle (".fuse_hidden...")
// is left in `folder`; false when one is still there after a minute, which
// only ends a hang.
bool no_hidden_files(const std::string& folder) {
  for (int k = 0; k < 60000; ++k) {
    const std::vector<std::string> names = ts::folder_names(folder);
    if (std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.starts_with(".fuse_hidden"); })) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The rename that must not replace, at each moment another program may act
// at the name: before the rename, and between the claim of the name and the
// rename over it (the file layer's seam, asked there with the target's path;
// the staged file's name does not hold it). The file is placed only where
// nothing of another program's stands at the name when it goes there, and a
// refusal leaves the name as that program left it and the staged file to its
// owner; the folder never keeps a claim.
TEST(FileOnAStick, ARenameThatCannotReplacePlacesItsFileAndReplacesNothingThere) {
  struct Case {
    const char* name;
    std::optional<std::string> before;                 // bytes at the name before the rename
    std::function<void(const std::string&)> at_claim;  // another program at the claimed name
    int fault;                                         // a failure injected between the claim and the rename
    int err;                                           // the rename's failure; 0: placed
    std::optional<std::string> after;                  // the bytes at the name afterwards; none: nothing there
  };
  int removals = 0;
  const Case cases[] = {
      {"a free name", std::nullopt, nullptr, 0, 0, "staged"},
      {"a file already there", "theirs", nullptr, 0, EEXIST, "theirs"},
      {"an empty file already there", "", nullptr, 0, EEXIST, ""},
      // ts::write_file opens the name as a shell's ">" does: it empties the
      // file there and writes into it.
      {"a program writes into the claimed name", std::nullopt,
       [](const std::string& path) { ts::write_file(path, "theirs"); }, 0, EEXIST, "theirs"},
      {"a program puts its own file in the claim's place", std::nullopt,
       [](const std::string& path) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ts::write_file(path, "theirs");
       },
       0, EEXIST, "theirs"},
      {"a program removes the claim", std::nullopt,
       [&](const std::string& path) {
         if (removals++ == 0) {
           ASSERT_EQ(::unlink(path.c_str()), 0);
         }
       },
       0, 0, "staged"},
      {"the disk fails after the claim", std::nullopt, nullptr, ENOSPC, ENOSPC, std::nullopt},
  };
  for (const ts::MountKind kind : kSticks) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    const ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
    const std::string staged = stick.file("staged.tmp");
    const std::string target = stick.file("disc.iso");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      removals = 0;
      ts::write_file(staged, "staged");
      if (c.before) ts::write_file(target, *c.before);
      {
        std::optional<ScopedIoHook> hook;
        int claims = 0;
        if (c.at_claim) {
          hook.emplace(IoOp::Rename, target, [&] {
            ++claims;
            c.at_claim(target);
          });
        }
        std::optional<ScopedIoFault> fault;
        if (c.fault != 0) fault.emplace(IoOp::Rename, c.fault, target);
        const auto renamed = rename_noreplace(staged, target);
        if (c.err == 0) {
          EXPECT_TRUE(renamed) << renamed.error().system_text();
        } else {
          ASSERT_FALSE(renamed);
          EXPECT_EQ(renamed.error().err, c.err) << renamed.error().system_text();
          EXPECT_EQ(renamed.error().path, target);
          EXPECT_EQ(ts::read_file(staged), "staged");
        }
        if (hook) {
          EXPECT_GT(claims, 0) << "the name was never claimed";
        }
      }
      // A file removed while this process holds it open stays on a FUSE
      // file system under a hidden name until the file system hears of its
      // close, which it may hear of after the call returns.
      ASSERT_TRUE(no_hidden_files(stick.path()));
      std::vector<std::string> names;
      if (c.after) names.push_back("disc.iso");
      if (c.err != 0) names.push_back("staged.tmp");
      EXPECT_EQ(ts::folder_names(stick.path()), names);
      if (c.after) {
        EXPECT_EQ(ts::read_file(target), *c.after);
      }
      ::unlink(staged.c_str());
      ::unlink(target.c_str());
    }
  }
}

// FAT keeps no modes and no owners (its FUSE driver answers ENOSYS), exFAT
// keeps one mode for every file: giving a file its access is no failure on
// either. A name of 255 bytes, the most both take, is made and placed; one
// byte more is refused as a name too long by every call that makes or
// renames a file, and leaves no claim.
TEST(FileOnAStick, ModesOwnersAndNamesAreToldAsTheyAre) {
  const std::string at_limit(255, 'n');
  const std::string past_limit(256, 'n');
  for (const ts::MountKind kind : kSticks) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    const ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());

    auto made = create_temp_file(stick.file("staged.tmp"));
    ASSERT_TRUE(made) << made.error().system_text();
    EXPECT_TRUE(made->file.set_mode(0644));
    EXPECT_TRUE(give_file_access(made->file, FileAccessBits{0640, 0, 0}));
    EXPECT_TRUE(give_file_access(made->file, FileAccessBits{0640, 1000, 1000}));
    EXPECT_TRUE(set_file_mode(stick.file("staged.tmp"), shared_file_mode()));
    ASSERT_TRUE(made->file.pwrite_all({reinterpret_cast<const std::uint8_t*>("bytes"), 5}, 0));
    ASSERT_TRUE(made->file.close());

    const auto not_claimed = rename_noreplace(stick.file("staged.tmp"), stick.file(past_limit));
    ASSERT_FALSE(not_claimed);
    EXPECT_EQ(not_claimed.error().io_class(), IoClass::NameTooLong) << not_claimed.error().system_text();
    const auto not_made = File::create_exclusive(stick.file(past_limit));
    ASSERT_FALSE(not_made);
    EXPECT_EQ(not_made.error().io_class(), IoClass::NameTooLong) << not_made.error().system_text();
    EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{"staged.tmp"});

    const auto placed = rename_noreplace(stick.file("staged.tmp"), stick.file(at_limit));
    ASSERT_TRUE(placed) << placed.error().system_text();
    made->guard.release();
    EXPECT_EQ(ts::read_file(stick.file(at_limit)), "bytes");
    EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{at_limit});

    // A rename that replaces is the file system's alone: FAT through FUSE
    // loses the file it refuses to rename for its name (a fault of that
    // driver), so only the refusal's cause is looked at.
    const TempFileGuard again_guard(stick.file("again.tmp"));
    ts::write_file(stick.file("again.tmp"), "again");
    const auto not_replaced = rename_replace(stick.file("again.tmp"), stick.file(past_limit));
    ASSERT_FALSE(not_replaced);
    EXPECT_EQ(not_replaced.error().io_class(), IoClass::NameTooLong) << not_replaced.error().system_text();
  }
}

// Whether two names reach one file, asked as every guard asks it. On the
// system's own disk the device and inode decide: a hard link and a link are
// the file, two names differing only in case are two files. On a stick, whose
// drive finds a name in any case and through FUSE numbers each spelling apart,
// another case of the name or of a folder on the way, accented letters in
// another case (exFAT; FAT through FUSE takes none) and a link on the
// system's disk to another spelling all reach the file, and so does a file
// open under another spelling; another name, a name with nothing there and
// the same name on another drive do not.
TEST(FileOnAStick, OneFileUnderEverySpellingItsDriveFinds) {
  struct Case {
    const char* a;
    const char* b;  // "~/" names a file of the system's disk
    bool one;
    bool exfat_only = false;
  };
  const ts::TempDir here;
  const auto open_for_append = [](const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); };
  {
    SCOPED_TRACE("the system's disk");
    ts::write_file(here.file("a.dff"), "a");
    ts::write_file(here.file("A.DFF"), "A");
    ASSERT_EQ(::link(here.file("a.dff").c_str(), here.file("hard.dff").c_str()), 0);
    ASSERT_EQ(::symlink(here.file("a.dff").c_str(), here.file("soft.dff").c_str()), 0);
    EXPECT_FALSE(one_file(here.file("a.dff"), here.file("A.DFF")));
    EXPECT_TRUE(one_file(here.file("a.dff"), here.file("hard.dff")));
    EXPECT_TRUE(one_file(here.file("soft.dff"), here.file("a.dff")));
    EXPECT_FALSE(one_file(here.file("a.dff"), here.file("none.dff")));
    const int fd = open_for_append(here.file("A.DFF"));
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(one_file(fd, here.file("a.dff")));
    EXPECT_TRUE(one_file(fd, here.file("A.DFF")));
    ::close(fd);
  }
  const Case cases[] = {
      {"w/a.dff", "w/a.dff", true},
      {"w/a.dff", "w/A.DFF", true},
      {"w/a.dff", "W/a.dff", true},
      {"w/a.dff", "W/./x/../A.Dff", true},
      {"w/a.dff", "~/link-to-W/A.DFF", true},
      {"w/été.dff", "W/ÉTÉ.DFF", true, true},
      {"w/a.dff", "w/b.dff", false},
      {"w/a.dff", "w/none.dff", false},
      {"w/a.dff", "W/none/../a.dff", false},
      {"w/a.dff", "~/a.dff", false},
  };
  for (const ts::MountKind kind : kSticks) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    const ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
    ASSERT_EQ(::mkdir(stick.file("w").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(stick.file("w/x").c_str(), 0755), 0);
    for (const char* name : {"w/a.dff", "w/b.dff"}) ts::write_file(stick.file(name), name);
    if (kind == ts::MountKind::Exfat) ts::write_file(stick.file("w/été.dff"), "accented");
    ::unlink(here.file("link-to-W").c_str());
    ASSERT_EQ(::symlink(stick.file("W").c_str(), here.file("link-to-W").c_str()), 0);
    const auto at = [&](const std::string& name) {
      return name.starts_with("~/") ? here.file(name.substr(2)) : stick.file(name);
    };
    for (const Case& c : cases) {
      if (c.exfat_only && kind != ts::MountKind::Exfat) continue;
      SCOPED_TRACE(std::string(c.a) + " and " + c.b);
      EXPECT_EQ(one_file(at(c.a), at(c.b)), c.one);
      EXPECT_EQ(one_file(at(c.b), at(c.a)), c.one);
      // A descriptor open under one of the names, as a shell's ">>" opens it.
      const int fd = open_for_append(at(c.b));
      if (fd < 0) continue;
      EXPECT_EQ(one_file(fd, at(c.a)), c.one);
      ::close(fd);
    }
  }
}

// Which names a stick's drive takes is asked of the drive itself, and each
// driver answers in its own words: exFAT through FUSE refuses < > : " \ | ? *
// and control characters as if the name were not found, FAT through FUSE
// refuses them, and every name outside ASCII, as if it were a permission.
// Either is told as a name the drive refuses; 255 bytes are taken and 256 are
// too long on both; a folder that is gone is not found. The look leaves
// nothing on the stick, and a file another program puts in the place of the
// look's own, or writes into it, before the look removes it is left as that
// program left it.
TEST(FileOnAStick, TheDriveIsAskedWhetherItTakesAName) {
  struct Case {
    std::string name;
    std::optional<IoClass> exfat, fat;  // none: taken
  };
  const std::optional<IoClass> taken = std::nullopt;
  std::vector<Case> cases = {
      {"plain - (1).json", taken, taken},
      {"Живой.json", taken, IoClass::NameRefused},
      {"été.json", taken, IoClass::NameRefused},
      {std::string(255, 'n'), taken, taken},
      {std::string(256, 'n'), IoClass::NameTooLong, IoClass::NameTooLong},
      {"gone/a.json", IoClass::NotFound, IoClass::NotFound},
  };
  for (const char c : std::string("<>:\"\\|?*\x01\x1f")) {
    cases.push_back({std::string("a") + c + "b.json", IoClass::NameRefused, IoClass::NameRefused});
  }
  for (const ts::MountKind kind : kSticks) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    const ts::TempDir dir;
    const ts::MountedFolder stick(kind, dir.path());
    if (!stick.missing().empty()) VN_SKIP_MISSING(stick.missing());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name.size() > 40 ? std::to_string(c.name.size()) + " bytes" : c.name);
      const std::optional<IoClass>& expected = kind == ts::MountKind::Exfat ? c.exfat : c.fat;
      const auto probed = probe_new_name(stick.file(c.name));
      if (!expected) {
        EXPECT_TRUE(probed) << probed.error().system_text();
      } else {
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().io_class(), *expected) << probed.error().system_text();
        EXPECT_EQ(probed.error().path, stick.file(c.name));
      }
      ASSERT_TRUE(no_hidden_files(stick.path()));
      EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{});
    }

    const std::string theirs = stick.file("theirs.json");
    const std::function<void()> programs[] = {
        [&] {
          ASSERT_EQ(::unlink(theirs.c_str()), 0);
          ts::write_file(theirs, "theirs");
        },
        [&] { ts::write_file(theirs, "theirs"); },
    };
    for (const auto& other_program : programs) {
      bool came = false;
      {
        const ScopedIoHook hook(IoOp::Remove, theirs, [&] {
          came = true;
          other_program();
        });
        EXPECT_TRUE(probe_new_name(theirs));
      }
      EXPECT_TRUE(came);
      ASSERT_TRUE(no_hidden_files(stick.path()));
      EXPECT_EQ(ts::folder_names(stick.path()), std::vector<std::string>{"theirs.json"});
      EXPECT_EQ(ts::read_file(theirs), "theirs");
      EXPECT_TRUE(probe_new_name(theirs)) << "a name something stands at is one the drive took";
      EXPECT_EQ(ts::read_file(theirs), "theirs");
      ::unlink(theirs.c_str());
    }
  }
}

}  // namespace
}  // namespace sacd
