// File stamps: the modification time as the file system keeps it, seconds and
// nanoseconds, for any time a file may carry (a user may stamp a source with a
// date centuries ahead), with no undefined arithmetic on the way; and a file
// rewritten with its size and modification time kept is another stamp; which
// file it is counts only where the file system keeps it (not on exFAT, whose
// files are numbered anew once the kernel forgets them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "sacd/base/posix_file.h"
#include "velnomar/testsupport/mounts.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

namespace ts = velnomar::testsupport;

}  // namespace

// A stamp as a failed comparison shows it.
void PrintTo(const FileStamp& s, std::ostream* os) {
  *os << s.bytes << " bytes, modified " << s.modified_seconds << "." << s.modified_nanoseconds << ", changed "
      << s.changed_seconds << "." << s.changed_nanoseconds << ", device " << s.identity.device << " inode "
      << s.identity.inode;
}

namespace {

constexpr std::int64_t kYear2300 = 10'413'792'000;  // 2300-01-01 00:00:00 UTC
constexpr std::int64_t kYear2262 = 9'214'646'400;   // 2262-01-01 00:00:00 UTC

// Gives a file that modification time; false when the file system cannot hold
// it exactly (it keeps the time it can, silently).
bool stamp_with(const std::string& path, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == seconds && st.st_mtim.tv_nsec == nanoseconds;
}

TEST(FileStamp, KeepsTheTimeAsSecondsAndNanoseconds) {
  ts::TempDir dir;
  const std::string path = dir.file("source.dff");
  ts::write_file(path, "12345");
  ASSERT_TRUE(stamp_with(path, kYear2300, 250'000'000)) << "the temporary folder's file system cannot hold 2300";
  const auto stamp = file_stamp(path);
  ASSERT_TRUE(stamp) << stamp.error().system_text();
  EXPECT_EQ(stamp->bytes, 5u);
  EXPECT_EQ(stamp->modified_seconds, kYear2300);
  EXPECT_EQ(stamp->modified_nanoseconds, 250'000'000u);
}

TEST(FileStamp, TwoTimesGiveEqualStampsOnlyWhenTheyAreOne) {
  struct Case {
    const char* what;
    std::int64_t seconds_a;
    long nanoseconds_a;
    std::int64_t seconds_b;
    long nanoseconds_b;
    bool equal;
  };
  const Case cases[] = {
      {"one nanosecond apart", 1'700'000'000, 1, 1'700'000'000, 2, false},
      {"2300 against itself", kYear2300, 0, kYear2300, 0, true},
      {"2300 against 2262", kYear2300, 0, kYear2262, 0, false},
  };
  ts::TempDir dir;
  const std::string path = dir.file("source.dsf");
  ts::write_file(path, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(stamp_with(path, c.seconds_a, c.nanoseconds_a));
    const auto a = file_stamp(path);
    ASSERT_TRUE(stamp_with(path, c.seconds_b, c.nanoseconds_b));
    const auto b = file_stamp(path);
    ASSERT_TRUE(a && b);
    // Giving a file a time is a change of its own (its change time moves):
    // here only the two modification times are compared.
    EXPECT_EQ(std::pair(a->modified_seconds, a->modified_nanoseconds) == std::pair(b->modified_seconds, b->modified_nanoseconds),
              c.equal);
  }
}

// A file looked at twice gives one stamp; rewritten in place with its size
// and modification time given back (cp -p, rsync --inplace -t, touch -r), or
// replaced by a file of the same size and time renamed into its place, it
// gives another.
TEST(FileStamp, ARewriteThatKeepsSizeAndTimeIsAnotherStamp) {
  ts::TempDir dir;
  const std::string path = dir.file("source.dff");
  ts::write_file(path, "12345");
  ASSERT_TRUE(stamp_with(path, 1'700'000'000, 5));
  const auto first = file_stamp(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(file_stamp(path), first) << "looked at again";
  const auto identity = file_identity(path);
  ASSERT_TRUE(identity);
  EXPECT_EQ(first->identity, *identity);

  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& folder);
  };
  const Case cases[] = {
      {"rewritten in place, its time given back",
       [](const std::string& p, const std::string&) { ts::write_file(p, "54321"); }},
      {"another file of the same size and time renamed into its place",
       [](const std::string& p, const std::string& folder) {
         const std::string other = folder + "/other.dff";
         ts::write_file(other, "abcde");
         ASSERT_TRUE(stamp_with(other, 1'700'000'000, 5));
         ASSERT_EQ(std::rename(other.c_str(), p.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = file_stamp(path);
    ASSERT_TRUE(before);
    ASSERT_TRUE(ts::change_time_moved_past(dir.path(), path)) << "the change time never moved";
    c.change(path, dir.path());
    ASSERT_TRUE(stamp_with(path, 1'700'000'000, 5));
    const auto after = file_stamp(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(std::pair(after->bytes, after->modified_nanoseconds), std::pair(before->bytes, before->modified_nanoseconds));
    EXPECT_NE(after, before);
  }
}

// exFAT keeps no inode numbers: once the kernel has forgotten a file, it
// comes back under another one. The file is the same, and so is its stamp;
// its size and times still tell a change.
TEST(FileStamp, OnExfatTheStampOutlivesTheKernelForgettingTheFile) {
  ts::TempDir dir;
  const ts::MountedFolder exfat(ts::MountKind::Exfat, dir.path());
  if (!exfat.missing().empty()) VN_SKIP_MISSING(exfat.missing());
  const std::string path = exfat.file("01.dff");
  ts::write_file(path, "12345");
  const auto before = file_stamp(path);
  ASSERT_TRUE(before);
  ASSERT_TRUE(ts::forget_file(path)) << "the kernel did not forget the file: nothing to show here";
  const auto after = file_stamp(path);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);

  ts::write_file(path, "123456");
  const auto longer = file_stamp(path);
  ASSERT_TRUE(longer);
  EXPECT_NE(*longer, *before) << "another size";
  ASSERT_TRUE(stamp_with(path, 1'700'000'000, 0));
  const auto retimed = file_stamp(path);
  ASSERT_TRUE(retimed);
  EXPECT_NE(*retimed, *longer) << "another time";
}

// Everywhere else the stamp holds which file it is, as file_identity says: a
// copy of the same size and time (cp -p) put in the path's place is another
// stamp.
TEST(FileStamp, KeepsWhichFileItIsWhereTheFileSystemKeepsIt) {
  const ts::MountKind mounted[] = {ts::MountKind::Tmpfs, ts::MountKind::Overlay, ts::MountKind::Bind};
  const auto check = [](const std::string& folder) {
    const std::string path = folder + "/01.dff";
    ts::write_file(path, "12345");
    ASSERT_TRUE(stamp_with(path, 1'700'000'000, 5));
    const auto before = file_stamp(path);
    const auto identity = file_identity(path);
    ASSERT_TRUE(before && identity);
    EXPECT_EQ(before->identity, *identity);
    EXPECT_NE(before->identity.inode, 0u);
    ASSERT_EQ(ts::run({"cp", "-p", path, path + ".copy"}).exit_code, 0);
    ASSERT_EQ(std::rename((path + ".copy").c_str(), path.c_str()), 0);
    const auto after = file_stamp(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(std::tuple(after->bytes, after->modified_seconds, after->modified_nanoseconds),
              std::tuple(before->bytes, before->modified_seconds, before->modified_nanoseconds));
    EXPECT_NE(after->identity, before->identity);
    EXPECT_NE(*after, *before);
  };
  {
    SCOPED_TRACE("the test's own folder");
    ts::TempDir dir;
    check(dir.path());
  }
  for (const ts::MountKind kind : mounted) {
    SCOPED_TRACE(ts::mount_kind_name(kind));
    ts::TempDir dir;
    const ts::MountedFolder folder(kind, dir.path());
    if (!folder.missing().empty()) VN_SKIP_MISSING(folder.missing());
    check(folder.path());
  }
}

// The overflow of a time past 2262 is undefined behaviour that a plain build
// does not show; the sanitizers of the fuzz build do. A small program of
// file_stamp, built with clang and those sanitizers, stamps a source dated
// 2300-01-01 twice: it must end cleanly, the two stamps equal.
TEST(FileStamp, A2300StampIsCleanUnderTheSanitizers) {
  if (!ts::have_program("clang++-19")) VN_SKIP_MISSING("clang++-19 is not installed (scripts/setup.sh installs it)");
  ts::TempDir dir;
  const std::string main_path = dir.file("stamp_main.cpp");
  ts::write_file(main_path, R"(#include "sacd/base/posix_file.h"

int main(int, char** argv) {
  const auto a = sacd::file_stamp(argv[1]);
  const auto b = sacd::file_stamp(argv[1]);
  if (!a || !b) return 2;
  return *a == *b ? 0 : 3;
}
)");
  const std::string src = VELNOMAR_SOURCE_DIR;
  const std::string program = dir.file("stamp");
  const auto built = ts::run({"clang++-19", "-std=c++23", "-fsanitize=address,undefined", "-fno-sanitize-recover=undefined",
                              "-fno-omit-frame-pointer", "-O1", "-I", src + "/sacd-core/include", "-I",
                              src + "/common/include", main_path, src + "/sacd-core/src/base/posix_file.cpp",
                              src + "/sacd-core/src/base/forced_stop.cpp", "-licuuc", "-o", program});
  ASSERT_EQ(built.exit_code, 0) << built.err;

  const std::string source = dir.file("source.dff");
  ts::write_file(source, "x");
  ASSERT_TRUE(stamp_with(source, kYear2300, 0)) << "the temporary folder's file system cannot hold 2300";
  const auto ran = ts::run({program, source});
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(ran.err.find("runtime error"), std::string::npos) << ran.err;
}

}  // namespace
}  // namespace sacd
