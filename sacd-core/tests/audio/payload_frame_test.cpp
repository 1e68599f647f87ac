// The payload readers of plain track files: whole frames, a short last frame
// filled with 0x69, the end, and the labelled truncations.
#include <gtest/gtest.h>

#include "container_test_util.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"

namespace {

using namespace sacd::audio;
using sacd::Bytes;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using container_test::kit_audio;

constexpr std::uint8_t reversed(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int b = 0; b < 8; ++b) r = static_cast<std::uint8_t>(r | (((v >> b) & 1) << (7 - b)));
  return r;
}

// The kit's audio, interleaved, from byte `from` of each channel, `n` bytes of it.
Bytes interleaved(const kit::DsdAudio& a, std::uint64_t from, std::uint64_t n) {
  Bytes out;
  for (std::uint64_t j = from; j < from + n; ++j)
    for (const auto& plane : a.planes) out.push_back(plane[j]);
  return out;
}

TEST(PayloadFrames, DsdiffWholeFramesThenTheFilledTailThenNone) {
  ts::TempDir dir;
  const auto audio = kit_audio(2, 4704 * 3 + 5);  // 4704 x 2 x 3 + 10 bytes
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dff"), kit::dff_bytes(audio)));
  auto r = open_dff_reader(dir.file("a.dff")).value();
  for (std::uint64_t i = 0; i < 3; ++i) {
    const auto f = next_dff_payload_frame(r, 9408).value();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->fill, 0u);
    EXPECT_EQ(f->bytes, interleaved(audio, i * 4704, 4704)) << i;
  }
  const auto tail = next_dff_payload_frame(r, 9408).value();
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->fill, 9398u);
  Bytes want = interleaved(audio, 3 * 4704, 5);
  want.resize(9408, 0x69);
  EXPECT_EQ(tail->bytes, want);
  EXPECT_FALSE(next_dff_payload_frame(r, 9408).value().has_value());
  EXPECT_FALSE(next_dff_payload_frame(r, 0).value().has_value());  // nothing left: even a zero length ends
}

TEST(PayloadFrames, DsdiffRefusals) {
  ts::TempDir dir;
  const auto audio = kit_audio(2, 4704 * 2);
  auto bytes = kit::dff_bytes(audio);
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dff"), bytes));
  auto r = open_dff_reader(dir.file("a.dff")).value();
  EXPECT_EQ(next_dff_payload_frame(r, 0).error(), DffReadError(dff_error::FieldTruncated{"DSD payload partial frame"}));
  struct Case {
    std::size_t cut;
    std::uint64_t frame_len;
    const char* label;
  };
  // Cut into the first whole frame, and into a tail read (frame longer than what is left).
  for (const Case c : {Case{3, 9408, "DSD payload frame"}, Case{3, 9408 * 3, "DSD payload tail"}}) {
    auto cut = bytes;
    cut.resize(cut.size() - c.cut);
    ASSERT_TRUE(kit::write_file_bytes(dir.file("c.dff"), cut));
    auto rc = open_dff_reader(dir.file("c.dff")).value();
    auto first = next_dff_payload_frame(rc, c.frame_len);
    if (c.frame_len == 9408) first = next_dff_payload_frame(rc, c.frame_len);  // the second frame is the cut one
    EXPECT_EQ(first.error(), DffReadError(dff_error::FieldTruncated{c.label})) << c.label;
  }
}

TEST(PayloadFrames, DsfBitReversedInterleavedWithoutBlockPadding) {
  ts::TempDir dir;
  struct Case {
    std::uint32_t channels;
    std::uint64_t bytes_per_channel;
    std::uint64_t frame_len;
  };
  // 5000 bytes, 1 channel: one whole frame, then 296 bytes and 4408 of fill.
  // Several blocks per frame and frames that straddle blocks in 2 and 6 channels;
  // stereo last blocks whose valid bytes are not a multiple of 16.
  for (const Case c : {Case{1, 5000, 4704}, Case{2, 3 * 4704 + 1000, 9408}, Case{6, 4096 * 3 + 7, 6 * 4704},
                       Case{2, 4096, 9408}, Case{2, 4096 + 7, 9408}, Case{2, 2 * 4096 + 47, 4704}}) {
    SCOPED_TRACE(c.channels);
    const auto audio = kit_audio(c.channels, c.bytes_per_channel);
    ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dsf"), kit::dsf_bytes(audio)));
    auto r = open_dsf_reader(dir.file("a.dsf")).value();
    Bytes all;
    std::uint64_t frames = 0, fill = 0;
    for (;;) {
      auto f = next_dsf_payload_frame(r, c.frame_len).value();
      if (!f) break;
      ASSERT_EQ(f->bytes.size(), c.frame_len);
      ++frames;
      fill = f->fill;
      all.insert(all.end(), f->bytes.begin(), f->bytes.end());
    }
    const std::uint64_t total = c.channels * c.bytes_per_channel;
    EXPECT_EQ(frames, (total + c.frame_len - 1) / c.frame_len);
    EXPECT_EQ(fill, frames * c.frame_len - total);
    // The file holds each byte least significant bit first; the reader gives
    // the kit's planes back, most significant bit first.
    Bytes want;
    for (std::uint64_t j = 0; j < c.bytes_per_channel; ++j)
      for (const auto& plane : audio.planes) want.push_back(plane[j]);
    want.resize(all.size(), 0x69);
    EXPECT_EQ(all, want);
    EXPECT_FALSE(next_dsf_payload_frame(r, 0).value().has_value());
    // Against the file: its first data byte (channel 0, byte 0), bit-reversed.
    const auto file = kit::dsf_bytes(audio);
    EXPECT_EQ(all[0], reversed(file[kDsfFixedHeaderBytes]));
  }
}

TEST(PayloadFrames, DsfRefusals) {
  ts::TempDir dir;
  auto bytes = kit::dsf_bytes(kit_audio(2, 5000));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dsf"), bytes));
  auto r = open_dsf_reader(dir.file("a.dsf")).value();
  EXPECT_EQ(next_dsf_payload_frame(r, 0).error(), DsfReadError(dsf_error::FieldTruncated{"DSF payload zero stride"}));
  bytes.resize(bytes.size() - 10);  // into the last block's padding
  ASSERT_TRUE(kit::write_file_bytes(dir.file("c.dsf"), bytes));
  auto rc = open_dsf_reader(dir.file("c.dsf")).value();
  // The first frame needs the second block of each channel, and the last one is cut.
  EXPECT_EQ(next_dsf_payload_frame(rc, 9408).error(), DsfReadError(dsf_error::FieldTruncated{"DSF block"}));
  {
    // The header came in the first buffered read; the block needs another one.
    auto rf = open_dsf_reader(dir.file("a.dsf")).value();
    sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, "a.dsf");
    EXPECT_EQ(next_dsf_payload_frame(rf, 9408).error(), DsfReadError(dsf_error::Io{sacd::IoClass::Other}));
  }
}

}  // namespace
