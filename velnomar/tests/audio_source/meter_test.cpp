// The channel level meter: filter design, the byte-table decimator against the
// bit-at-a-time one and against exact 128-bit sums, window placement, evidence
// edges, and file measurements of kit DSF, DSDIFF and DSDIFF-DST files.
#include "velnomar/audio_source/meter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "tone_fixture.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;

// ---- Filter design ---------------------------------------------------------

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

TEST(MeterDesign, CoefficientsAt44100MatchTheTableTo12Digits) {
  struct Row {
    const char* name;
    double b0, b1, b2, a1, a2;
  };
  const Row rows[] = {
      {"low-pass 1", 0.133338021696, 0.266676043393, 0.133338021696, -1.018568894341, 0.551920981126},
      {"low-pass 2", 0.101256075743, 0.202512151487, 0.101256075743, -0.773494970175, 0.178519273148},
      {"high-pass 1", 0.943656505413, -1.887313010826, 0.943656505413, -1.877702697216, 0.896923324435},
      {"high-pass 2", 0.879549472348, -1.759098944695, 0.879549472348, -1.750141504974, 0.768056384416},
  };
  const as::ChannelMeters m = as::make_channel_meters(1, 64, 44100);
  const as::BandFilter& f = m.filters[0];
  const as::Biquad* qs[] = {&f.low_pass[0], &f.low_pass[1], &f.high_pass[0], &f.high_pass[1]};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].name);
    // The table is rounded to 12 decimals.
    EXPECT_NEAR(qs[i]->b0, rows[i].b0, 5.1e-13);
    EXPECT_NEAR(qs[i]->b1, rows[i].b1, 5.1e-13);
    EXPECT_NEAR(qs[i]->b2, rows[i].b2, 5.1e-13);
    EXPECT_NEAR(qs[i]->a1, rows[i].a1, 5.1e-13);
    EXPECT_NEAR(qs[i]->a2, rows[i].a2, 5.1e-13);
  }
  EXPECT_EQ(f.settle, 2205u);
  EXPECT_EQ(m.decimators[0].gain, 262144.0);
}

TEST(MeterDesign, ResetKeepsEnergiesAndMendsARatioOfZero) {
  const as::ChannelMeters zero = as::make_channel_meters(1, 0, 0);
  EXPECT_EQ(zero.decimators[0].ratio, 1u);
  EXPECT_EQ(zero.decimators[0].gain, 1.0);
  EXPECT_EQ(zero.filters[0].settle, 0u);  // fs = max(0, 1) = 1

  as::ChannelMeters m = as::make_channel_meters(2, 64, 44100);
  const std::vector<std::uint8_t> bytes = random_bytes(4096 * 8, 2);
  as::feed_channel_meter(m.decimators[1], m.filters[1], bytes, true);
  const as::BandFilter fed = m.filters[1];
  ASSERT_GT(fed.samples, 0u);
  as::init_channel_meters(m.decimators, m.filters, 2);
  EXPECT_EQ(m.filters[1].samples, fed.samples);
  EXPECT_EQ(m.filters[1].low_energy, fed.low_energy);
  EXPECT_EQ(m.filters[1].low_pass[0].s1, 0.0);
  EXPECT_EQ(m.decimators[1].integrators, (std::array<std::uint64_t, 3>{}));
}

// ---- The decimator ---------------------------------------------------------

TEST(MeterDecimator, ByteTableEqualsPerBitPathInBothBitOrders) {
  const std::vector<std::uint8_t> bytes = random_bytes(200000, 11);
  for (const std::uint64_t ratio : {8u, 16u, 64u, 128u}) {
    for (const bool msb_first : {true, false}) {
      SCOPED_TRACE(testing::Message() << "R " << ratio << (msb_first ? " msb first" : " lsb first"));
      as::ChannelMeters table = as::make_channel_meters(1, ratio, 44100);
      as::ChannelMeters bits = as::make_channel_meters(1, ratio, 44100);
      // Uneven slices: an output period may straddle two calls.
      std::mt19937 rng(static_cast<std::uint32_t>(ratio));
      for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, rng() % 777);
        const std::span<const std::uint8_t> part(bytes.data() + at, n);
        as::feed_channel_meter(table.decimators[0], table.filters[0], part, msb_first);
        as::feed_channel_meter_per_bit(bits.decimators[0], bits.filters[0], part, msb_first);
        at += n;
      }
      EXPECT_EQ(table.decimators[0], bits.decimators[0]);
      EXPECT_EQ(table.filters[0], bits.filters[0]);  // every double bit-identical
      EXPECT_GT(table.filters[0].samples, 0u);
    }
  }
}

TEST(MeterDecimator, BitOrdersReadTheSameBitsInMirroredBytes) {
  std::vector<std::uint8_t> msb = random_bytes(30000, 5);
  std::vector<std::uint8_t> lsb(msb.size());
  for (std::size_t i = 0; i < msb.size(); ++i) {
    std::uint8_t r = 0;
    for (int k = 0; k < 8; ++k) r = static_cast<std::uint8_t>(r | (((msb[i] >> k) & 1) << (7 - k)));
    lsb[i] = r;
  }
  as::ChannelMeters a = as::make_channel_meters(1, 64, 44100);
  as::ChannelMeters b = as::make_channel_meters(1, 64, 44100);
  as::feed_channel_meter(a.decimators[0], a.filters[0], msb, true);
  as::feed_channel_meter(b.decimators[0], b.filters[0], lsb, false);
  EXPECT_EQ(a.filters[0], b.filters[0]);
}

// An independent meter: integrators in 128 bits (they never wrap over this
// input), the biquads from the same coefficients.
__extension__ typedef __int128 Int128;

struct ExactMeter {
  Int128 i[3] = {0, 0, 0}, d[3] = {0, 0, 0};
  std::uint64_t phase = 0, ratio;
  as::BandFilter f;

  static double biquad(as::Biquad& q, double u) {
    const double y = q.b0 * u + q.s1;
    q.s1 = q.s2 + q.b1 * u - q.a1 * y;
    q.s2 = q.b2 * u - q.a2 * y;
    return y;
  }
  void feed(std::span<const std::uint8_t> bytes) {
    const double gain = static_cast<double>(ratio * ratio * ratio);
    for (const std::uint8_t b : bytes) {
      for (int k = 7; k >= 0; --k) {
        i[0] += ((b >> k) & 1) ? 1 : -1;
        i[1] += i[0];
        i[2] += i[1];
        if (++phase < ratio) continue;
        phase = 0;
        const Int128 c1 = i[2] - d[0];
        d[0] = i[2];
        const Int128 c2 = c1 - d[1];
        d[1] = c1;
        const Int128 c3 = c2 - d[2];
        d[2] = c2;
        const double v = static_cast<double>(c3) / gain;
        const double low = biquad(f.low_pass[1], biquad(f.low_pass[0], v));
        const double band = biquad(f.high_pass[1], biquad(f.high_pass[0], low));
        const double above_lfe = biquad(f.above_lfe_pass[1], biquad(f.above_lfe_pass[0], low));
        if (f.settle > 0) {
          --f.settle;
        } else {
          f.low_energy += low * low;
          f.band_energy += band * band;
          f.above_lfe_energy += above_lfe * above_lfe;
          ++f.samples;
        }
      }
    }
  }
};

