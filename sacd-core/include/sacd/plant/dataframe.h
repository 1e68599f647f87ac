// The 2064-byte data frame of a pressing plant's master (ECMA-267 layout):
//
//   0  ID: sector information (0) and the 24-bit physical sector number
//      LSN + 0x30000, big-endian
//   4  IED: Reed-Solomon check bytes over the ID
//   6  CPR_MAI: the caller's flag in bit 6 of the first byte, the rest zero
//  12  the 2048-byte sector, unchanged
// 2060 EDC: 32-bit CRC (x^32 + x^31 + x^4 + 1) over bytes 0..2059, big-endian
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "common/error.h"

namespace sacd {

inline constexpr std::size_t kDataFrameSize = 2064;
inline constexpr std::size_t kDataFrameSectorSize = 2048;
inline constexpr std::uint32_t kFirstPhysicalSector = 0x30000;

// Lookup tables of the frame builder: built once per run of frames, then read only.
struct DataFrameTables {
  // Per ID byte position k: entry v = (v * a_k) << 8 | (v * b_k) in GF(2^8),
  // where x^(5-k) mod G(x) = a_k x + b_k and G(x) = (x + 1)(x + 2).
  std::array<std::array<std::uint16_t, 256>, 4> ied{};
  // 8 x 256 entries, [k * 256 + x]: the CRC of byte x followed by k zero bytes
  // (MSB first), so eight lookups advance the register by eight data bytes.
  std::unique_ptr<std::uint32_t[]> edc;
};

namespace data_frame {
struct EdcTableAllocation {
  bool operator==(const EdcTableAllocation&) const = default;
};
}  // namespace data_frame

class DataFrameTablesError : public common::VariantError<data_frame::EdcTableAllocation> {
 public:
  using VariantError::VariantError;
  using EdcTableAllocation = data_frame::EdcTableAllocation;
  std::string text() const;
};

// Fails only when the 8 KiB EDC table cannot be allocated.
std::expected<DataFrameTables, DataFrameTablesError> build_data_frame_tables();

// Fills `frame` for image sector `lsn` holding `sector`; `flag` goes to bit 6
// of CPR_MAI. Table lookups only, no allocation.
void build_data_frame_2064(const DataFrameTables& tables, std::uint32_t lsn,
                           std::span<const std::uint8_t, kDataFrameSectorSize> sector, bool flag,
                           std::span<std::uint8_t, kDataFrameSize> frame);

}  // namespace sacd
