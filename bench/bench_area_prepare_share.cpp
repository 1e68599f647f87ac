// The preparation's own share of a two-channel DST area: the whole
// preparation of an area (reading the track file, placing, batching, coding,
// packing, writing the temporary file) beside the coding alone of the same
// frames, in the same ranges of 512 on the same workers, at turbo and at max.
// Both are measured in CPU time of the whole process (user + system, all
// worker threads: getrusage), alternated A B B A so that a change of machine
// load falls on both alike; the share is (preparation - coding) / coding,
// the median over the rounds.
//
// usage: bench_area_prepare_share [--seconds S] [--rounds N] [--workers W]
//                                 [--level turbo|max] [--only prep|code]
// --only runs one of the two once and prints nothing but its CPU time: for
// instruction counts, run it under `valgrind --tool=callgrind` once with
// `prep` and once with `code` (both make the same track file and read its
// frames first) and subtract the totals. Google Benchmark's flags are ignored,
// so that scripts/bench.sh can run it with the other programs.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dst/parallel.h"
#include "velnomar/audio_source/area_prepare.h"
#include "velnomar/audio_source/track_frames.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace au = velnomar::audio_source;

struct Options {
  double seconds = 8;
  int rounds = 6;
  std::uint32_t workers = 0;
  std::vector<dst::CompressionLevel> levels{dst::CompressionLevel::Turbo, dst::CompressionLevel::Max};
  std::optional<std::string> only;
};

struct Cost {
  double cpu = 0;   // user + system seconds of the whole process
  double wall = 0;  // seconds
};

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

template <typename F>
Cost measure(F&& f) {
  const double c0 = cpu_seconds();
  const auto w0 = std::chrono::steady_clock::now();
  f();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - w0;
  return Cost{cpu_seconds() - c0, wall.count()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

const char* level_name(dst::CompressionLevel l) { return l == dst::CompressionLevel::Turbo ? "turbo" : "max"; }

struct Area {
  velnomar::testsupport::TempDir dir;
  std::string track = dir.file("music.dsf");
  std::vector<sacd::audio::ChannelPlanes> frames;

  explicit Area(double seconds) {
    kit::SignalOptions o;
    o.kind = kit::SignalKind::Music;
    kit::write_file_bytes(track, kit::dsf_bytes(kit::generate_dsd_seconds(2, seconds, o)));
    std::filesystem::create_directories(dir.file("tmp"));
    au::TrackFrameSource source({{track, 0, false, std::nullopt}});
    while (auto f = source.next_frame().value()) frames.push_back(std::move(*f));
  }

  void prepare(dst::CompressionLevel level, std::uint32_t workers) {
    au::AreaAudioInput in;
    in.files = {track};
    in.channels.count = 2;
    in.dst = true;
    in.level = level;
    in.workers = workers;
    in.temp_folder = dir.file("tmp");
    auto r = au::encode_area_audio(in);
    if (!r) {
      std::fprintf(stderr, "preparation failed: %s\n", r.error().debug().c_str());
      std::exit(1);
    }
    std::filesystem::remove(r->path);
  }

  void code(dst::CompressionLevel level, std::uint32_t workers) {
    for (const auto& [from, to] : au::encode_chunk_ranges(frames.size())) {
      auto coded = dst::encode_frames_parallel(std::span(frames).subspan(from, to - from), workers, nullptr, level,
                                               nullptr);
      if (!coded) std::exit(1);
    }
  }
};

std::optional<dst::CompressionLevel> parse_level(const std::string& s) {
  if (s == "turbo") return dst::CompressionLevel::Turbo;
  if (s == "max") return dst::CompressionLevel::Max;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--seconds" && value) {
      opt.seconds = std::atof(argv[++i]);
    } else if (a == "--rounds" && value) {
      opt.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--workers" && value) {
      opt.workers = static_cast<std::uint32_t>(std::max(1, std::atoi(argv[++i])));
    } else if (a == "--level" && value) {
      const auto l = parse_level(argv[++i]);
      if (!l) return 2;
      opt.levels = {*l};
    } else if (a == "--only" && value) {
      opt.only = argv[++i];
      if (*opt.only != "prep" && *opt.only != "code") return 2;
    } else if (a.rfind("--benchmark", 0) != 0) {
      std::fprintf(stderr, "usage: %s [--seconds S] [--rounds N] [--workers W] [--level turbo|max] [--only prep|code]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!(opt.seconds > 0)) return 2;
  const std::uint32_t workers = opt.workers != 0 ? opt.workers : au::coding_workers();
  Area area(opt.seconds);

  if (opt.only) {
    const dst::CompressionLevel level = opt.levels.front();
    const Cost c = measure([&] { *opt.only == "prep" ? area.prepare(level, workers) : area.code(level, workers); });
    std::printf("%s %s cpu %.3f s wall %.3f s\n", opt.only->c_str(), level_name(level), c.cpu, c.wall);
    return 0;
  }

  std::printf("%zu frames (%.1f s of stereo music), %u workers, %d rounds alternated A B B A\n", area.frames.size(),
              opt.seconds, workers, opt.rounds);
  for (const dst::CompressionLevel level : opt.levels) {
    area.code(level, workers);  // warm: page cache, allocator, codec tables
    std::vector<double> prep, code, share, prep_wall, code_wall;
    for (int r = 0; r < opt.rounds; ++r) {
      Cost p, c;
      if (r % 2 == 0) {
        p = measure([&] { area.prepare(level, workers); });
        c = measure([&] { area.code(level, workers); });
      } else {
        c = measure([&] { area.code(level, workers); });
        p = measure([&] { area.prepare(level, workers); });
      }
      prep.push_back(p.cpu);
      code.push_back(c.cpu);
      prep_wall.push_back(p.wall);
      code_wall.push_back(c.wall);
      share.push_back(c.cpu > 0 ? (p.cpu - c.cpu) / c.cpu : 0);
    }
    std::printf("%-5s preparation cpu %.3f s (wall %.3f s), coding alone cpu %.3f s (wall %.3f s), "
                "own share %+.2f %% (median of %d; per round:",
                level_name(level), median(prep), median(prep_wall), median(code), median(code_wall),
                100 * median(share), opt.rounds);
    for (const double s : share) std::printf(" %+.2f", 100 * s);
    std::printf(")\n");
  }
  return 0;
}