TEST(MeterDecimator, WrappedIntegratorsPastTwoToThe63EqualExactSums) {
  // A long run of ones drives the third integrator past 2^63 (after about 3.8
  // million bits) and past 2^64; random stretches in between change direction.
  std::vector<std::uint8_t> bytes(700000, 0xFF);
  const std::vector<std::uint8_t> noise = random_bytes(100000, 3);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  bytes.insert(bytes.end(), 600000, 0xFF);
  bytes.insert(bytes.end(), 300000, 0x00);

  for (const std::uint64_t ratio : {64u, 63u}) {
    SCOPED_TRACE(testing::Message() << "R " << ratio);
    as::ChannelMeters m = as::make_channel_meters(1, ratio, 44100);
    ExactMeter exact{.ratio = ratio, .f = m.filters[0]};
    as::feed_channel_meter(m.decimators[0], m.filters[0], bytes, true);
    exact.feed(bytes);
    ASSERT_TRUE(exact.i[2] > (Int128{1} << 64));  // the exact sum really went past 2^64
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(m.decimators[0].integrators[static_cast<std::size_t>(s)], static_cast<std::uint64_t>(exact.i[s]));
    }
    EXPECT_EQ(m.filters[0], exact.f);
    // A full-scale DC run reads as 1.0 after the filters settle.
    EXPECT_GT(as::channel_levels(m.filters)[0].rms, 0.5);
  }
}

// ---- Window placement ------------------------------------------------------

TEST(MeterWindows, Placements) {
  struct Case {
    const char* what;
    std::uint64_t total, window, align;
    std::vector<std::uint64_t> starts;
  };
  const std::uint64_t group = 6 * 4096;
  const Case cases[] = {
      {"shorter than a window", 18, 19, 1, {}},
      {"exactly one window, from the start", 19, 19, 1, {0}},
      {"30 DSDIFF frames: one window at frame 5", 30, 19, 1, {5}},
      {"zero total", 0, 19, 1, {}},
      {"zero window", 100, 0, 1, {}},
      {"zero align", 100, 19, 0, {}},
      {"6-channel DSF of 100 groups", 100 * group, 21 * group, group, {10 * group, 39 * group, 69 * group}},
      {"coarse alignment drops repeats", 100, 10, 50, {0, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(as::window_starts(c.total, c.window, c.align), c.starts);
  }
}

TEST(MeterWindows, AThousandFramesGive24SpreadStarts) {
  const auto starts = as::window_starts(1000, 19, 1);
  ASSERT_EQ(starts.size(), 24u);
  EXPECT_EQ(starts[0], 100u);
  EXPECT_EQ(starts[1], 133u);
  EXPECT_EQ(starts[2], 167u);
  EXPECT_EQ(starts[22], 847u);
  EXPECT_EQ(starts[23], 881u);
}

TEST(MeterWindows, HugeTotalsSaturateAndStayInside) {
  const std::uint64_t total = ~std::uint64_t{0};
  const auto starts = as::window_starts(total, 1000, 1);
  ASSERT_GE(starts.size(), 2u);
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_LT(starts[i - 1], starts[i]);
  EXPECT_LE(starts.back(), total - 1000);
}

// ---- Levels and evidence ---------------------------------------------------

TEST(MeterLevels, FromEnergies) {
  as::BandFilter none, quiet, loud_band;
  quiet.samples = 4;
  quiet.low_energy = 0;
  quiet.band_energy = 1;
  loud_band.samples = 4;
  loud_band.low_energy = 1;
  loud_band.band_energy = 9;  // rounding can push the share above 1
  const std::vector<as::BandFilter> filters = {none, quiet, loud_band};
  const auto levels = as::channel_levels(filters);
  EXPECT_EQ(levels[0], (as::ChannelLevel{0, 0}));
  EXPECT_EQ(levels[1], (as::ChannelLevel{0, 0}));
  EXPECT_EQ(levels[2], (as::ChannelLevel{0.5, 1.0}));
}

// A level exactly 50 dB below 1.0 as the formula computes it.
double exactly_minus_50_db() {
  double r = std::pow(10.0, -2.5);
  for (int i = 0; i < 64 && 20.0 * std::log10(r) != -50.0; ++i) {
    r = std::nextafter(r, 20.0 * std::log10(r) < -50.0 ? 1.0 : 0.0);
  }
  return r;
}

TEST(MeterEvidence, Classification) {
  using E = as::ChannelEvidence;
  const double edge = exactly_minus_50_db();
  ASSERT_EQ(20.0 * std::log10(edge), -50.0);
  double below = std::nextafter(edge, 0.0);
  while (20.0 * std::log10(below) >= -50.0) below = std::nextafter(below, 0.0);
  ASSERT_LT(20.0 * std::log10(below), -50.0);
  struct Case {
    const char* what;
    std::vector<as::ChannelLevel> levels;
    std::vector<E> evidence;
    std::vector<std::size_t> silent;
  };
  const Case cases[] = {
      {"full, silent at -73.98 dB, low", {{0.5, 0.6}, {0.0001, 0.9}, {0.3, 0.05}}, {E::Full, E::Silent, E::Low}, {1}},
      // Little above 1 kHz is not enough: low needs next to nothing above 500 Hz.
      {"a share above 500 Hz of 0.045 is full", {{0.5, 0.01, 0.045}, {0.5, 0.01, std::nextafter(0.045, 0.0)}},
       {E::Full, E::Low},
       {}},
      {"not-a-number above 500 Hz is full", {{0.5, 0.01, NAN}}, {E::Full}, {}},
      {"every channel at 0", {{0, 0}, {0, 0}}, {E::Full, E::Full}, {}},
      {"a share of exactly 0.15 is full", {{0.5, 0.15}, {0.5, 0.1499999}}, {E::Full, E::Low}, {}},
      {"exactly -50 dB is not silent", {{1.0, 0.5}, {edge, 0.5}}, {E::Full, E::Full}, {}},
      {"just under -50 dB is silent", {{1.0, 0.5}, {below, 0.5}}, {E::Full, E::Silent}, {1}},
      {"a zero beside sound is silent", {{0.2, 0.5}, {0.0, 0.0}}, {E::Full, E::Silent}, {1}},
      {"not-a-number is no loudest", {{NAN, 0.5}, {0.2, 0.5}, {0.001, 0.5}}, {E::Silent, E::Full, E::Full}, {0}},
      {"no channels", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(as::classify_channel_evidence(c.levels), c.evidence);
    EXPECT_EQ(as::silent_channel_indexes(c.levels), c.silent);
  }
}

// ---- File measurements -----------------------------------------------------

using meter_test::tones;

class MeterFiles : public testing::Test {
 protected:
  std::string write(const std::string& name, const kit::Bytes& bytes) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(kit::write_file_bytes(path, bytes));
    return path;
  }
  ts::TempDir dir_;
};

std::vector<as::ChannelEvidence> evidence_of(const as::MeasureResult<as::ChannelMeasurement>& r) {
  return r ? as::classify_channel_evidence(r->levels) : std::vector<as::ChannelEvidence>{};
}

TEST_F(MeterFiles, DsfToneLowAndSilenceAreTold) {
  using E = as::ChannelEvidence;
  const kit::DsdAudio audio = tones({3000, 50, 0}, 4096 * 60);
  const auto r = as::measure_channels_file(write("three.DSF", kit::dsf_bytes(audio)));
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_TRUE(r->is_dsf);
  EXPECT_EQ(r->dsf_channel_type, 3);
  EXPECT_TRUE(r->channel_ids.empty());
  EXPECT_EQ(r->analysis_rate, 44100u);
  // 60 groups: margin 6, usable 48, two windows.
  EXPECT_EQ(r->windows, 2u);
  EXPECT_EQ(evidence_of(r), (std::vector<E>{E::Full, E::Low, E::Silent}));
  EXPECT_GT(r->levels[0].rms, 0.1);
  EXPECT_GT(r->levels[0].band_share, 0.9);
}

TEST_F(MeterFiles, PlainDstAndDsfOfTheSameAudioAgree) {
  const kit::DsdAudio audio = tones({3000, 50, 0, 700, 0, 40}, kit::kFrameBytes * 120);
  const auto plain = as::measure_channels_file(write("six.dff", kit::dff_bytes(audio)));
  ASSERT_TRUE(plain) << plain.error().debug();
  EXPECT_EQ(plain->windows, 5u);  // 120 frames: usable 96, five windows of 19
  EXPECT_EQ(plain->channel_ids.size(), 6u);
  EXPECT_FALSE(plain->is_dsf);

  std::vector<kit::CodedFrame> coded;
  ASSERT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 32), coded), 0);
  std::vector<kit::Bytes> frames;
  for (auto& f : coded) frames.push_back(std::move(f.bytes));
  const auto dst = as::measure_channels_file(write("six-dst.dff", kit::dff_dst_bytes(6, frames)));
  ASSERT_TRUE(dst) << dst.error().debug();
  // The decoded frames are the same bits; the bytes read are coded frames
  // on one side and plain sound on the other.
  as::ChannelMeasurement decoded = *dst;
  decoded.fingerprint = plain->fingerprint;
  EXPECT_EQ(decoded, *plain);
}

