// Files: exclusive creation, renames that never replace, error classes,
// injected faults, the temporary-file guard and the buffered writer; inputs
// that are no regular file, paths with a NUL byte, and the locks and no-follow
// rule of the temporaries a process holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/base/path_query.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testsupport/non_files.h"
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

// Where a regular file is to be written, whatever else stands there is named
// for what it is, directly or at the end of a link or a chain of links: a
// folder as the system names it (EISDIR), a FIFO, a device node and a socket
// by the program's own refusal. A regular file, nothing, a dangling link and
// a path that cannot be examined are in no writer's way here. The look opens
// nothing: a FIFO without a reader holds no one.
TEST(PosixFile, WhatIsNoRegularFileIsNamedForWhatItIs) {
  namespace ts = velnomar::testsupport;
  ts::TempDir dir;
  struct Row {
    std::string name;
    NonFile kind;
    IoClass cls;
    std::string_view class_name;
  };
  std::vector<Row> rows = {{"folder", NonFile::Folder, IoClass::IsAFolder, "IsADirectory"},
                           {"fifo", NonFile::Pipe, IoClass::IsAPipe, "IsAPipe"},
                           {"socket", NonFile::Socket, IoClass::IsASocket, "IsASocket"},
                           {"device", NonFile::Device, IoClass::IsADevice, "IsADevice"}};
  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Pipe, dir.file("fifo")));
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Socket, dir.file("socket")));
  const bool device = ts::make_non_file(ts::NonFileKind::Device, dir.file("device"));
  if (!device) rows.pop_back();
  for (const Row& r : rows) {
    std::filesystem::create_symlink(r.name, dir.file("to-" + r.name));
    std::filesystem::create_symlink("to-" + r.name, dir.file("chain-" + r.name));
    for (const std::string& at : {dir.file(r.name), dir.file("to-" + r.name), dir.file("chain-" + r.name)}) {
      SCOPED_TRACE(at);
      const auto e = non_file_in_the_way(at);
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->non_file, r.kind);
      EXPECT_EQ(e->io_class(), r.cls);
      EXPECT_EQ(io_class_name(e->io_class()), r.class_name);
      EXPECT_EQ(e->op, IoOp::Open);
      EXPECT_EQ(e->path, at);
      EXPECT_EQ(e->err, r.kind == NonFile::Folder ? EISDIR : EINVAL);
    }
  }
  const std::string file = dir.file("f");
  ts::write_file(file, "x");
  std::filesystem::create_symlink("f", dir.file("to-f"));
  std::filesystem::create_symlink("gone", dir.file("dangling"));
  std::filesystem::create_symlink("loop", dir.file("loop"));
  for (const std::string& p :
       {file, dir.file("to-f"), dir.file("dangling"), dir.file("none"), file + "/below", dir.file("loop")}) {
    EXPECT_EQ(non_file_in_the_way(p), std::nullopt) << p;
  }
  if (!device) GTEST_SKIP() << "no device node could be made here (mknod needs root); the other kinds were checked";
}

