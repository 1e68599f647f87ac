/*
 * Checks the builder of 2064-byte data frames in four ways: against known header and EDC bytes,
 * against table entries recomputed here, by finding the user data unchanged in the frame, and
 * against a Python script that checks the same frames from files. The tests build their frames
 * through frame_of, which uses one shared set of tables. The random generators have fixed seeds,
 * so a failing run can be repeated.
 */
#include "sacd/plant/dataframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sacd/base/bytes.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

namespace ts = velnomar::testsupport;

using Sector = std::array<std::uint8_t, kDataFrameSectorSize>;
using Frame = std::array<std::uint8_t, kDataFrameSize>;

// The tables are built once, on the first call, and shared by the tests. A build error is thrown
// because a function returning a reference has no other way to report it.
const DataFrameTables& tables() {
  static const DataFrameTables t = [] {
    auto r = build_data_frame_tables();
    if (!r) throw std::runtime_error(r.error().text());
    return std::move(*r);
  }();
  return t;
}

Frame frame_of(std::uint32_t lsn, const Sector& sector, bool flag) {
  Frame f;
  f.fill(0xEE);  // the builder must set every byte, whatever the buffer held
  build_data_frame_2064(tables(), lsn, sector, flag, f);
  return f;
}

TEST(DataFrame, KnownFramesOfZeroSectors) {
  struct Case { std::uint32_t lsn; bool flag; std::string_view head; std::string_view edc; };
  // The head is 4 bytes of ID, 2 of IED and 6 more, the first of which is 0x40 when the flag is
  // set. The sector number in the ID is lsn + 0x030000, so 0x1234 gives 03 12 34.
  const Case cases[] = {
      {0, false, "00 03 00 00 11 12 00 00 00 00 00 00", "02 AE BA F1"},
      {1, true, "00 03 00 01 12 10 40 00 00 00 00 00", "B0 BB 12 05"},
      {0x1234, false, "00 03 12 34 33 16 00 00 00 00 00 00", "BA C6 3B 18"},
  };
  const Sector zero{};
  for (const auto& c : cases) {
    Frame f = frame_of(c.lsn, zero, c.flag);
    EXPECT_EQ(hex_pairs(ByteView(f).first(12)), c.head) << c.lsn;
    EXPECT_EQ(hex_pairs(ByteView(f).last(4)), c.edc) << c.lsn;
    // Bytes 12 to 2059 are the 2048 bytes of user data. They must be zero from the sector, not the
    // 0xEE that frame_of put there.
    EXPECT_TRUE(std::all_of(f.begin() + 12, f.begin() + 2060, [](auto b) { return b == 0; }));
  }
}

TEST(DataFrame, IedTablesHoldTheStatedPowersOfAlpha) {
  // alpha^n in GF(2^8) mod x^8 + x^4 + x^3 + x^2 + 1, by repeated doubling.
  auto alpha_pow = [](unsigned n) {
    unsigned v = 1;
    for (unsigned i = 0; i < n; ++i) {
      v <<= 1;
      // Subtracting the polynomial is an XOR that also clears bit 8: 0x80 doubles to 0x100 and
      // becomes 0x1D.
      if (v & 0x100) v ^= 0x11D;
    }
    return v;
  };
  // Each pair holds the exponents for the high and low byte of the entry for value 1. For k = 3,
  // alpha^25 is 3 and alpha^1 is 2, so the entry is 0x0302. That is the XOR of the IEDs 11 12 and
  // 12 10 of sectors 0 and 1 above, whose IDs differ by 1 in the last byte.
  const std::pair<unsigned, unsigned> powers[4] = {{113, 76}, {75, 199}, {198, 26}, {25, 1}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(tables().ied[k][0], 0);
    EXPECT_EQ(tables().ied[k][1], alpha_pow(powers[k].first) << 8 | alpha_pow(powers[k].second)) << k;
  }
}

