// Bridge rule fixtures: the demo disc of `velnomar-devtool bridge-image --demo`
// (a 1.30 disc with a stereo and a multichannel area and its ISO 9660 + UDF
// bridge) held in memory, ways to find and damage its descriptors and records,
// and the run of one rule on the damaged bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "sacd/conformance/rule.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/udf.h"
#include "sacd/fs/udf_tag.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd::conformance {

// Failures show the outcome as "Fail: its text".
inline void PrintTo(const RuleOutcome& o, std::ostream* os) {
  *os << outcome_kind_name(o.kind) << (o.text.empty() ? "" : ": ") << o.text;
}

}  // namespace sacd::conformance

namespace sacd::conformance::testing {

namespace ts = velnomar::testsupport;

inline Bytes as_image_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The demo disc, made once per test program.
inline const Bytes& demo_bridge_bytes() {
  static const Bytes bytes = [] {
    ts::TempDir dir;
    const std::string path = dir.file("demo.img");
    const ts::RunResult made = ts::run({VELNOMAR_DEVTOOL, "bridge-image", "--demo", path});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return as_image_bytes(ts::read_file(path));
  }();
  return bytes;
}

struct BridgeImage {
  Bytes bytes = demo_bridge_bytes();

  std::uint64_t sectors() const { return bytes.size() / 2048; }
  ByteSource source() const { return ByteSource::memory(bytes); }

  void put16(std::uint64_t pos, std::uint16_t v) { raw::put_u16le(&bytes[pos], v); }
  void put32(std::uint64_t pos, std::uint32_t v) { raw::put_u32le(&bytes[pos], v); }
  void put32be(std::uint64_t pos, std::uint32_t v) { raw::put_u32be(&bytes[pos], v); }
  void zero_sector(std::uint64_t lsn) { std::fill_n(bytes.begin() + std::ptrdiff_t(lsn * 2048), 2048, 0); }
  void copy_sector(std::uint64_t from, std::uint64_t to) {
    std::copy_n(bytes.begin() + std::ptrdiff_t(from * 2048), 2048, bytes.begin() + std::ptrdiff_t(to * 2048));
  }

  // The tag checksum of the descriptor at `pos`, and its Descriptor CRC as well.
  void retag(std::uint64_t pos) { bytes[pos + 4] = udf_tag::checksum(&bytes[pos]); }
  void recrc(std::uint64_t pos) {
    const std::uint16_t len = raw::u16le(&bytes[pos + 10]);
    put16(pos + 8, udf_crc16(ByteView(bytes).subspan(pos + 16, len)));
    retag(pos);
  }

  UdfAvdp anchor() const {
    auto a = read_udf_avdp(source(), 256);
    EXPECT_TRUE(a.has_value());
    return a ? *a : UdfAvdp{};
  }
  std::vector<VdsEntry> sequence(UdfExtent extent) const {
    auto list = read_udf_vds(source(), extent);
    EXPECT_TRUE(list.has_value());
    return list ? *list : std::vector<VdsEntry>{};
  }
  template <typename T>
  T main_descriptor() const {
    for (const VdsEntry& e : sequence(anchor().main_vds))
      if (const T* d = std::get_if<T>(&e.v)) return *d;
    ADD_FAILURE() << "no such descriptor in the main sequence";
    return T{};
  }

  // The first File Entry whose Information Length is `length`.
  std::uint64_t file_entry_of_length(std::uint64_t length) const {
    for (std::uint64_t pos = 0; pos + 2048 <= bytes.size(); pos += 2048)
      if (raw::u16le(&bytes[pos]) == udf_tag::kFileEntry && udf_tag::checksum_ok(&bytes[pos]) &&
          raw::u64le(&bytes[pos + 56]) == length)
        return pos;
    ADD_FAILURE() << "no File Entry of " << length << " bytes";
    return 0;
  }

  // The byte position of the ISO 9660 directory record whose identifier is `id`.
  std::uint64_t iso_record(std::string_view id) const {
    const std::uint64_t end = 510 * 2048;
    for (std::uint64_t pos = 33; pos + id.size() <= end; ++pos)
      if (bytes[pos - 1] == id.size() && std::memcmp(&bytes[pos], id.data(), id.size()) == 0) return pos - 33;
    ADD_FAILURE() << "no ISO 9660 record " << id;
    return 0;
  }
  void rename_iso(std::string_view from, std::string_view to) {
    ASSERT_EQ(from.size(), to.size());
    const std::uint64_t r = iso_record(from);
    std::memcpy(&bytes[r + 33], to.data(), to.size());
  }
  void set_iso_extent(std::string_view id, std::uint32_t lsn) {
    const std::uint64_t r = iso_record(id);
    put32(r + 2, lsn);
    put32be(r + 6, lsn);
  }
  void set_iso_length(std::string_view id, std::uint32_t length) {
    const std::uint64_t r = iso_record(id);
    put32(r + 10, length);
    put32be(r + 14, length);
  }
};

// Runs table entry `entry` on `bytes` written to a file; with `typed` the
// subject's disc is the image read back, else an empty disc.
inline RuleOutcome run_bridge_rule(std::size_t entry, const Bytes& bytes, bool typed = true) {
  ts::TempDir dir;
  const std::string path = dir.file("bridge.img");
  ts::write_file(path, std::string(bytes.begin(), bytes.end()));
  CheckSubject s;
  s.image_path = path;
  if (typed) {
    auto disc = read_image(path);
    EXPECT_TRUE(disc.has_value());
    s.disc = std::make_shared<const TypedDisc>(disc ? std::move(*disc) : TypedDisc{});
  } else {
    s.disc = std::make_shared<const TypedDisc>();
  }
  return CONFORMANCE_RULES[entry].check(s);
}

}  // namespace sacd::conformance::testing
