// Helpers of the SACD describer tests: blocks built byte by byte, rows looked
// up by name, and the check that the rows of a block name every byte once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/disc_doc/field_rows.h"

namespace sacd::disc_doc::testing {

// `sectors` zero sectors beginning with `signature`.
inline Bytes block_of(std::string_view signature, std::size_t sectors = 1) {
  Bytes b(sectors * 2048, 0);
  std::memcpy(b.data(), signature.data(), signature.size());
  return b;
}

inline void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v & 0xFF);
}
inline void put_bytes(Bytes& b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t v : bytes) b[at++] = v;
}
inline void put_text(Bytes& b, std::size_t at, std::string_view text) { std::memcpy(b.data() + at, text.data(), text.size()); }

// The rows named `name`, in block order.
inline std::vector<const FieldRow*> rows_named(const FieldBlock& block, std::string_view name) {
  std::vector<const FieldRow*> out;
  for (const FieldRow& r : block.rows)
    if (r.name == name) out.push_back(&r);
  return out;
}

// The one row named `name` (a test failure when there is not exactly one).
inline const FieldRow& row(const FieldBlock& block, std::string_view name) {
  static const FieldRow none;
  const auto found = rows_named(block, name);
  EXPECT_EQ(found.size(), 1u) << name;
  return found.empty() ? none : *found.front();
}

// The rows whose name begins with `prefix`.
inline std::size_t count_prefixed(const FieldBlock& block, std::string_view prefix) {
  std::size_t n = 0;
  for (const FieldRow& r : block.rows) n += r.name.starts_with(prefix);
  return n;
}

// The non-alias rows follow one another from 0 to `len` without gap or overlap.
inline ::testing::AssertionResult tiles(const FieldBlock& block, std::size_t len) {
  std::size_t end = 0;
  for (const FieldRow& r : block.rows) {
    if (r.alias) continue;
    if (r.offset != end)
      return ::testing::AssertionFailure() << r.name << " starts at " << r.offset << ", the rows before end at " << end;
    end += r.length;
  }
  if (end != len) return ::testing::AssertionFailure() << "the rows end at " << end << ", the block at " << len;
  return ::testing::AssertionSuccess();
}

}  // namespace sacd::disc_doc::testing
