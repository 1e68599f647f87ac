// disc-doc's SACD descriptions at their largest: the TOC block of a 255-track
// area with 8 text channels (maximal_area.h: Track_Text of 32 sectors,
// Index_List 10, Track_WebLink_List 4) and a full Access_List (6550 entries,
// 1213 Detailed_Lists), each block described and printed into the memory sink;
// the Access_List alone; one DST audio sector of six packets.
//
// Goals: the TOC block under 50 ms, the Access_List under 20 ms, an audio
// sector under 20 us (so a --from/--to range of 75,000 sectors stays within
// 3 s; bench/disc_doc_range.sh measures that run whole).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "build/build_work.h"
#include "maximal_area.h"
#include "sacd/audio/access_list.h"
#include "sacd/audio/sector.h"
#include "sacd/disc_doc/report_sink.h"
#include "sacd/disc_doc/report_texts.h"
#include "sacd/disc_doc/sacd_structures.h"

namespace {

using namespace sacd::disc_doc;

// Prints into the sink --json uses, which formats every line and keeps none;
// the block moves into the printed one, as in the report.
void print(DescribeResult block, std::size_t sectors, ReportSink& sink) {
  if (!block) return;
  print_block(DescribedBlock{std::move(*block), "bench", sectors}, 544, "  ", report_texts(ReportLanguage::English),
              sink);
}

// A full Access_List: 6550 entries, the first 1213 of them with a Detailed_List.
sacd::Bytes full_access_list() {
  std::vector<sacd::audio::AccessEntry> entries(sacd::audio::ACCESS_LIST_MAX_ENTRIES);
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    entries[i].entry_sector = i * 40;
    if (i < sacd::audio::ACCESS_LIST_MAX_DETAILED) {
      entries[i].detailed = 1;
      for (std::uint32_t j = 0; j < 9; ++j) entries[i].detail_sectors[j] = i * 40 + 4 * j;
    } else {
      entries[i].access_margin = std::uint16_t(i % 17);
    }
  }
  auto block = sacd::audio::emit_access_list(entries, 10, 600);
  return block ? *block : sacd::Bytes{};
}

// Every block of the maximal area's TOC, as the report reads them.
struct TocBlock {
  sacd::Bytes area_toc, trl1, trl2, igl, access_list, track_text, index_list, weblink_list;
  std::vector<sacd::CharacterSet> charsets;
  std::uint8_t channels = 0, tracks = 0;
  bool ok = false;
};

TocBlock maximal_toc_block() {
  using namespace velnomar;
  TocBlock b;
  const project::Project project = bench::maximal_project();
  std::atomic<bool> cancel{false};
  const build::BuildObserver observer;
  build::BuildWork work{.project = project, .output = "bench.iso", .cancel = cancel, .observer = observer,
                        .workers = 1, .temp_folder = "."};
  work.encoded.push_back(bench::maximal_audio());
  if (!build::build_master_structures(work) || !build::build_area_structures(work)) return b;
  const build::AreaStructures& s = work.areas.front();
  const auto toc = s.toc.emit();
  b.area_toc.assign(toc.begin(), toc.end());
  if (!s.track_text || !s.index_list || !s.weblink_list) return b;
  auto trl1 = s.trl1.emit(), trl2 = s.trl2.emit(), igl = s.igl.emit(), text = s.track_text->emit();
  if (!trl1 || !trl2 || !igl || !text) return b;
  b.trl1 = *trl1, b.trl2 = *trl2, b.igl = *igl, b.track_text = *text;
  b.index_list = *s.index_list, b.weblink_list = *s.weblink_list;
  b.access_list = full_access_list();
  b.channels = s.toc.n_text_channels();
  b.tracks = s.toc.track_count;
  b.charsets = s.track_text->charsets;
  b.ok = b.access_list.size() == 65536 && b.track_text.size() == 32 * 2048 && b.index_list.size() == 10 * 2048 &&
         b.weblink_list.size() == 4 * 2048;
  return b;
}

void BM_AreaTocBlock(benchmark::State& state) {
  static const TocBlock b = maximal_toc_block();
  if (!b.ok) {
    state.SkipWithError("the maximal area did not build");
    return;
  }
  DiscardingSink sink;
  std::size_t rows = 0;
  for (auto _ : state) {
    FieldBlock toc = describe_area_toc(b.area_toc);
    rows = toc.rows.size();
    print(std::move(toc), 1, sink);
    const auto add = [&](DescribeResult block, std::size_t sectors) {
      if (!block) state.SkipWithError(block.error().text().c_str());
      rows += block ? block->rows.size() : 0;
      print(std::move(block), sectors, sink);
    };
    add(describe_track_list_1(b.trl1, b.tracks), 1);
    add(describe_track_list_2(b.trl2, b.tracks), 1);
    add(describe_isrc_genre_list(b.igl, b.tracks), 2);
    add(describe_access_list(b.access_list), 32);
    add(describe_track_text(b.track_text, b.channels, b.tracks, b.charsets), 32);
    add(describe_index_list(b.index_list, b.tracks), 10);
    add(describe_track_weblink_list(b.weblink_list, b.tracks), 4);
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_AreaTocBlock)->Unit(benchmark::kMillisecond);

void BM_AccessList(benchmark::State& state) {
  static const sacd::Bytes list = full_access_list();
  DiscardingSink sink;
  for (auto _ : state) {
    print(describe_access_list(list), 32, sink);
  }
}
BENCHMARK(BM_AccessList)->Unit(benchmark::kMillisecond);

// A DST sector of six packets (the end of one frame, then the start of the
// next two) with two Frame_Infos.
std::array<std::uint8_t, 2048> dst_sector() {
  using namespace sacd::audio;
  const PacketInfo packets[] = {{300, DataType::Audio, false}, {20, DataType::Supplementary, false},
                                {700, DataType::Audio, true},  {10, DataType::Padding, false},
                                {900, DataType::Audio, true},  {50, DataType::Audio, false}};
  const FrameInfo frames[] = {{{1, 2, 3}, DstFrameInfo{false, 4, true, false}},
                              {{1, 2, 4}, DstFrameInfo{false, 3, true, false}}};
  std::vector<sacd::Bytes> payloads;
  std::vector<sacd::ByteView> views;
  for (const PacketInfo& p : packets) payloads.emplace_back(p.packet_length, std::uint8_t(0xA5));
  for (const sacd::Bytes& p : payloads) views.emplace_back(p);
  std::array<std::uint8_t, 2048> out{};
  if (!write_audio_sector_into(packets, frames, true, views, 0, out)) out.fill(0);
  return out;
}

void BM_AudioSector(benchmark::State& state) {
  static const auto sector = dst_sector();
  DiscardingSink sink;
  for (auto _ : state) {
    const DescribeResult block = describe_audio_sector(sector, 0);
    if (!block) {
      state.SkipWithError(block.error().text().c_str());
      return;
    }
    print(block, 1, sink);
  }
}
BENCHMARK(BM_AudioSector)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
