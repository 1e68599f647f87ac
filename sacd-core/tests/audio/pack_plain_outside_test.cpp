// pack-plain from outside: the project's independent demultiplexer reads the
// plain-DSD sectors and reassembles every frame; the frames must be the source
// files' audio (a DST file's decoded audio), mono on both sides, pauses and
// padding silent; the sector count follows from the frame count alone.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;

// Bytes per channel in one frame: DSD64 has 2822400 bits a second, which is 352800 bytes, divided
// by 75 frames.
constexpr std::size_t kFrame = 4704;

// The frames the area must carry for a track: `pause` silent frames, then the
// audio (mono doubled), the last frame padded with silence; byte-interleaved.
void append_expected(std::string& out, const kit::DsdAudio& a, std::uint32_t pause) {
  out.append(std::size_t{pause} * 2 * kFrame, char(kit::kSilenceByte));
  // Rounds up to whole frames: 20 * 4704 + 333 bytes take 21 frames, and the loop fills the rest
  // of the last one with the silence byte.
  const std::size_t frames = (a.bytes_per_channel() + kFrame - 1) / kFrame;
  for (std::size_t j = 0; j < frames * kFrame; ++j) {
    for (std::uint32_t c = 0; c < 2; ++c) {
      const auto& plane = a.planes[a.channels == 1 ? 0 : c];
      out.push_back(char(j < plane.size() ? plane[j] : kit::kSilenceByte));
    }
  }
}

// Decodes to raw 32-bit floats on standard output. A failed run is recorded but still returns its
// output, so the caller has to check for an empty result itself.
std::string pcm(const std::string& path) {
  const auto r = ts::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-"});
  EXPECT_EQ(r.exit_code, 0) << path << ": " << r.err;
  return r.out;
}

// Each track cut back out of the reassembled frames, rewritten in its source's
// container (a DST track as plain DSDIFF), decodes with ffmpeg to the PCM of
// its source (of the DST track's plain original).
void rewritten_tracks_decode_alike(const ts::TempDir& dir, const std::string& frames, std::uint32_t pause,
                                   const std::vector<std::pair<std::string, const kit::DsdAudio*>>& tracks) {
  // The ffmpeg check is an extra, so without the program the function just returns and the rest of
  // the test still counts. On CI its absence is a failure, which keeps the check from dropping out
  // unnoticed.
  if (!ts::have_program("ffmpeg")) {
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "ffmpeg is missing";
    std::fprintf(stderr, "ffmpeg is not installed (scripts/setup.sh installs it): its check is skipped\n");
    return;
  }
  // Byte offset into the reassembled frames. It has to move in the same steps as append_expected
  // wrote them: the pause, then the audio in whole frames.
  std::size_t at = 0;
  for (const auto& [name, audio] : tracks) {
    at += std::size_t{pause} * 2 * kFrame;
    const std::size_t bpc = audio->bytes_per_channel();
    kit::DsdAudio back;
    back.channels = audio->channels;
    // The planes get the source's own length, so the silent padding of the last frame is left out
    // and both files are equally long.
    back.planes.assign(audio->channels, std::vector<std::uint8_t>(bpc));
    for (std::size_t j = 0; j < bpc; ++j) {
      // The frames hold left and right bytes in turn, so byte j of a channel is at 2 * j + ch. For
      // a mono track only the left side is read back.
      for (std::uint32_t ch = 0; ch < audio->channels; ++ch) back.planes[ch][j] = std::uint8_t(frames[at + 2 * j + ch]);
    }
    // Steps over the padding too: the mono track of 3 * 4704 + 1 bytes takes four whole frames on
    // both sides.
    at += (bpc + kFrame - 1) / kFrame * kFrame * 2;
    const bool is_dsf = name.find(".dsf") != std::string::npos || name.find(".DSF") != std::string::npos;
    const std::string out = dir.file("back-" + name), source = dir.file("source-" + name);
    ASSERT_TRUE(kit::write_file_bytes(out, is_dsf ? kit::dsf_bytes(back) : kit::dff_bytes(back)));
    // The source is written anew from its planes by the same writer, so only the audio can differ
    // between the two files. This also gives the DST track a plain original to compare with.
    ASSERT_TRUE(kit::write_file_bytes(source, is_dsf ? kit::dsf_bytes(*audio) : kit::dff_bytes(*audio)));
    const std::string got = pcm(out);
    // Two failed decodes would both be empty and so compare equal; this line rules that out.
    EXPECT_FALSE(got.empty()) << name;
    // The comparison is wrapped in EXPECT_TRUE because EXPECT_EQ would print both PCM buffers on a
    // mismatch.
    EXPECT_TRUE(got == pcm(source)) << name;
  }
}

