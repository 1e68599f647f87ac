// disc-doc's section 2 on bridged discs in memory: the file-system sector map
// of LSN 0..509, then every named sector read, described field by field and
// printed into a sink that keeps nothing; and the describe-and-print step
// alone, per sector. Two discs: the devtool's demo bridge (bridge-image
// --demo) and two areas of 255 tracks, whose head holds the most File Entries.
#include <benchmark/benchmark.h>

#include <vector>

#include "sacd/disc_doc/fs_describers.h"
#include "sacd/disc_doc/report_sink.h"
#include "sacd/disc_doc/report_texts.h"
#include "sacd/fs/sector_map.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/bridge_disc.h"

namespace {

namespace dd = sacd::disc_doc;
namespace tk = velnomar::testkit;

const sacd::Bytes& image(int which) {
  static const sacd::Bytes demo = [] { return tk::bridge_disc_bytes(*tk::plan_bridge_disc(tk::demo_bridge_disc())); }();
  static const sacd::Bytes full = [] {
    const tk::BridgeDiscSpec spec{{1, 30}, "Bridge Check", {{false, 255, 4, false}, {true, 255, 4, true}}};
    return tk::bridge_disc_bytes(*tk::plan_bridge_disc(spec));
  }();
  return which == 0 ? demo : full;
}

// Describes one named sector and prints its block; returns whether it had one.
bool describe_and_print(sacd::ByteView sector, const sacd::SectorName& entry, dd::ReportSink& sink) {
  auto block = dd::describe_fs_sector(sector, entry.name);
  if (!block) return false;
  (void)dd::print_block(dd::DescribedBlock{std::move(*block), entry.name, 1}, entry.lsn, "    ",
                        dd::report_texts(dd::ReportLanguage::English), sink);
  return true;
}

void BM_Section2(benchmark::State& state) {
  const sacd::Bytes& bytes = image(static_cast<int>(state.range(0)));
  const sacd::ByteSource source = sacd::ByteSource::memory(bytes);
  const sacd::MemorySectorSource sectors(bytes);
  std::size_t described = 0;
  for (auto _ : state) {
    dd::DiscardingSink sink;
    described = 0;
    for (const sacd::SectorName& entry : sacd::sector_map_or_empty(sacd::build_sector_map(source, 0, 509))) {
      if (entry.kind == sacd::SectorNameKind::Zero) continue;
      const auto sector = dd::read_raw_sector(sectors, entry.lsn);
      described += sector && describe_and_print(*sector, entry, sink);
    }
  }
  state.counters["sectors described"] = static_cast<double>(described);
}
BENCHMARK(BM_Section2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::vector<sacd::SectorName> named_sectors(const sacd::Bytes& bytes) {
  std::vector<sacd::SectorName> named;
  for (sacd::SectorName& entry :
       sacd::sector_map_or_empty(sacd::build_sector_map(sacd::ByteSource::memory(bytes), 0, 509)))
    if (entry.kind != sacd::SectorNameKind::Zero) named.push_back(std::move(entry));
  return named;
}

void per_sector(benchmark::State& state, std::size_t sectors) {
  state.counters["per sector"] = benchmark::Counter(
      static_cast<double>(sectors), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The named sectors already in memory, described and printed.
void BM_OneSector(benchmark::State& state) {
  const sacd::Bytes& bytes = image(static_cast<int>(state.range(0)));
  const std::vector<sacd::SectorName> named = named_sectors(bytes);
  for (auto _ : state) {
    dd::DiscardingSink sink;
    for (const sacd::SectorName& entry : named)
      benchmark::DoNotOptimize(describe_and_print(sacd::ByteView(bytes).subspan(entry.lsn * 2048, 2048), entry, sink));
  }
  per_sector(state, named.size());
}
BENCHMARK(BM_OneSector)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same, described only: what the rows cost without the printing.
void BM_DescribeOnly(benchmark::State& state) {
  const sacd::Bytes& bytes = image(static_cast<int>(state.range(0)));
  const std::vector<sacd::SectorName> named = named_sectors(bytes);
  for (auto _ : state)
    for (const sacd::SectorName& entry : named)
      benchmark::DoNotOptimize(dd::describe_fs_sector(sacd::ByteView(bytes).subspan(entry.lsn * 2048, 2048), entry.name));
  per_sector(state, named.size());
}
BENCHMARK(BM_DescribeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