TEST_F(MeterFiles, FrameWindowMeasuresOnlyThoseFrames) {
  const kit::DsdAudio audio = tones({3000, 60}, kit::kFrameBytes * 100);
  const std::string whole = write("whole.dff", kit::dff_bytes(audio));
  kit::DsdAudio part = audio;
  for (auto& p : part.planes) p = std::vector<std::uint8_t>(p.begin() + 40 * kit::kFrameBytes, p.begin() + 70 * kit::kFrameBytes);
  const auto cut = as::measure_channels_file(write("cut.dff", kit::dff_bytes(part)));
  const auto windowed = as::measure_channels_dff(whole, as::FrameWindow{40, 30});
  ASSERT_TRUE(cut && windowed);
  EXPECT_EQ(windowed->windows, 1u);
  EXPECT_EQ(*windowed, *cut);
  // A window running past the end is cut at the end; one beyond it measures nothing.
  EXPECT_TRUE(as::measure_channels_dff(whole, as::FrameWindow{70, ~std::uint64_t{0}}));
  EXPECT_EQ(as::measure_channels_dff(whole, as::FrameWindow{100, 50}).error(), as::measure_error::NothingMeasured{});
}

TEST_F(MeterFiles, Refusals) {
  const kit::DsdAudio two = tones({3000, 50}, kit::kFrameBytes * 40);
  std::vector<kit::CodedFrame> coded;
  ASSERT_EQ(kit::encode_frames_with_filters(two, kit::design_fixed_filters(two, 1, 32), coded), 0);
  // DST-coded, then nothing: whichever frame the first window starts at.
  const std::vector<kit::Bytes> undecodable(coded.size(), kit::Bytes{0x80, 0x00, 0x00});
  kit::DsfFields empty_fields;
  empty_fields.sample_count = 0;
  empty_fields.data_size = 12;
  kit::DsdAudio no_audio = two;
  for (auto& p : no_audio.planes) p.clear();

  struct Case {
    const char* what;
    std::string name;
    kit::Bytes bytes;
    std::string debug;
  };
  const Case cases[] = {
      {"neither dsf nor dff", "a.wav", kit::dsf_bytes(two), "NotDsdAudio"},
      {"no extension", "dsf", kit::dsf_bytes(two), "NotDsdAudio"},
      {"DSF header refused", "bad.dsf", kit::Bytes(100, 0), "Dsf(NotDsf)"},
      {"DSDIFF header refused", "bad.dff", kit::Bytes(100, 0), "Dff(NotDsdiff)"},
      {"DSF shorter than a window", "short.dsf", kit::dsf_bytes(tones({3000, 50}, 4096 * 20)), "NothingMeasured"},
      {"DSF without data", "empty.dsf", kit::dsf_bytes(no_audio, empty_fields), "NothingMeasured"},
      {"DSDIFF shorter than a window", "short.dff", kit::dff_bytes(tones({3000, 50}, kit::kFrameBytes * 18)),
       "NothingMeasured"},
      {"DST without frames", "none.dff", kit::dff_dst_bytes(2, {}), "NothingMeasured"},
      {"DST first frame undecodable", "undecodable.dff", kit::dff_dst_bytes(2, undecodable),
       "Dff(DstDecode { kind: 5 })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = as::measure_channels_file(write(c.name, c.bytes));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug(), c.debug);
  }
  const auto missing = as::measure_channels_file(dir_.file("missing.dsf"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().debug(), "Dsf(Io { class: NotFound })");
}

TEST_F(MeterFiles, ReadFailuresFailOnlyBeforeTheFirstWindow) {
  const kit::DsdAudio audio = tones({3000, 50}, 4096 * 200);
  const std::string path = write("cut.dsf", kit::dsf_bytes(audio));
  const auto whole = as::measure_channels_file(path);
  ASSERT_TRUE(whole);
  ASSERT_GT(whole->windows, 3u);
  {
    sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, "cut.dsf", 0);
    const auto r = as::measure_channels_file(path);
    ASSERT_FALSE(r);  // the header read fails first
  }
  {
    // The header reads go through the buffered reader; the windows are single reads.
    sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, "cut.dsf", 3);
    const auto r = as::measure_channels_file(path);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_LT(r->windows, whole->windows);
    EXPECT_GE(r->windows, 1u);
  }
  // The data chunk cut inside the first window: an I/O failure.
  kit::Bytes bytes = kit::dsf_bytes(audio);
  const auto measured = as::measure_channels_file(write("short.dsf", kit::Bytes(bytes.begin(), bytes.begin() + 92 + 4096 * 40)));
  ASSERT_FALSE(measured);
  EXPECT_EQ(measured.error(), as::measure_error::Io{sacd::IoClass::Truncated});
}

