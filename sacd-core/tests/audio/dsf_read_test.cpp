// The DSF reader: one kit fault per row with the exact refusal, strict and
// lenient rates, fmt extensions and trailing tags, truncation at every header
// byte, and the file entry points.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "container_test_util.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/read_reason.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::testkit;
using container_test::kit_audio;
using container_test::reader_over;
namespace ts = velnomar::testsupport;

DsfResult<DsfInfo> parse_dsf(const Bytes& b, bool lenient) { return parse_dsf_header(reader_over(b), lenient); }

// blocks is bytes_per_channel divided by 4096 and rounded up: 4097 bytes need 2 blocks, 9000 need
// 3. The channel type is not the channel count: 5 channels give type 6, and 6 give type 7.
TEST(DsfRead, FactsAndPosition) {
  const struct {
    std::uint32_t channels;
    std::uint64_t bytes_per_channel;
    std::uint8_t type;
    std::uint64_t blocks;
  } rows[] = {{1, 4096, 1, 1}, {2, 4097, 2, 2}, {5, 100, 6, 1}, {6, 9000, 7, 3}};
  for (const auto& r : rows) {
    const Bytes file = dsf_bytes(kit_audio(r.channels, r.bytes_per_channel));
    auto info = parse_dsf(file, false);
    ASSERT_TRUE(info) << info.error().debug();
    EXPECT_EQ(info->channel_num, r.channels);
    EXPECT_EQ(info->channel_type, r.type);
    EXPECT_EQ(info->sampling_frequency, kDsd64SampleRate);
    EXPECT_EQ(info->bytes_per_channel, r.bytes_per_channel);
    // The payload leaves out the padding of the last block: 2 channels of 4097 bytes make 8194,
    // although their 2 blocks each take up 16384 bytes in the file.
    EXPECT_EQ(info->payload_bytes, r.channels * r.bytes_per_channel);
    EXPECT_EQ(info->blocks_per_channel, r.blocks);
    // The reader stops on the first sample byte: 28 bytes of DSD chunk, 52 of fmt and 12 of data
    // chunk header make 92.
    EXPECT_EQ(info->reader.position(), 92u);
  }
}

