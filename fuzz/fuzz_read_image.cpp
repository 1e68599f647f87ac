// The image reader on small images: no crash, and the promises its callers rely
// on — an opaque result covers the whole file; any other result covers the file
// exactly with its regions, and every typed region writes back the bytes it was
// read from (the track text at least to its own length). The layout validation
// then runs over the result.
//
// An input is the image from LSN 510 on: the reader sees 510 zero sectors (the
// file-system area, which it never reads), then the input without its first
// byte, padded with zeros to whole sectors unless bit 0 of the first byte is
// set. When the corpus folder given on the command line is empty, two small
// images from the test image builder are written into it as seeds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sacd/layout/image_reader.h"
#include "sacd/layout/layout.h"
#include "sacd/layout/layout_validation.h"
#include "support.h"
#include "velnomar/testkit/image_builder.h"

namespace {

constexpr std::uint64_t kSector = 2048;
constexpr std::uint64_t kPrefix = 510 * kSector;

void require(bool ok) {
  if (!ok) std::abort();
}

// 510 zero sectors, then the body, then zero padding.
class FuzzSource final : public sacd::SectorSource {
 public:
  FuzzSource(sacd::ByteView body, std::uint64_t padding) : body_(body), size_(kPrefix + body.size() + padding) {}
  std::uint64_t size() const { return size_; }

  sacd::IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const override {
    if (offset > size_ || out.size() > size_ - offset) return std::unexpected(sacd::IoError{0, true, sacd::IoOp::Read, {}});
    std::memset(out.data(), 0, out.size());
    // The part of [offset, offset + out.size()) that lies in the body.
    const std::uint64_t from = std::max(offset, kPrefix);
    const std::uint64_t to = std::min(offset + out.size(), kPrefix + body_.size());
    if (from < to) std::memcpy(out.data() + (from - offset), body_.data() + (from - kPrefix), to - from);
    return {};
  }

 private:
  sacd::ByteView body_;
  std::uint64_t size_;
};


void write_seed(const std::string& path, const sacd::testimage::ImageSpec& spec) {
  const sacd::Bytes image = sacd::testimage::build_image_bytes(spec);
  std::string seed(1, '\0');
  seed.append(reinterpret_cast<const char*>(image.data()) + kPrefix, image.size() - kPrefix);
  if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
    std::fwrite(seed.data(), 1, seed.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  using sacd::testimage::AreaSpec;
  using sacd::testimage::ImageSpec;
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (arg[0] == '-' || !fuzz_support::directory_is_empty(arg)) continue;
    const std::string dir(arg);
    write_seed(dir + "/seed-two-areas",
               ImageSpec{.areas = {AreaSpec{.tracks = 2, .audio_sectors = 2, .access_list = false},
                                   AreaSpec{.multichannel = true, .tracks = 1, .audio_sectors = 1, .access_list = false}}});
    write_seed(dir + "/seed-access-list-tail",
               ImageSpec{.areas = {AreaSpec{.tracks = 3, .audio_sectors = 3, .gap_after_toc_1 = 1, .gap_after_audio = 1}},
                         .tail_sectors = 2});
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool keep_size = data[0] & 1;
  const sacd::ByteView body(data + 1, size - 1);
  const std::uint64_t padding = keep_size ? 0 : (kSector - body.size() % kSector) % kSector;
  const FuzzSource src(body, padding);

  const sacd::TypedDisc disc = sacd::read_image_from(src, src.size(), "fuzz");
  require(disc.source == "fuzz");
  const sacd::DiscLayout layout = sacd::compile_region_map(disc);
  if (disc.areas.empty()) {
    // Without an area the reader always falls back to the opaque disc.
    require(layout.regions.size() == 1);
    require(layout.regions[0] == sacd::Region(sacd::region::SourceSpan{0, src.size(), sacd::SpanKind::OpaqueImage}));
    return 0;
  }
  require(disc.areas.size() <= 2);

  std::uint64_t offset = 0;
  for (const sacd::Region& r : layout.regions) {
    const std::uint64_t len = sacd::region_size(r);
    require(len % kSector == 0);
    if (auto* s = std::get_if<sacd::region::SourceSpan>(&r)) require(s->offset == offset);
    auto emitted = std::visit(
        [](const auto& typed) -> std::optional<std::expected<sacd::Bytes, sacd::ImageReadError>> {
          if constexpr (requires { typed.record.emit(); }) return sacd::emit_bytes(typed.record);
          else return std::nullopt;
        },
        r);
    if (emitted) {
      require(emitted->has_value());
      require((*emitted)->size() == len);
      if (!std::holds_alternative<sacd::region::TrackText>(r)) {
        sacd::Bytes original(len);
        require(src.read_exact(original, offset).has_value());
        require(**emitted == original);
      }
    }
    offset += len;
  }
  require(offset == src.size());

  const std::vector<std::string> problems = sacd::validate_layout(layout.regions);
  for (const std::string& p : problems) require(!p.empty());
  return 0;
}