// ---- The fingerprint of the bytes read ---------------------------------------
//
// The measurement keeps a fingerprint of the sound bytes it read: the one
// thing that tells two files whose channels measure alike (two full-band
// channels traded) apart. It moves with any byte inside a window and with no
// byte outside every window, and nothing is read for it beyond the windows.

// A stretch [from, to) of a file's bytes.
struct ByteRange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

std::uint64_t be64_at(const kit::Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b[at + i];
  return v;
}

// Where the bodies of a kit DST file's frames lie, in frame order: the kit
// writes the DSTF chunks one after another.
std::vector<ByteRange> dstf_bodies(const kit::Bytes& bytes) {
  std::vector<ByteRange> bodies;
  const std::string id = "DSTF";
  auto at = static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), id.begin(), id.end()) - bytes.begin());
  while (at + 12 <= bytes.size() && std::equal(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
    const std::uint64_t size = be64_at(bytes, at + 4);
    bodies.push_back({at + 12, at + 12 + size});
    at += static_cast<std::size_t>(12 + size + (size & 1));
  }
  return bodies;
}

// Where the sound a measurement of `path` reads lies in the file, window by
// window: a DSF's groups of blocks, a plain DSDIFF's interleaved frames, or
// the coded bodies of a DST file's frames (one range each), found from the
// headers and the window rule.
struct SoundRanges {
  std::vector<ByteRange> read;  // what the measurement reads
  std::vector<ByteRange> all;   // all of the file's sound
};

SoundRanges sound_read_by_measurement(const std::string& path, const kit::Bytes& bytes) {
  SoundRanges ranges;
  std::vector<ByteRange>& out = ranges.read;
  if (as::dsd_file_kind(path) == as::DsdFileKind::Dsf) {
    const auto h = as::read_dsf_header_any_rate(path);
    if (!h) return ranges;
    const std::uint64_t group = std::uint64_t{h->block_size} * h->channel_count;
    const std::uint64_t window = std::max<std::uint64_t>(1, (h->sampling_frequency / 32) / h->block_size) * group;
    const std::uint64_t total = h->blocks_per_channel * group;
    for (const std::uint64_t start : as::window_starts(total, window, group)) {
      out.push_back({h->data_offset + start, h->data_offset + start + std::min(total - start, window) / group * group});
    }
    ranges.all.push_back({h->data_offset, h->data_offset + total});
    return ranges;
  }
  const auto h = as::read_dff_header_any_rate(path);
  if (!h) return ranges;
  if (!h->is_dst) {
    const std::uint64_t channels = h->channel_ids.size();
    const std::uint64_t frame = channels * kit::kFrameBytes;
    for (const std::uint64_t first : as::window_starts(h->sound_bytes / frame, as::kDffWindowFrames, 1)) {
      const std::uint64_t start = first * frame;
      const std::uint64_t length = std::min(h->sound_bytes - start, as::kDffWindowFrames * frame) / channels * channels;
      out.push_back({h->data_offset + start, h->data_offset + start + length});
    }
    ranges.all.push_back({h->data_offset, h->data_offset + h->sound_bytes});
    return ranges;
  }
  std::vector<ByteRange>& bodies = ranges.all;
  bodies = dstf_bodies(bytes);
  for (const std::uint64_t first : as::window_starts(bodies.size(), as::kDffWindowFrames, 1)) {
    for (std::uint64_t k = first; k < std::min<std::uint64_t>(first + as::kDffWindowFrames, bodies.size()); ++k) {
      out.push_back(bodies[k]);
    }
  }
  return ranges;
}

bool inside_one(const std::vector<ByteRange>& ranges, std::uint64_t at) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) { return at >= r.from && at < r.to; });
}

TEST_F(MeterFiles, TheFingerprintMovesWithEveryByteTheWindowsReadAndWithNothingElse) {
  const kit::DsdAudio six = tones({500, 300, 700, 40, 900, 1100}, kit::kFrameBytes * 80);
  std::vector<kit::CodedFrame> coded;
  ASSERT_EQ(kit::encode_frames_with_filters(six, kit::design_fixed_filters(six, 1, 32), coded), 0);
  std::vector<kit::Bytes> frames;
  for (auto& f : coded) frames.push_back(std::move(f.bytes));
  struct Case {
    std::string name;
    kit::Bytes bytes;
  };
  const Case cases[] = {
      {"six.dsf", kit::dsf_bytes(six)},
      {"six.dff", kit::dff_bytes(six)},
      {"six-dst.dff", kit::dff_dst_bytes(6, frames)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.bytes);
    const auto base = as::measure_channels_file(path);
    ASSERT_TRUE(base) << base.error().debug();
    const SoundRanges sound = sound_read_by_measurement(path, c.bytes);
    const std::vector<ByteRange>& read = sound.read;
    ASSERT_GE(read.size(), 3u);
    ASSERT_EQ(read.size(), c.name == "six-dst.dff" ? base->windows * as::kDffWindowFrames : base->windows);

    // What moves the file's stamp and not its bytes: the same measurement.
    const std::string link = dir_.file("link-" + c.name);
    const std::string copy = dir_.file("copy-" + c.name);
    const struct timespec later[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(kit::write_file_bytes(copy, c.bytes));
    ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);  // rewritten with the same bytes
    for (const std::string& p : {path, link}) {
      const auto again = as::measure_channels_file(p);
      ASSERT_TRUE(again) << again.error().debug();
      EXPECT_EQ(*again, *base) << p;
    }

    // One byte changed: inside a window the fingerprint moves, outside every
    // window nothing does. A DST frame's body is read before it is decoded,
    // so a byte of it counts whether or not the frame still decodes; the
    // first frame of all is left alone, since a first frame that does not
    // decode leaves nothing measured.
    const std::uint64_t mid = (read[read.size() / 2].from + read[read.size() / 2].to) / 2;
    const std::uint64_t inside[] = {read[1].from, mid, read.back().to - 1};
    // Sound outside every window: the sound bytes right before and right
    // after the first and the last window, and the first, a middle and the
    // last byte of the file's sound (DST: of the frames' bodies).
    const std::vector<ByteRange>& all = sound.all;
    auto sound_before = [&](std::uint64_t at) {
      for (auto r = all.rbegin(); r != all.rend(); ++r)
        if (r->from < at && r->from < r->to) return std::min(at, r->to) - 1;
      return at;
    };
    auto sound_from = [&](std::uint64_t at) {
      for (const ByteRange& r : all)
        if (r.to > at && r.from < r.to) return std::max(at, r.from);
      return at;
    };
    const ByteRange& middle = all[all.size() / 2];
    std::vector<std::uint64_t> outside = {sound_before(read.front().from), sound_from(read.front().to),
                                          sound_before(read.back().from),  sound_from(read.back().to),
                                          all.front().from, (middle.from + middle.to) / 2, all.back().to - 1};
    std::erase_if(outside, [&](std::uint64_t at) { return inside_one(read, at) || !inside_one(all, at); });
    ASSERT_GE(outside.size(), 4u);
    auto with_byte_changed = [&](std::uint64_t at) {
      kit::Bytes changed = c.bytes;
      changed[at] ^= 0x10;
      const std::string p = write("changed-" + c.name, changed);
      return as::measure_channels_file(p);
    };
    for (const std::uint64_t at : inside) {
      const auto r = with_byte_changed(at);
      ASSERT_TRUE(r) << at << " " << r.error().debug();
      EXPECT_NE(r->fingerprint, base->fingerprint) << "byte " << at << " is read";
    }
    for (const std::uint64_t at : outside) {
      const auto r = with_byte_changed(at);
      ASSERT_TRUE(r) << at << " " << r.error().debug();
      EXPECT_EQ(*r, *base) << "byte " << at << " is not read";
    }
  }
}

