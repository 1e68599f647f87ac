#include "sacd/plant/dataframe.h"

#include <cstring>
#include <new>

#include "sacd/base/bytes.h"

namespace sacd {
namespace {

constexpr std::uint32_t kEdcPoly = 0x80000011;  // x^32 + x^31 + x^4 + 1, top term implied
constexpr std::size_t kEdcSlices = 8;

// GF(2^8) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1 and alpha = 2.
struct Gf256 {
  std::array<std::uint8_t, 255> exp{};
  std::array<std::uint8_t, 256> log{};
  Gf256() {
    unsigned v = 1;
    for (unsigned i = 0; i < 255; ++i) {
      exp[i] = static_cast<std::uint8_t>(v);
      log[v] = static_cast<std::uint8_t>(i);
      v <<= 1;
      if (v & 0x100) v ^= 0x11D;
    }
  }
  std::uint8_t mul(std::uint8_t a, std::uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return exp[static_cast<std::size_t>(log[a] + log[b]) % 255];
  }
};

}  // namespace

std::string DataFrameTablesError::text() const {
  return visit([](const data_frame::EdcTableAllocation&) {
    return std::string("cannot allocate the 8 KiB EDC table");
  });
}

std::expected<DataFrameTables, DataFrameTablesError> build_data_frame_tables() {
  DataFrameTables t;
  t.edc.reset(new (std::nothrow) std::uint32_t[kEdcSlices * 256]());
  if (!t.edc) return std::unexpected(data_frame::EdcTableAllocation{});

  // x^j mod G(x) as a*x + b, G(x) = x^2 + 3x + 2, so x^2 = 3x + 2. Position k of
  // the ID is multiplied by x^(5-k): ID * x^2 shifts the four bytes by two places.
  const Gf256 gf;
  std::array<std::array<std::uint8_t, 2>, 6> xpow{};  // xpow[j] = {a, b}
  xpow[1] = {1, 0};
  for (std::size_t j = 2; j < xpow.size(); ++j) {
    auto [a, b] = xpow[j - 1];
    xpow[j] = {static_cast<std::uint8_t>(gf.mul(a, 3) ^ b), gf.mul(a, 2)};
  }
  for (std::size_t k = 0; k < 4; ++k) {
    auto [a, b] = xpow[5 - k];
    for (unsigned v = 0; v < 256; ++v) {
      auto vb = static_cast<std::uint8_t>(v);
      t.ied[k][v] = static_cast<std::uint16_t>(gf.mul(vb, a) << 8 | gf.mul(vb, b));
    }
  }

  // Slice 0: the CRC of the single byte x; slice k: of x followed by k zero
  // bytes, so that eight bytes advance the register with eight lookups.
  for (unsigned x = 0; x < 256; ++x) {
    std::uint32_t r = x << 24;
    for (int i = 0; i < 8; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kEdcPoly : r << 1;
    t.edc[x] = r;
  }
  for (std::size_t k = 1; k < kEdcSlices; ++k) {
    for (std::size_t x = 0; x < 256; ++x) {
      const std::uint32_t prev = t.edc[(k - 1) * 256 + x];
      t.edc[k * 256 + x] = (prev << 8) ^ t.edc[prev >> 24];
    }
  }
  return t;
}

void build_data_frame_2064(const DataFrameTables& tables, std::uint32_t lsn,
                           std::span<const std::uint8_t, kDataFrameSectorSize> sector, bool flag,
                           std::span<std::uint8_t, kDataFrameSize> frame) {
  std::uint8_t* f = frame.data();
  // Only the low 24 bits of the physical sector number fit the ID.
  f[0] = 0;
  raw::put_u24be(f + 1, (lsn + kFirstPhysicalSector) & 0xFFFFFFu);
  const std::uint16_t ied = static_cast<std::uint16_t>(tables.ied[0][f[0]] ^ tables.ied[1][f[1]] ^
                                                       tables.ied[2][f[2]] ^ tables.ied[3][f[3]]);
  raw::put_u16be(f + 4, ied);
  f[6] = flag ? 0x40 : 0x00;
  std::memset(f + 7, 0, 5);
  std::memcpy(f + 12, sector.data(), kDataFrameSectorSize);

  const std::uint32_t* t = tables.edc.get();
  auto slice = [t](std::size_t k, std::uint32_t byte) { return t[k * 256 + byte]; };
  std::uint32_t r = 0;
  constexpr std::size_t kCovered = kDataFrameSize - 4;
  std::size_t i = 0;
  for (; i + 8 <= kCovered; i += 8) {
    const std::uint32_t hi = r ^ raw::u32be(f + i);
    r = slice(7, hi >> 24) ^ slice(6, (hi >> 16) & 0xFF) ^ slice(5, (hi >> 8) & 0xFF) ^ slice(4, hi & 0xFF) ^
        slice(3, f[i + 4]) ^ slice(2, f[i + 5]) ^ slice(1, f[i + 6]) ^ slice(0, f[i + 7]);
  }
  for (; i < kCovered; ++i) r = slice(0, (r >> 24) ^ f[i]) ^ (r << 8);
  raw::put_u32be(f + kDataFrameSize - 4, r);
}

}  // namespace sacd
