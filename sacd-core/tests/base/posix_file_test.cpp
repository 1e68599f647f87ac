#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/base/checked.h"
#include "sacd/base/debug_fmt.h"
#include "sacd/base/posix_file.h"
#include "sacd/base/utf8.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

TEST(Bytes, ReaderReadsBothEndiansAndStopsAtTheEnd) {
  const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  ByteReader r{ByteView(data)};
  EXPECT_EQ(*r.u16be(), 0x0102);
  EXPECT_EQ(*r.u16le(), 0x0403);
  EXPECT_EQ(*r.u32be(), 0x05060708u);
  EXPECT_EQ(r.remaining(), 1u);
  auto bad = r.u16be();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (OutOfBounds{8, 2, 9}));
  EXPECT_EQ(r.pos(), 8u) << "a failed read must not move the cursor";
  EXPECT_EQ(*r.u8(), 0x09);
  EXPECT_EQ(*read_u64be(ByteView(data), 1), 0x0203040506070809ull);
  EXPECT_EQ(*read_u64le(ByteView(data), 0), 0x0807060504030201ull);
  EXPECT_FALSE(read_u32be(ByteView(data), SIZE_MAX - 1)) << "offset near SIZE_MAX must not wrap";
  EXPECT_FALSE(slice(ByteView(data), 9, 1));
  EXPECT_TRUE(slice(ByteView(data), 9, 0));
}

TEST(Bytes, WritersRoundTrip) {
  std::vector<std::uint8_t> sector(16, 0xEE);
  SpanWriter w(sector);
  ASSERT_TRUE(w.put_u32be(0, 0xDEADBEEF));
  ASSERT_TRUE(w.put_u24be(4, 0x123456));
  ASSERT_TRUE(w.put_u64le(8, 0x1122334455667788ull));
  EXPECT_FALSE(w.put_u16be(15, 1));
  EXPECT_EQ(hex_pairs(sector), "DE AD BE EF 12 34 56 EE 88 77 66 55 44 33 22 11");

  ByteBuilder b;
  b.append("FRM8").u64be(0).u32le(7);
  ASSERT_TRUE(b.patch_u64be(4, 12));
  EXPECT_FALSE(b.patch_u64be(10, 1));
  EXPECT_EQ(*read_u64be(ByteView(b.bytes()), 4), 12u);
  EXPECT_EQ(*read_u32le(ByteView(b.bytes()), 12), 7u);
}

TEST(Checked, OverflowNamesTheQuantity) {
  auto ok = checked_add<std::uint32_t>(1, 2, "x");
  EXPECT_EQ(*ok, 3u);
  auto over = checked_add<std::uint32_t>(0xFFFFFFFFu, 1, "area TOC-1 LSN exceeds u32");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "area TOC-1 LSN exceeds u32");
  EXPECT_FALSE(checked_mul<std::uint64_t>(1ull << 40, 1ull << 40, "q"));
  EXPECT_FALSE(checked_sub<std::uint32_t>(0, 1, "q"));
  EXPECT_FALSE((checked_cast<std::uint8_t>(256, "q")));
  EXPECT_FALSE((checked_cast<std::uint32_t>(-1, "q")));
  EXPECT_EQ(*(checked_cast<std::uint8_t>(255, "q")), 255);
}

struct LossyCase {
  std::string in;
  std::string out;
};

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  const LossyCase cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\x80z", "a" + R + "z"},
      {"\xE2\x82", R},                          // truncated three-byte sequence: one subpart
      {"\xE2\x82" "A", R + "A"},
      {"\xED\xA0\x80", R + R + R},              // surrogate: E D is not followed by A0
      {"\xF0\x80\x80\x80", R + R + R + R},      // overlong four-byte form
      {"\xF4\x90\x80\x80", R + R + R + R},      // above U+10FFFF
      {"\xC0\xAF", R + R},
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {std::string("\0a", 2), std::string("\0a", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
  }
  EXPECT_EQ(utf8_length("\xC3\xA9" "a\xF0\x9F\x8E\xB5"), 3u);
  EXPECT_EQ(to_utf8(0xD800), R);
}

TEST(DebugFmt, QuotingRuleIsPinned) {
  EXPECT_EQ(debug_quote("plain"), "\"plain\"");
  EXPECT_EQ(debug_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(debug_quote(std::string("\t\n\r\0", 4)), "\"\\t\\n\\r\\0\"");
  EXPECT_EQ(debug_quote("\x1b[2J\x7f"), "\"\\u{1b}[2J\\u{7f}\"");
  EXPECT_EQ(debug_quote("\xC2\x85"), "\"\\u{85}\"");
  EXPECT_EQ(debug_quote("\xC3\xA9\xE2\x80\x94"), "\"\xC3\xA9\xE2\x80\x94\"");
  EXPECT_EQ(debug_quote("it's"), "\"it's\"");
  EXPECT_EQ(debug_char(U'\''), "'\\''");
  EXPECT_EQ(debug_char(U'"'), "'\"'");
  EXPECT_EQ(debug_char(U'\u00e9'), "'\xC3\xA9'");

  EXPECT_EQ(DebugStruct("InvalidAlbumSet").num("size", 2).num("sequence", 3).finish(),
            "InvalidAlbumSet { size: 2, sequence: 3 }");
  EXPECT_EQ(DebugStruct("Unit").finish(), "Unit");
  EXPECT_EQ(debug_tuple_str("Sacd", "x\"y"), "Sacd(\"x\\\"y\")");
  EXPECT_EQ(debug_num_list(std::vector<int>{100, 200}), "[100, 200]");
  EXPECT_EQ(debug_option(std::nullopt), "None");
  EXPECT_EQ(debug_option(std::string("3")), "Some(3)");
}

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
