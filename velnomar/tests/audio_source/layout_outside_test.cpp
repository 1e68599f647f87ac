// From outside: on kit files whose channels carry music-like tones, a 3 kHz
// tone, a 50 Hz tone or 0x69 silence, ffmpeg's own DSD decoder and filters
// (RMS per channel after a 6 kHz low-pass, with and without a 1 kHz high-pass)
// find silent, and under 15 % of their level above 1 kHz, exactly the channels
// that `velnomar-devtool propose-layout` calls silent and low.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/skip.h"

namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;

kit::SignalOptions signal(kit::SignalKind kind, double hz = 1000, std::uint64_t seed = 7) {
  kit::SignalOptions o;
  o.kind = kind;
  o.frequency_hz = hz;
  o.seed = seed;
  return o;
}

// RMS level in dB of each channel after the filter chain (minus infinity for
// digital silence), from astats' per-channel report.
std::vector<double> ffmpeg_levels(const std::string& path, const std::string& filters) {
  const auto r = ts::run({"ffmpeg", "-hide_banner", "-nostats", "-v", "info", "-i", path, "-af",
                          filters + ",astats=measure_perchannel=RMS_level:measure_overall=none", "-f", "null", "-"});
  std::vector<double> levels;
  std::istringstream lines(r.err);
  const std::string key = "RMS level dB: ";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(key);
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + key.size());
    levels.push_back(value.starts_with("-inf") ? -INFINITY : std::strtod(value.c_str(), nullptr));
  }
  return levels;
}

struct Sets {
  std::set<std::size_t> silent, low;
};

Sets ffmpeg_sets(const std::string& path) {
  // Two second-order sections each: fourth-order slopes, as the meter's.
  const auto lp = ffmpeg_levels(path, "lowpass=f=6000,lowpass=f=6000");
  const auto hp = ffmpeg_levels(path, "lowpass=f=6000,lowpass=f=6000,highpass=f=1000,highpass=f=1000");
  Sets s;
  double loudest = -INFINITY;
  for (const double l : lp) loudest = std::max(loudest, l);
  for (std::size_t k = 0; k < lp.size() && k < hp.size(); ++k) {
    if (std::isinf(lp[k]) || lp[k] < loudest - 50.0) s.silent.insert(k);
    else if (hp[k] - lp[k] < 20.0 * std::log10(0.15)) s.low.insert(k);
  }
  return s;
}

// The "channel <k> ... low <0|1> silent <0|1>" lines of propose-layout.
Sets proposal_sets(const std::string& out) {
  Sets s;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() != 16 || w[0] != "channel") continue;
    const std::size_t k = std::stoul(w[1]);
    if (w[13] == "1") s.low.insert(k);
    if (w[15] == "1") s.silent.insert(k);
  }
  return s;
}

TEST(LayoutOutside, FfmpegFindsTheSilentAndLowChannelsOfTheProposal) {
  if (!ts::need_tools({"ffmpeg"})) return;
  using K = kit::SignalKind;
  const std::uint64_t bytes = 150 * kit::kFrameBytes;  // two seconds
  const std::vector<kit::SignalOptions> six = {signal(K::MultiTone), signal(K::Sine, 3000), signal(K::Sine, 50),
                                               signal(K::Silence),   signal(K::Sine, 3000), signal(K::MultiTone, 0, 9)};
  const std::vector<kit::SignalOptions> five = {signal(K::Sine, 3000), signal(K::Silence), signal(K::Sine, 50),
                                                signal(K::MultiTone), signal(K::Sine, 2500)};
  ts::TempDir dir;
  struct File {
    std::string path;
    Sets want;
  };
  const std::vector<File> files = {
      {dir.file("six.dsf"), {{3}, {2}}},
      {dir.file("five.dff"), {{1}, {2}}},
  };
  ASSERT_TRUE(kit::write_file_bytes(files[0].path, kit::dsf_bytes(kit::generate_dsd_per_channel(six, bytes))));
  ASSERT_TRUE(kit::write_file_bytes(files[1].path, kit::dff_bytes(kit::generate_dsd_per_channel(five, bytes))));
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    const auto r = ts::run({VELNOMAR_DEVTOOL, "propose-layout", f.path});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const Sets ours = proposal_sets(r.out);
    const Sets theirs = ffmpeg_sets(f.path);
    EXPECT_EQ(ours.silent, f.want.silent) << r.out;
    EXPECT_EQ(ours.low, f.want.low) << r.out;
    EXPECT_EQ(theirs.silent, ours.silent);
    EXPECT_EQ(theirs.low, ours.low);
  }
}

}  // namespace
