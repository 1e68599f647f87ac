// The conformance rules on damaged images: no rule crashes, throws or stops the
// run, and every Fail, Inconclusive and ReadError carries a text.
//
// An input is a list of patches over the service sectors of a small test disc
// (LSN 510..539 and both Area TOC blocks, taken as one run of bytes): each patch
// is a 3-byte big-endian offset into that run, a length byte and that many
// bytes. The patched image is written to a file, read back as a typed disc, and
// every rule runs on it with and without the image path.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sacd/base/posix_file.h"
#include "sacd/conformance/rule.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/test_disc.h"

namespace {

constexpr std::uint64_t kSector = 2048;

struct Fixture {
  sacd::Bytes image;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // (first LSN, sectors) of the service sectors
  std::uint64_t run_bytes = 0;
  std::string path;
};

// Built once and never destroyed, so that the exit handler that removes the
// file can still read its path.
const Fixture& fixture() {
  static const Fixture& f = *[] {
    auto* made = new Fixture;
    Fixture& out = *made;
    velnomar::testkit::TestDiscSpec spec;
    velnomar::testkit::TestDiscArea area;
    area.hole_sectors = 4;
    spec.stereo = area;
    spec.tracks = 2;
    auto disc = velnomar::testkit::TestDisc::plan(spec);
    if (!disc) std::abort();
    out.image = disc->bytes();
    const auto plan = disc->image_plan();
    out.runs = {{510, 30}, {plan.areas[0].toc_1, plan.areas[0].toc_length}, {plan.areas[0].toc_2, plan.areas[0].toc_length}};
    for (const auto& r : out.runs) out.run_bytes += r.second * kSector;
    const char* dir = std::getenv("TMPDIR");
    out.path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_conformance_" + std::to_string(getpid()) + ".img";
    std::atexit([] { (void)sacd::remove_file(fixture().path); });
    return made;
  }();
  return f;
}

// The image offset of byte `at` of the service run.
std::uint64_t image_offset(const Fixture& f, std::uint64_t at) {
  for (const auto& [lsn, sectors] : f.runs) {
    if (at < sectors * kSector) return lsn * kSector + at;
    at -= sectors * kSector;
  }
  return 0;
}

void check(const sacd::conformance::CheckSubject& subject) {
  using sacd::conformance::OutcomeKind;
  for (const auto& v : sacd::conformance::run_conformance_rules(subject)) {
    const bool needs_text = v.outcome.kind == OutcomeKind::Fail || v.outcome.kind == OutcomeKind::Inconclusive ||
                            v.outcome.kind == OutcomeKind::ReadError;
    if (needs_text && v.outcome.text.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = fixture();
  sacd::Bytes image = f.image;
  for (std::size_t i = 0; i + 4 <= size;) {
    const std::uint64_t at = (std::uint64_t(data[i]) << 16 | std::uint64_t(data[i + 1]) << 8 | data[i + 2]) % f.run_bytes;
    const std::size_t len = data[i + 3];
    i += 4;
    for (std::size_t k = 0; k < len && i < size && at + k < f.run_bytes; ++k, ++i) image[image_offset(f, at + k)] = data[i];
  }
  {
    (void)sacd::remove_file(f.path);
    auto file = sacd::File::create_exclusive(f.path);
    if (!file || !file->pwrite_all(image, 0) || !file->close()) std::abort();
  }
  auto disc = sacd::read_image(f.path);
  if (!disc) std::abort();
  sacd::conformance::CheckSubject subject;
  subject.disc = std::make_shared<const sacd::TypedDisc>(std::move(*disc));
  check(subject);
  subject.image_path = f.path;
  check(subject);
  return 0;
}
