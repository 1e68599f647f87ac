// From outside: velnomar-devtool dst-encode codes test-kit material at every
// level; the DSDIFF-DST it writes decodes with our decoder to the source bit
// for bit, and with ffmpeg to the same PCM as the plain source wherever ffmpeg
// can judge a frame.
//
// ffmpeg misreads frames stored in the plain form (DST_Coded = 0) and frames
// with a one-entry probability table (and refuses segmented frames, which this
// encoder never writes); such frames, and the frame after each (ffmpeg's
// DSD-to-PCM filter carries a few bytes of history), are counted and left out.
//
// Ten seconds of material by default (about a minute of CPU in all); set
// VELNOMAR_DST_OUTSIDE_SECONDS to a shorter length for quick local runs.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dst/frame_coding.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using Bytes = std::vector<std::uint8_t>;

double material_seconds() {
  const char* v = std::getenv("VELNOMAR_DST_OUTSIDE_SECONDS");
  if (v == nullptr) return 10.0;
  const double s = std::atof(v);
  return s > 0 ? s : 10.0;
}

// Walks a DST-coded frame header as this encoder writes it (one segment per
// channel, probability mapping equal to the filter mapping) far enough to see
// the probability table lengths. True when some table has one entry.
class BitReader {
 public:
  explicit BitReader(const Bytes& b) : b_(b) {}
  std::uint32_t get(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((b_.at(pos_ >> 3) >> (7 - (pos_ & 7))) & 1u);
    return v;
  }
  std::size_t pos_ = 0;

 private:
  const Bytes& b_;
};

bool has_one_entry_table(const Bytes& frame, std::uint32_t channels) {
  BitReader r(frame);
  r.get(1);  // DST_Coded
  if (r.get(1) != 1 || r.get(1) != 1 || r.get(1) != 1 || r.get(1) != 1) ADD_FAILURE() << "unexpected segmentation";
  std::uint32_t filters = 1;
  if (r.get(1) == 0) {  // per-channel filter numbers
    for (std::uint32_t c = 1; c < channels; ++c) {
      const std::uint32_t n = r.get(static_cast<int>(std::bit_width(filters)));
      if (n == filters) ++filters;
    }
  }
  r.get(static_cast<int>(channels));  // half-probability flags
  auto skip_values = [&](std::uint32_t count, int raw_bits) {
    if (r.get(1) == 0) {
      r.get(static_cast<int>(count) * raw_bits);
      return;
    }
    const std::uint32_t method = r.get(2);
    r.get(static_cast<int>(method + 1) * raw_bits);
    const int m = static_cast<int>(r.get(3));
    for (std::uint32_t i = method + 1; i < count; ++i) {
      std::uint32_t q = 0;
      while (r.get(1) == 0) ++q;
      const std::uint32_t value = (q << m) | r.get(m);
      if (value != 0) r.get(1);
    }
  };
  for (std::uint32_t f = 0; f < filters; ++f) skip_values(r.get(7) + 1, 9);
  bool one_entry = false;
  for (std::uint32_t t = 0; t < filters; ++t) {
    const std::uint32_t len = r.get(6) + 1;
    if (len == 1) {
      one_entry = true;
      continue;
    }
    skip_values(len, 7);
  }
  return one_entry;
}

