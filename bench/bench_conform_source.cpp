// The views of the rules on source files, at full size, on sparse files (only
// headers are written; sound bodies are holes): the DffStructure of a 60-minute
// 6-channel DST file (270 000 DSTF chunks of 14 000 bytes, 3.8 GB), the DsfHead
// of a 4 GB DSF file with its tag at the end, and the 96 rules on built views.
//
// Counters: "peak_heap_bytes" of one build (this program's operator new), and
// "bytes_read" of one DsfHead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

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
  std::string path = dir.file("60min-6ch-dst.dff");
  bool ok = false;

  BigDst() {
    // FVER, PROP and the DST chunk's header from the kit, then FRTE and one
    // DSTF header per frame, each at its place; the frame bodies stay holes.
    kit::DffChunk form = kit::dff_dst_layout(6, {});
    kit::Bytes head = kit::dff_write(form);  // ends with the DST chunk's header and FRTE
    const std::uint64_t dst_body = kit::Bytes::size_type(head.size()) - 18;  // FRTE is 12 + 6 bytes
    const std::uint64_t per_frame = 12 + kFrameBody;
    const std::uint64_t dst_size = 18 + kFrames * per_frame;
    sacd::raw::put_u64be(head.data() + dst_body - 8, dst_size);
    sacd::raw::put_u32be(head.data() + dst_body + 12, kFrames);
    sacd::raw::put_u64be(head.data() + 4, dst_body + dst_size - 12);
    auto file = sacd::File::create_exclusive(path);
    if (!file || !file->pwrite_all(head, 0)) return;
    std::uint8_t h[12] = {'D', 'S', 'T', 'F'};
    sacd::raw::put_u64be(h + 4, kFrameBody);
    for (std::uint64_t i = 0; i < kFrames; ++i) {
      if (!file->pwrite_all(std::span<const std::uint8_t>(h, 12), dst_body + 18 + i * per_frame)) return;
    }
    // The last body's final byte, so that the file has its full length.
    const std::uint8_t zero = 0;
    ok = static_cast<bool>(file->pwrite_all(std::span(&zero, 1), dst_body + dst_size - 1));
  }
};

const BigDst& big_dst() {
  static const BigDst f;
  return f;
}

void BM_DffStructure60Min6ChDst(benchmark::State& state) {
  const BigDst& f = big_dst();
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
BENCHMARK(BM_DffStructure60Min6ChDst)->Unit(benchmark::kMillisecond);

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
