// Crash-safe small-file writes: failures at every step leave the old target and
// no temporary file; a link at the target is followed as a shell follows it, a
// link planted at the temporary never is; concurrent writes never share a
// temporary name; any name the file system takes is written; what is no
// regular file is never replaced; a replaced file keeps its mode and owner,
// new settings are private.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sacd/desktop/atomic_write.h"
#include "velnomar/testsupport/links.h"
#include "velnomar/testsupport/names.h"
#include "velnomar/testsupport/non_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd::desktop {
namespace {

namespace fs = std::filesystem;
using velnomar::testsupport::read_file;
using velnomar::testsupport::TempDir;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The writes of a whole small file, each with a fresh temporary name.
struct Writer {
  const char* what;
  IoResult<void> (*write)(const std::string&, std::span<const std::uint8_t>);
};
IoResult<void> write_new(const std::string& path, std::span<const std::uint8_t> bytes) {
  return write_new_file(path, bytes);
}
IoResult<void> write_keeping(const std::string& path, std::span<const std::uint8_t> bytes) {
  return write_file_atomic(path, bytes, FileAccess::Shared, Existing::Keep);
}
const Writer kWriters[] = {
    {"write_file_atomic", [](const std::string& p, std::span<const std::uint8_t> b) { return write_file_atomic(p, b); }},
    {"write_new_file", write_new},
    {"write_file_atomic, keeping", write_keeping},
    {"write_file_atomic_via",
     [](const std::string& p, std::span<const std::uint8_t> b) { return write_file_atomic_via(p, b, next_temp_path(p)); }},
};

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

std::uint32_t mode_of_file(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(WriteFileAtomic, WritesAndReplaces) {
  TempDir dir;
  const std::string target = dir.file("settings.json");
  ASSERT_TRUE(write_file_atomic(target, bytes_of("first")));
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(write_file_atomic(target, bytes_of("second, longer")));
  EXPECT_EQ(read_file(target), "second, longer");
  ASSERT_TRUE(write_file_atomic(target, bytes_of("")));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(WriteFileAtomic, CreatesMissingFoldersPrivately) {
  TempDir dir;
  const std::string target = dir.file("a/b/c/project.json");
  ASSERT_TRUE(write_file_atomic(target, bytes_of("{}")));
  EXPECT_EQ(read_file(target), "{}");
  for (const char* sub : {"a", "a/b", "a/b/c"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(sub).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
  }
  // A file where a folder should be is an error, and nothing is written.
  velnomar::testsupport::write_file(dir.file("plain"), "x");
  auto r = write_file_atomic(dir.file("plain/sub/out.json"), bytes_of("{}"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().err, ENOTDIR);
  EXPECT_EQ(r.error().place, dir.file("plain")) << "the failure names what stands in the way";
  EXPECT_EQ(read_file(dir.file("plain")), "x");
}

TEST(WriteFileAtomic, InjectedFailuresKeepTheOldTargetAndLeaveNoTemporary) {
  struct Case {
    const char* name;
    IoOp op;
  };
  const std::vector<Case> cases = {
      {"create", IoOp::Open}, {"write", IoOp::Write}, {"fsync", IoOp::Sync}, {"rename", IoOp::Rename}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string target = dir.file("project.json");
    ASSERT_TRUE(write_file_atomic(target, bytes_of("old")));
    {
      ScopedIoFault fault(c.op, EIO, ".tmp");
      auto r = write_file_atomic(target, bytes_of("new contents"));
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().err, EIO) << c.name;
    }
    EXPECT_EQ(read_file(target), "old") << c.name;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"project.json"}) << c.name;
  }
}

// Only a regular file is ever replaced: a folder, a FIFO, a socket or a
// device node at the target, or at the end of a link there, is refused by
// every writer before its temporary is made (op Open, the class naming the
// kind), and stays the node it was; nothing is left beside it.
TEST(WriteFileAtomic, WhatIsNoRegularFileIsRefusedBeforeAnythingIsMade) {
  namespace ts = velnomar::testsupport;
  const struct {
    const char* name;
    IoClass cls;
  } nodes[] = {{"folder", IoClass::IsAFolder},
               {"fifo", IoClass::IsAPipe},
               {"socket", IoClass::IsASocket},
               {"device", IoClass::IsADevice}};
  TempDir dir;
  fs::create_directory(dir.file("folder"));
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Pipe, dir.file("fifo")));
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Socket, dir.file("socket")));
  const bool device = ts::make_non_file(ts::NonFileKind::Device, dir.file("device"));
  for (const auto& node : nodes) {
    if (std::string_view(node.name) == "device" && !device) continue;
    fs::create_symlink(node.name, dir.file(std::string("to-") + node.name));
    const auto look = ts::node_look(dir.file(node.name));
    for (const Writer& w : kWriters) {
      for (const std::string& at : {dir.file(node.name), dir.file(std::string("to-") + node.name)}) {
        SCOPED_TRACE(std::string(w.what) + " " + at);
        const auto names = names_in(dir.path());
        const auto r = w.write(at, bytes_of("x"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().io_class(), node.cls);
        EXPECT_EQ(r.error().op, IoOp::Open);
        EXPECT_EQ(ts::node_look(dir.file(node.name)), look);
        EXPECT_TRUE(fs::is_symlink(dir.file(std::string("to-") + node.name)));
        EXPECT_EQ(names_in(dir.path()), names);
      }
    }
  }
  if (!device) GTEST_SKIP() << "no device node could be made here (mknod needs root); the other kinds were checked";
}

