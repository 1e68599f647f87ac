// The conformance rules on damaged images: no rule crashes, throws or stops the
// run, and every Fail, Inconclusive and ReadError carries a text.
//
// An input's first byte picks one of three small test discs: unwritten stereo
// audio; a plain-DSD stereo area beside a 6-channel DST area; a 16-sector
// plain-DSD area; the last two with an Index_List and a Track_WebLink_List. The
// rest is a list of patches over the disc's service sectors and the first
// audio sectors (LSN 510..539, both Area TOC blocks and up to 48 sectors from
// each Track Area's start, taken as one run of bytes): each patch is a 3-byte
// big-endian offset into that run, a length byte and that many bytes. The
// patched image is written to a file, read back as a typed disc, and every rule
// runs on it with and without the image path.
#include <unistd.h>

#include <cstdint>
#include <algorithm>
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

constexpr std::size_t kDiscs = 3;

std::vector<sacd::Bytes> frames(std::uint32_t count, std::size_t size, std::uint32_t seed) {
  std::vector<sacd::Bytes> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    sacd::Bytes f(size + (size < 9408 ? (i * 37) % 900 : 0));
    for (std::size_t k = 0; k < f.size(); ++k) f[k] = std::uint8_t(k * 13 + i * seed);
    out.push_back(std::move(f));
  }
  return out;
}

velnomar::testkit::TestDiscSpec disc_spec(std::size_t which) {
  velnomar::testkit::TestDiscSpec spec;
  velnomar::testkit::TestDiscArea stereo;
  if (which == 0) {
    stereo.hole_sectors = 4;
    spec.tracks = 2;
  } else {
    stereo.plain_frames = frames(which == 1 ? 76 : 77, 9408, 5);
    stereo.sixteen_sector = which == 2;
    spec.tracks = 1;
    spec.lists = true;
  }
  spec.stereo = stereo;
  if (which == 1) {
    velnomar::testkit::TestDiscArea mch;
    mch.channels = 6;
    mch.dst_frames = frames(80, 6 * 1500, 3);
    spec.mch = mch;
  }
  return spec;
}

Fixture make_fixture(std::size_t which) {
  Fixture out;
  auto disc = velnomar::testkit::TestDisc::plan(disc_spec(which));
  if (!disc) std::abort();
  out.image = disc->bytes();
  const auto plan = disc->image_plan();
  out.runs = {{510, 30}};
  for (const auto& a : plan.areas) {
    out.runs.push_back({a.toc_1, a.toc_length});
    out.runs.push_back({a.toc_2, a.toc_length});
    out.runs.push_back({a.start, std::min<std::uint64_t>(48, a.end - a.start + 1)});
  }
  for (const auto& r : out.runs) out.run_bytes += r.second * kSector;
  const char* dir = std::getenv("TMPDIR");
  out.path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_conformance_" + std::to_string(getpid()) + "_" +
             std::to_string(which) + ".img";
  return out;
}

// Built once and never destroyed, so that the exit handler that removes the
// files can still read their paths.
const Fixture& fixture(std::size_t which) {
  static const std::vector<Fixture>& all = *[] {
    auto* made = new std::vector<Fixture>;
    for (std::size_t i = 0; i < kDiscs; ++i) made->push_back(make_fixture(i));
    std::atexit([] {
      for (std::size_t i = 0; i < kDiscs; ++i) (void)sacd::remove_file(fixture(i).path);
    });
    return made;
  }();
  return all[which];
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
  if (size == 0) return 0;
  const Fixture& f = fixture(data[0] % kDiscs);
  sacd::Bytes image = f.image;
  for (std::size_t i = 1; i + 4 <= size;) {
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
