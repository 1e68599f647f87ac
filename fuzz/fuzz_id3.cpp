// ID3v2 tags: the reader on any bytes; then a tag written from the input's
// text reads back with that text. The first byte picks the frame of the
// write-then-read check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sacd/audio/container/id3.h"
#include "sacd/base/utf8.h"

namespace {
void check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::audio;
  const sacd::ByteView bytes(data, size);
  if (auto tag = parse_id3_tag(bytes); !tag) check(!tag.error().debug().empty());
  if (size < 1) return 0;

  static constexpr const char* kIds[] = {"TIT2", "TPE1", "TALB", "TCOM", "TSRC"};
  const char* id = kIds[data[0] % 5];
  std::string text = sacd::utf8_lossy(bytes.subspan(1));
  std::vector<Id3Frame> frames;
  push_id3_text_frame(frames, {std::uint8_t(id[0]), std::uint8_t(id[1]), std::uint8_t(id[2]), std::uint8_t(id[3])},
                      text);
  const sacd::Bytes written = write_id3_frames(frames);
  auto back = parse_id3_tag(written);
  check(back.has_value());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  const std::optional<std::string>* field = data[0] % 5 == 0   ? &back->title
                                            : data[0] % 5 == 1 ? &back->artist
                                            : data[0] % 5 == 2 ? &back->album
                                            : data[0] % 5 == 3 ? &back->composer
                                                               : &back->isrc;
  if (text.empty()) {
    check(!field->has_value());
  } else {
    check(field->has_value() && **field == text);
  }
  return 0;
}