// A row starts from default fields, edits them, and names either the exact error or none. Errors
// are compared whole, so the right kind with a wrong number fails too.
TEST(DsfRead, HeaderRefusalsOneFaultPerRow) {
  struct Row {
    const char* name;
    std::uint32_t channels;
    std::uint64_t bytes_per_channel;
    std::function<void(DsfFields&)> edit;
    bool lenient;
    std::optional<DsfReadError> want;
    std::uint64_t position = 92;  // when accepted
  };
  // Sample counts are per channel at one bit each: 32768 samples are 4096 bytes, just one block,
  // while 32776 are 4097 bytes and need two, so 2 channels must hold 2 x 2 x 4096 = 16384 bytes.
  // The data size counts its own 12-byte chunk header, so 12 + 4096 leaves 4096 bytes where 8192
  // are needed. Likewise fmt size 60 is the fixed 52 plus 8 skipped bytes, which moves the samples
  // from 92 to 100.
  const std::vector<Row> rows = {
      {"as written", 2, 4096, [](DsfFields&) {}, false, std::nullopt},
      {"DSD id", 2, 4096, [](DsfFields& f) { f.dsd_id = "DSF "; }, false, dsf_error::NotDsf{}},
      {"DSD size 29", 2, 4096, [](DsfFields& f) { f.dsd_size = 29; }, false, dsf_error::NotDsf{}},
      {"total size and pointer are not checked", 2, 4096,
       [](DsfFields& f) {
         f.total_file_size = 1;
         f.metadata_pointer = ~0ull;
       },
       false, std::nullopt},
      {"fmt id", 2, 4096, [](DsfFields& f) { f.fmt_id = "fmtx"; }, false, dsf_error::MissingChunk{"fmt "}},
      {"version 2", 2, 4096, [](DsfFields& f) { f.format_version = 2; }, false, dsf_error::UnsupportedVersion{2}},
      {"format 1", 2, 4096, [](DsfFields& f) { f.format_id = 1; }, false, dsf_error::UnsupportedFormat{1}},
      {"type 5 with 4 channels", 4, 4096, [](DsfFields& f) { f.channel_type = 5; }, false, std::nullopt},
      {"type 5 with 5 channels", 5, 4096, [](DsfFields& f) { f.channel_type = 5; }, false,
       dsf_error::ChannelLayoutMismatch{5, 5}},
      {"type 8 with 2 channels", 2, 4096, [](DsfFields& f) { f.channel_type = 8; }, false,
       dsf_error::ChannelLayoutMismatch{8, 2}},
      {"type 0", 1, 4096, [](DsfFields& f) { f.channel_type = 0; }, false, dsf_error::ChannelLayoutMismatch{0, 1}},
      {"7 channels, any type", 2, 4096,
       [](DsfFields& f) {
         // Both fields are wrong here, and the expected BadChannelCount shows that the count is
         // judged before the type is matched against it.
         f.channel_num = 7;
         f.channel_type = 99;
       },
       false, dsf_error::BadChannelCount{7}},
      {"no channels", 2, 4096, [](DsfFields& f) { f.channel_num = 0; }, false, dsf_error::BadChannelCount{0}},
      {"5 644 800 Hz strict", 2, 4096, [](DsfFields& f) { f.sampling_frequency = 5644800; }, false,
       dsf_error::UnsupportedSampleRate{5644800}},
      {"5 644 800 Hz lenient", 2, 4096, [](DsfFields& f) { f.sampling_frequency = 5644800; }, true, std::nullopt},
      {"0 Hz strict", 2, 4096, [](DsfFields& f) { f.sampling_frequency = 0; }, false, dsf_error::UnsupportedSampleRate{0}},
      {"0 Hz lenient", 2, 4096, [](DsfFields& f) { f.sampling_frequency = 0; }, true, dsf_error::UnsupportedSampleRate{0}},
      {"8 bits", 2, 4096, [](DsfFields& f) { f.bits_per_sample = 8; }, false, dsf_error::UnsupportedBitsPerSample{8}},
      {"sample count 12", 2, 4096, [](DsfFields& f) { f.sample_count = 12; }, false, dsf_error::BadSampleCount{12}},
      {"block 2048", 2, 4096, [](DsfFields& f) { f.block_size = 2048; }, false, dsf_error::UnsupportedBlockSize{2048}},
      {"fmt size 60 skips 8 bytes", 2, 4096, [](DsfFields& f) { f.fmt_extra = Bytes(8, 0xEE); }, false,
       std::nullopt, 100},
      {"fmt size 51", 2, 4096, [](DsfFields& f) { f.fmt_size = 51; }, false, dsf_error::FieldTruncated{"fmt size"}},
      {"fmt size past the file", 2, 4096, [](DsfFields& f) { f.fmt_size = 1ull << 62; }, false,
       dsf_error::FieldTruncated{"fmt extra"}},
      {"fmt size 2^64-1", 2, 4096, [](DsfFields& f) { f.fmt_size = ~0ull; }, false, dsf_error::FieldTruncated{"fmt extra"}},
      {"data id", 2, 4096, [](DsfFields& f) { f.data_id = "date"; }, false, dsf_error::MissingChunk{"data"}},
      {"data size 11", 2, 4096, [](DsfFields& f) { f.data_size = 11; }, false, dsf_error::FieldTruncated{"data size"}},
      {"data size one block short", 2, 4096, [](DsfFields& f) { f.data_size = 12 + 4096; }, false,
       dsf_error::DataSizeMismatch{4096, 8192}},
      {"32 768 samples need one block", 2, 4096, [](DsfFields& f) { f.data_size = 12 + 8192; }, false, std::nullopt},
      {"32 776 samples need two", 2, 4096, [](DsfFields& f) { f.sample_count = 32776; }, false,
       dsf_error::DataSizeMismatch{8192, 16384}},
      {"trailing tag", 2, 4096, [](DsfFields& f) { f.trailing_tag = Bytes(40, 'T'); }, false, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Fresh fields for each row keep one edit from leaking into the next.
    DsfFields fields;
    r.edit(fields);
    auto got = parse_dsf(dsf_bytes(kit_audio(r.channels, r.bytes_per_channel), fields), r.lenient);
    if (!r.want) {
      ASSERT_TRUE(got) << got.error().debug();
      EXPECT_EQ(got->reader.position(), r.position);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *r.want) << got.error().debug();
    }
  }
}

