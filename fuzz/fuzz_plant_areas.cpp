// The plant export's search for audio areas over arbitrary sectors: it reads
// only the Master TOC (LSN 510 and 511) and the Area TOCs it names, never past
// the image, and every range it answers comes from an Area TOC at LSN 512 or
// later with its signature, at most one per kind.
//
// An input is the image from LSN 510 on, behind 510 zero sectors. Its first
// two bytes steer: bit 7 of the first writes the Master TOC signature, bit 6
// places the two Area TOC addresses inside the input (from the two bytes), and
// bit 5 leaves the image as short as the input; otherwise the input is padded
// with zeros to four sectors, so that small inputs reach every read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sacd/layout/image_reader.h"
#include "velnomar/build/plant_export.h"

namespace {

constexpr std::uint64_t kSector = 2048;
constexpr std::uint64_t kPrefix = 510 * kSector;

void require(bool ok) {
  if (!ok) std::abort();
}

class FuzzSource final : public sacd::SectorSource {
 public:
  explicit FuzzSource(std::vector<std::uint8_t> body) : body_(std::move(body)) {}
  std::uint64_t size() const { return kPrefix + body_.size(); }

  sacd::IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const override {
    if (offset > size() || out.size() > size() - offset) {
      return std::unexpected(sacd::IoError{0, true, sacd::IoOp::Read, {}});
    }
    ++reads_;
    for (std::size_t k = 0; k < out.size(); ++k) {
      const std::uint64_t at = offset + k;
      out[k] = at < kPrefix ? 0 : body_[at - kPrefix];
    }
    return {};
  }
  mutable std::uint64_t reads_ = 0;

 private:
  std::vector<std::uint8_t> body_;
};

void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) return;
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::uint8_t> body(data + 2, data + size);
  if ((data[0] & 0x20) == 0 && body.size() < 4 * kSector) body.resize(4 * kSector, 0);
  if (body.size() >= 8 && (data[0] & 0x80) != 0) std::memcpy(body.data(), "SACDMTOC", 8);
  // Area TOC addresses within the input's own sectors (LSN 512 on).
  const std::uint32_t sectors = static_cast<std::uint32_t>(body.size() / kSector);
  if (sectors > 2 && (data[0] & 0x40) != 0) {
    put_be32(body, 64, 512 + data[0] % (sectors - 2));
    put_be32(body, 72, 512 + data[1] % (sectors - 2));
  }
  const FuzzSource source(std::move(body));
  const auto ranges = velnomar::build::read_disc_areas(source);
  require(source.reads_ <= 4);
  if (ranges) require(ranges->size() <= 2);
  return 0;
}