// A removal fails only while something stays at the path: a disk that
// refuses every change refuses to remove a name it never held, and a path
// under a file holds nothing; a file that stays is the failure.
TEST(PosixFile, RemovingWhatIsNotThereIsNoFailure) {
  velnomar::testsupport::TempDir dir;
  const std::string file = dir.file("f");
  velnomar::testsupport::write_file(file, "x");
  EXPECT_TRUE(remove_file_if_there(file));
  EXPECT_FALSE(path_exists(file));
  EXPECT_TRUE(remove_file_if_there(file)) << "gone already";
  velnomar::testsupport::write_file(file, "x");
  EXPECT_TRUE(remove_file_if_there(file + "/below")) << "under a file";
  {
    const ScopedIoFault read_only(IoOp::Remove, EROFS, dir.path());
    EXPECT_TRUE(remove_file_if_there(dir.file("never-made")));
    const auto stays = remove_file_if_there(file);
    ASSERT_FALSE(stays);
    EXPECT_EQ(stays.error().io_class(), IoClass::ReadOnly);
  }
  {
    const ScopedIoFault unexaminable(IoOp::Stat, EACCES, dir.path());
    const ScopedIoFault refused(IoOp::Remove, EACCES, dir.path());
    EXPECT_FALSE(remove_file_if_there(dir.file("unseen"))) << "what cannot be looked at may be there";
  }
  EXPECT_EQ(velnomar::testsupport::read_file(file), "x");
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
      EXPECT_EQ(second.error().io_class(), IoClass::NoSpace);
    }
    {
      // The sticky fault fails every read from its first on; the one-shot
      // fault only the read it names.
      std::uint8_t buf[1];
      ScopedIoFault sticky(IoOp::Read, EIO, "area", /*skip=*/1);
      EXPECT_TRUE(f->pread_exact(buf, 0));
      EXPECT_FALSE(f->pread_exact(buf, 0));
      EXPECT_FALSE(f->pread_exact(buf, 0));
    }
    {
      std::uint8_t buf[1];
      ScopedIoFault once(IoOp::Read, EIO, "area", ScopedIoFault::OnlyCall{1});
      EXPECT_TRUE(f->pread_exact(buf, 0));
      EXPECT_FALSE(once.fired());
      EXPECT_EQ(f->pread_exact(buf, 0).error().err, EIO);
      EXPECT_TRUE(once.fired());
      EXPECT_TRUE(f->pread_exact(buf, 0));
      EXPECT_EQ(once.matched(), 3u);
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

TEST(PosixFile, ErrnoClassesAndNames) {
  const struct {
    int err;
    IoClass cls;
    std::string_view name;
  } cases[] = {{ENOENT, IoClass::NotFound, "NotFound"},       {EACCES, IoClass::PermissionDenied, "PermissionDenied"},
               {EPERM, IoClass::PermissionDenied, "PermissionDenied"}, {ENOSPC, IoClass::NoSpace, "StorageFull"},
               {EDQUOT, IoClass::NoSpace, "StorageFull"},     {EROFS, IoClass::ReadOnly, "ReadOnlyFilesystem"},
               {EIO, IoClass::Other, "Other"},                {EXDEV, IoClass::Other, "Other"},
               {ENOTDIR, IoClass::NotAFolder, "NotADirectory"}, {ELOOP, IoClass::LinkLoop, "FilesystemLoop"},
               {EISDIR, IoClass::IsAFolder, "IsADirectory"},   {EILSEQ, IoClass::NameRefused, "NameRefused"}};
  for (const auto& c : cases) {
    const IoError e{c.err, false, IoOp::Write, "x"};
    EXPECT_EQ(e.io_class(), c.cls) << c.err;
    EXPECT_EQ(io_class_name(e.io_class()), c.name) << c.err;
  }
  EXPECT_EQ((IoError{0, true, IoOp::Read, "x"}).io_class(), IoClass::Truncated);
  IoError taken{ELOOP, false, IoOp::Open, "x"};
  taken.temporary_taken = true;
  EXPECT_EQ(taken.io_class(), IoClass::TemporaryTaken);
  EXPECT_EQ(io_class_name(taken.io_class()), "AlreadyExists");
  IoError refused{ENOENT, false, IoOp::Open, "x"};
  refused.name_refused = true;
  EXPECT_EQ(refused.io_class(), IoClass::NameRefused);
}

// Whether a drive takes a name is its own answer to an exclusive create of
// that name, said in its own words; here the drive's answer is injected. A
// refusal of the name is told from the failures that are no such refusal: a
// folder that is gone, a permission, a read-only or full disk. A name past
// the limit refused as a permission is too long. The look leaves nothing, and
// a file that stands at the name is neither refused nor touched.
TEST(PosixFile, TheDriveIsAskedWhetherItTakesAName) {
  namespace ts = velnomar::testsupport;
  ts::TempDir dir;
  const std::string name = dir.file("a:b.json");
  const std::string too_long = dir.file(std::string(256, 'n'));
  struct Case {
    std::string path;
    int answer;  // the drive's errno; 0: none injected
    std::optional<IoClass> cls;  // none: the drive takes the name
  };
  const Case cases[] = {
      {name, 0, std::nullopt},
      {name, EINVAL, IoClass::NameRefused},    // the kernel's FAT and exFAT drivers
      {name, EILSEQ, IoClass::NameRefused},
      {name, ENOENT, IoClass::NameRefused},    // exFAT through FUSE, the folder being there
      {name, EPERM, IoClass::NameRefused},     // FAT through FUSE, from a folder that takes files
      {too_long, EPERM, IoClass::NameTooLong},
      {name, EACCES, IoClass::PermissionDenied},
      {name, EROFS, IoClass::ReadOnly},
      {name, ENOSPC, IoClass::NoSpace},
      {dir.file("gone/a.json"), 0, IoClass::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(dir.path().size()) + " " + std::to_string(c.answer));
    std::optional<ScopedIoFault> answer;
    if (c.answer != 0) answer.emplace(IoOp::Open, c.answer, c.path);
    const auto probed = probe_new_name(c.path);
    const auto refused = refused_name(c.path);
    if (!c.cls) {
      EXPECT_TRUE(probed) << probed.error().system_text();
      EXPECT_EQ(refused, std::nullopt);
    } else {
      ASSERT_FALSE(probed);
      EXPECT_EQ(probed.error().io_class(), *c.cls);
      EXPECT_EQ(probed.error().path, c.path);
      EXPECT_EQ(probed.error().op, IoOp::Open);
      const bool of_the_name = *c.cls == IoClass::NameRefused || *c.cls == IoClass::NameTooLong;
      EXPECT_EQ(refused.has_value(), of_the_name);
    }
    EXPECT_EQ(ts::folder_names(dir.path()), std::vector<std::string>{});
  }
  ts::write_file(name, "theirs");
  EXPECT_TRUE(probe_new_name(name));
  EXPECT_EQ(ts::read_file(name), "theirs");
}

// A FIFO without a writer, a socket, a folder and a device: each is refused at
// once as no regular file, where a plain open of the FIFO would wait for ever.
TEST(PosixFile, RegularOpenRefusesAnythingElseWithoutWaiting) {
  velnomar::testsupport::TempDir dir;
  const std::string fifo = dir.file("track.dff"), socket_path = dir.file("sock.dff"), folder = dir.file("dir.dff");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof(addr.sun_path));
  socket_path.copy(addr.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  for (const std::string& path : {fifo, socket_path, folder, std::string("/dev/null")}) {
    // The open runs on a thread of its own; one still waiting after a minute
    // (a bound that only ends a hang) is let go by a writer on the FIFO, and
    // the test fails instead of hanging.
    auto opening = std::async(std::launch::async, [&path] { return File::open_regular(path); });
    if (opening.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << path << ": the open waits";
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    const auto opened = opening.get();
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error().io_class(), IoClass::Other) << path;
  }
  ::close(sock);
  const std::string plain = dir.file("plain.dff");
  velnomar::testsupport::write_file(plain, "abc");
  auto f = File::open_regular(plain);
  ASSERT_TRUE(f);
  std::uint8_t buf[3];
  ASSERT_TRUE(f->pread_exact(buf, 0));
  EXPECT_EQ(buf[2], 'c');
}

// The system would act on the part before the NUL: nothing may.
TEST(PosixFile, PathsWithNulNameNoFile) {
  velnomar::testsupport::TempDir dir;
  const std::string real = dir.file("a.dff");
  velnomar::testsupport::write_file(real, "keep");
  const std::string cut = real + std::string(1, '\0') + "/../x.dff";
  EXPECT_EQ(File::open_read(cut).error().err, EINVAL);
  EXPECT_EQ(File::open_regular(cut).error().err, EINVAL);
  EXPECT_EQ(File::create_exclusive(cut + "new").error().err, EINVAL);
  EXPECT_FALSE(path_exists(cut));
  EXPECT_EQ(remove_file(cut).error().err, EINVAL);
  EXPECT_EQ(rename_noreplace(cut, dir.file("b")).error().err, EINVAL);
  { TempFileGuard guard(cut); }
  EXPECT_EQ(velnomar::testsupport::read_file(real), "keep");
}

TEST(PosixFile, HeldTemporariesAreLockedAndNeverFollowed) {
  velnomar::testsupport::TempDir dir;
  const std::string p = dir.file("audio.1-2-3.partial"), target = dir.file("elsewhere");
  EXPECT_EQ(probe_held_file(p).state, HeldFileProbe::State::Gone);
  {
    TempFileGuard guard(p);
    auto f = File::create_exclusive(p, 0600);
    ASSERT_TRUE(f);
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(f->pwrite_all(bytes, 0));
    auto lock = FileLock::hold(*f);
    ASSERT_TRUE(lock);
    guard.hold(std::move(*lock));
    ASSERT_TRUE(f->close());
    // The lock outlives the file's own descriptor.
    const HeldFileProbe held = probe_held_file(p);
    EXPECT_EQ(held.state, HeldFileProbe::State::Held);
    EXPECT_EQ(held.bytes, 5u);
    EXPECT_TRUE(File::open_read(p));

    // A link put in place of a held temporary is not followed by name.
    ASSERT_TRUE(remove_file(p));
    velnomar::testsupport::write_file(target, "not ours");
    std::filesystem::create_symlink(target, p);
    EXPECT_EQ(File::open_read(p).error().err, ELOOP);
    EXPECT_EQ(File::open_update(p).error().err, ELOOP);
    EXPECT_EQ(probe_held_file(p).state, HeldFileProbe::State::NotRegular);
    // ... and the failure says the temporary's place is taken, not that links
    // lead in a circle.
    EXPECT_EQ(File::open_read(p).error().io_class(), IoClass::TemporaryTaken);
    EXPECT_EQ(set_file_mode(p, 0644).error().io_class(), IoClass::TemporaryTaken);
  }
  EXPECT_FALSE(path_exists(p)) << "the guard removes its name, the link";
  EXPECT_EQ(velnomar::testsupport::read_file(target), "not ours");
  std::filesystem::create_symlink(target, p);
  EXPECT_TRUE(File::open_read(p)) << "a path no guard holds is opened as any other";

  const std::string free_file = dir.file("free");
  velnomar::testsupport::write_file(free_file, "xy");
  EXPECT_EQ(probe_held_file(free_file).state, HeldFileProbe::State::Free);
  EXPECT_EQ(probe_held_file(free_file).bytes, 2u);
}

// A temporary's name is fresh: whatever stands there when it is to be made
// (a link, a file, a FIFO) was put there by someone else, and the failure says
// its place is taken; the same thing at a name a person gave is only there.
TEST(PosixFile, SomethingAtATemporarysNameIsATakenPlace) {
  velnomar::testsupport::TempDir dir;
  const std::string target = dir.file("victim");
  velnomar::testsupport::write_file(target, "precious");
  const std::string link = dir.file("link.tmp"), file = dir.file("file.tmp"), fifo = dir.file("fifo.tmp");
  std::filesystem::create_symlink(target, link);
  velnomar::testsupport::write_file(file, "someone's");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {link, file, fifo}) {
    SCOPED_TRACE(p);
    const auto made = File::create_temporary(p);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().err, EEXIST);
    EXPECT_EQ(made.error().io_class(), IoClass::TemporaryTaken);
    EXPECT_EQ(File::create_exclusive(p).error().io_class(), IoClass::Other);
    // Given its mode just before it is put in place by name, a temporary
    // that is no regular file any more is one whose place was taken.
    if (p != file) {
      EXPECT_EQ(set_file_mode(p, 0644).error().io_class(), IoClass::TemporaryTaken);
    }
  }
  EXPECT_EQ(velnomar::testsupport::read_file(target), "precious");
  // A temporary made is private unless asked otherwise.
  const std::string fresh = dir.file("fresh.tmp");
  ASSERT_TRUE(File::create_temporary(fresh));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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
