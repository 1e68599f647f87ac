// The container readers at their sizes: the bodiless walk over the DSTF frames
// of a 74-minute stereo DST file (the probe's and the summary's way through a
// file), and the ID3 reader on a 16 MiB tag.
//
// The DST file is sparse: only the chunk headers are written, the frame bodies
// are holes, so the benchmark needs no 1.5 GB of disc and the walk's cost is
// the reader's own (warm: the file is walked once before timing).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/id3.h"
#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;

constexpr std::uint32_t kFrames = 74 * 60 * 75;  // 333 000
constexpr std::uint64_t kFrameBytes = 4700;       // a typical stereo DST frame

struct SparseDstFile {
  velnomar::testsupport::TempDir dir;
  std::string path = dir.file("74min-dst.dff");
  bool ok = false;

  SparseDstFile() {
    kit::DffChunk form = kit::dff_dst_layout(2, {});
    const std::uint64_t frames_bytes = std::uint64_t{kFrames} * (12 + kFrameBytes);
    kit::DffChunk& sound = *form.find("DST ");
    sound.find("FRTE")->body = kit::dff_frte_body(kFrames);
    const std::uint64_t sound_size = 18 + frames_bytes;
    sound.declared_size = sound_size;
    const kit::Bytes prefix = kit::dff_write(form);
    // FRM8 size: everything after its 12-byte header, the frames included.
    kit::Bytes head = prefix;
    const std::uint64_t form_size = prefix.size() - 12 + frames_bytes;
    sacd::raw::put_u64be(head.data() + 4, form_size);
    auto file = sacd::File::create_exclusive(path);
    if (!file || !file->pwrite_all(head, 0)) return;
    std::uint8_t h[12] = {'D', 'S', 'T', 'F'};
    sacd::raw::put_u64be(h + 4, kFrameBytes);
    std::uint64_t at = head.size();
    for (std::uint32_t f = 0; f < kFrames; ++f, at += 12 + kFrameBytes) {
      if (!file->pwrite_all(h, at)) return;
    }
    ok = static_cast<bool>(file->truncate(at));
  }
};

std::uint64_t walk_once(const std::string& path) {
  auto walk = sacd::audio::open_dff_dst_reader(path);
  if (!walk) return 0;
  std::uint64_t n = 0;
  for (;;) {
    auto step = sacd::audio::next_dst_frame(*walk, false);
    if (!step || step->kind == sacd::audio::DstStep::Kind::End) break;
    ++n;
  }
  return n;
}

void BM_BodilessDstWalk74Minutes(benchmark::State& state) {
  static SparseDstFile file;
  if (!file.ok) {
    state.SkipWithError("cannot write the sparse DST file");
    return;
  }
  if (walk_once(file.path) != kFrames) {
    state.SkipWithError("the walk did not see every frame");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(walk_once(file.path));
  state.counters["frames_per_s"] =
      benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BodilessDstWalk74Minutes)->Unit(benchmark::kMillisecond);

void BM_Id3Parse16MiB(benchmark::State& state) {
  kit::Id3KitTag tag;
  tag.major = 4;
  // Sixteen 1 MiB frames that are decoded (UTF-16 text, a user TXXX) and skipped (a picture).
  std::string text(512 * 1024, 'x');
  for (int i = 0; i < 6; ++i) tag.frames.push_back(kit::id3_text_frame("TIT2", 1, text));
  for (int i = 0; i < 5; ++i) {
    tag.frames.push_back({"TXXX", kit::id3_txxx_body(0, "NOTE" + std::to_string(i), std::string(1 << 20, 'n')), {}});
  }
  for (int i = 0; i < 5; ++i) tag.frames.push_back({"APIC", kit::Bytes(1 << 20, 0x55), {}});
  const kit::Bytes bytes = kit::id3_tag_bytes(tag);
  for (auto _ : state) {
    auto parsed = sacd::audio::parse_id3_tag(bytes);
    if (!parsed) state.SkipWithError("the tag did not parse");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(std::int64_t(bytes.size()) * state.iterations());
}
BENCHMARK(BM_Id3Parse16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
