#include "sacd/plant/dataframe.h"

#include <cstring>
#include <new>

#include "sacd/base/bytes.h"

namespace sacd {
namespace {

constexpr std::uint32_t kEdcPoly = 0x80000011;  // x^32 + x^31 + x^4 + 1, top term implied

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
    return std::string("cannot allocate the 256 KiB EDC table");
  });
}

std::expected<DataFrameTables, DataFrameTablesError> build_data_frame_tables() {
  DataFrameTables t;
  t.edc.reset(new (std::nothrow) std::uint32_t[256 * 256]());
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

  // The single-byte CRC of x = b XOR t, stored under every (b, t) with that XOR.
  std::array<std::uint32_t, 256> crc1{};
  for (unsigned x = 0; x < 256; ++x) {
    std::uint32_t r = x << 24;
    for (int i = 0; i < 8; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kEdcPoly : r << 1;
    crc1[x] = r;
  }
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned top = 0; top < 256; ++top) t.edc[b * 256 + top] = crc1[b ^ top];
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

  const std::uint32_t* edc = tables.edc.get();
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < kDataFrameSize - 4; ++i) r = edc[std::size_t{f[i]} * 256 + (r >> 24)] ^ (r << 8);
  raw::put_u32be(f + kDataFrameSize - 4, r);
}

}  // namespace sacd