// What no regular file is, put at the target once the temporary is whole
// (as it is flushed, right before the rename), is refused as the first look
// refuses it (op Open, the class naming the kind) by every writer, and stays
// the node it was; the temporary is gone. A link put there is looked through.
TEST(WriteFileAtomic, WhatIsPutAtTheTargetWhileTheFileIsWrittenIsNotReplaced) {
  namespace ts = velnomar::testsupport;
  TempDir elsewhere;
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Pipe, elsewhere.file("fifo")));
  const struct {
    const char* name;
    IoClass cls;
    std::function<bool(const std::string&)> make;
  } nodes[] = {
      {"a FIFO", IoClass::IsAPipe, [](const std::string& p) { return ts::make_non_file(ts::NonFileKind::Pipe, p); }},
      {"a socket", IoClass::IsASocket, [](const std::string& p) { return ts::make_non_file(ts::NonFileKind::Socket, p); }},
      {"a device", IoClass::IsADevice, [](const std::string& p) { return ts::make_non_file(ts::NonFileKind::Device, p); }},
      {"a folder", IoClass::IsAFolder, [](const std::string& p) { return fs::create_directory(p); }},
      {"a link to a FIFO", IoClass::IsAPipe,
       [&](const std::string& p) { return ::symlink(elsewhere.file("fifo").c_str(), p.c_str()) == 0; }},
  };
  bool device = true;
  for (const auto& node : nodes) {
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(w.what) + ", " + node.name);
      TempDir dir;
      const std::string target = dir.file("t.json");
      bool made = false;
      std::optional<ts::NodeLook> look;
      IoResult<void> r;
      {
        const ScopedIoHook put(IoOp::Sync, ".tmp", [&] {
          made = node.make(target);
          look = ts::node_look(target);
        });
        r = w.write(target, bytes_of("new contents"));
      }
      if (!made && node.cls == IoClass::IsADevice) {
        device = false;
        continue;
      }
      ASSERT_TRUE(made);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().io_class(), node.cls);
      EXPECT_EQ(r.error().op, IoOp::Open);
      EXPECT_EQ(ts::node_look(target), look);
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.json"});
    }
  }
  if (!device) GTEST_SKIP() << "no device node could be made here (mknod needs root); the other kinds were checked";
}