TEST(PackPlainOutside, DemultiplexerReassemblesTheSourceAudio) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not on PATH; the demultiplexer oracle cannot run");
  const std::string oracle = std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/audio/demux_oracle.py";
  ts::TempDir dir;
  // Every track gets its own seed, so swapped or repeated tracks cannot match the expected bytes.
  // The lengths cover a partly filled last frame, whole frames, and a mono track that runs one
  // byte into a new frame.
  kit::SignalOptions o;
  o.seed = 5;
  const auto dsf = kit::generate_dsd(2, 20 * kFrame + 333, o);
  o.seed = 6;
  const auto dff = kit::generate_dsd(2, 9 * kFrame, o);
  o.seed = 7;
  const auto dst = kit::generate_dsd_frames(2, 4, o);
  o.seed = 8;
  const auto mono = kit::generate_dsd(1, 3 * kFrame + 1, o);
  std::vector<kit::CodedFrame> coded;
  // Both the DST file and the expected bytes come from the same frames, so the packer has to
  // decode the DST track back to exactly this audio.
  ASSERT_EQ(kit::encode_frames_with_filters(dst, kit::design_fixed_filters(dst, 1, 32), coded), 0);
  std::vector<kit::Bytes> bodies;
  for (const auto& c : coded) bodies.push_back(c.bytes);
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dsf"), kit::dsf_bytes(dsf)));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("b.dff"), kit::dff_bytes(dff)));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("c.dff"), kit::dff_dst_bytes(2, bodies)));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("d.DSF"), kit::dsf_bytes(mono)));

  struct Case {
    std::uint32_t pause;
    std::vector<std::string> files;
  };
  for (const Case& c : {Case{3, {"a.dsf", "b.dff", "c.dff", "d.DSF"}}, Case{0, {"b.dff"}}, Case{1, {"c.dff"}}}) {
    std::vector<std::string> argv{VELNOMAR_DEVTOOL, "pack-plain", "--pause", std::to_string(c.pause)};
    std::string expected;
    for (const auto& f : c.files) {
      argv.push_back(dir.file(f));
      const kit::DsdAudio& a = f == "a.dsf" ? dsf : f == "b.dff" ? dff : f == "c.dff" ? dst : mono;
      // The expected bytes grow in the order the files are put on the command line, each track
      // with its own pause in front.
      append_expected(expected, a, c.pause);
    }
    // All cases share this output path. The old file is removed before the run, so a run that
    // writes nothing cannot pass on the result of the case before it.
    const std::string out = dir.file("out.bin");
    (void)std::remove(out.c_str());
    argv.push_back(out);
    const auto run = ts::run(argv);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::uint64_t frames = expected.size() / (2 * kFrame);
    // Three frames take 14 sectors; the last term is 1 after a full group, 5 with one frame over
    // and 10 with two. The first case has 12 pause frames and 21 + 9 + 4 + 4 of audio, 50 in all:
    // 16 * 14 + 10 = 234. The second has 9 frames and gives 3 * 14 + 1 = 43.
    const std::uint64_t sectors = frames / 3 * 14 + (frames % 3 == 0 ? 1 : frames % 3 == 1 ? 5 : 10);
    EXPECT_EQ(run.out, fmt::format("sectors {} frames {} tracks {}\n", sectors, frames, c.files.size()));
    const auto oracle_run = ts::run({"python3", oracle, "--plain", out, dir.file("frames.bin")});
    ASSERT_EQ(oracle_run.exit_code, 0) << oracle_run.err;
    EXPECT_EQ(oracle_run.out, fmt::format("sectors {}\nframes {}\n", sectors, frames));
    // A plain comparison inside EXPECT_TRUE, so a mismatch does not print the whole frame data.
    EXPECT_TRUE(ts::read_file(dir.file("frames.bin")) == expected);
    // The track list passed here is fixed, so it fits only the case that packs all four files in
    // this order.
    if (c.files.size() == 4) rewritten_tracks_decode_alike(dir, ts::read_file(dir.file("frames.bin")), c.pause,
                                                           {{"a.dsf", &dsf}, {"b.dff", &dff}, {"c.dff", &dst}, {"d.DSF", &mono}});
  }
}

TEST(PackPlainOutside, AFailureLeavesNoOutput) {
  ts::TempDir dir;
  // A good first track makes the failure come from the second file, which the messages count as
  // track 1.
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dsf"), kit::dsf_bytes(kit::generate_dsd(2, 4 * kFrame, {}))));
  auto cut = kit::dsf_bytes(kit::generate_dsd(2, 8 * kFrame, {}));
  // The header still declares the full length, while the data ends 5000 bytes early, more than one
  // 4096-byte block. The loss shows up as an incomplete block, not as a bad header.
  cut.resize(cut.size() - 5000);
  ASSERT_TRUE(kit::write_file_bytes(dir.file("cut.dsf"), cut));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("six.dff"), kit::dff_bytes(kit::generate_dsd(6, kFrame, {}))));
  struct Case {
    const char* file;
    const char* err;
  };
  for (const Case c : {Case{"cut.dsf", "TrackDsfUnreadable { error: FieldTruncated { field: \"DSF block\" }, track: 1 }\n"},
                       Case{"six.dff", "TrackNotStereo { track: 1, channels: 6 }\n"}}) {
    const auto run = ts::run({VELNOMAR_DEVTOOL, "pack-plain", dir.file("a.dsf"), dir.file(c.file), dir.file("out.bin")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.err);
    // A non-zero result from access means that the path does not exist. The failed run must not
    // leave even a partly written output behind.
    EXPECT_NE(::access(dir.file("out.bin").c_str(), F_OK), 0) << c.file;
  }
}

}  // namespace