// The process's count of bytes read so far (read and pread, page cache or
// not), from /proc/self/io.
std::optional<std::uint64_t> bytes_read_so_far() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return std::nullopt;
  unsigned long long n = 0;
  const bool ok = std::fscanf(f, "rchar: %llu", &n) == 1;
  std::fclose(f);
  if (!ok) return std::nullopt;
  return n;
}

// A file of more than 2 GiB (sparse: the header and one block of sound, the
// rest a hole) is measured from its windows alone: the bytes read are those
// of the windows and the header, and a byte far into the file moves the
// fingerprint only inside a window.
// ---- Many windows of one file -----------------------------------------------
//
// The tracks of an Edited Master are windows of one file, all measured in one
// pass over it: each window must read as a file of its frames alone does,
// however many windows there are, in whatever order and overlap, and the file
// must be read once, not once per window.

// 200 frames of two channels in four stretches of 50, each its own pair of
// tones, as plain DSDIFF and as DST: the coded frames kept, to cut files of
// some of them.
struct FourStretches {
  static constexpr std::uint64_t kFrames = 200;
  kit::DsdAudio audio;
  std::vector<kit::Bytes> coded;

  FourStretches() {
    const std::vector<std::vector<double>> pairs = {{3000, 50}, {50, 3000}, {0, 700}, {1000, 0}};
    audio.channels = 2;
    audio.planes.resize(2);
    for (const auto& pair : pairs) {
      const kit::DsdAudio part = tones(pair, kit::kFrameBytes * 50);
      for (std::size_t c = 0; c < 2; ++c) audio.planes[c].insert(audio.planes[c].end(), part.planes[c].begin(), part.planes[c].end());
    }
    std::vector<kit::CodedFrame> frames;
    EXPECT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 32), frames), 0);
    for (auto& f : frames) coded.push_back(std::move(f.bytes));
  }
  kit::Bytes plain_bytes(std::uint64_t from = 0, std::uint64_t to = kFrames) const {
    kit::DsdAudio part = audio;
    for (auto& p : part.planes) {
      p = std::vector<std::uint8_t>(p.begin() + static_cast<std::ptrdiff_t>(from * kit::kFrameBytes),
                                    p.begin() + static_cast<std::ptrdiff_t>(to * kit::kFrameBytes));
    }
    return kit::dff_bytes(part);
  }
  kit::Bytes dst_bytes(std::uint64_t from = 0, std::uint64_t to = kFrames) const {
    return kit::dff_dst_bytes(2, std::vector<kit::Bytes>(coded.begin() + static_cast<std::ptrdiff_t>(from),
                                                         coded.begin() + static_cast<std::ptrdiff_t>(to)));
  }
  // The frames of `w` that lie in the file, as a file of their own written at
  // `path`, measured as a file.
  as::MeasureResult<as::ChannelMeasurement> measured_as_own_file(bool dst, as::FrameWindow w,
                                                                 const std::string& path) const {
    const std::uint64_t from = std::min(w.start, kFrames);
    const std::uint64_t to = std::min(w.start + w.count, kFrames);
    EXPECT_TRUE(kit::write_file_bytes(path, dst ? dst_bytes(from, to) : plain_bytes(from, to)));
    return as::measure_channels_file(path);
  }
};

// A window measured among others reads as the file of its frames alone does:
// the same measurement, or nothing measured by either.
void expect_reads_as_alone(const as::MeasureResult<as::ChannelMeasurement>& among,
                           const as::MeasureResult<as::ChannelMeasurement>& alone) {
  if (alone) {
    ASSERT_TRUE(among) << among.error().debug();
    EXPECT_EQ(*among, *alone);
  } else {
    ASSERT_FALSE(among);
    EXPECT_EQ(among.error(), as::measure_error::NothingMeasured{});
    EXPECT_EQ(alone.error(), as::measure_error::NothingMeasured{});
  }
}

// The reads and opens of `path` while `f` runs.
struct IoCount {
  std::uint64_t opens = 0;
  std::uint64_t reads = 0;
};
template <typename F>
IoCount io_of(const std::string& path, F&& f) {
  std::atomic<std::uint64_t> opens{0}, reads{0};
  {
    sacd::ScopedIoHook open_hook(sacd::IoOp::Open, path, [&] { ++opens; });
    sacd::ScopedIoHook read_hook(sacd::IoOp::Read, path, [&] { ++reads; });
    f();
  }
  return {opens.load(), reads.load()};
}

TEST_F(MeterFiles, ManyWindowsOfOneFileReadAsFilesOfTheirFramesInOnePass) {
  const FourStretches four;
  // Out of order, overlapping, one frame, exactly one sample window, past the
  // end, beyond it, the same window twice.
  const std::vector<as::FrameWindow> windows = {{150, 50}, {0, 50},   {50, 50},   {100, 50}, {25, 100},
                                                {120, 200}, {199, 1}, {10, 19},   {300, 10}, {0, 50}};
  for (const bool dst : {false, true}) {
    SCOPED_TRACE(dst ? "DST" : "plain");
    const std::string path = write(dst ? "dst.dff" : "plain.dff", dst ? four.dst_bytes() : four.plain_bytes());
    std::vector<as::MeasureResult<as::ChannelMeasurement>> all;
    const IoCount io = io_of(path, [&] { all = as::measure_channels_dff_windows(path, windows); });
    ASSERT_EQ(all.size(), windows.size());
    for (std::size_t k = 0; k < windows.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "window " << windows[k].start << " + " << windows[k].count);
      EXPECT_EQ(all[k], as::measure_channels_dff(path, windows[k]));
      expect_reads_as_alone(all[k], four.measured_as_own_file(dst, windows[k], dir_.file("cut.dff")));
    }
    // The stretches measure apart: the window of the third has a silent left.
    ASSERT_TRUE(all[3] && all[0]);
    EXPECT_EQ(evidence_of(all[3])[0], as::ChannelEvidence::Silent);
    EXPECT_NE(all[0]->levels, all[3]->levels);

    // One pass: the file opened as often as for one window; the header's
    // reads (what a window beyond the end costs), then at most one read for
    // each frame's header and one for its body.
    const IoCount one = io_of(path, [&] { (void)as::measure_channels_dff(path, windows[1]); });
    EXPECT_EQ(io.opens, one.opens);
    const IoCount header = io_of(path, [&] { (void)as::measure_channels_dff(path, as::FrameWindow{300, 10}); });
    EXPECT_LE(io.reads, header.reads + 2 * FourStretches::kFrames) << "header " << header.reads;
  }
}

