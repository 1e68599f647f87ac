// The bridge of a full disc (two areas of 255 tracks): sizing with the Extra
// Data Area at 400, then the whole build at the real start, as the disc build
// runs them; and the readers on the image that bridge gives (warm, in memory).
#include <benchmark/benchmark.h>

#include <cstring>
#include <set>

#include <fmt/format.h>

#include "sacd/fs/build/iso9660.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/udf.h"
#include "sacd/fs/udf_file.h"

namespace {

sacd::bridge::BridgeLayout full_disc_layout() {
  using sacd::bridge::BridgeEntry;
  sacd::bridge::BridgeLayout layout{"Bridge Check", {}, 0};
  for (std::uint32_t copy = 1; copy <= 3; ++copy) {
    layout.entries.push_back({{fmt::format("MASTER{}.TOC", copy)}, 20480, 500 + 10 * copy, false});
  }
  layout.entries.push_back({{"SRM0.LST"}, 225280, 400, false});
  std::uint32_t lsn = 544;
  for (const char* kind : {"2C", "MC"}) {
    const std::string dir = std::string(kind) + "_AUDIO";
    const std::string ext = std::string(kind) == "2C" ? "2CH" : "MCH";
    layout.entries.push_back({{dir}, 0, 0, true});
    layout.entries.push_back({{dir, std::string(kind) + "_AREA1.TOC"}, 21 * 2048, lsn, false});
    layout.entries.push_back({{dir, std::string(kind) + "_AREA2.TOC"}, 21 * 2048, lsn + 21 + 2550, false});
    layout.entries.push_back({{dir, std::string(kind) + "_TAREA." + ext}, 2550 * 2048, lsn + 21, false});
    for (std::uint32_t t = 0; t < 255; ++t) {
      layout.entries.push_back({{dir, fmt::format("TRACK{:03}.{}", t + 1, ext)}, 10 * 2048, lsn + 21 + 10 * t, false});
    }
    lsn += 21 + 2550 + 21;
  }
  layout.total_sectors = lsn + 1;
  return layout;
}

void BM_BridgeSizingAndBuild(benchmark::State& state) {
  sacd::bridge::BridgeLayout layout = full_disc_layout();
  const std::uint64_t content_end = layout.total_sectors - 1;
  for (auto _ : state) {
    layout.total_sectors = content_end + 1;
    auto plan = sacd::bridge::build_bridge_udf(layout, 400);
    layout.total_sectors = content_end + plan->extra_blocks + 1;
    auto sectors = sacd::bridge::build_bridge_iso9660(layout, content_end);
    benchmark::DoNotOptimize(sectors);
    if (!sectors) state.SkipWithError(sectors.error().text().c_str());
  }
}
BENCHMARK(BM_BridgeSizingAndBuild)->Unit(benchmark::kMillisecond);

// The full disc's image: zero sectors except the bridge's.
struct FullImage {
  sacd::Bytes bytes;
  sacd::UdfExtent main_vds;
};

const FullImage& full_image() {
  static const FullImage image = [] {
    sacd::bridge::BridgeLayout layout = full_disc_layout();
    const std::uint64_t content_end = layout.total_sectors - 1;
    auto plan = sacd::bridge::build_bridge_udf(layout, 400);
    layout.total_sectors = content_end + plan->extra_blocks + 1;
    auto sectors = sacd::bridge::build_bridge_iso9660(layout, content_end);
    FullImage out{sacd::Bytes(layout.total_sectors * 2048, 0), {32768, plan->main_vds_lsn}};
    for (const auto& s : *sectors) std::memcpy(out.bytes.data() + s.lsn * 2048, s.bytes.data(), 2048);
    return out;
  }();
  return image;
}

void BM_ReadIso9660Tree(benchmark::State& state) {
  const sacd::ByteSource source = sacd::ByteSource::memory(full_image().bytes);
  const auto pvd = sacd::read_iso9660_pvd(source);
  for (auto _ : state) {
    auto tree = sacd::read_iso9660_tree(source, *pvd);
    if (!tree || tree->size() != 520) state.SkipWithError("the ISO 9660 tree did not read");
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_ReadIso9660Tree)->Unit(benchmark::kMillisecond);

void BM_ReadUdfTree(benchmark::State& state) {
  const sacd::ByteSource source = sacd::ByteSource::memory(full_image().bytes);
  for (auto _ : state) {
    auto tree = sacd::read_udf_tree(source, full_image().main_vds);
    if (!tree || tree->size() != 520) state.SkipWithError("the UDF tree did not read");
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_ReadUdfTree)->Unit(benchmark::kMillisecond);

void BM_ListUdfLengthFields(benchmark::State& state) {
  const sacd::ByteSource source = sacd::ByteSource::memory(full_image().bytes);
  const auto info = sacd::read_udf_partition_info(source, full_image().main_vds);
  for (auto _ : state) {
    std::vector<sacd::FieldRef> fields, lengths;
    std::vector<sacd::DescriptorPosition> descriptors;
    std::set<std::uint32_t> visited;
    sacd::WalkTotals totals;
    auto r = sacd::list_udf_length_fields(source, info->partition_start, info->fsd.root_icb.block, "", fields,
                                          descriptors, lengths, visited, totals, 0);
    if (!r || lengths.size() != 12) state.SkipWithError("the length walk failed");
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_ListUdfLengthFields)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