// The writers told not to replace refuse at the rename itself: a file, a
// link to one or a dangling link that appears at the target once the
// temporary is whole (right before the rename) fails the write with EEXIST
// (op Rename) and stays as it was, byte for byte, no link followed; the
// temporary is gone.
TEST(WriteFileAtomic, WhatAppearsAtTheTargetOfAWriterThatKeepsItIsNotReplaced) {
  const Writer keepers[] = {{"write_new_file", write_new}, {"write_file_atomic, keeping", write_keeping}};
  const struct {
    const char* what;
    std::function<void(const std::string& at, const std::string& elsewhere)> put;
  } intruders[] = {
      {"a file", [](const std::string& at, const std::string&) { velnomar::testsupport::write_file(at, "theirs"); }},
      {"a link to a file", [](const std::string& at, const std::string& elsewhere) { fs::create_symlink(elsewhere, at); }},
      {"a dangling link", [](const std::string& at, const std::string&) { fs::create_symlink("nowhere", at); }},
  };
  for (const Writer& w : keepers) {
    for (const auto& intruder : intruders) {
      SCOPED_TRACE(std::string(w.what) + ", " + intruder.what);
      TempDir dir;
      const std::string target = dir.file("t.json");
      const std::string elsewhere = dir.file("elsewhere");
      velnomar::testsupport::write_file(elsewhere, "theirs elsewhere");
      bool put = false;
      IoResult<void> r;
      {
        const ScopedIoHook hook(IoOp::Sync, ".tmp", [&] {
          if (!std::exchange(put, true)) intruder.put(target, elsewhere);
        });
        r = w.write(target, bytes_of("new contents"));
      }
      ASSERT_TRUE(put);
      ASSERT_FALSE(r) << "what appeared at the target was replaced";
      EXPECT_EQ(r.error().err, EEXIST);
      EXPECT_EQ(r.error().op, IoOp::Rename);
      if (fs::is_symlink(target)) {
        EXPECT_EQ(fs::read_symlink(target), std::string(intruder.what) == "a dangling link" ? "nowhere" : elsewhere);
      } else {
        EXPECT_EQ(read_file(target), "theirs");
      }
      EXPECT_EQ(read_file(elsewhere), "theirs elsewhere");
      auto names = names_in(dir.path());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"elsewhere", "t.json"}));
    }
  }
}

TEST(WriteFileAtomic, ALinkPlantedAtTheTemporaryIsNotFollowed) {
  TempDir dir;
  const std::string victim = dir.file("victim");
  velnomar::testsupport::write_file(victim, "precious");

  // A link planted under the temporary name: the write fails, saying that the
  // temporary's place is taken, and the link and what it points to stay.
  const std::string target = dir.file("settings.json");
  const std::string temp = next_temp_path(target);
  ASSERT_EQ(::symlink(victim.c_str(), temp.c_str()), 0);
  auto r = write_file_atomic_via(target, bytes_of("evil"), temp);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().err, EEXIST);
  EXPECT_EQ(r.error().io_class(), IoClass::TemporaryTaken);
  EXPECT_TRUE(fs::is_symlink(temp));
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
}

// A link at the target is followed as a shell's ">" follows it: the file it
// leads to gets the bytes (made when the link dangles, through every link of
// a chain, each read from the folder it stands in) and keeps its access; the
// links stay. Links in a circle are refused and nothing is made.
TEST(WriteFileAtomic, ALinkAtTheTargetIsFollowedAndStays) {
  for (const FileAccess access : {FileAccess::Shared, FileAccess::OwnerOnly}) {
    SCOPED_TRACE(access == FileAccess::Shared ? "shared" : "owner only");
    TempDir dir;
    const std::string d = dir.path();
    const auto t = velnomar::testsupport::make_target_links(d);
    struct Case {
      std::string at;
      std::string lands;   // empty: refused
      std::uint32_t mode;  // the mode the file it lands in ends with
    };
    const std::uint32_t fresh = access == FileAccess::Shared ? shared_file_mode() : 0600u;
    const Case cases[] = {
        {t.link, t.real, 0640},
        {t.dangling, t.dangling_lands, fresh},
        {t.chain, t.real, 0640},
        {t.loop, "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.at);
      const std::string bytes = "new " + std::to_string(n++);
      const auto r = write_file_atomic(c.at, bytes_of(bytes), access);
      EXPECT_TRUE(fs::is_symlink(c.at));
      if (c.lands.empty()) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().io_class(), IoClass::LinkLoop);
        continue;
      }
      ASSERT_TRUE(r) << r.error().system_text();
      EXPECT_FALSE(fs::is_symlink(c.lands));
      EXPECT_EQ(read_file(c.lands), bytes);
      EXPECT_EQ(mode_of_file(c.lands), c.mode);
    }
    EXPECT_EQ(names_in(d).size(), 6u) << "no temporary stays";
    EXPECT_EQ(names_in(d + "/repo").size(), 2u) << "no temporary stays";
  }
}