// Cuts a header at each length and expects the name of the field that could not be read whole.
// Fewer than four bytes cannot show the DSD id and count as NotDsf; from four bytes on the error
// is FieldTruncated.
TEST(DsfRead, ShortFilesAndCutsAtEveryHeaderByte) {
  EXPECT_EQ(parse_dsf({}, false).error(), DsfReadError(dsf_error::NotDsf{}));
  EXPECT_EQ(parse_dsf({'D', 'S', 'D'}, false).error(), DsfReadError(dsf_error::NotDsf{}));
  EXPECT_EQ(parse_dsf({'D', 'S', 'D', ' '}, false).error(), DsfReadError(dsf_error::FieldTruncated{"DSD size"}));
  DsfFields f;
  // Five extra fmt bytes give "fmt extra" a range of its own, 80 to 84, and move the data id to
  // 85, so this header ends at 97 instead of 92.
  f.fmt_extra = Bytes(5, 1);
  const Bytes full = dsf_bytes(kit_audio(2, 100), f);
  // Each pair holds the offset at which a field begins and its label. A cut at 35 ends inside the
  // size at 32 to 39, so the label is "fmt size". The offsets must stay in ascending order for the
  // search below.
  const std::vector<std::pair<std::size_t, const char*>> labels = {
      {4, "DSD size"},         {12, "DSD totalFileSize"},     {20, "DSD metadataPointer"}, {28, "fmt id"},
      {32, "fmt size"},        {40, "fmt formatVersion"},     {44, "fmt formatID"},        {48, "fmt channelType"},
      {52, "fmt channelNum"},  {56, "fmt samplingFrequency"}, {60, "fmt bitsPerSample"},   {64, "fmt sampleCount"},
      {72, "fmt blockSizePerChannel"}, {76, "fmt reserved"},  {80, "fmt extra"},           {85, "data id"},
      {89, "data size"},
  };
  for (std::size_t len = 0; len < 97; ++len) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    auto got = parse_dsf(cut, true);
    ASSERT_FALSE(got) << len;
    EXPECT_FALSE(got.error().is<dsf_error::Io>()) << len;
    if (len < 4) {
      EXPECT_EQ(got.error(), DsfReadError(dsf_error::NotDsf{})) << len;
      continue;
    }
    const char* label = nullptr;
    // The last pair whose offset is not above len wins. len is at least 4 here, so the first pair
    // matches and label is not null.
    for (const auto& [at, l] : labels) {
      if (len >= at) label = l;
    }
    EXPECT_EQ(got.error(), DsfReadError(dsf_error::FieldTruncated{label})) << len;
  }
  // The sample data is not part of the header: a file cut after it still parses.
  EXPECT_TRUE(parse_dsf(Bytes(full.begin(), full.begin() + 97), true));
}

