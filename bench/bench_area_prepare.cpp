// The area preparation: DSF payload frames (warm), plain-DSD preparation with
// its demultiplex check and file writing, and a two-channel DST area prepared
// whole beside the coding of the same frames alone (at turbo and at max), whose
// difference is the preparation's own work: reading, placing, batching,
// packing and writing.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "dst/parallel.h"
#include "sacd/audio/container/dsf_read.h"
#include "velnomar/audio_source/area_prepare.h"
#include "velnomar/audio_source/track_frames.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace au = velnomar::audio_source;
using sacd::audio::FRAME_BYTES_PER_CHANNEL;

kit::DsdAudio random_audio(std::uint32_t channels, double seconds) { return kit::random_dsd_seconds(channels, seconds); }

struct Files {
  velnomar::testsupport::TempDir dir;
  std::string plain = dir.file("plain.dsf");    // 60 s of stereo noise
  std::string six = dir.file("six.dsf");        // 10 s of 6 channels
  std::string music = dir.file("music.dsf");    // 4 s of stereo music for DST
  Files() {
    kit::write_file_bytes(plain, kit::dsf_bytes(random_audio(2, 60)));
    kit::write_file_bytes(six, kit::dsf_bytes(random_audio(6, 10)));
    kit::SignalOptions o;
    o.kind = kit::SignalKind::Music;
    kit::write_file_bytes(music, kit::dsf_bytes(kit::generate_dsd_seconds(2, 4, o)));
    std::filesystem::create_directories(dir.file("tmp"));
  }
};
Files& files() {
  static Files f;
  return f;
}

void read_all(const std::string& path, benchmark::State& state) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto r = sacd::audio::open_dsf_reader(path).value();
    const std::uint64_t len = std::uint64_t{r.info.channel_num} * FRAME_BYTES_PER_CHANNEL;
    for (;;) {
      auto f = sacd::audio::next_dsf_payload_frame(r, len).value();
      if (!f) break;
      bytes += f->bytes.size();
      benchmark::DoNotOptimize(f->bytes.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_DsfPayloadFrames2ch(benchmark::State& state) { read_all(files().plain, state); }
void BM_DsfPayloadFrames6ch(benchmark::State& state) { read_all(files().six, state); }

au::AreaAudioInput input(const std::string& path, bool dst, dst::CompressionLevel level) {
  au::AreaAudioInput in;
  in.files = {path};
  in.channels.count = 2;
  in.dst = dst;
  in.level = level;
  in.temp_folder = files().dir.file("tmp");
  return in;
}

void BM_PlainPreparation(benchmark::State& state) {
  const auto in = input(files().plain, false, dst::CompressionLevel::Max);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto r = au::encode_area_audio(in).value();
    bytes += r.frames_total * 2 * FRAME_BYTES_PER_CHANNEL;
    std::filesystem::remove(r.path);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_DstPreparation(benchmark::State& state) {
  const auto in = input(files().music, true, static_cast<dst::CompressionLevel>(state.range(0)));
  for (auto _ : state) {
    auto r = au::encode_area_audio(in).value();
    std::filesystem::remove(r.path);
  }
}

// The coding alone of the same frames, in the same ranges of 512 on the same workers.
void BM_DstCodingAlone(benchmark::State& state) {
  au::TrackFrameSource source({{files().music, 0, false, std::nullopt}});
  std::vector<sacd::audio::ChannelPlanes> frames;
  while (auto f = source.next_frame().value()) frames.push_back(std::move(*f));
  const auto level = static_cast<dst::CompressionLevel>(state.range(0));
  for (auto _ : state) {
    for (const auto& [from, to] : au::encode_chunk_ranges(frames.size())) {
      auto coded = dst::encode_frames_parallel(std::span(frames).subspan(from, to - from), au::coding_workers(), nullptr,
                                               level, nullptr);
      benchmark::DoNotOptimize(coded);
    }
  }
}

}  // namespace

BENCHMARK(BM_DsfPayloadFrames2ch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsfPayloadFrames6ch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPreparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DstPreparation)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DstCodingAlone)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