TEST(WriteFileAtomic, TemporaryNamesHaveTheirShape) {
  const std::string name = next_temp_path("/x/settings.json");
  const std::string prefix = "/x/settings.json." + std::to_string(::getpid()) + "-";
  ASSERT_TRUE(name.starts_with(prefix)) << name;
  ASSERT_TRUE(name.ends_with(".tmp")) << name;
  std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  auto dash = middle.find('-');
  ASSERT_NE(dash, std::string::npos);
  EXPECT_EQ(middle.find_first_not_of("0123456789-"), std::string::npos) << middle;
  EXPECT_GT(std::stoull(middle.substr(dash + 1)), 1'600'000'000'000'000'000ull);
}

// Names up to the file system's 255 bytes are written, whatever script they
// are in (the temporary's name stays short); a name past it fails with
// ENAMETOOLONG and leaves nothing behind.
TEST(WriteFileAtomic, AnyNameTheFileSystemTakesIsWritten) {
  using velnomar::testsupport::NameScript;
  using velnomar::testsupport::name_of_bytes;
  for (const Writer& w : kWriters) {
    for (const NameScript script : {NameScript::Latin, NameScript::Cyrillic}) {
      for (const std::size_t bytes : {254u, 255u, 256u}) {
        const std::string name = name_of_bytes(bytes, script, ".json");
        SCOPED_TRACE(std::string(w.what) + " " + name);
        TempDir dir;
        const auto r = w.write(dir.file(name), bytes_of("{}"));
        if (bytes <= 255) {
          ASSERT_TRUE(r) << r.error().system_text();
          EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
          EXPECT_EQ(read_file(dir.file(name)), "{}");
        } else {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error().err, ENAMETOOLONG);
          EXPECT_EQ(r.error().io_class(), IoClass::NameTooLong);
          EXPECT_TRUE(names_in(dir.path()).empty());
        }
      }
    }
  }
}

TEST(WriteFileAtomic, AReplacedFileKeepsItsAccessNewSettingsArePrivate) {
  TempDir dir;
  // A new file: the shared mode, or the owner's alone.
  const std::string project = dir.file("project.json");
  const std::string settings = dir.file("settings.json");
  ASSERT_TRUE(write_file_atomic(project, bytes_of("1")));
  EXPECT_EQ(mode_of_file(project), shared_file_mode());
  ASSERT_TRUE(write_file_atomic(settings, bytes_of("1"), FileAccess::OwnerOnly));
  EXPECT_EQ(mode_of_file(settings), 0600u);

  // Replaced: each keeps the mode it had.
  for (const std::uint32_t mode : {0640u, 0604u, 0400u}) {
    ASSERT_EQ(::chmod(project.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomic(project, bytes_of("2")));
    EXPECT_EQ(mode_of_file(project), mode);
    EXPECT_EQ(read_file(project), "2");
  }
  ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
  ASSERT_TRUE(write_file_atomic(settings, bytes_of("2"), FileAccess::OwnerOnly));
  EXPECT_EQ(mode_of_file(settings), 0644u);

  // Only root may give a file away: a file of another user keeps its owner
  // and group when root replaces it.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(project.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(project.c_str(), 0600), 0);
    ASSERT_TRUE(write_file_atomic(project, bytes_of("4")));
    struct stat st {};
    ASSERT_EQ(::stat(project.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST(WriteFileAtomic, TwoThreadsNeverShareATemporaryName) {
  TempDir dir;
  const std::string target = dir.file("settings.json");
  std::mutex m;
  std::set<std::string> names;
  std::vector<std::string> failures;
  auto worker = [&](char mark) {
    const std::string payload(64, mark);
    for (int i = 0; i < 1000; ++i) {
      std::string temp = next_temp_path(target);
      auto r = write_file_atomic_via(target, bytes_of(payload), temp);
      std::lock_guard lock(m);
      if (!names.insert(temp).second) failures.push_back("shared " + temp);
      if (!r) failures.push_back(r.error().system_text());
    }
  };
  {
    std::jthread a(worker, 'a'), b(worker, 'b');
  }
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(names.size(), 2000u);
  const std::string last = read_file(target);
  EXPECT_TRUE(last == std::string(64, 'a') || last == std::string(64, 'b'));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace sacd::desktop