// The order of steps matters: the fault set up at the end would break the earlier reads of a.dsf.
TEST(DsfRead, FileEntryPoints) {
  ts::TempDir dir;
  const std::string path = dir.file("a.dsf");
  ASSERT_TRUE(write_file_bytes(path, dsf_bytes(kit_audio(2, 5000))));
  auto h = read_dsf_header_file(path);
  ASSERT_TRUE(h) << h.error().debug();
  EXPECT_EQ(*h, (DsfHeader{10000, kDsd64SampleRate, 2, 2}));
  auto r = open_dsf_reader(path);
  ASSERT_TRUE(r);
  // Opening has parsed the header and nothing more: the reader stands on the first sample byte,
  // with no block delivered or staged.
  EXPECT_EQ(r->info.reader.position(), 92u);
  EXPECT_EQ(r->blocks_delivered, 0u);
  EXPECT_TRUE(r->staging.empty());

  // The file entry point is strict: a rate that parse_dsf accepts with lenient set is refused
  // here.
  DsfFields fast;
  fast.sampling_frequency = 5644800;
  ASSERT_TRUE(write_file_bytes(dir.file("b.dsf"), dsf_bytes(kit_audio(2, 100), fast)));
  EXPECT_EQ(read_dsf_header_file(dir.file("b.dsf")).error(), DsfReadError(dsf_error::UnsupportedSampleRate{5644800}));
  EXPECT_EQ(read_dsf_header_file(dir.file("none.dsf")).error(), DsfReadError(dsf_error::Io{sacd::IoClass::NotFound}));
  // From here to the end of the scope, reads of a.dsf fail with EIO. The same path opened without
  // trouble above, so the error comes from the fault; EIO maps to Other.
  sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, "a.dsf");
  EXPECT_EQ(open_dsf_reader(path).error(), DsfReadError(dsf_error::Io{sacd::IoClass::Other}));
}

// Codes and debug strings are spelled out, so renumbering or renaming an error fails here. Note
// that IoClass::Truncated prints as UnexpectedEof in the debug form.
TEST(DsfRead, ReasonCodesTextsAndDebugForms) {
  const struct {
    DsfReadError e;
    std::uint8_t code;
    const char* debug;
  } rows[] = {
      {dsf_error::NotDsf{}, 17, "NotDsf"},
      {dsf_error::FieldTruncated{"fmt size"}, 1, "FieldTruncated { field: \"fmt size\" }"},
      {dsf_error::MissingChunk{"data"}, 18, "MissingChunk { id: \"data\" }"},
      {dsf_error::MetadataTooLarge{16777217}, 25, "MetadataTooLarge { size: 16777217 }"},
      {dsf_error::UnsupportedVersion{2}, 19, "UnsupportedVersion { version: 2 }"},
      {dsf_error::UnsupportedFormat{1}, 20, "UnsupportedFormat { format_id: 1 }"},
      {dsf_error::UnsupportedSampleRate{0}, 5, "UnsupportedSampleRate { rate: 0 }"},
      {dsf_error::UnsupportedBitsPerSample{8}, 21, "UnsupportedBitsPerSample { bits: 8 }"},
      {dsf_error::UnsupportedBlockSize{2048}, 22, "UnsupportedBlockSize { size: 2048 }"},
      {dsf_error::BadChannelCount{7}, 23, "BadChannelCount { channel_num: 7 }"},
      {dsf_error::ChannelLayoutMismatch{5, 2}, 24, "ChannelLayoutMismatch { channel_type: 5, channel_num: 2 }"},
      {dsf_error::BadSampleCount{12}, 26, "BadSampleCount { sample_count: 12 }"},
      {dsf_error::DataSizeMismatch{1, 2}, 27, "DataSizeMismatch { actual: 1, expected: 2 }"},
      {dsf_error::Io{sacd::IoClass::NotFound}, 13, "Io { class: NotFound }"},
      {dsf_error::Io{sacd::IoClass::PermissionDenied}, 14, "Io { class: PermissionDenied }"},
      {dsf_error::Io{sacd::IoClass::Truncated}, 15, "Io { class: UnexpectedEof }"},
      {dsf_error::Io{sacd::IoClass::Other}, 16, "Io { class: Other }"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(dsf_error_reason(r.e), r.code) << r.debug;
    EXPECT_EQ(r.e.debug(), r.debug);
    // The text follows from the code alone, so it carries none of the error's values; for
    // ChannelLayoutMismatch{5, 2} below it names neither 5 nor 2.
    EXPECT_EQ(r.e.text(), audio_read_reason_english(r.code));
  }
  EXPECT_EQ(DsfReadError(dsf_error::ChannelLayoutMismatch{5, 2}).text(),
            "the file declares an inconsistent channel layout (channelType vs channelNum)");
}

}  // namespace
