// The bounds-checked byte reader and writers.
#include <gtest/gtest.h>

#include "sacd/base/bytes.h"

namespace sacd {
namespace {

TEST(Bytes, ReaderReadsBothEndiansAndStopsAtTheEnd) {
  const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  // The reads below take 2 + 2 + 4 = 8 of these nine bytes, so one byte is left for the failing
  // two-byte read.
  ByteReader r{ByteView(data)};
  EXPECT_EQ(*r.u16be(), 0x0102);
  EXPECT_EQ(*r.u16le(), 0x0403);
  EXPECT_EQ(*r.u32be(), 0x05060708u);
  EXPECT_EQ(r.remaining(), 1u);
  auto bad = r.u16be();
  ASSERT_FALSE(bad);
  // The error carries the offset, the width asked for and the buffer's size.
  EXPECT_EQ(bad.error(), (OutOfBounds{8, 2, 9}));
  EXPECT_EQ(r.pos(), 8u) << "a failed read must not move the cursor";
  EXPECT_EQ(*r.u8(), 0x09);
  EXPECT_EQ(*read_u64be(ByteView(data), 1), 0x0203040506070809ull);
  EXPECT_EQ(*read_u64le(ByteView(data), 0), 0x0807060504030201ull);
  // A plain sum check would pass here: SIZE_MAX - 1 + 4 wraps to 2, which is below 9.
  EXPECT_FALSE(read_u32be(ByteView(data), SIZE_MAX - 1)) << "offset near SIZE_MAX must not wrap";
  EXPECT_FALSE(slice(ByteView(data), 9, 1));
  // An empty slice may start exactly at the end.
  EXPECT_TRUE(slice(ByteView(data), 9, 0));
}

TEST(Bytes, WritersRoundTrip) {
  std::vector<std::uint8_t> sector(16, 0xEE);
  SpanWriter w(sector);
  ASSERT_TRUE(w.put_u32be(0, 0xDEADBEEF));
  ASSERT_TRUE(w.put_u24be(4, 0x123456));
  ASSERT_TRUE(w.put_u64le(8, 0x1122334455667788ull));
  EXPECT_FALSE(w.put_u16be(15, 1));
  // Byte 7 keeps its EE fill because no write covers it, and the refused write at 15 leaves the
  // last byte 11.
  EXPECT_EQ(hex_pairs(sector), "DE AD BE EF 12 34 56 EE 88 77 66 55 44 33 22 11");

  ByteBuilder b;
  b.append("FRM8").u64be(0).u32le(7);
  ASSERT_TRUE(b.patch_u64be(4, 12));
  // The buffer holds 4 + 8 + 4 = 16 bytes, and eight bytes from 10 would need 18.
  EXPECT_FALSE(b.patch_u64be(10, 1));
  EXPECT_EQ(*read_u64be(ByteView(b.bytes()), 4), 12u);
  EXPECT_EQ(*read_u32le(ByteView(b.bytes()), 12), 7u);
}

}  // namespace
}  // namespace sacd
