// Audio sector packing: the DST area packer, and on plain-DSD sector groups the
// demultiplex check, the sector writer and the sector parser. Throughput is in
// frame bytes (audio bytes) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "sacd/audio/area.h"
#include "sacd/audio/area_encode.h"
#include "sacd/audio/sector.h"
#include "velnomar/testkit/plain_group_fixture.h"

namespace {

using namespace sacd::audio;
using sacd::Bytes;
using sacd::ByteView;

// Stands in for the disc in the packing benchmark: it takes the finished sectors, adds up their
// size and drops them, so no file I/O enters the timing.
class CountingSink final : public SectorSink {
 public:
  sacd::IoResult<void> write_sectors(ByteView s) override {
    bytes += s.size();
    // Makes the sector pointer count as used, so the optimizer has to keep it. The empty result
    // returned after it means success, so this sink never stops the packer.
    benchmark::DoNotOptimize(s.data());
    return {};
  }
  std::uint64_t bytes = 0;
};

Bytes random_bytes(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  // Each draw fills eight bytes. The last copy is cut to what remains: for n = 3137 the step at i
  // = 3136 copies one byte.
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(b.data() + i, &v, std::min<std::size_t>(8, n - i));
  }
  return b;
}

// One minute of coded audio: frames between a third and four fifths of the plain size.
std::vector<Bytes> dst_frames(int channels) {
  // Seeding with the channel count gives the same frames on every run, so results stay comparable.
  std::mt19937_64 rng(static_cast<std::uint64_t>(channels));
  const std::size_t plain = static_cast<std::size_t>(channels) * 4704;
  std::vector<Bytes> frames;
  // 4500 frames are 60 s at 75 a second. For two channels plain is 9408, so sizes run from 3136 to
  // 7526 bytes.
  for (int i = 0; i < 4500; ++i)
    frames.push_back(random_bytes(rng, std::uniform_int_distribution<std::size_t>(plain / 3, plain * 4 / 5)(rng)));
  return frames;
}

void BM_PackDstArea(benchmark::State& state) {
  const int channels = int(state.range(0));
  const auto frames = dst_frames(channels);
  std::uint64_t bytes = 0;
  for (const Bytes& f : frames) bytes += f.size();
  // The second track takes the remainder, so the two counts add up to the frame total even when it
  // is odd.
  const std::vector<TrackFrames> tracks{{0, std::uint32_t(frames.size()) / 2},
                                        {0, std::uint32_t(frames.size() - frames.size() / 2)}};
  for (auto _ : state) {
    // Sink and packer are new in each iteration because finishing consumes the packer.
    CountingSink sink;
    auto packer = start_dst_area(sink, tracks, 10, std::uint8_t(channels));
    for (const Bytes& f : frames)
      if (!pack_dst_area(*packer, f)) state.SkipWithError("pack failed");
    auto area = finish_dst_area(std::move(*packer));
    if (!area) state.SkipWithError("finish failed");
    benchmark::DoNotOptimize(area);
  }
  state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_PackDstArea)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

struct PlainArea {
  std::vector<Bytes> frames;
  Bytes sectors;
  std::uint64_t frame_bytes = 0;
};

// 1500 stereo frames (20 s) packed in groups of three as plain-DSD sectors.
const PlainArea& plain_area() {
  // Built on the first call and then shared read-only by the three plain benchmarks, each of which
  // fetches it before its timed loop.
  static const PlainArea area = [] {
    PlainArea a;
    std::mt19937_64 rng(7);
    for (int i = 0; i < 1500; ++i) a.frames.push_back(random_bytes(rng, testing_plain::PLAIN_FRAME_BYTES));
    // The frame count must stay a multiple of three, or the last group would reach past the end;
    // here it starts at 1497 and ends at 1500.
    for (std::size_t i = 0; i < a.frames.size(); i += 3)
      testing_plain::append_plain_group({a.frames.begin() + long(i), a.frames.begin() + long(i + 3)},
                                        std::uint32_t(i), a.sectors);
    testing_plain::append_filler_sector(a.sectors);
    // Counts frame bytes only, leaving out sector overhead and the filler sector.
    a.frame_bytes = a.frames.size() * testing_plain::PLAIN_FRAME_BYTES;
    return a;
  }();
  return area;
}

void BM_PlainDemuxCheck(benchmark::State& state) {
  const PlainArea& a = plain_area();
  for (auto _ : state) {
    auto r = verify_area_by_demux(a.sectors, a.frames, a.frames.size());
    if (!r) state.SkipWithError("demux check failed");
  }
  state.SetBytesProcessed(std::int64_t(a.frame_bytes) * state.iterations());
}
BENCHMARK(BM_PlainDemuxCheck)->Unit(benchmark::kMillisecond);

void BM_PlainSectorParse(benchmark::State& state) {
  const PlainArea& a = plain_area();
  for (auto _ : state) {
    for (std::size_t at = 0; at < a.sectors.size(); at += SECTOR_BYTES) {
      auto h = parse_audio_sector(ByteView(a.sectors).subspan(at, SECTOR_BYTES), 2);
      benchmark::DoNotOptimize(h);
    }
  }
  state.SetBytesProcessed(std::int64_t(a.frame_bytes) * state.iterations());
}
BENCHMARK(BM_PlainSectorParse)->Unit(benchmark::kMillisecond);

void BM_PlainSectorWrite(benchmark::State& state) {
  const PlainArea& a = plain_area();
  // Headers are parsed before timing starts, so the loop measures writing alone; value() throws if
  // a sector does not parse.
  std::vector<AudioSectorHeader> headers;
  for (std::size_t at = 0; at < a.sectors.size(); at += SECTOR_BYTES)
    headers.push_back(parse_audio_sector(ByteView(a.sectors).subspan(at, SECTOR_BYTES), 2).value());
  for (auto _ : state) {
    for (const AudioSectorHeader& h : headers) {
      auto s = write_audio_sector_header(h, 2);
      benchmark::DoNotOptimize(s);
    }
  }
  // The rate is credited with the area's frame bytes, although the loop handles only headers and
  // no audio.
  state.SetBytesProcessed(std::int64_t(a.frame_bytes) * state.iterations());
}
BENCHMARK(BM_PlainSectorWrite)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