// The walk decodes the frames it reads a batch at a time and feeds each batch
// to the windows that read its frames, so a window whose frames lie in two
// batches takes each part from its own. With small batches, the 200 frames
// hold many batch edges. The tiling windows read every frame, so with batches
// of B frames each batch holds frames [kB, (k+1)B) exactly. Around edges e
// among them, one window ends on e - 1 (a batch's last frame), one starts on e
// (the next one's first), one crosses it, and the tiling window that holds e
// reads it too; longer windows read several sample windows over several
// batches. A batch of 1 puts an edge after every frame; 8 divides 200 and 7,
// 19 and 64 do not; 199 leaves a last batch of one frame; 200 fills the one
// batch on the last frame.
TEST_F(MeterFiles, WindowsAcrossTheEdgesOfDstDecodeBatchesReadAsFilesOfTheirFrames) {
  const FourStretches four;
  constexpr std::uint64_t kFrames = FourStretches::kFrames;
  constexpr std::uint64_t kSpan = as::kDffWindowFrames;  // a window of one sample window
  const std::string path = write("dst.dff", four.dst_bytes());

  std::vector<as::FrameWindow> tiling;
  for (std::uint64_t at = 0; at + kSpan <= kFrames; at += kSpan) tiling.push_back({at, kSpan});
  tiling.push_back({kFrames - kSpan, kSpan});
  const std::vector<as::FrameWindow> longer = {{0, kFrames}, {25, 75}, {50, 80}, {0, kFrames}};

  // Measured once per window: a cut file is the same whatever the batch.
  std::map<std::pair<std::uint64_t, std::uint64_t>, as::MeasureResult<as::ChannelMeasurement>> alone;
  auto alone_of = [&](as::FrameWindow w) -> const as::MeasureResult<as::ChannelMeasurement>& {
    auto [at, fresh] = alone.try_emplace({w.start, w.count});
    if (fresh) at->second = four.measured_as_own_file(true, w, dir_.file("cut.dff"));
    return at->second;
  };

  for (const std::size_t batch : {1u, 7u, 8u, 19u, 64u, 199u, 200u}) {
    SCOPED_TRACE(testing::Message() << "batch " << batch);
    std::vector<std::uint64_t> edges;
    for (std::uint64_t e = batch; e < kFrames; e += batch) edges.push_back(e);
    if (edges.size() > 3) edges = {edges.front(), edges[edges.size() / 2], edges.back()};
    std::vector<as::FrameWindow> windows = tiling;
    windows.insert(windows.end(), longer.begin(), longer.end());
    for (const std::uint64_t e : edges) {
      if (e >= kSpan) windows.push_back({e - kSpan, kSpan});
      if (e + kSpan <= kFrames) windows.push_back({e, kSpan});
      if (e >= kSpan / 2 && e - kSpan / 2 + kSpan <= kFrames) windows.push_back({e - kSpan / 2, kSpan});
    }
    // In file order, and reversed: the order of the windows that read one
    // frame is the order they are asked in.
    std::ranges::sort(windows, {}, [](const as::FrameWindow& w) { return std::pair(w.start, w.count); });
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(reversed ? "reversed" : "in file order");
      if (reversed) std::ranges::reverse(windows);
      const auto all = as::measure_channels_dff_windows(path, windows, batch);
      ASSERT_EQ(all.size(), windows.size());
      for (std::size_t k = 0; k < windows.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "window " << windows[k].start << " + " << windows[k].count);
        expect_reads_as_alone(all[k], alone_of(windows[k]));
        EXPECT_TRUE(all[k]);  // every window holds a sample window
      }
    }
  }
}

TEST_F(MeterFiles, ADamagedDstFileFailsEachOfManyWindowsAsItFailsItAlone) {
  const FourStretches four;
  std::vector<kit::Bytes> coded = four.coded;
  coded[60] = kit::Bytes{0x80, 0x00, 0x00};  // undecodable
  kit::Bytes bytes = kit::dff_dst_bytes(2, coded);
  // The file ends inside the body of frame 120.
  const std::vector<ByteRange> bodies = dstf_bodies(bytes);
  ASSERT_EQ(bodies.size(), FourStretches::kFrames);
  bytes.resize(static_cast<std::size_t>(bodies[120].from + 5));
  const std::string path = write("damaged.dff", bytes);

  struct Case {
    as::FrameWindow window;
    std::optional<std::uint64_t> windows;  // sample windows measured; none: the window fails
    std::string failure;                   // its debug form, when it fails with the file's fault
  };
  // [50, 100) reads frames 55-73 and 76-94: it stops at 60. [100, 150) reads
  // 105-123 and 126-144: it stops where the file ends. [60, 79) and [150, 200)
  // get nothing before their first frame fails.
  const std::vector<Case> cases = {
      {{0, 50}, 2, ""},
      {{50, 50}, 1, ""},
      {{100, 50}, 1, ""},
      {{150, 50}, std::nullopt, ""},
      {{60, 19}, std::nullopt, "Dff(DstDecode { kind: 5 })"},
  };
  std::vector<as::FrameWindow> windows;
  for (const Case& c : cases) windows.push_back(c.window);
  const auto all = as::measure_channels_dff_windows(path, windows);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "window " << windows[k].start << " + " << windows[k].count);
    const auto alone = as::measure_channels_dff(path, windows[k]);
    if (cases[k].windows) {
      ASSERT_TRUE(all[k]) << all[k].error().debug();
      EXPECT_EQ(all[k]->windows, *cases[k].windows);
      EXPECT_EQ(all[k], alone);
      continue;
    }
    ASSERT_FALSE(all[k]);
    ASSERT_FALSE(alone);
    // The walk that serves many windows may meet the file's end while reading
    // a frame one window wants and another passes over: the same cause.
    EXPECT_EQ(as::measure_error_reason(all[k].error()), as::measure_error_reason(alone.error()));
    if (!cases[k].failure.empty()) {
      EXPECT_EQ(all[k].error().debug(), cases[k].failure);
    }
  }
  EXPECT_NE(as::measure_error_reason(all[3].error()), as::measure_error_reason(all[4].error()));
}

