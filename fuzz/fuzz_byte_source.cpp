// The byte source and the volume recognition on arbitrary images: no crash, a
// successful read returns exactly the bytes asked for at their place, a failed
// one is Truncated or the window refusal, a read into the caller's buffer
// answers as read_at does, and has_iso9660 never disagrees with
// recognise_volume on an image large enough for both.
//
// An input is: 8 bytes of offset and 8 of length for one extra read, then the
// image body, placed at byte 30720 (sector 15) behind zeros so that the
// recognition area of sectors 16..31 is what the fuzzer writes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sacd/base/bytes.h"
#include "sacd/fs/byte_source.h"

namespace {
void require(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  const std::uint64_t offset = sacd::raw::u64le(data);
  const std::uint64_t len = sacd::raw::u64le(data + 8) % (1u << 20);
  sacd::Bytes image(30720, 0);
  image.insert(image.end(), data + 16, data + size);
  const sacd::ByteSource src = sacd::ByteSource::memory(image);

  auto r = src.read_at(offset, len);
  if (r) {
    require(r->size() == len);
    require(len == 0 || std::memcmp(r->data(), image.data() + offset, len) == 0);
  } else {
    require(r.error().is<sacd::fs_error::Truncated>() || r.error().is<sacd::fs_error::Unrecognised>());
    require(!r.error().text().empty() && !r.error().debug().empty());
  }
  // The same window into a buffer of the caller's answers alike.
  sacd::Bytes into(static_cast<std::size_t>(len), 0xA5);
  auto r_into = src.read_into(offset, into);
  require(r_into.has_value() == r.has_value());
  if (r) require(into == *r);
  if (!r) require(r_into.error() == r.error());
  auto recognised = sacd::recognise_volume(src);
  require(recognised.has_value());  // a memory image never fails a read that fits
  const auto iso9660 = sacd::has_iso9660(src);
  require(iso9660.has_value());
  if (*iso9660 && image.size() >= 17 * 2048) require(*recognised);
  return 0;
}