Bytes ffmpeg_pcm_bytes(const std::string& path) {
  const auto run = ts::run({"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", path + ".raw", "-y"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string raw = ts::read_file(path + ".raw");
  return Bytes(raw.begin(), raw.end());
}

class DstOutside : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DstOutside, EveryLevelDecodesBackWithOursAndWithFfmpeg) {
  const std::uint32_t channels = GetParam();
  const bool ffmpeg = ts::have_program("ffmpeg");
  ts::TempDir dir;
  kit::SignalOptions o;
  o.kind = kit::SignalKind::Music;
  o.seed = 11 + channels;
  const kit::DsdAudio audio = kit::generate_dsd_seconds(channels, material_seconds(), o);
  const std::uint32_t frames = audio.frames();
  ASSERT_GT(frames, 1u);
  const std::string source = dir.file("source.dff");
  ASSERT_TRUE(kit::write_file_bytes(source, kit::dff_bytes(audio)));
  Bytes reference;
  if (ffmpeg) reference = ffmpeg_pcm_bytes(source);

  for (const char* level : {"max", "high", "fast", "turbo"}) {
    SCOPED_TRACE(level);
    const std::string out = dir.file(std::string(level) + ".dff");
    const auto run = ts::run({VELNOMAR_DEVTOOL, "dst-encode", "--level", level, source, out});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Bytes file;
    ASSERT_TRUE(kit::read_file_bytes(out, file));
    auto dff = kit::read_dff(file);
    ASSERT_TRUE(dff.has_value()) << dff.error().text();
    ASSERT_TRUE(dff->dst);
    ASSERT_EQ(dff->frames.size(), frames);

    std::uint64_t coded = 0;
    std::vector<bool> judgeable(frames, true);
    std::uint32_t plain_frames = 0, one_entry = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
      const Bytes& f = dff->frames[i];
      coded += f.size();
      auto planes = dst::decode_dst_frame(f, static_cast<std::uint8_t>(channels), 4704);
      ASSERT_TRUE(planes.has_value()) << "frame " << i;
      for (std::uint32_t c = 0; c < channels; ++c) {
        ASSERT_TRUE(std::equal(planes->planes[c].begin(), planes->planes[c].end(),
                               audio.planes[c].begin() + static_cast<std::ptrdiff_t>(i) * 4704))
            << "frame " << i << " channel " << c;
      }
      if ((f[0] & 0x80) == 0) {
        ++plain_frames;
        judgeable[i] = false;
      } else if (has_one_entry_table(f, channels)) {
        ++one_entry;
        judgeable[i] = false;
      }
    }
    const std::uint64_t plain = std::uint64_t{frames} * channels * 4704;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", static_cast<double>(plain) / static_cast<double>(coded));
    EXPECT_EQ(run.out, "frames " + std::to_string(frames) + " plain " + std::to_string(plain) + " coded " +
                           std::to_string(coded) + " ratio " + ratio + "\n");

    if (!ffmpeg) continue;
    const Bytes pcm = ffmpeg_pcm_bytes(out);
    ASSERT_EQ(pcm.size(), reference.size());
    const std::size_t frame_pcm = std::size_t{4704} * channels * 4;
    ASSERT_EQ(reference.size(), frame_pcm * frames);
    std::uint32_t compared = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
      if (!judgeable[i] || (i > 0 && !judgeable[i - 1])) continue;
      ++compared;
      EXPECT_TRUE(std::equal(pcm.begin() + static_cast<std::ptrdiff_t>(i * frame_pcm),
                             pcm.begin() + static_cast<std::ptrdiff_t>((i + 1) * frame_pcm),
                             reference.begin() + static_cast<std::ptrdiff_t>(i * frame_pcm)))
          << "frame " << i;
    }
    RecordProperty(std::string(level) + "_frames_not_judged", static_cast<int>(plain_frames + one_entry));
    EXPECT_GE(compared * 10, frames * 9) << plain_frames << " plain frames, " << one_entry
                                         << " with one-entry tables";
  }
  if (!ffmpeg) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it): only our decoder judged");
}

// The DSF reader of dst-encode: the same audio as DSF and as DSDIFF (with a part
// frame at the end, completed with silence) gives the same DST file.
TEST(DstEncodeCommand, DsfAndDsdiffInputsGiveTheSameFile) {
  ts::TempDir dir;
  kit::SignalOptions o;
  o.seed = 5;
  const kit::DsdAudio audio = kit::generate_dsd(2, 4704 * 3 + 1000, o);
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dsf"), kit::dsf_bytes(audio)));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dff"), kit::dff_bytes(audio)));
  for (const char* in : {"a.dsf", "a.dff"}) {
    const auto run = ts::run({VELNOMAR_DEVTOOL, "dst-encode", "--level", "turbo", "--threads", "2", dir.file(in),
                              dir.file(std::string(in) + ".out.dff")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("frames 4 plain 37632 coded ", 0), 0u) << run.out;
  }
  const std::string a = ts::read_file(dir.file("a.dsf.out.dff")), b = ts::read_file(dir.file("a.dff.out.dff"));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  Bytes file(b.begin(), b.end());
  auto dff = kit::read_dff(file);
  ASSERT_TRUE(dff.has_value());
  auto last = dst::decode_dst_frame(dff->frames.at(3), 2, 4704);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->planes[0][999], audio.planes[0][4704 * 3 + 999]);
  EXPECT_EQ(last->planes[1][1000], kit::kSilenceByte);
}

TEST(DstEncodeCommand, WrongCommandLinesExitWithTwo) {
  ts::TempDir dir;
  const std::vector<std::vector<std::string>> lines = {
      {"--level", "slow", "a.dff", "b.dff"}, {"--threads", "0", "a.dff", "b.dff"}, {"a.dff"}, {"a.dff", "b.iso"}};
  for (const auto& line : lines) {
    std::vector<std::string> argv = {VELNOMAR_DEVTOOL, "dst-encode"};
    argv.insert(argv.end(), line.begin(), line.end());
    EXPECT_EQ(ts::run(argv).exit_code, 2) << line[0];
  }
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "dst-encode", dir.file("missing.dff"), dir.file("out.dff")}).exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Channels, DstOutside, ::testing::Values(2u, 6u),
                         [](const auto& param_info) { return std::to_string(param_info.param) + "ch"; });

}  // namespace
