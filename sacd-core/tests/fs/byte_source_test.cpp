/*
 * Checks bounded reads from an image, in memory or in a file, and the two probes that look for
 * file system identifiers in it. read_at returns a new buffer and read_into fills the caller's;
 * both must give the same bytes and the same refusals. The probes read through the same source, so
 * a window past the end and a failed read have to stay distinct errors: the first can mean that
 * nothing is there, the second must reach the caller. The fixture supplies a real file for
 * failing, overlapping and shortened reads.
 */
#include "sacd/fs/byte_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace sacd {
namespace {

using Truncated = fs_error::Truncated;

// Each identifier goes to byte 1 of its sector, after the type byte, and without a terminating
// zero. The size has to cover the sectors named.
Bytes image_with(std::size_t size, std::initializer_list<std::pair<std::uint64_t, const char*>> ids) {
  Bytes b(size, 0);
  for (auto [sector, id] : ids) std::memcpy(b.data() + sector * 2048 + 1, id, 5);
  return b;
}

TEST(ByteSource, WindowsAndTheirRefusals) {
  const Bytes data(100'000, 7);
  const ByteSource src = ByteSource::memory(data);
  const std::uint64_t n = data.size();
  struct Case {
    std::uint64_t offset, len;
    std::optional<FsError> error;
  };
  // Truncated holds the offset, the bytes asked for and the bytes available from there. An empty
  // window at the very end is valid. The offset close to 2^64 would wrap to a small end if offset
  // and length were simply added, and must be refused. The last case breaks both rules and shows
  // that the size limit is checked before the bounds.
  const Case cases[] = {
      {0, 10, std::nullopt},
      {n, 0, std::nullopt},
      {n, 1, Truncated{n, 1, 0}},
      {n - 5, 8, Truncated{n - 5, 8, 5}},
      {n + 10, 1, Truncated{n + 10, 1, 0}},
      {~std::uint64_t{0} - 2, 10, Truncated{~std::uint64_t{0} - 2, 10, 0}},
      {0, kMaxReadWindow + 1,
       FsError::unrecognised(
           "file-system read window of 67108865 bytes exceeds the 67108864-byte maximum (corrupt length field?)")},
      {~std::uint64_t{0}, kMaxReadWindow + 1,
       FsError::unrecognised(
           "file-system read window of 67108865 bytes exceeds the 67108864-byte maximum (corrupt length field?)")},
  };
  for (const Case& c : cases) {
    auto r = src.read_at(c.offset, c.len);
    // The same window into a caller's buffer: the same refusals, the same bytes.
    Bytes into(static_cast<std::size_t>(c.len), 0);
    // The buffer's size is the requested length, so read_into needs no length argument.
    auto r_into = src.read_into(c.offset, into);
    if (c.error) {
      ASSERT_FALSE(r) << c.offset << "+" << c.len;
      EXPECT_EQ(r.error(), *c.error) << r.error().debug();
      ASSERT_FALSE(r_into) << c.offset << "+" << c.len;
      EXPECT_EQ(r_into.error(), *c.error) << r_into.error().debug();
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r->size(), c.len);
      ASSERT_TRUE(r_into) << r_into.error().text();
      EXPECT_EQ(into, *r);
    }
  }
  // The largest window is allowed when it fits.
  const Bytes big(kMaxReadWindow, 1);
  EXPECT_EQ(ByteSource::memory(big).read_at(0, kMaxReadWindow)->size(), kMaxReadWindow);
}

TEST(ByteSource, TextsAndDebugForms) {
  EXPECT_EQ(FsError(Truncated{5, 8, 3}).text(), "file system read past end of image at byte 5: need 8 bytes, have 3");
  EXPECT_EQ(FsError(Truncated{5, 8, 3}).debug(), "Truncated { at: 5, need: 8, got: 3 }");
  // The debug form escapes quotes and backslashes, while text() gives the plain message.
  EXPECT_EQ(FsError(fs_error::Unrecognised{"a \"b\""}).debug(), "Unrecognised(\"a \\\"b\\\"\")");
  EXPECT_EQ(FsError(fs_error::Io{"x"}).text(), "error reading the image file system: x");
  EXPECT_EQ(FsError(fs_error::BadDescriptorTag{"crc"}).debug(), "BadDescriptorTag { reason: \"crc\" }");
  // 1073741824 is 2^30, the first length that needs a 31st bit.
  EXPECT_EQ(FsError(fs_error::ExtentTooLong{1073741824}).text(),
            "UDF allocation-descriptor extent length 1073741824 exceeds the 30-bit maximum (1073741823 bytes)");
  EXPECT_EQ(FsError(fs_error::ExtentTooLong{7}).debug(), "ExtentTooLong { len_bytes: 7 }");
}

TEST(ByteSource, RecognisesVolumes) {
  struct Case {
    const char* name;
    Bytes image;
    bool expected;
  };
  // CD001 counts in sector 16, while NSR03 and TEA01 are also accepted further on, up to sector
  // 31. At least 17 whole sectors are required. An image that ends inside the area is a plain
  // "no", not an error.
  const Case cases[] = {
      {"CD001 one byte short of 17 sectors", image_with(34'815, {{16, "CD001"}}), false},
      {"CD001 at 16 in 17 sectors", image_with(34'816, {{16, "CD001"}}), true},
      {"NSR03 at 19", image_with(40 * 2048, {{19, "NSR03"}}), true},
      {"CD001 only at 17", image_with(40 * 2048, {{17, "CD001"}}), false},
      {"TEA01 at 31", image_with(32 * 2048, {{31, "TEA01"}}), true},
      {"BEA01 at 32 is outside the area", image_with(40 * 2048, {{32, "BEA01"}}), false},
      {"ends inside sector 20", image_with(20 * 2048 + 100, {}), false},
  };
  for (const Case& c : cases) {
    auto r = recognise_volume(ByteSource::memory(c.image));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

// The presence probe answers present or absent from bytes it read, and a read
// that failed is neither: it is the error.
TEST(ByteSource, Iso9660ProbeAnswersPresentAbsentOrTheError) {
  const Bytes whole = image_with(34'816, {{16, "CD001"}});
  const Bytes other = image_with(34'816, {{16, "BEA01"}});
  struct Case {
    const char* name;
    ByteView image;
    bool expected;
  };
  // Unlike recognise_volume, this probe needs no complete sector 16. The type byte and the five
  // identifier bytes are enough, so 16 * 2048 + 6 bytes succeed and one byte less means absent.
  const Case cases[] = {
      {"far too short", ByteView(whole).first(100), false},
      {"CD001 ends where the image ends", ByteView(whole).first(16 * 2048 + 6), true},
      {"the image ends inside CD001", ByteView(whole).first(16 * 2048 + 5), false},
      {"17 sectors", whole, true},
      {"another identifier", other, false},
  };
  for (const Case& c : cases) {
    const auto r = has_iso9660(ByteSource::memory(c.image));
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. The removal that follows
    // clears a leftover file, on which the exclusive create would fail.
    path_ = (std::filesystem::temp_directory_path() / ("bytesource." + std::to_string(getpid()))).string();
    std::filesystem::remove(path_);
    auto f = File::create_exclusive(path_);
    ASSERT_TRUE(f);
    data_ = image_with(20 * 2048, {{16, "CD001"}});
    // data_ keeps what was written, so the tests can compare reads with it.
    ASSERT_TRUE(f->pwrite_all(data_, 0));
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
  Bytes data_;
};

TEST_F(FileSourceTest, ProbesHandUpAFailedRead) {
  auto src = ByteSource::open_file(path_);
  ASSERT_TRUE(src);
  // Both probes must first succeed on this file; otherwise the failures further down could have
  // another cause than the injected fault.
  ASSERT_EQ(has_iso9660(*src), true);
  ASSERT_EQ(recognise_volume(*src), true);
  // From here to the end of the test, reads fail with EIO.
  const ScopedIoFault fault(IoOp::Read, EIO);
  const auto iso9660 = has_iso9660(*src);
  ASSERT_FALSE(iso9660.has_value()) << "a read that failed was taken for an answer";
  EXPECT_TRUE(iso9660.error().is_read_failure()) << iso9660.error().debug();
  const auto recognised = recognise_volume(*src);
  ASSERT_FALSE(recognised.has_value());
  EXPECT_TRUE(recognised.error().is_read_failure()) << recognised.error().debug();
  // Running past the end is not a read failure, which is what lets a probe answer "absent" for a
  // short image.
  EXPECT_FALSE(FsError(Truncated{1, 2, 0}).is_read_failure());
}

TEST_F(FileSourceTest, ReadsWindowsAndRefusesOverlappingReads) {
  auto src = ByteSource::open_file(path_);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->length(), data_.size());
  EXPECT_EQ(*src->read_at(32768, 8), Bytes(data_.begin() + 32768, data_.begin() + 32776));
  Bytes into(8, 0);
  // One byte before a sector boundary: windows need not be aligned.
  ASSERT_TRUE(src->read_into(32767, into));
  EXPECT_EQ(into, Bytes(data_.begin() + 32767, data_.begin() + 32775));
  EXPECT_TRUE(*recognise_volume(*src));
  const FsError reentrant(fs_error::Io{"internal: re-entrant ByteSource read"});
  {
    // While the hold is alive, the source counts as being read, so both read calls must refuse
    // instead of starting a second read. The inner block ends the hold, and the reads after it
    // work again.
    auto held = src->hold();
    ASSERT_TRUE(held.held());
    auto inner = src->read_at(0, 4);
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error(), reentrant);
    auto inner_into = src->read_into(0, std::span(into).first(4));
    ASSERT_FALSE(inner_into);
    EXPECT_EQ(inner_into.error(), reentrant);
  }
  EXPECT_TRUE(src->read_at(0, 4));  // usable again
  EXPECT_TRUE(src->read_into(0, std::span(into).first(4)));

  // The file shrinks after the source was made: the stored length still counts.
  std::filesystem::resize_file(path_, 1000);
  // 900 + 200 lies within the length recorded at opening, so the window passes that check. The
  // read itself then finds 100 bytes, and this count is what the error reports.
  auto shrunk = src->read_at(900, 200);
  ASSERT_FALSE(shrunk);
  EXPECT_EQ(shrunk.error(), FsError(Truncated{900, 200, 100}));
  Bytes shrunk_into(200, 0);
  auto shrunk_r = src->read_into(900, shrunk_into);
  ASSERT_FALSE(shrunk_r);
  EXPECT_EQ(shrunk_r.error(), FsError(Truncated{900, 200, 100}));

  auto missing = ByteSource::open_file(path_ + ".absent");
  ASSERT_FALSE(missing);
  // The text is the system's own message for ENOENT after the usual prefix.
  EXPECT_EQ(missing.error().text(), "error reading the image file system: No such file or directory");
}

}  // namespace
}  // namespace sacd
