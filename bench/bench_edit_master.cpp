// The Edited Master reader and the track file probe at full size, on sparse
// files (only chunk headers and metadata are written; sound bodies are holes):
// a 74-minute 6-channel DSD master (9.4 GB), a 100 000-frame DST master with
// its DSTI, and a 1 GB DSDIFF track file with tags behind its sound.
//
// Every run reports the peak heap of one read (counter "peak_heap_bytes"),
// counted by this program's own operator new.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/container/file_tags.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

#include "heap_counter.h"

namespace {

namespace kit = velnomar::testkit;
namespace au = sacd::audio;

constexpr std::uint32_t kEmFrames = 74 * 60 * 75;  // 333 000
constexpr std::uint32_t kDstFrames = 100000;
constexpr std::uint64_t kDstFrameBytes = 4700;

// A sound chunk header with a declared body, and the chunks that follow it.
struct SparseFile {
  velnomar::testsupport::TempDir dir;
  std::string path;
  bool ok = false;

  // `head` ends with the header of a chunk whose `hole` body bytes are left
  // unwritten; `tail` follows them.
  SparseFile(const std::string& name, const kit::Bytes& head, std::uint64_t hole, const kit::Bytes& tail)
      : SparseFile(name, [&](sacd::File& f) {
          return f.pwrite_all(head, 0) && f.pwrite_all(tail, head.size() + hole);
        }) {}
  template <typename Write>
  SparseFile(const std::string& name, Write write) : path(dir.file(name)) {
    auto file = sacd::File::create_exclusive(path);
    ok = file && static_cast<bool>(write(*file));
  }
};

kit::Bytes tail_chunks(std::uint32_t tracks) {
  kit::KitDiin diin;
  diin.emid = kit::Bytes(16, 0x42);
  diin.artist = "Bench Ensemble";
  diin.title = "Bench Album";
  for (std::uint32_t t = 0; t < tracks; ++t) {
    diin.marks.push_back(kit::kit_mark_at(t * 75 * 200, au::mark_type::TrackStart, "track " + std::to_string(t)));
  }
  kit::Bytes out = kit::dff_write(kit::kit_diin_chunk(diin));
  for (std::uint32_t t = 0; t < tracks; ++t) {
    kit::Id3KitTag tag;
    tag.frames.push_back(kit::id3_text_frame("TIT2", 0, "Title " + std::to_string(t)));
    tag.frames.push_back(kit::id3_text_frame("TPE1", 0, "Artist"));
    const kit::Bytes chunk = kit::dff_write(kit::dff_chunk("ID3 ", kit::id3_tag_bytes(tag)));
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// FVER, PROP and the header of a "DSD " chunk of `sound` bytes.
kit::Bytes dsd_head(std::uint32_t channels, std::uint64_t sound) {
  kit::DsdAudio none;
  none.channels = channels;
  none.planes.assign(channels, {});
  kit::DffChunk form = kit::dff_layout(none);
  kit::Bytes head = kit::dff_write(form);
  for (int i = 0; i < 8; ++i) head[head.size() - 8 + std::size_t(i)] = std::uint8_t(sound >> (56 - 8 * i));
  return head;
}

template <typename Read>
void measure(benchmark::State& state, const SparseFile& file, Read read) {
  if (!file.ok) {
    state.SkipWithError("cannot write the sparse file");
    return;
  }
  if (!read()) {
    state.SkipWithError("the file did not read");
    return;
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    g_peak.store(g_live.load());
    const std::size_t base = g_live.load();
    benchmark::DoNotOptimize(read());
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["peak_heap_bytes"] = double(peak);
}

void BM_ReadEditedMaster74Min6ChDsd(benchmark::State& state) {
  const std::uint64_t sound = std::uint64_t{kEmFrames} * 6 * 4704;
  static SparseFile file("74min-6ch.dff", dsd_head(6, sound), sound, tail_chunks(99));
  measure(state, file, [&] { return au::read_edited_master(file.path).has_value(); });
}
BENCHMARK(BM_ReadEditedMaster74Min6ChDsd)->Unit(benchmark::kMillisecond);

void BM_ReadEditedMaster100kDstFrames(benchmark::State& state) {
  // FRTE and 100 000 DSTF headers are written; the frame bodies are holes.
  // FRTE and 100 000 DSTF headers are written; the frame bodies are holes.
  static SparseFile file("100k-dst.dff", [](sacd::File& out) {
    kit::DffChunk form = kit::dff_dst_layout(2, {});
    kit::DffChunk& dst = *form.find("DST ");
    dst.find("FRTE")->body = kit::dff_frte_body(kDstFrames);
    dst.declared_size = 18 + std::uint64_t{kDstFrames} * (12 + kDstFrameBytes);
    const kit::Bytes head = kit::dff_write(form);
    if (!out.pwrite_all(head, 0)) return false;
    sacd::ByteBuilder dsti;
    std::uint64_t at = head.size();
    const std::uint8_t h[12] = {'D', 'S', 'T', 'F', 0, 0, 0, 0, 0, 0, std::uint8_t(kDstFrameBytes >> 8),
                                std::uint8_t(kDstFrameBytes & 0xFF)};
    for (std::uint32_t i = 0; i < kDstFrames; ++i, at += 12 + kDstFrameBytes) {
      if (!out.pwrite_all(h, at)) return false;
      dsti.u64be(at + 12).u32be(std::uint32_t{kDstFrameBytes});
    }
    kit::Bytes tail = kit::dff_write(kit::dff_chunk("DSTI", dsti.take()));
    const kit::Bytes rest = tail_chunks(20);
    tail.insert(tail.end(), rest.begin(), rest.end());
    return static_cast<bool>(out.pwrite_all(tail, at));
  });
  measure(state, file, [&] { return au::read_edited_master(file.path).has_value(); });
  state.counters["frames_per_s"] =
      benchmark::Counter(double(kDstFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEditedMaster100kDstFrames)->Unit(benchmark::kMillisecond);

void BM_ProbeAudioFile1GbDsdiff(benchmark::State& state) {
  const std::uint64_t sound = 1ull << 30;
  static SparseFile file("1gb.dff", dsd_head(2, sound), sound, tail_chunks(1));
  measure(state, file, [&] { return au::probe_audio_file(file.path).has_value(); });
}
BENCHMARK(BM_ProbeAudioFile1GbDsdiff)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
