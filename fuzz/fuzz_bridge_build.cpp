// The bridge builder on random layouts (names, depths, LSNs, lengths, totals,
// labels, Extra Data Area starts): no crash, and each result is either an
// FsError or 2048-byte sectors at distinct LSNs inside the volume.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "sacd/fs/build/iso9660.h"

namespace {

// abort() also ends the run in builds where assert is compiled out, so the fuzzer keeps the input.
void require(bool ok) {
  if (!ok) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool empty() const { return pos_ >= n_; }
  // Past the end this gives 0, so an input of any length, even an empty one, still yields a
  // complete layout.
  std::uint8_t u8() { return pos_ < n_ ? d_[pos_++] : 0; }
  std::uint32_t u32() { return std::uint32_t(u8()) | std::uint32_t(u8()) << 8 | std::uint32_t(u8()) << 16 | std::uint32_t(u8()) << 24; }
  std::uint64_t u64() { return std::uint64_t(u32()) | std::uint64_t(u32()) << 32; }
  std::string text(std::size_t max) {
    const std::size_t n = u8() % (max + 1);
    std::string s;
    for (std::size_t i = 0; i < n && !empty(); ++i) s.push_back(static_cast<char>(u8()));
    return s;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// Small numbers most of the time, so that valid layouts are common.
std::uint64_t pick(Input& in, std::uint64_t small_range) {
  const std::uint8_t mode = in.u8();
  // 200 of the 256 mode values land here and give 257 to 256 + small_range: with 5000 that is
  // 257..5256. An exhausted input gives 257.
  if (mode < 200) return 257 + in.u32() % small_range;
  if (mode < 240) return in.u32();
  return in.u64();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  sacd::bridge::BridgeLayout layout;
  layout.volume_label = in.text(40);
  layout.total_sectors = pick(in, 5000);
  const std::uint64_t extra_start = pick(in, 5000);
  // The empty path is the root; it keeps dirs.size() at 1 or more, so the modulo below never
  // divides by zero.
  std::vector<sacd::bridge::Path> dirs{{}};
  const std::size_t count = in.u8() % 64 + (in.u8() < 16 ? in.u8() * 8u : 0u);
  for (std::size_t i = 0; i < count && !in.empty(); ++i) {
    sacd::bridge::BridgeEntry e;
    const std::uint8_t kind = in.u8();
    e.is_dir = kind & 1;
    if (kind & 2) {
      e.path = dirs[in.u8() % dirs.size()];  // inside an existing directory
    } else {
      // Zero to two parents named A to D, which need not exist as entries, so orphans and clashing
      // names reach the builder too.
      for (std::size_t k = in.u8() % 3; k > 0; --k) e.path.push_back(std::string(1, static_cast<char>('A' + in.u8() % 4)));
    }
    const std::uint8_t name_mode = in.u8();
    if (name_mode < 128) {
      e.path.push_back(std::string("F") + std::to_string(i));
    } else if (name_mode < 250) {
      e.path.push_back(in.text(12));
    } else {
      e.path.push_back(std::string(in.u8(), static_cast<char>('a' + name_mode % 26)));
    }
    if (!e.is_dir) {
      e.start_lsn = static_cast<std::uint32_t>(pick(in, 4000));
      // Mostly multiples of 512 up to 2,096,640 bytes, so many files end partway through a
      // 2048-byte sector.
      e.length_bytes = in.u8() < 220 ? (in.u32() % 4096) * 512 : in.u64();
    }
    // Has to come before the move below, which takes the path out of e.
    if (e.is_dir) dirs.push_back(e.path);
    layout.entries.push_back(std::move(e));
  }

  auto plan = sacd::bridge::build_bridge_udf(layout, extra_start);
  auto sectors = sacd::bridge::build_bridge_iso9660(layout, extra_start);
  if (!sectors) {
    require(!sectors.error().text().empty());
    return 0;
  }
  // Whenever the ISO 9660 build succeeds, the UDF build of the same layout must too; the reverse
  // is not required.
  require(plan.has_value());
  std::set<std::uint64_t> seen;
  for (const auto& s : *sectors) {
    require(s.bytes.size() == 2048);
    require(s.lsn < layout.total_sectors);
    require(seen.insert(s.lsn).second);
  }
  // The same layout must build to equal sectors in the same order each time.
  auto again = sacd::bridge::build_bridge_iso9660(layout, extra_start);
  require(again && *again == *sectors);
  return 0;
}
