// The views of the rules on source files, at full size, on sparse files (only
// headers are written; sound bodies are holes): the DffStructure of a 60-minute
// 6-channel DST file (270 000 DSTF chunks of 14 000 bytes, 3.8 GB; and of one
// whose frames are odd, 13 999 bytes and a pad byte), the DsfHead of a 4 GB DSF
// file with its tag at the end, and the 96 rules on built views.
//
// The walk reads one chunk header per chunk, so on a machine where a system
// call is slow its time is mostly system calls: the pread floor (one 12-byte
// pread per header and nothing else) and the bare cost of as many system calls
// are measured beside it, so that the walk's own work is walk minus floor.
//
// Counters: "peak_heap_bytes" of one build (this program's operator new), and
// "bytes_read" of one DsfHead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include <unistd.h>

#include "heap_counter.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/posix_file.h"
#include "sacd/conformance/rule.h"
#include "sacd/conformance/source_views.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace cf = sacd::conformance;

constexpr std::uint32_t kFrames = 60 * 60 * 75;  // 270 000
constexpr std::uint64_t kFrameBody = 14000;

struct BigDst {
  velnomar::testsupport::TempDir dir;
  std::string path;
  bool ok = false;

  // Frame bodies of `frame_body` bytes, each followed by a pad byte when odd.
  BigDst(std::uint64_t frame_body, const char* name) : path(dir.file(name)) {
    // FVER, PROP and the DST chunk's header from the kit, then FRTE and one
    // DSTF header per frame, each at its place; the frame bodies stay holes.
    kit::DffChunk form = kit::dff_dst_layout(6, {});
    kit::Bytes head = kit::dff_write(form);  // ends with the DST chunk's header and FRTE
    const std::uint64_t dst_body = kit::Bytes::size_type(head.size()) - 18;  // FRTE is 12 + 6 bytes
    const std::uint64_t per_frame = 12 + frame_body + (frame_body & 1);
    const std::uint64_t dst_size = 18 + kFrames * per_frame;
    sacd::raw::put_u64be(head.data() + dst_body - 8, dst_size);
    sacd::raw::put_u32be(head.data() + dst_body + 12, kFrames);
    sacd::raw::put_u64be(head.data() + 4, dst_body + dst_size - 12);
    auto file = sacd::File::create_exclusive(path);
    if (!file || !file->pwrite_all(head, 0)) return;
    std::uint8_t h[12] = {'D', 'S', 'T', 'F'};
    sacd::raw::put_u64be(h + 4, frame_body);
    for (std::uint64_t i = 0; i < kFrames; ++i) {
      if (!file->pwrite_all(std::span<const std::uint8_t>(h, 12), dst_body + 18 + i * per_frame)) return;
    }
    // The last body's final byte, so that the file has its full length.
    const std::uint8_t zero = 0;
    ok = static_cast<bool>(file->pwrite_all(std::span(&zero, 1), dst_body + dst_size - 1));
  }
};

const BigDst& big_dst() {
  static const BigDst f(kFrameBody, "60min-6ch-dst.dff");
  return f;
}

const BigDst& big_dst_odd_frames() {
  static const BigDst f(kFrameBody - 1, "60min-6ch-dst-odd.dff");
  return f;
}

// The walk of one of the files above: its time and its peak heap.
void walk_big_dst(benchmark::State& state, const BigDst& f) {
  auto src = sacd::ByteSource::open_file(f.path);
  if (!f.ok || !src) return state.SkipWithError("cannot write the sparse file");
  auto first = cf::build_dff_structure(*src);
  if (!first || first->all_chunks.size() != kFrames + 7 || !first->chunks_tile_containers)
    return state.SkipWithError("the walk did not list every chunk");
  std::size_t peak = 0;
  for (auto _ : state) {
    g_peak.store(g_live.load());
    const std::size_t base = g_live.load();
    benchmark::DoNotOptimize(cf::build_dff_structure(*src));
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["peak_heap_bytes"] = double(peak);
  state.counters["chunks"] = double(first->all_chunks.size());
}

void BM_DffStructure60Min6ChDst(benchmark::State& state) { walk_big_dst(state, big_dst()); }
BENCHMARK(BM_DffStructure60Min6ChDst)->Unit(benchmark::kMillisecond);

// Odd frames: each pad byte is checked, yet read with the header after it.
void BM_DffStructure60Min6ChDstOddFrames(benchmark::State& state) { walk_big_dst(state, big_dst_odd_frames()); }
BENCHMARK(BM_DffStructure60Min6ChDstOddFrames)->Unit(benchmark::kMillisecond);

// The floor of that walk on this machine: one plain 12-byte pread per chunk
// header at the same offsets, nothing else. The walk cannot read fewer bytes
// without reading sound data, so its time is this floor plus its own work.
void BM_HeaderPreadFloor60Min6ChDst(benchmark::State& state) {
  const BigDst& f = big_dst();
  auto file = sacd::File::open_read(f.path);
  auto src = sacd::ByteSource::open_file(f.path);
  if (!f.ok || !file || !src) return state.SkipWithError("cannot write the sparse file");
  auto dff = cf::build_dff_structure(*src);
  if (!dff) return state.SkipWithError("the walk failed");
  std::vector<std::uint64_t> offsets;
  for (const cf::ChunkEntry& e : dff->all_chunks) offsets.push_back(e.offset);
  std::uint8_t h[12];
  for (auto _ : state) {
    for (const std::uint64_t at : offsets) benchmark::DoNotOptimize(file->pread(h, at));
  }
  state.counters["chunks"] = double(offsets.size());
}
BENCHMARK(BM_HeaderPreadFloor60Min6ChDst)->Unit(benchmark::kMillisecond);

// The machine's cost of as many system calls as that walk has chunks (270 007):
// the cheapest call there is (getppid), and a 1-byte pread at one offset (the
// call the walk makes, without moving through the file). On a paravirtualised
// machine these alone can exceed the walk's whole budget.
constexpr std::size_t kWalkChunks = kFrames + 7;

void BM_SyscallCost270kGetppid(benchmark::State& state) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < kWalkChunks; ++i) benchmark::DoNotOptimize(getppid());
  }
  state.counters["calls"] = double(kWalkChunks);
}
BENCHMARK(BM_SyscallCost270kGetppid)->Unit(benchmark::kMillisecond);

