// From outside: a meter written with numpy from the format and the meter's
// definition (outside/meter_numpy.py) agrees with `velnomar-devtool measure` to
// 1e-9 on kit files holding a 3 kHz tone, a 50 Hz tone and 0x69 silence, and
// on an LFE feed low-passed at 200 Hz beside music whose octaves fall 12 dB
// each above 200 Hz and a bass line (the share above 500 Hz tells them apart).
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "tone_fixture.h"
#include "velnomar/testsupport/skip.h"

namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;

// Debian's python, which can import python3-numpy.
constexpr const char* kPython = "/usr/bin/python3";

using meter_test::tones;

TEST(MeterOutside, NumpyMeterAgreesWithMeasure) {
  if (ts::run({kPython, "-c", "import numpy"}).exit_code != 0) {
    VN_SKIP_MISSING("python3-numpy is not installed (scripts/setup.sh installs it)");
  }
  ts::TempDir dir;
  std::vector<std::string> argv = {kPython,
                                   std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/audio_source/outside/meter_numpy.py",
                                   VELNOMAR_DEVTOOL};
  auto add = [&](const std::string& name, const kit::Bytes& bytes, const std::string& frames,
                 const std::string& evidence) {
    ASSERT_TRUE(kit::write_file_bytes(dir.file(name), bytes));
    argv.push_back(dir.file(name) + "|" + frames + "|" + evidence);
  };
  // Two seconds: several windows in the middle 80 %.
  const kit::DsdAudio three = tones({3000, 50, 0}, 75 * kit::kFrameBytes * 2);
  add("three.dsf", kit::dsf_bytes(three), "", "full,low,silent");
  add("three.dff", kit::dff_bytes(three), "", "full,low,silent");
  add("window.dff", kit::dff_bytes(three), "20,60", "full,low,silent");
  // The placements of the edge cases: 100 groups of six channels; 30 frames.
  add("six.dsf", kit::dsf_bytes(tones({3000, 50, 0, 50, 0, 3000}, 4096 * 100)), "", "full,low,silent,low,silent,full");
  add("thirty.dff", kit::dff_bytes(tones({50, 3000}, kit::kFrameBytes * 30)), "", "low,full");
  const std::vector<kit::SignalOptions> lfe_or_music = {
      {.kind = kit::SignalKind::LowPassNoise, .seed = 3, .frequency_hz = 200, .rms = 0.1},
      {.kind = kit::SignalKind::Falling, .seed = 4, .frequency_hz = 200, .rms = 0.1, .slope_db_per_octave = 12},
      {.kind = kit::SignalKind::Bass, .seed = 5, .rms = 0.1, .top_hz = 2500}};
  add("lfe-or-music.dff", kit::dff_bytes(kit::generate_dsd_per_channel(lfe_or_music, 75 * kit::kFrameBytes)), "",
      "low,full,full");
  const auto r = ts::run(argv);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::cout << r.out;
}

}  // namespace