TEST(DataFrame, UserDataComesBackUnchanged) {
  std::mt19937 rng(2064);
  for (int i = 0; i < 16; ++i) {
    Sector s;
    for (auto& b : s) b = static_cast<std::uint8_t>(rng());
    Frame f = frame_of(static_cast<std::uint32_t>(rng()), s, i % 2);
    EXPECT_TRUE(std::equal(s.begin(), s.end(), f.begin() + 12));
    EXPECT_EQ(f[6], i % 2 ? 0x40 : 0x00);
    EXPECT_TRUE(std::all_of(f.begin() + 7, f.begin() + 12, [](auto b) { return b == 0; }));
  }
}

TEST(DataFrame, PhysicalSectorNumberKeepsItsLow24Bits) {
  const Sector zero{};
  struct Case { std::uint32_t lsn; std::string_view id; };
  // 0xFCFFFF + 0x030000 is 0xFFFFFF, the largest number that fits. One more wraps to 0, and
  // 0xFFFFFFFF gives 0x02FFFF. The carry must not reach the first ID byte.
  const Case cases[] = {
      {0xFCFFFF, "00 FF FF FF"},
      {0xFD0000, "00 00 00 00"},
      {0xFFFFFFFF, "00 02 FF FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_pairs(ByteView(frame_of(c.lsn, zero, false)).first(4)), c.id);
}

// Reads the three files by fixed names, so the caller must have written them all to dir first.
ts::RunResult run_oracle(const ts::TempDir& dir) {
  const std::string script = std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/plant/ecma267_oracle.py";
  return ts::run({"python3", script, dir.file("frames.bin"), dir.file("sectors.bin"), dir.file("inputs.txt")});
}

TEST(DataFrame, Ecma267OracleAgreesOnRandomSectors) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not on PATH: the ECMA-267 oracle cannot run");
  std::mt19937 rng(0x267);
  // The limits come first, and lsn 1 must stay at index 1, because the messages checked at the end
  // name "frame 1 (lsn 1)".
  std::vector<std::uint32_t> lsns = {0, 1, 0x1234, 0xFCFFFF, 0xFD0000, 0xFFFFFFFF};
  while (lsns.size() < 48) lsns.push_back(static_cast<std::uint32_t>(rng() % 2 ? rng() % 2'500'000 : rng()));

  std::string frames, sectors, inputs;
  for (std::size_t i = 0; i < lsns.size(); ++i) {
    Sector s;
    // A few sectors of one repeated byte, the rest random.
    if (i % 8 == 0) s.fill(static_cast<std::uint8_t>(i * 37));
    else for (auto& b : s) b = static_cast<std::uint8_t>(rng());
    const bool flag = rng() % 2;
    Frame f = frame_of(lsns[i], s, flag);
    // Frames and sectors are joined without separators, in the order of the input lines, so record
    // i of each file belongs to line i.
    frames.append(reinterpret_cast<const char*>(f.data()), f.size());
    sectors.append(reinterpret_cast<const char*>(s.data()), s.size());
    inputs += fmt::format("{} {}\n", lsns[i], flag ? 1 : 0);
  }
  ts::TempDir dir;
  ts::write_file(dir.file("frames.bin"), frames);
  ts::write_file(dir.file("sectors.bin"), sectors);
  ts::write_file(dir.file("inputs.txt"), inputs);
  ts::RunResult r = run_oracle(dir);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, fmt::format("agree: {} frames\n", lsns.size())) << r.err;

  // The oracle is not vacuous: one flipped bit in the IED and one in the EDC of
  // the second frame are both reported.
  frames[kDataFrameSize + 5] ^= 0x01;
  // This is the last byte of the second frame, index 4127, and so the last byte of its EDC.
  frames[2 * kDataFrameSize - 1] = static_cast<char>(frames[2 * kDataFrameSize - 1] ^ 0x80);
  // Only the frames change. The sectors and inputs stay as they were, so the differences come from
  // the two flipped bits alone.
  ts::write_file(dir.file("frames.bin"), frames);
  r = run_oracle(dir);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("frame 1 (lsn 1): IED differs"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frame 1 (lsn 1): EDC differs"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace sacd