void BM_SyscallCost270kPread1Byte(benchmark::State& state) {
  auto file = sacd::File::open_read(big_dst().path);
  if (!big_dst().ok || !file) return state.SkipWithError("cannot write the sparse file");
  std::uint8_t b = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kWalkChunks; ++i) benchmark::DoNotOptimize(file->pread(std::span(&b, 1), 0));
  }
  state.counters["calls"] = double(kWalkChunks);
}
BENCHMARK(BM_SyscallCost270kPread1Byte)->Unit(benchmark::kMillisecond);

void BM_DsfHead4GB(benchmark::State& state) {
  static velnomar::testsupport::TempDir dir;
  static const std::string path = dir.file("big.dsf");
  static const bool ok = [] {
    const std::uint64_t data = std::uint64_t{4} << 30;
    kit::DsfFields fields;
    fields.trailing_tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    fields.data_size = data + 12;
    fields.sample_count = data / 2 * 8;
    kit::Bytes head = kit::dsf_bytes(kit::generate_dsd(2, 4096, {}), fields);
    head.resize(92);
    sacd::raw::put_u64le(head.data() + 20, 92 + data);
    sacd::raw::put_u64le(head.data() + 12, 92 + data + 10);
    auto file = sacd::File::create_exclusive(path);
    return file && file->pwrite_all(head, 0) && file->pwrite_all(fields.trailing_tag, 92 + data);
  }();
  auto src = sacd::ByteSource::open_file(path);
  if (!ok || !src) return state.SkipWithError("cannot write the sparse file");
  std::uint64_t read = 0;
  for (auto _ : state) {
    auto h = cf::build_dsf_head(*src);
    if (!h) return state.SkipWithError("the head did not build");
    read = h->head.size() + h->metadata.size();
    benchmark::DoNotOptimize(h);
  }
  state.counters["bytes_read"] = double(read);
}
BENCHMARK(BM_DsfHead4GB)->Unit(benchmark::kMicrosecond);

void BM_SourceRulesOnBuiltViews(benchmark::State& state) {
  const BigDst& f = big_dst();
  auto src = sacd::ByteSource::open_file(f.path);
  if (!f.ok || !src) return state.SkipWithError("cannot write the sparse file");
  cf::SourceViews views;
  views.dff = *cf::build_dff_structure(*src);
  std::vector<sacd::audio::Id3Frame> frames;
  for (const char* id : {"TIT2", "TPE1", "TALB", "TRCK", "TYER"})
    sacd::audio::push_id3_text_frame(frames, {std::uint8_t(id[0]), std::uint8_t(id[1]), std::uint8_t(id[2]), std::uint8_t(id[3])}, "1");
  views.id3_tag = sacd::audio::write_id3_frames(frames);
  sacd::audio::EditedMaster em;
  em.channel_count = 6;
  em.sample_rate = 2822400;
  em.frame_count = kFrames;
  for (std::uint32_t t = 0; t < 99; ++t) {
    sacd::audio::DiinMarker m;
    m.position = t * 2700;
    em.markers.push_back(m);
  }
  em.markers.push_back({{}, kFrames, 0, 0, sacd::audio::mark_type::TrackStop, 0, 0, 0, 0});
  views.edit_master = std::move(em);
  const cf::CheckSubject s = views.subject();
  for (auto _ : state) {
    benchmark::DoNotOptimize(cf::run_conformance_rules(s, cf::kFirstSourceRule, cf::kLastSourceRule));
  }
}
BENCHMARK(BM_SourceRulesOnBuiltViews)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
