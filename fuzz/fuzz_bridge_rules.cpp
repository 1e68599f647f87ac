// The bridge rules (entries 285-317) on damaged bridges: no rule crashes,
// throws or stops the others, a Pass or NotApplicable carries no text, and
// every Fail and Inconclusive carries one. The file always reads whole, so no
// rule answers ReadError: damage is judged, never taken for a failed read.
//
// An input is a 3-byte header and a list of patches over the bridge sectors of
// the demo disc (LSN 0..509 and the sectors behind the SACD content, taken as
// one run of bytes). Header byte 0 bit 0 cuts the image short: to (bytes 1-2)
// modulo the sector count whole sectors, plus (byte 0 >> 1) × 16 bytes. A
// patch is a 3-byte big-endian offset into the run, a length byte and that
// many bytes. The rules read the patched image from a file, with the disc's
// structures parsed from the undamaged image; the file is written in place,
// each input undoing the last one's patches and cut, since rewriting the whole
// image took most of the time of a run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sacd/base/posix_file.h"

#include "sacd/conformance/rule.h"
#include "sacd/layout/image_reader.h"
#include "support.h"
#include "velnomar/testkit/bridge_disc.h"

namespace {

constexpr std::uint64_t kSector = 2048;

struct Fixture {
  sacd::Bytes image;             // the undamaged disc
  sacd::Bytes work;              // the disc as the file holds it now
  std::uint64_t head_bytes = 0;  // LSN 0..509
  std::uint64_t tail_offset = 0; // first byte behind the SACD content
  std::uint64_t run_bytes = 0;
  std::string path;
  sacd::File file;               // the scratch image, held open
  std::vector<std::pair<std::uint64_t, std::uint64_t>> touched;  // (offset, length) patched last time
  std::uint64_t length = 0;      // of the file now
  std::shared_ptr<const sacd::TypedDisc> disc;
};

// Built once and never destroyed, so that the exit handler that removes the
// file can still read its path.
Fixture& fixture() {
  static Fixture& f = *[] {
    auto* made = new Fixture;
    auto disc = velnomar::testkit::plan_bridge_disc(velnomar::testkit::demo_bridge_disc());
    if (!disc) std::abort();
    made->image = velnomar::testkit::bridge_disc_bytes(*disc);
    made->work = made->image;
    made->head_bytes = velnomar::build::kBridgeHeadSectors * kSector;
    made->tail_offset = disc->bridge.content_end * kSector;
    made->run_bytes = made->head_bytes + (made->image.size() - made->tail_offset);
    made->path = fuzz_support::scratch_file(".img");
    std::atexit([] { std::remove(fixture().path.c_str()); });
    if (!fuzz_support::write_scratch(made->path, made->image.data(), made->image.size())) std::abort();
    made->length = made->image.size();
    auto file = sacd::File::open_update(made->path);
    if (!file) std::abort();
    made->file = std::move(*file);
    auto typed = sacd::read_image(made->path);
    if (!typed) std::abort();
    made->disc = std::make_shared<const sacd::TypedDisc>(std::move(*typed));
    return made;
  }();
  return f;
}

std::uint64_t image_offset(const Fixture& f, std::uint64_t at) {
  return at < f.head_bytes ? at : f.tail_offset + (at - f.head_bytes);
}

// Copies `length` bytes at `offset` from `from` into the work copy and the file.
void put(Fixture& f, std::uint64_t offset, const std::uint8_t* from, std::uint64_t length) {
  std::copy_n(from, length, f.work.begin() + std::ptrdiff_t(offset));
  if (!f.file.pwrite_all(std::span(f.work).subspan(offset, length), offset)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sacd::conformance::OutcomeKind;
  Fixture& f = fixture();
  // Undo the last input: its patches, then its cut.
  for (const auto& [offset, length] : f.touched) put(f, offset, f.image.data() + offset, length);
  f.touched.clear();
  if (f.length < f.image.size()) put(f, f.length, f.image.data() + f.length, f.image.size() - f.length);
  f.length = f.image.size();

  std::size_t i = 0;
  std::uint64_t length = f.image.size();
  if (size >= 3) {
    if (data[0] & 1) {
      const std::uint64_t sectors = (std::uint64_t(data[1]) << 8 | data[2]) % (f.image.size() / kSector + 1);
      length = std::min<std::uint64_t>(f.image.size(), sectors * kSector + std::uint64_t(data[0] >> 1) * 16);
    }
    i = 3;
  }
  while (i + 4 <= size) {
    const std::uint64_t at = (std::uint64_t(data[i]) << 16 | std::uint64_t(data[i + 1]) << 8 | data[i + 2]) % f.run_bytes;
    const std::size_t len = data[i + 3];
    i += 4;
    // The patch's bytes, written as one piece on each side of the head/tail seam.
    std::uint64_t start = 0, count = 0;
    auto flush = [&] {
      if (count == 0) return;
      if (!f.file.pwrite_all(std::span(f.work).subspan(start, count), start)) std::abort();
      f.touched.emplace_back(start, count);
      count = 0;
    };
    for (std::size_t k = 0; k < len && i < size && at + k < f.run_bytes; ++k, ++i) {
      const std::uint64_t offset = image_offset(f, at + k);
      if (count != 0 && offset != start + count) flush();
      if (count == 0) start = offset;
      f.work[offset] = data[i];
      ++count;
    }
    flush();
  }
  if (length < f.image.size()) {
    if (!f.file.truncate(length)) std::abort();
    f.length = length;
  }

  sacd::conformance::CheckSubject subject;
  subject.disc = f.disc;
  subject.image_path = f.path;
  for (const auto& v : sacd::conformance::run_conformance_rules(subject, 285, 317)) {
    const bool has_text = !v.outcome.text.empty();
    const bool needs_text = v.outcome.kind == OutcomeKind::Fail || v.outcome.kind == OutcomeKind::Inconclusive ||
                            v.outcome.kind == OutcomeKind::ReadError;
    fuzz_support::check(has_text == needs_text);
    fuzz_support::check(v.outcome.kind != OutcomeKind::ReadError);
  }
  return 0;
}