TEST_F(MeterFiles, ATwoGigabyteFileIsReadOnlyWhereItsWindowsLie) {
  if (!bytes_read_so_far()) {
    if (ts::running_in_ci()) FAIL() << "/proc/self/io is not readable";
    GTEST_SKIP() << "/proc/self/io is not readable: the bytes read cannot be counted";
  }
  const kit::DsdAudio block = tones({500, 300, 700, 40, 900, 1100}, 4096);
  constexpr std::uint64_t kSound = std::uint64_t{6 * 4096} * 87382;  // whole 6-channel DSF groups, above 2 GiB
  kit::DsfFields dsf;
  dsf.sample_count = kSound / 6 * 8;
  dsf.data_size = 12 + kSound;
  dsf.total_file_size = 92 + kSound;
  kit::DffChunk dff = kit::dff_layout(block);
  kit::DffChunk* sound = dff.find("DSD ");
  ASSERT_NE(sound, nullptr);
  sound->declared_size = kSound;
  dff.declared_size = kit::dff_write(dff).size() - 12 - 6 * 4096 + kSound;
  struct Case {
    std::string name;
    kit::Bytes head;  // the file up to and with its first sound bytes
    std::uint64_t size;
  };
  const kit::Bytes dff_head = kit::dff_write(dff);
  const Case cases[] = {
      {"big.dsf", kit::dsf_bytes(block, dsf), 92 + kSound},
      {"big.dff", dff_head, dff_head.size() - 6 * 4096 + kSound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.head);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    const std::vector<ByteRange> read = sound_read_by_measurement(path, c.head).read;
    ASSERT_EQ(read.size(), as::kMaxWindows);
    ASSERT_GT(read.back().from, std::uint64_t{1} << 30);
    std::uint64_t windows = 0;
    for (const ByteRange& r : read) windows += r.to - r.from;

    const std::uint64_t before = *bytes_read_so_far();
    const auto base = as::measure_channels_file(path);
    const std::uint64_t used = *bytes_read_so_far() - before;
    ASSERT_TRUE(base) << base.error().debug();
    EXPECT_EQ(base->windows, as::kMaxWindows);
    EXPECT_GE(used, windows);
    EXPECT_LE(used, windows + 64 * 1024) << "of a file of " << c.size << " bytes";

    auto poke = [&](std::uint64_t at, std::uint8_t value) {
      std::FILE* w = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(::fseeko(w, static_cast<off_t>(at), SEEK_SET), 0);
      ASSERT_EQ(std::fputc(value, w), value);
      ASSERT_EQ(std::fclose(w), 0);
    };
    const std::uint64_t between = read[read.size() - 2].to + 1;
    ASSERT_FALSE(inside_one(read, between));
    poke(between, 0x55);
    const auto outside = as::measure_channels_file(path);
    ASSERT_TRUE(outside);
    EXPECT_EQ(*outside, *base) << "a byte between the last windows";
    poke(read.back().to - 1, 0x55);
    const auto inside = as::measure_channels_file(path);
    ASSERT_TRUE(inside);
    EXPECT_NE(inside->fingerprint, base->fingerprint) << "a byte of the last window";
  }
}

// ---- What an LFE holds ------------------------------------------------------
//
// LFE feeds (noise low-passed at 80, 120 and 200 Hz, as a desk's fourth-order
// low-pass leaves it) against music whose energy falls with frequency yet
// reaches several kHz: octaves falling 6, 9 or 12 dB each above 200 to 400 Hz,
// a bass line whose harmonics reach 2.5 kHz, a quiet full-range channel. Each
// at three levels, the quietest where the modulator's own noise is in the
// share; one level per container (DSF, DSDIFF, DSDIFF-DST).

kit::SignalOptions low_passed(double hz, double rms) {
  return {.kind = kit::SignalKind::LowPassNoise, .seed = 3, .frequency_hz = hz, .rms = rms};
}
kit::SignalOptions falling(double corner_hz, double slope, double rms) {
  return {.kind = kit::SignalKind::Falling, .seed = 4, .frequency_hz = corner_hz, .rms = rms, .slope_db_per_octave = slope};
}
kit::SignalOptions bass_line(double top_hz, double rms) {
  return {.kind = kit::SignalKind::Bass, .seed = 5, .rms = rms, .top_hz = top_hz};
}

struct SoundRow {
  const char* what;
  kit::SignalOptions (*make)(double rms);
  as::ChannelEvidence evidence;
};

const SoundRow kSoundRows[] = {
    {"low-passed at 80 Hz", [](double r) { return low_passed(80, r); }, as::ChannelEvidence::Low},
    {"low-passed at 120 Hz", [](double r) { return low_passed(120, r); }, as::ChannelEvidence::Low},
    {"low-passed at 200 Hz", [](double r) { return low_passed(200, r); }, as::ChannelEvidence::Low},
    {"falling 6 dB an octave above 400 Hz", [](double r) { return falling(400, 6, r); }, as::ChannelEvidence::Full},
    {"falling 6 dB an octave above 200 Hz", [](double r) { return falling(200, 6, r); }, as::ChannelEvidence::Full},
    {"falling 9 dB an octave above 300 Hz", [](double r) { return falling(300, 9, r); }, as::ChannelEvidence::Full},
    {"falling 9 dB an octave above 200 Hz", [](double r) { return falling(200, 9, r); }, as::ChannelEvidence::Full},
    {"falling 12 dB an octave above 200 Hz", [](double r) { return falling(200, 12, r); }, as::ChannelEvidence::Full},
    {"a bass line with harmonics to 2.5 kHz", [](double r) { return bass_line(2500, r); }, as::ChannelEvidence::Full},
    {"full range", [](double r) { return falling(4000, 6, r); }, as::ChannelEvidence::Full},
};

// Kit audio from one signal a channel, `seconds` long.
kit::DsdAudio sound_of(const std::vector<kit::SignalOptions>& channels, double seconds) {
  return kit::generate_dsd_per_channel(channels, static_cast<std::uint64_t>(seconds * kit::kDsd64Rate / 8));
}

kit::Bytes dst_file_of(const kit::DsdAudio& audio) {
  std::vector<kit::CodedFrame> coded;
  EXPECT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 32), coded), 0);
  std::vector<kit::Bytes> frames;
  for (auto& f : coded) frames.push_back(std::move(f.bytes));
  return kit::dff_dst_bytes(audio.channels, frames);
}

TEST_F(MeterFiles, LowOnlyWhereNextToNothingLiesAboveTheLfeBand) {
  struct Level {
    double rms;
    const char* container;
  };
  for (const Level level : {Level{0.1, "dsf"}, Level{0.01, "dff"}, Level{0.002, "dst"}}) {
    // Five rows a file (a count DST codes): a level's rows are equally loud, so
    // none is silent.
    static_assert(std::size(kSoundRows) % 5 == 0);
    for (std::size_t first = 0; first < std::size(kSoundRows); first += 5) {
      const std::size_t count = 5;
      std::vector<kit::SignalOptions> signals;
      for (std::size_t k = 0; k < count; ++k) signals.push_back(kSoundRows[first + k].make(level.rms));
      const kit::DsdAudio audio = sound_of(signals, 2.0);
      const std::string container = level.container;
      const std::string name = std::to_string(first) + "-" + container + (container == "dsf" ? ".dsf" : ".dff");
      const kit::Bytes bytes = container == "dsf" ? kit::dsf_bytes(audio)
                               : container == "dff" ? kit::dff_bytes(audio)
                                                    : dst_file_of(audio);
      const auto r = as::measure_channels_file(write(name, bytes));
      ASSERT_TRUE(r) << r.error().debug();
      const std::vector<as::ChannelEvidence> evidence = as::classify_channel_evidence(r->levels);
      for (std::size_t k = 0; k < count; ++k) {
        const SoundRow& row = kSoundRows[first + k];
        const as::ChannelLevel& l = r->levels[k];
        SCOPED_TRACE(testing::Message() << row.what << " at rms " << level.rms << " (" << container << "): rms " << l.rms
                                        << ", above 1 kHz " << l.band_share << ", above 500 Hz " << l.above_lfe_share);
        EXPECT_EQ(evidence[k], row.evidence);
        std::printf("%-40s rms %-6g %s  above 1 kHz %.4f  above 500 Hz %.4f  %s\n", row.what, level.rms, container.c_str(),
                    l.band_share, l.above_lfe_share, evidence[k] == as::ChannelEvidence::Low ? "low" : "full");
      }
    }
  }
}

