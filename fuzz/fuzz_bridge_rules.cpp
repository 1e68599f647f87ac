// The bridge rules (entries 285-317) on damaged bridges: no rule crashes,
// throws or stops the others, a Pass or NotApplicable carries no text, and
// every Fail, Inconclusive and ReadError carries one.
//
// An input is a 3-byte header and a list of patches over the bridge sectors of
// the demo disc (LSN 0..509 and the sectors behind the SACD content, taken as
// one run of bytes). Header byte 0 bit 0 cuts the image short: to (bytes 1-2)
// modulo the sector count whole sectors, plus (byte 0 >> 1) × 16 bytes. A
// patch is a 3-byte big-endian offset into the run, a length byte and that
// many bytes. The patched image is written to a file and the rules read it
// with the disc's structures parsed from the undamaged image.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sacd/conformance/rule.h"
#include "sacd/layout/image_reader.h"
#include "support.h"
#include "velnomar/testkit/bridge_disc.h"

namespace {

constexpr std::uint64_t kSector = 2048;

struct Fixture {
  sacd::Bytes image;
  std::uint64_t head_bytes = 0;  // LSN 0..509
  std::uint64_t tail_offset = 0; // first byte behind the SACD content
  std::uint64_t run_bytes = 0;
  std::string path;
  std::shared_ptr<const sacd::TypedDisc> disc;
};

// Built once and never destroyed, so that the exit handler that removes the
// file can still read its path.
const Fixture& fixture() {
  static const Fixture& f = *[] {
    auto* made = new Fixture;
    auto disc = velnomar::testkit::plan_bridge_disc(velnomar::testkit::demo_bridge_disc());
    if (!disc) std::abort();
    made->image = velnomar::testkit::bridge_disc_bytes(*disc);
    made->head_bytes = velnomar::build::kBridgeHeadSectors * kSector;
    made->tail_offset = disc->bridge.content_end * kSector;
    made->run_bytes = made->head_bytes + (made->image.size() - made->tail_offset);
    made->path = fuzz_support::scratch_file(".img");
    std::atexit([] { std::remove(fixture().path.c_str()); });
    if (!fuzz_support::write_scratch(made->path, made->image.data(), made->image.size())) std::abort();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sacd::conformance::OutcomeKind;
  const Fixture& f = fixture();
  sacd::Bytes image = f.image;
  std::size_t i = 0;
  std::uint64_t length = image.size();
  if (size >= 3) {
    if (data[0] & 1) {
      const std::uint64_t sectors = (std::uint64_t(data[1]) << 8 | data[2]) % (image.size() / kSector + 1);
      length = std::min<std::uint64_t>(image.size(), sectors * kSector + std::uint64_t(data[0] >> 1) * 16);
    }
    i = 3;
  }
  while (i + 4 <= size) {
    const std::uint64_t at = (std::uint64_t(data[i]) << 16 | std::uint64_t(data[i + 1]) << 8 | data[i + 2]) % f.run_bytes;
    const std::size_t len = data[i + 3];
    i += 4;
    for (std::size_t k = 0; k < len && i < size && at + k < f.run_bytes; ++k, ++i) image[image_offset(f, at + k)] = data[i];
  }
  if (!fuzz_support::write_scratch(f.path, image.data(), length)) std::abort();

  sacd::conformance::CheckSubject subject;
  subject.disc = f.disc;
  subject.image_path = f.path;
  for (const auto& v : sacd::conformance::run_conformance_rules(subject, 285, 317)) {
    const bool has_text = !v.outcome.text.empty();
    const bool needs_text = v.outcome.kind == OutcomeKind::Fail || v.outcome.kind == OutcomeKind::Inconclusive ||
                            v.outcome.kind == OutcomeKind::ReadError;
    fuzz_support::check(has_text == needs_text);
  }
  return 0;
}
