// Files: exclusive creation, renames that never replace, error classes,
// injected faults, the temporary-file guard and the buffered writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "sacd/base/bytes.h"
#include "sacd/base/path_query.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

TEST(PosixFile, ExclusiveCreationRenameAndClasses) {
  velnomar::testsupport::TempDir dir;
  const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
  auto f = File::create_exclusive(a);
  ASSERT_TRUE(f);
  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(f->pwrite_all(bytes, 0));
  ASSERT_TRUE(f->sync());
  auto again = File::create_exclusive(a);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().err, EEXIST);

  std::uint8_t buf[4];
  auto short_read = f->pread_exact(buf, 0);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().io_class(), IoClass::Truncated);
  EXPECT_EQ(*f->pread(buf, 1), 2u);

  auto missing = File::open_read(dir.file("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().io_class(), IoClass::NotFound);

  velnomar::testsupport::write_file(b, "x");
  auto r = rename_noreplace(a, b);
  ASSERT_FALSE(r) << "rename must never replace an existing file";
  EXPECT_EQ(r.error().err, EEXIST);
  EXPECT_EQ(velnomar::testsupport::read_file(b), "x");
  ASSERT_TRUE(remove_file(b));
  ASSERT_TRUE(rename_noreplace(a, b));
  EXPECT_FALSE(path_exists(a));
  EXPECT_TRUE(path_exists(b));
}

TEST(PosixFile, AnythingAtTellsNothingFromUnexaminable) {
  velnomar::testsupport::TempDir dir;
  const std::string file = dir.file("f"), link = dir.file("dangling");
  velnomar::testsupport::write_file(file, "x");
  std::filesystem::create_symlink(dir.file("gone"), link);
  EXPECT_EQ(anything_at(file), true);
  EXPECT_EQ(anything_at(dir.path()), true) << "a folder counts";
  EXPECT_EQ(anything_at(link), true) << "a dangling link counts";
  EXPECT_EQ(anything_at(dir.file("none")), false);
  EXPECT_EQ(anything_at(file + "/below").error().err, ENOTDIR);
  ScopedIoFault fault(IoOp::Stat, EACCES, "/f");
  EXPECT_EQ(anything_at(file).error().io_class(), IoClass::PermissionDenied);
}

TEST(PosixFile, InjectedFaultsAndTempGuard) {
  velnomar::testsupport::TempDir dir;
  const std::string p = dir.file("area.tmp");
  {
    TempFileGuard guard(p);
    auto f = File::create_exclusive(p);
    ASSERT_TRUE(f);
    {
      ScopedIoFault fault(IoOp::Write, ENOSPC, "area", /*skip=*/1);
      const std::uint8_t one[] = {1};
      EXPECT_TRUE(f->pwrite_all(one, 0));
      auto second = f->pwrite_all(one, 1);
      ASSERT_FALSE(second);
      EXPECT_EQ(second.error().err, ENOSPC);
      EXPECT_EQ(second.error().io_class(), IoClass::Other);
    }
    {
      ScopedIoFault fault(IoOp::Read, 0, "area", 0, /*short_read=*/true);
      std::uint8_t buf[1];
      EXPECT_EQ(f->pread_exact(buf, 0).error().io_class(), IoClass::Truncated);
    }
    {
      ScopedIoFault fault(IoOp::Open, EACCES, "area");
      EXPECT_EQ(File::open_read(p).error().io_class(), IoClass::PermissionDenied);
    }
    EXPECT_TRUE(File::open_read(p)) << "a fault ends with its scope";
  }
  EXPECT_FALSE(path_exists(p)) << "the guard removes its file";
}

TEST(PosixFile, BufferedWriterKeepsOrder) {
  velnomar::testsupport::TempDir dir;
  auto f = File::create_exclusive(dir.file("w"));
  ASSERT_TRUE(f);
  FileWriter w(*f, 0, 8);
  std::string expect;
  for (int i = 0; i < 50; ++i) {
    std::string chunk(std::size_t(i % 13), char('a' + i % 26));
    expect += chunk;
    ASSERT_TRUE(w.write(as_bytes_view(chunk)));
  }
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(w.position(), expect.size());
  EXPECT_EQ(velnomar::testsupport::read_file(dir.file("w")), expect);
}

}  // namespace
}  // namespace sacd