// What bad input does to the decision: silence and near-silence, DC offsets,
// a low tone under faint hiss, files of a single window, and a channel that
// is full band in some places and low in others.
TEST_F(MeterFiles, LfeDecisionOnAwkwardInput) {
  using E = as::ChannelEvidence;
  kit::SignalOptions silence;
  silence.kind = kit::SignalKind::Silence;
  kit::SignalOptions offset_feed = low_passed(120, 0.05);
  offset_feed.offset = 0.1;
  kit::SignalOptions offset_music = falling(200, 12, 0.1);
  offset_music.offset = 0.02;
  kit::SignalOptions hissing_tone{.kind = kit::SignalKind::Sine, .seed = 6, .frequency_hz = 50, .amplitude = 0.4};
  hissing_tone.hiss_rms = 0.001;  // 49 dB below the tone
  struct Case {
    const char* what;
    std::vector<kit::SignalOptions> signals;
    std::vector<E> evidence;
  };
  const Case cases[] = {
      {"silence and near-silence beside music",
       {falling(200, 12, 0.1), silence, low_passed(120, 0.0002), falling(200, 12, 0.0006), low_passed(120, 0.001)},
       {E::Full, E::Silent, E::Silent, E::Full, E::Low}},
      {"DC offsets under an LFE feed and under music", {offset_feed, offset_music}, {E::Low, E::Full}},
      {"a 50 Hz tone under faint hiss", {hissing_tone, falling(200, 9, 0.05)}, {E::Low, E::Full}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = as::measure_channels_file(write("awkward.dff", kit::dff_bytes(sound_of(c.signals, 1.5))));
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(as::classify_channel_evidence(r->levels), c.evidence);
  }

  // A single window: 19 DSDIFF frames, 21 DSF block groups.
  const kit::DsdAudio dff_window =
      kit::generate_dsd_per_channel(std::vector{low_passed(120, 0.1), falling(200, 12, 0.1)}, 19 * kit::kFrameBytes);
  const kit::DsdAudio dsf_window =
      kit::generate_dsd_per_channel(std::vector{low_passed(120, 0.1), falling(200, 12, 0.1)}, 21 * 4096);
  for (const auto& [name, bytes] : {std::pair{std::string("one.dff"), kit::dff_bytes(dff_window)},
                                    std::pair{std::string("one.dsf"), kit::dsf_bytes(dsf_window)}}) {
    SCOPED_TRACE(name);
    const auto r = as::measure_channels_file(write(name, bytes));
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->windows, 1u);
    EXPECT_EQ(as::classify_channel_evidence(r->levels), (std::vector<E>{E::Low, E::Full}));
  }

  // The first half an LFE feed, the second music: the music in half the
  // windows is enough to make it full band.
  const kit::DsdAudio feed = sound_of({low_passed(120, 0.1), falling(200, 12, 0.1)}, 1.0);
  const kit::DsdAudio music = sound_of({falling(200, 12, 0.1), low_passed(120, 0.1)}, 1.0);
  kit::DsdAudio halves = feed;
  for (std::size_t c = 0; c < 2; ++c) halves.planes[c].insert(halves.planes[c].end(), music.planes[c].begin(), music.planes[c].end());
  const auto r = as::measure_channels_file(write("halves.dff", kit::dff_bytes(halves)));
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(as::classify_channel_evidence(r->levels), (std::vector<E>{E::Full, E::Full}));
}

TEST(MeterErrors, TextsFollowTheAudioReadReasons) {
  struct Case {
    as::MeasureError error;
    std::uint8_t reason;
    std::string debug;
  };
  const Case cases[] = {
      {as::measure_error::Dff{au::dff_error::NotDsdiff{}}, 0, "Dff(NotDsdiff)"},
      {as::measure_error::Dsf{au::dsf_error::NotDsf{}}, 17, "Dsf(NotDsf)"},
      {as::measure_error::NotDsdAudio{}, 0, "NotDsdAudio"},
      {as::measure_error::NothingMeasured{}, 1, "NothingMeasured"},
      {as::measure_error::Io{sacd::IoClass::NotFound}, 16, "Io(NotFound)"},
      {as::measure_error::NoChannels{}, 1, "NoChannels"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as::measure_error_reason(c.error), c.reason) << c.debug;
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_FALSE(c.error.text().empty());
  }
  EXPECT_EQ(as::MeasureError(as::measure_error::NotDsdAudio{}).text(), "not a DSDIFF (.dff) DSD file");
  EXPECT_EQ(as::MeasureError(as::measure_error::Io{sacd::IoClass::Other}).text(), "the file could not be read");
}

// ---- The devtool command ---------------------------------------------------

TEST_F(MeterFiles, DevtoolMeasurePrintsLinesAndExitCodes) {
  const std::string path = write("two.dsf", kit::dsf_bytes(tones({3000, 0}, 4096 * 60)));
  auto r = ts::run({VELNOMAR_DEVTOOL, "measure", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto m = as::measure_channels_file(path);
  ASSERT_TRUE(m);
  char line[200];
  std::string want = "windows 2 dsf 1 type 2\n";
  std::snprintf(line, sizeof line, "channel 0 rms %.12g share %.12g above_lfe %.12g evidence full\n", m->levels[0].rms,
                m->levels[0].band_share, m->levels[0].above_lfe_share);
  want += line;
  std::snprintf(line, sizeof line, "channel 1 rms %.12g share %.12g above_lfe %.12g evidence silent\n",
                m->levels[1].rms, m->levels[1].band_share, m->levels[1].above_lfe_share);
  want += line;
  EXPECT_EQ(r.out, want);

  r = ts::run({VELNOMAR_DEVTOOL, "measure", path, "--frames", "0", "10"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Dff(NotDsdiff)\n");
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"measure"},
                                              {"measure", path, "--frames", "1"},
                                              {"measure", path, "--frames", "x", "2"},
                                              {"measure", path, "extra"}}) {
    std::vector<std::string> argv = {VELNOMAR_DEVTOOL};
    argv.insert(argv.end(), bad.begin(), bad.end());
    EXPECT_EQ(ts::run(argv).exit_code, 2);
  }
}

}  // namespace
