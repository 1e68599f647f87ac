// The DSD test kit that the codec's tests stand on: repeatable signals, digital
// silence, the DSF and DSDIFF layouts, the DSDIFF reader, and (from outside)
// ffmpeg hearing the kit's sine at its amplitude in both containers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/sha256.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar::testkit;
namespace ts = velnomar::testsupport;

TEST(TestKit, SignalsAreRepeatableAndSeeded) {
  for (SignalKind k : {SignalKind::Sine, SignalKind::MultiTone, SignalKind::Noise, SignalKind::Music,
                       SignalKind::LowPassNoise, SignalKind::Falling, SignalKind::Bass}) {
    SignalOptions o;
    o.kind = k;
    const DsdAudio a = generate_dsd_frames(2, 2, o);
    const DsdAudio b = generate_dsd_frames(2, 2, o);
    EXPECT_EQ(a.planes, b.planes);
    EXPECT_NE(a.planes[0], a.planes[1]);  // channels differ
    o.seed = 2;
    EXPECT_NE(generate_dsd_frames(2, 2, o).planes, a.planes);
    // A modulator's output is about half ones.
    std::size_t ones = 0;
    for (std::uint8_t byte : a.planes[0]) ones += static_cast<std::size_t>(__builtin_popcount(byte));
    EXPECT_NEAR(static_cast<double>(ones) / (2 * 4704 * 8), 0.5, 0.05);
  }
  // Generating on threads (long jobs) gives the bits of the one-thread path.
  SignalOptions o;
  const DsdAudio long_job = generate_dsd_frames(2, 70, o);
  const DsdAudio short_job = generate_dsd_frames(1, 2, o);
  EXPECT_TRUE(std::equal(short_job.planes[0].begin(), short_job.planes[0].end(), long_job.planes[0].begin()));
}

TEST(TestKit, SilenceIsTheSilencePattern) {
  SignalOptions o;
  o.kind = SignalKind::Silence;
  const DsdAudio a = generate_dsd_frames(6, 1, o);
  for (const auto& p : a.planes) EXPECT_EQ(p, std::vector<std::uint8_t>(4704, 0x69));
}

TEST(TestKit, DsfLayout) {
  SignalOptions o;
  DsdAudio a = generate_dsd(2, 5000, o);  // two blocks per channel, the second padded
  const Bytes f = dsf_bytes(a);
  ASSERT_EQ(f.size(), 28u + 52 + 12 + 2 * 2 * 4096);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "DSD ");
  EXPECT_EQ(std::string(f.begin() + 28, f.begin() + 32), "fmt ");
  EXPECT_EQ(f[28 + 24], 2);                                 // channel count
  EXPECT_EQ(f[28 + 28] | f[28 + 29] << 8 | f[28 + 30] << 16, 2822400);
  EXPECT_EQ(std::string(f.begin() + 80, f.begin() + 84), "data");
  const std::size_t data = 92;
  auto rev = [](std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
  };
  EXPECT_EQ(f[data], rev(a.planes[0][0]));                // least significant bit first
  EXPECT_EQ(f[data + 4096], rev(a.planes[1][0]));         // channel 1's first block
  EXPECT_EQ(f[data + 2 * 4096], rev(a.planes[0][4096]));  // channel 0's second block
  EXPECT_EQ(f[data + 2 * 4096 + 5000 - 4096], 0);         // padding

  auto back = read_dsf(f);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->sample_rate, 2822400u);
  EXPECT_EQ(back->audio.channels, a.channels);
  EXPECT_EQ(back->audio.planes, a.planes);
  for (std::size_t cut : {std::size_t(0), std::size_t(40), f.size() - 1}) {
    EXPECT_FALSE(read_dsf(Bytes(f.begin(), f.begin() + std::ptrdiff_t(cut)))) << "cut at " << cut;
  }
}

TEST(TestKit, DsdiffWritersAndReader) {
  SignalOptions o;
  const DsdAudio a = generate_dsd_frames(5, 2, o);
  const Bytes plain = dff_bytes(a);
  auto r = read_dff(plain);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->channels, 5u);
  EXPECT_EQ(r->sample_rate, 2822400u);
  EXPECT_FALSE(r->dst);
  EXPECT_EQ(r->dsd, a.interleaved());
  EXPECT_EQ(deinterleave(5, r->dsd).planes, a.planes);
  EXPECT_EQ(r->dsd[1], a.planes[1][0]);  // byte-interleaved, channel-minor

  const std::vector<Bytes> frames = {{0x80, 1, 2}, {0x80, 3}, {0x00}};
  auto d = read_dff(dff_dst_bytes(6, frames));
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_TRUE(d->dst);
  EXPECT_EQ(d->channels, 6u);
  EXPECT_EQ(d->declared_frames, 3u);
  EXPECT_EQ(d->frame_rate, 75);
  EXPECT_EQ(d->frames, frames);

  // The refusals' texts are what the devtool prints.
  Bytes cut = plain;
  cut.resize(cut.size() - 10);
  ASSERT_FALSE(read_dff(cut));
  EXPECT_EQ(read_dff(cut).error().text(), "chunk DSD  runs past the end of the file");
  ASSERT_FALSE(read_dff(Bytes{'F', 'R', 'M', '8'}));
  EXPECT_EQ(read_dff(Bytes{'F', 'R', 'M', '8'}).error().text(), "not a DSDIFF file");
  ASSERT_FALSE(read_dsf(plain));
  EXPECT_EQ(read_dsf(plain).error().text(), "not a DSF file");
}

TEST(TestKit, Sha256KnownAnswers) {
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex(Bytes(abc.begin(), abc.end())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Bytes million(1000000, 'a');
  EXPECT_EQ(sha256_hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Root mean square of the 1 kHz component in interleaved float PCM, channel 0.
double tone_amplitude(const std::string& pcm, int channels, double rate, double hz) {
  const float* s = reinterpret_cast<const float*>(pcm.data());
  const std::size_t frames = pcm.size() / 4 / static_cast<std::size_t>(channels);
  double si = 0, co = 0;
  const std::size_t skip = frames / 4;  // past the decoder's start-up
  for (std::size_t i = skip; i < frames; ++i) {
    const double t = 2 * M_PI * hz * static_cast<double>(i) / rate;
    si += s[i * static_cast<std::size_t>(channels)] * std::sin(t);
    co += s[i * static_cast<std::size_t>(channels)] * std::cos(t);
  }
  const double n = static_cast<double>(frames - skip);
  return 2 * std::sqrt(si * si + co * co) / n;
}

TEST(TestKit, FfmpegHearsTheSineInBothContainers) {
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  SignalOptions o;
  o.kind = SignalKind::Sine;
  o.frequency_hz = 1000;
  o.amplitude = 0.5;
  const DsdAudio a = generate_dsd_frames(2, 15, o);
  ts::TempDir dir;
  ASSERT_TRUE(write_file_bytes(dir.file("s.dsf"), dsf_bytes(a)));
  ASSERT_TRUE(write_file_bytes(dir.file("s.dff"), dff_bytes(a)));
  for (const char* name : {"s.dsf", "s.dff"}) {
    const auto r = ts::run({"ffmpeg", "-nostdin", "-v", "error", "-i", dir.file(name), "-ar", "44100", "-f", "f32le", "-"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // ffmpeg's DSD decoder scales full modulation to about 1.0; the sine is at half of it.
    EXPECT_NEAR(tone_amplitude(r.out, 2, 44100, 1000), 0.5, 0.05) << name;
  }
}

}  // namespace
