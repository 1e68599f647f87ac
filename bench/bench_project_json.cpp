// Reading and writing a large project file: two areas of 255 tracks with track
// text in eight text channels (about 3 MB pretty-printed). Throughput is
// reported in bytes of project file text per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "velnomar/project/project_json.h"

namespace {

using namespace velnomar::project;

// Every channel and track goes through the same loops, so the result is the same on each run. The
// track text is indexed by channel first and track second, parallel to the area's track list.
Project large_project() {
  Project p;
  p.spec_version = {1, 30};
  // Read in step with the language list below: entry c of both describes text channel c, so the
  // two must keep the same length as the loop.
  const CharsetKind kinds[] = {CharsetKind::Iso646,    CharsetKind::Iso8859_1, CharsetKind::RisShiftJis,
                               CharsetKind::KscKorean, CharsetKind::GbChinese, CharsetKind::Big5,
                               CharsetKind::Iso8859_1Esc, CharsetKind::Iso8859_1};
  const char* languages[] = {"en", "de", "ja", "ko", "zh", "zh", "fr", "ru"};
  for (int c = 0; c < 8; ++c) {
    p.text_channels.push_back({languages[c], CharacterSet::named(kinds[c])});
    MasterTextLocale m;
    m.album_title = "The Complete Recordings, volume " + std::to_string(c);
    m.album_artist = "Orchestra and Chorus";
    p.master_text.push_back(m);
  }
  for (int a = 0; a < 2; ++a) {
    Area area;
    area.kind = a == 0 ? AreaKind::Stereo : AreaKind::Multichannel;
    area.channels = {std::uint8_t(a == 0 ? 2 : 6), 0, 0};
    area.frame_format = a == 0 ? FrameFormat::PlainDsd : FrameFormat::Dst;
    // Sized before the track loop, because that loop indexes the channels directly and would
    // otherwise write past an empty vector.
    area.track_text.resize(8);
    for (int t = 0; t < 255; ++t) {
      Track track;
      // The starts rise strictly: track 59 gets 2 and 59, track 60 gets 3 and 0, and the last,
      // track 254, gets 12 and 14.
      track.start = {std::uint8_t(t / 20), std::uint8_t(t % 60), 0};
      track.pause_before = 150;
      track.indexes = {{0, 30, 0}, {1, 0, 0}};
      area.tracks.push_back(track);
      area.audio.tracks.push_back(TrackAudio{"/music/album/disc 1/" + std::to_string(t + 1) + " - Movement.dff"});
      // Starting from 1000000 keeps the number at seven digits, so each code is twelve characters
      // long and unique within the area; track 254 gets JPX001000254.
      area.isrc_genre.push_back({"JPX00" + std::to_string(1000000 + t), Genre{1, 8}});
      for (int c = 0; c < 8; ++c) {
        TrackTextFields f;
        const std::string n = std::to_string(t + 1);
        f.title = c == 6 ? "Часть " + n + ". Аллегро ма нон троппо" : "Movement " + n + ". Allegro ma non troppo";
        // The quotes and the tab here, like the newline in the message, must be escaped in JSON,
        // so both directions exercise their escape handling.
        f.performer = "Orchestra \"Philharmonia\"\tconducted";
        f.composer = "L. van Beethoven";
        f.arranger = "—";
        f.message = "Recorded live\nin the great hall";
        f.copyright = "(c) 2026 Label";
        f.title_phonetic = "むーぶめんと " + n;
        area.track_text[std::size_t(c)].tracks.push_back(f);
      }
    }
    p.areas.push_back(area);
  }
  return p;
}

const Project& project() {
  static const Project p = large_project();
  return p;
}
const std::string& text() {
  // Serialized once on the first call, from the shared project, so readers of this text pay for
  // neither step again.
  static const std::string t = *serialize_project_pretty(project());
  return t;
}

void BM_ReadProjectFile(benchmark::State& state) {
  // Fetched before the loop, so that building and serializing the project stay out of the timing.
  const std::string& t = text();
  for (auto _ : state) {
    auto p = project_from_json(t);
    if (!p) state.SkipWithError("the project did not read");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(t.size()));
  state.counters["file_bytes"] = double(t.size());
}
BENCHMARK(BM_ReadProjectFile)->Unit(benchmark::kMillisecond);

void BM_WriteProjectFile(benchmark::State& state) {
  const Project& p = project();
  std::size_t size = 0;
  for (auto _ : state) {
    auto t = serialize_project_pretty(p);
    size = t->size();
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}
BENCHMARK(BM_WriteProjectFile)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
  const Project& p = project();
  std::size_t size = 0;
  for (auto _ : state) {
    // A new string for each pass, so the growth of its buffer is part of the measured time.
    std::string out;
    auto ok = serialize_project(p, out);
    // The size of the compact text itself, so the byte rate here is not over the same bytes as in
    // the pretty-printed case.
    size = out.size();
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
