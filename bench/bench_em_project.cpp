// The project from an Edited Master of 255 tracks (each with three index
// marks), with the file read once outside the loop and with the read inside;
// and the channel layout proposal on measurements of each decision branch.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sacd/audio/container/edit_master_read.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace kit = velnomar::testkit;

constexpr std::uint32_t kTracks = 255;
// Must stay above 60: the last index mark of a track lies 60 frames after its start and has to
// come before the next track.
constexpr std::uint32_t kTrackFrames = 100;

// Writes the input file on construction. dir must stay declared before path, because members are
// initialized in that order and path is made from dir.
struct EmFile {
  velnomar::testsupport::TempDir dir;
  std::string path = dir.file("em255.dff");
  EmFile() {
    kit::KitEditMaster em;
    em.channels = 2;
    // 255 * 100 = 25500 identical two-byte frames keep the file small while the track count stays
    // at full size.
    em.dst_frames.assign(kTracks * kTrackFrames, kit::Bytes{0x80, 0x00});
    kit::KitDiin diin;
    diin.artist = "Artist";
    diin.title = "Title";
    // Marks are appended in ascending position: one at 0, then for track t one at t * 100 and
    // three at +20, +40 and +60, and a last one at 25500. That makes 1 + 255 * 4 + 1 = 1022 marks.
    diin.marks.push_back(kit::kit_mark_at(0, 2));
    for (std::uint32_t t = 0; t < kTracks; ++t) {
      diin.marks.push_back(kit::kit_mark_at(t * kTrackFrames, 0));
      for (std::uint32_t i = 1; i <= 3; ++i) diin.marks.push_back(kit::kit_mark_at(t * kTrackFrames + i * 20, 4));
    }
    diin.marks.push_back(kit::kit_mark_at(kTracks * kTrackFrames, 1));
    em.diins = {diin};
    velnomar::testsupport::write_file(path, [&] {
      const kit::Bytes b = kit::kit_edit_master_bytes(em);
      return std::string(b.begin(), b.end());
    }());
  }
};

const EmFile& em_file() {
  // Built on the first call and kept until the program ends, so both benchmarks use the same file
  // and it is written once.
  static const EmFile f;
  return f;
}

void BM_EmProjectAfterRead(benchmark::State& state) {
  const auto read = au::read_edited_master(em_file().path);
  if (!read) {
    state.SkipWithError("the Edited Master did not read");
    return;
  }
  for (auto _ : state) {
    auto got = as::em_import_from(read, em_file().path);
    if (!got || got->project.areas[0].tracks.size() != kTracks) state.SkipWithError("wrong project");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_EmProjectAfterRead)->Unit(benchmark::kMicrosecond);

// Starts from the path in each iteration, so the difference to BM_EmProjectAfterRead shows roughly
// what reading the file adds.
void BM_EmProjectWithRead(benchmark::State& state) {
  for (auto _ : state) {
    auto got = as::import_edit_master(em_file().path);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_EmProjectWithRead)->Unit(benchmark::kMicrosecond);

as::ChannelMeasurement measurement(std::vector<as::ChannelLevel> levels, std::vector<std::string> names) {
  as::ChannelMeasurement m;
  m.levels = std::move(levels);
  for (const std::string& n : names) {
    // Names are padded with spaces to four bytes and cut after the fourth: "C" becomes "C" and
    // three spaces. An empty names list leaves channel_ids empty.
    std::array<std::uint8_t, 4> b{' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < n.size() && i < 4; ++i) b[i] = static_cast<std::uint8_t>(n[i]);
    m.channel_ids.push_back(au::DffChannelId::from_bytes(b));
  }
  return m;
}

void BM_LayoutProposal(benchmark::State& state) {
  // full and low differ just in the second value, 0.5 against 0.02; silent is zero in both.
  const as::ChannelLevel full{0.3, 0.5}, low{0.3, 0.02}, silent{0, 0};
  // The cases vary what the proposal can go by: six named channels with a low fourth, five unnamed
  // with a low third, six with two silent at the end, and four where the name "C" occurs twice.
  const std::vector<as::ChannelMeasurement> ms = {
      measurement({full, full, full, low, full, full}, {"SLFT", "SRGT", "C", "LFE", "LS", "RS"}),
      measurement({full, full, low, full, full}, {}),
      measurement({full, full, full, full, silent, silent}, {"MLFT", "MRGT", "C", "XA", "XB", "XC"}),
      measurement({full, full, full, full}, {"SLFT", "SRGT", "C", "C"}),
  };
  for (auto _ : state) {
    for (const auto& m : ms) {
      auto p = as::measure_channel_layout(m, true, 0x08);
      benchmark::DoNotOptimize(p);
    }
  }
  // Counts measurements, not passes: four items per iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ms.size()));
}
BENCHMARK(BM_LayoutProposal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
