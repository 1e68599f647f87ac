// The DSDIFF reader: one kit fault per row with the exact refusal, both
// readings, both DST frame walks, truncation at every header byte, and the
// file entry points with their I/O classes.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "container_test_util.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/read_reason.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::testkit;
using container_test::kit_audio;
using container_test::prop;
using container_test::reader_over;
namespace ts = velnomar::testsupport;

using Edit = std::function<void(DffChunk&)>;
// The largest size a 64-bit field can declare. Adding even 1 to it wraps to 0, so the rows that
// use it show whether the reader's bounds checks survive sizes that overflow when summed.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();


// The returned info carries the reader onward, so a test can go on reading the sound from where
// the header ended.
DffResult<DffInfo> parse_dff(const Bytes& b, bool lenient) { return parse_dff_header(reader_over(b), lenient); }

TEST(DffRead, PlainFileFacts) {
  for (std::uint32_t channels : {1u, 2u, 5u, 6u}) {
    const DsdAudio a = kit_audio(channels, 4704);
    const Bytes file = dff_bytes(a);
    auto info = parse_dff(file, false);
    ASSERT_TRUE(info) << info.error().debug();
    EXPECT_EQ(info->channels.size(), channels);
    if (channels == 6) {
      EXPECT_EQ(info->channels, *dsf_channel_type_ids(7));
    }
    EXPECT_EQ(info->sample_rate, kDsd64SampleRate);
    EXPECT_FALSE(info->is_dst);
    EXPECT_EQ(info->sound_bytes, channels * 4704u);
    // Nothing of the sound has been read yet, so what remains is still the full size, for example
    // 2 * 4704 = 9408 bytes in stereo.
    EXPECT_EQ(info->remaining, info->sound_bytes);
    // The reader stands at the first sound byte: the rest of the file is the sound.
    EXPECT_EQ(info->reader.position(), file.size() - info->sound_bytes);
    // Comparing real bytes as well as the position catches a reader that counts correctly but
    // hands out data from the wrong place.
    Bytes first(16);
    ASSERT_TRUE(info->reader.read_exact(first));
    const Bytes inter = a.interleaved();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), inter.begin()));
  }
}

// One table row: the edit is applied to a fresh plain form, which is then written and parsed in
// strict or lenient mode.
struct DffHeaderRow {
  const char* name;
  Edit edit;
  bool lenient;
  std::optional<DffReadError> want;  // none: accepted
};

// The defaults give 2 * 100 = 200 sound bytes. The refusal rows and the header cut test have that
// 200 written into them, so a change here must be carried there.
DffChunk plain_form(std::uint32_t channels = 2, std::uint64_t bytes_per_channel = 100) {
  return dff_layout(kit_audio(channels, bytes_per_channel));
}

TEST(DffRead, HeaderRefusalsOneFaultPerRow) {
  // The rows that use this assign it over the whole form, since their fault is in the sound length
  // and not in a header field.
  const DffChunk odd_sound = [] {
    DffChunk f = plain_form();
    f.find("DSD ")->body.push_back(0x55);  // 201 bytes for 2 channels
    return f;
  }();
  // An edit to declared_size makes the written size disagree with the content. A chunk header is
  // 12 bytes, a 4-byte id and an 8-byte size, so a form size of the file length minus 13 falls one
  // byte short of the true one. Form size 4 holds just the form type, and 15 leaves 11 bytes after
  // it, one too few for another chunk header; both therefore end as a missing sound chunk, not as
  // a truncated field.
  const std::vector<DffHeaderRow> rows = {
      {"as written", [](DffChunk&) {}, false, std::nullopt},
      {"form id", [](DffChunk& f) { f.id = "FORM"; }, false, dff_error::NotDsdiff{}},
      {"form type", [](DffChunk& f) { f.body = {'D', 'S', 'D', 'X'}; }, false, dff_error::NotDsdiff{}},
      {"form size 4", [](DffChunk& f) { f.declared_size = 4; }, false, dff_error::MissingChunk{"DSD "}},
      {"form size 15", [](DffChunk& f) { f.declared_size = 15; }, false, dff_error::MissingChunk{"DSD "}},
      {"form size 0 reads to the end", [](DffChunk& f) { f.declared_size = 0; }, false, std::nullopt},
      {"form size 3 without sound",
       [](DffChunk& f) {
         // Three bytes cannot even cover the 4-byte form type, yet the expected refusal is the
         // missing sound chunk and not a truncation.
         f.declared_size = 3;
         f.remove("DSD ");
       },
       false, dff_error::MissingChunk{"DSD "}},
      {"no sound chunk", [](DffChunk& f) { f.remove("DSD "); }, false, dff_error::MissingChunk{"DSD "}},
      {"sound past the form",
       [](DffChunk& f) { f.declared_size = dff_write(f).size() - 13; }, false,
       dff_error::FieldTruncated{"chunk past the FRM8 end"}},
      {"2^64-1 chunk in a bounded form",
       [](DffChunk& f) { f.insert_before("PROP", DffChunk{"COMT", {}, {}, kMax, true}); }, false,
       dff_error::FieldTruncated{"chunk past the FRM8 end"}},
      {"2^64-1 chunk in an open form",
       [](DffChunk& f) {
         // Size 0 leaves the form open to the end of the file, so there is no form end to check
         // the huge chunk against. The refusal has to come from the skip running out of bytes,
         // which is why the field name differs from the row above.
         f.declared_size = 0;
         f.insert_before("PROP", DffChunk{"COMT", {}, {}, kMax, true});
       },
       false, dff_error::FieldTruncated{"skip chunk"}},
      {"FVER 2.0", [](DffChunk& f) { f.find("FVER")->body = dff_u32_body(0x02000000); }, false,
       dff_error::UnsupportedVersion{0x02000000}},
      {"FVER size 2", [](DffChunk& f) { f.find("FVER")->declared_size = 2; }, false, dff_error::FieldTruncated{"FVER pad"}},
      {"FVER missing", [](DffChunk& f) { f.remove("FVER"); }, false, dff_error::MissingChunk{"FVER"}},
      {"PROP type", [](DffChunk& f) { prop(f).body = {'S', 'N', 'D', 'X'}; }, false, dff_error::NotDsdiff{}},
      {"PROP size 2", [](DffChunk& f) { prop(f).declared_size = 2; }, false, dff_error::FieldTruncated{"PROP size"}},
      {"PROP missing", [](DffChunk& f) { f.remove("PROP"); }, false, dff_error::MissingChunk{"CMPR"}},
      {"CMPR missing", [](DffChunk& f) { prop(f).remove("CMPR"); }, false, dff_error::MissingChunk{"CMPR"}},
      {"FS missing", [](DffChunk& f) { prop(f).remove("FS  "); }, false, dff_error::MissingChunk{"FS  "}},
      {"CHNL missing", [](DffChunk& f) { prop(f).remove("CHNL"); }, false, dff_error::MissingChunk{"CHNL"}},
      {"CMPR DST over DSD sound", [](DffChunk& f) { prop(f).find("CMPR")->body = dff_cmpr_body("DST "); }, false,
       dff_error::DstCompressed{}},
      {"CMPR DST over DSD sound, lenient", [](DffChunk& f) { prop(f).find("CMPR")->body = dff_cmpr_body("DST "); },
       true, std::nullopt},
      {"CMPR unknown", [](DffChunk& f) { prop(f).find("CMPR")->body = {'A', 'B', 'C', 'D'}; }, true,
       dff_error::UnknownCompression{{'A', 'B', 'C', 'D'}}},
      {"CMPR size 2", [](DffChunk& f) { prop(f).find("CMPR")->declared_size = 2; }, false,
       dff_error::FieldTruncated{"CMPR rest"}},
      {"FS 44100", [](DffChunk& f) { prop(f).find("FS  ")->body = dff_u32_body(44100); }, false,
       dff_error::UnsupportedSampleRate{44100}},
      {"FS 44100, lenient", [](DffChunk& f) { prop(f).find("FS  ")->body = dff_u32_body(44100); }, true,
       std::nullopt},
      {"FS size 2", [](DffChunk& f) { prop(f).find("FS  ")->declared_size = 2; }, false, dff_error::FieldTruncated{"FS pad"}},
      {"FS past PROP", [](DffChunk& f) { prop(f).find("FS  ")->declared_size = 100; }, false,
       dff_error::FieldTruncated{"PROP sub overrun"}},
      {"CHNL of no channels", [](DffChunk& f) { prop(f).find("CHNL")->body = dff_chnl_body({}); }, false,
       dff_error::PayloadNotWholeFrames{200, 0}},
      {"CHNL of no channels, lenient", [](DffChunk& f) { prop(f).find("CHNL")->body = dff_chnl_body({}); }, true,
       std::nullopt},
      {"CHNL count above its ids",
       [](DffChunk& f) {
         // The count is a big-endian 16-bit value in the first two bytes. Two ids make the body 2
         // + 2 * 4 = 10 bytes, while a count of 3 would need 14.
         Bytes& b = prop(f).find("CHNL")->body;
         b[1] = 3;
       },
       false, dff_error::FieldTruncated{"CHNL body too small for numChannels"}},
      {"CHNL count 65535 in 10 bytes",
       [](DffChunk& f) {
         // A count of 65535 would need 2 + 65535 * 4 = 262142 bytes, so it has to be refused
         // against the 10 bytes present.
         Bytes& b = prop(f).find("CHNL")->body;
         b[0] = b[1] = 0xFF;
       },
       false, dff_error::FieldTruncated{"CHNL body too small for numChannels"}},
      {"DST chunk read strictly", [](DffChunk& f) { f.find("DSD ")->id = "DST "; }, false, dff_error::MissingChunk{"DSD "}},
      {"odd sound, strict", [&](DffChunk& f) { f = odd_sound; }, false, dff_error::PayloadNotWholeFrames{201, 2}},
      {"odd sound, lenient", [&](DffChunk& f) { f = odd_sound; }, true, std::nullopt},
      {"extra chunks anywhere, odd sizes",
       [](DffChunk& f) {
         // The odd-sized bodies are followed by a pad byte that their size does not count: COMT
         // declares 7 bytes and takes up 8. A reader that forgot the pad would take the next id
         // one byte early. The chunks also show that FVER need not come first and that unknown ids
         // are passed over at the top level and inside PROP.
         f.insert_before("FVER", dff_chunk("COMT", Bytes(7, 'c')));
         f.insert_before("PROP", dff_chunk("DIIN", Bytes(3, 'd')));
         f.insert_before("DSD ", dff_chunk("ID3 ", Bytes(11, 'i')));
         f.insert_before("DSD ", dff_chunk("ABCD", Bytes(1, 'x')));
         f.children.push_back(dff_chunk("MANF", Bytes(5, 'm')));
         prop(f).insert_before("FS  ", dff_chunk("ABSS", Bytes(8, 0)));
         prop(f).children.push_back(dff_chunk("LSCO", Bytes(1, 0)));
       },
       false, std::nullopt},
      {"PROP sub-chunk of 2^64-1", [](DffChunk& f) { prop(f).children.push_back(DffChunk{"LSCO", {}, {}, kMax, true}); },
       false, dff_error::FieldTruncated{"PROP sub overrun"}},
  };
  for (const DffHeaderRow& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh form for each row keeps one row's edit out of the next.
    DffChunk form = plain_form();
    r.edit(form);
    auto got = parse_dff(dff_write(form), r.lenient);
    if (!r.want) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a success.
      EXPECT_TRUE(got) << got.error().debug();
    } else {
      // This has to be an ASSERT, because the next line reads an error that a success would not
      // hold. It also ends the whole test, so later rows do not run after a file is wrongly
      // accepted.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *r.want) << got.error().debug();
    }
  }
}

// The form already holds one FS and one CHNL, and the second ones go at the end of PROP. The
// repeat is not an error: the last value wins. C000 has no kind of its own here and is kept as its
// four raw bytes.
TEST(DffRead, LaterPropertiesReplaceEarlierOnesAndOtherIdsAreKept) {
  DffChunk f = plain_form();
  prop(f).children.push_back(dff_chunk("FS  ", dff_u32_body(5644800)));
  prop(f).children.push_back(dff_chunk("CHNL", dff_chnl_body({"C000", "LS  "})));
  auto got = parse_dff(dff_write(f), true);
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(got->sample_rate, 5644800u);
  ASSERT_EQ(got->channels.size(), 2u);
  EXPECT_EQ(got->channels[0], DffChannelId::other({'C', '0', '0', '0'}));
  EXPECT_EQ(got->channels[1], DffChannelId::of(DffChannelId::Kind::Ls));
}

TEST(DffRead, CutAtEveryHeaderByteIsTruncationNeverIo) {
  const DffChunk form = plain_form();
  const Bytes full = dff_write(form);
  // The 200 sound bytes end the file, so what comes before them is header, and each cut below this
  // length lacks at least one header byte.
  const std::size_t header = full.size() - 200;
  for (std::size_t len = 0; len < header; ++len) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    for (bool lenient : {false, true}) {
      auto got = parse_dff(cut, lenient);
      ASSERT_FALSE(got) << len;
      // Running out of bytes must be reported as a fault of the file's content. Io is kept for
      // failures of the reading itself.
      EXPECT_FALSE(got.error().is<dff_error::Io>()) << len << " " << got.error().debug();
      // The id takes bytes 0 to 3 and the size bytes 4 to 11, so a cut at 11 still lacks one byte
      // of the size. Length 0, an empty file, is a truncated id. Beyond 12 the refusal depends on
      // where the cut falls, so only its class is checked.
      if (len < 4) {
        EXPECT_EQ(got.error(), DffReadError(dff_error::FieldTruncated{"FRM8 id"}));
      } else if (len < 12) {
        EXPECT_EQ(got.error(), DffReadError(dff_error::FieldTruncated{"FRM8 size"}));
      }
    }
  }
}

// A DST file of `frames` frames of `size` bytes each (content is not decoded here).
DffChunk dst_form(std::uint32_t channels, std::vector<Bytes> frames) { return dff_dst_layout(channels, frames); }

// Frame i is size + i bytes long and filled with i + 1, so some_frames(4, 100) gives 100 to 103
// bytes of 1, 2, 3 and 4. Since neither length nor content repeats, a swapped or repeated frame
// shows up in a comparison. The growing length also mixes odd and even sizes.
std::vector<Bytes> some_frames(std::size_t n, std::size_t size) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(size + i, static_cast<std::uint8_t>(i + 1));
  return out;
}

// Steps taken before an error are kept, so a test can check how far the walk came. The End step is
// not among them; a walk that reached it has no error.
struct WalkResult {
  std::vector<DstStep> steps;
  std::optional<DffReadError> error;
};

// Drives one of the two frame walks to its end or first error. A header refusal comes back with no
// steps, since no walker exists yet. The buffer size is passed on to the reader, and 0 stands for
// unbuffered reading.
WalkResult walk(const Bytes& file, bool want_body, bool counted, std::size_t buffer = kReadBufferBytes) {
  WalkResult out;
  auto w = dff_dst_reader_from(CountingReader::over_bytes(file, buffer));
  if (!w) {
    out.error = w.error();
    return out;
  }
  // The bound turns a walk that fails to end into a test failure instead of a hang. It also limits
  // a test file to fewer than 1000 frames, as the End step needs a turn too.
  for (int guard = 0; guard < 1000; ++guard) {
    auto s = counted ? next_counted_dst_frame(*w, want_body) : next_dst_frame(*w, want_body);
    if (!s) {
      out.error = s.error();
      return out;
    }
    if (s->kind == DstStep::Kind::End) return out;
    out.steps.push_back(std::move(*s));
  }
  ADD_FAILURE() << "walk did not end";
  return out;
}

TEST(DffRead, DstWalksHandOutEveryFrameWithOrWithoutBodies) {
  DffChunk f = dst_form(2, some_frames(4, 100));  // sizes 100..103: odd ones are padded
  // DSTC and unknown local chunks between frames are passed over.
  f.find("DST ")->insert_before("DSTF", dff_chunk("DSTC", Bytes(4, 0)));
  // This one comes after the last frame and has an odd size, so the plain walk has to pass it and
  // its pad byte before it finds the end of the DST chunk.
  f.find("DST ")->children.push_back(dff_chunk("DSTC", Bytes(3, 0)));
  const Bytes file = dff_write(f);
  const auto frames = some_frames(4, 100);
  for (bool counted : {false, true}) {
    for (std::size_t buffer : {kReadBufferBytes, std::size_t{0}}) {
      SCOPED_TRACE(std::string(counted ? "counted" : "plain") + (buffer ? " buffered" : " unbuffered"));
      const WalkResult with = walk(file, true, counted, buffer);
      ASSERT_FALSE(with.error) << with.error->debug();
      ASSERT_EQ(with.steps.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(with.steps[i].kind, DstStep::Kind::Frame);
        EXPECT_EQ(with.steps[i].body, frames[i]);
      }
      // Without bodies the walk must still report each frame's size and land exactly on the next
      // chunk, pad bytes included, or the later sizes would be wrong.
      const WalkResult without = walk(file, false, counted, buffer);
      ASSERT_FALSE(without.error);
      ASSERT_EQ(without.steps.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(without.steps[i].kind, DstStep::Kind::Skipped);
        EXPECT_EQ(without.steps[i].size, frames[i].size());
        EXPECT_TRUE(without.steps[i].body.empty());
      }
    }
  }
  // The lenient mode is needed here: a strict parse refuses a DST sound chunk as a missing DSD
  // chunk.
  auto header = parse_dff(file, true);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->is_dst);
}

TEST(DffRead, DstRefusalsOneFaultPerRow) {
  // The limit is 4704 bytes per channel plus 64. For two channels that is 9408 + 64 = 9472, so
  // 9473 is the first size refused; for six it is 28288.
  const std::uint64_t limit2 = 2 * 4704 + 64;
  struct DstRow {
    const char* name;
    std::uint32_t channels;
    std::vector<Bytes> frames;
    Edit edit;
    // The walks differ in what ends them. The plain one runs to the end of the DST chunk and does
    // not hold the frames against the FRTE count. The counted one stops at that count and reports
    // a shortfall. With three frames present, a count of 2 gives 3 plain and 2 counted, and a
    // count of 5 gives 3 each, but only the counted walk ends in FramesMissing.
    std::optional<DffReadError> plain_walk, counted_walk;  // none: walks to the end
    std::size_t plain_walked, counted_walked;  // frames handed out before the end or the error
  };
  const std::vector<DstRow> rows = {
      {"largest frame", 2, {Bytes(limit2, 1)}, [](DffChunk&) {}, std::nullopt, std::nullopt, 1, 1},
      {"one byte over", 2, {Bytes(limit2 + 1, 1)}, [](DffChunk&) {}, dff_error::DstFrameTooLarge{limit2 + 1, limit2},
       dff_error::DstFrameTooLarge{limit2 + 1, limit2}, 0, 0},
      {"6-channel limit", 6, {Bytes(6 * 4704 + 64, 1), Bytes(6 * 4704 + 65, 1)}, [](DffChunk&) {},
       dff_error::DstFrameTooLarge{6 * 4704 + 65, 6 * 4704 + 64}, dff_error::DstFrameTooLarge{6 * 4704 + 65, 6 * 4704 + 64}, 1, 1},
      {"FRTE above the DSTF count", 2, some_frames(3, 10),
       [](DffChunk& f) { f.find("DST ")->find("FRTE")->body = dff_frte_body(5); }, std::nullopt,
       dff_error::FramesMissing{5, 3}, 3, 3},
      {"FRTE below the DSTF count", 2, some_frames(3, 10),
       [](DffChunk& f) { f.find("DST ")->find("FRTE")->body = dff_frte_body(2); }, std::nullopt, std::nullopt, 3, 2},
      {"FRTE of 0 frames over an empty body", 2, {},
       [](DffChunk& f) { f.find("DST ")->find("FRTE")->body = dff_frte_body(0); }, std::nullopt, std::nullopt, 0, 0},
      {"FRTE missing", 2, some_frames(2, 10), [](DffChunk& f) { f.find("DST ")->remove("FRTE"); },
       dff_error::MissingChunk{"FRTE"}, dff_error::MissingChunk{"FRTE"}, 0, 0},
      {"FRTE size 2", 2, some_frames(1, 10), [](DffChunk& f) { f.find("DST ")->find("FRTE")->declared_size = 2; },
       dff_error::FieldTruncated{"FRTE rest"}, dff_error::FieldTruncated{"FRTE rest"}, 0, 0},
      {"DST body shorter than FRTE", 2, {},
       [](DffChunk& f) {
         // Ten bytes cannot hold even the 12-byte header of the FRTE chunk that must open the DST
         // body.
         f.declared_size = 0;
         f.find("DST ")->declared_size = 10;
       },
       dff_error::FieldTruncated{"DST body shorter than FRTE"}, dff_error::FieldTruncated{"DST body shorter than FRTE"}, 0, 0},
      {"DSTF past the DST chunk", 2, some_frames(2, 10),
       [](DffChunk& f) { f.find("DST ")->children.back().declared_size = 40; },
       dff_error::FieldTruncated{"DST sub-chunk overrun"}, dff_error::FieldTruncated{"DST sub-chunk overrun"}, 1, 1},
      {"plain CMPR", 2, some_frames(1, 10),
       [](DffChunk& f) { prop(f).find("CMPR")->body = dff_cmpr_body("DSD "); }, dff_error::MissingChunk{"DST "},
       dff_error::MissingChunk{"DST "}, 0, 0},
      {"256 channels", 256, some_frames(1, 10),
       [](DffChunk& f) {
         // The refusal carries 65535 as its channel count, not the 256 that the chunk declares.
         std::vector<std::string> ids(256, "C000");
         prop(f).find("CHNL")->body = dff_chnl_body(ids);
       },
       dff_error::PayloadNotWholeFrames{0, 65535}, dff_error::PayloadNotWholeFrames{0, 65535}, 0, 0},
  };
  for (const DstRow& r : rows) {
    SCOPED_TRACE(r.name);
    // The kit layout is built for at most six channels; the 256-channel row gets its real count
    // when its edit replaces the CHNL body.
    DffChunk f = dst_form(std::min<std::uint32_t>(r.channels, 6), r.frames);
    r.edit(f);
    const Bytes file = dff_write(f);
    for (bool counted : {false, true}) {
      const auto& want = counted ? r.counted_walk : r.plain_walk;
      // Leaving the bodies out must change neither the refusal nor the number of steps, so an
      // oversized frame is refused even when it would only be skipped.
      for (bool body : {false, true}) {
        const WalkResult got = walk(file, body, counted);
        if (want) {
          ASSERT_TRUE(got.error) << (counted ? "counted" : "plain");
          EXPECT_EQ(*got.error, *want) << got.error->debug();
        } else {
          EXPECT_FALSE(got.error) << got.error->debug();
        }
        EXPECT_EQ(got.steps.size(), counted ? r.counted_walked : r.plain_walked) << (counted ? "counted" : "plain");
      }
    }
  }
}

TEST(DffRead, CutDstFileNeverGivesIo) {
  // The frames are 21, 22 and 23 bytes, so cuts also fall on pad bytes. The longest cut lacks just
  // the pad after the last frame, and even that must end in an error in both walks.
  const Bytes full = dff_write(dst_form(2, some_frames(3, 21)));
  for (std::size_t len = 0; len < full.size(); ++len) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    for (bool counted : {false, true}) {
      for (bool body : {false, true}) {
        const WalkResult got = walk(cut, body, counted);
        ASSERT_TRUE(got.error) << len;  // the form size promises more than is there
        EXPECT_FALSE(got.error->is<dff_error::Io>()) << len << " " << got.error->debug();
      }
    }
  }
}

TEST(DffRead, FileEntryPoints) {
  ts::TempDir dir;
  const DsdAudio a = kit_audio(2, 2 * 4704);
  const std::string plain = dir.file("plain.dff"), dst = dir.file("dst.dff"), bad_frte = dir.file("frte.dff");
  ASSERT_TRUE(write_file_bytes(plain, dff_bytes(a)));
  ASSERT_TRUE(write_file_bytes(dst, dff_dst_bytes(2, some_frames(3, 50))));
  DffChunk damaged = dst_form(2, some_frames(3, 50));
  // Renaming the id leaves the sizes and the frames intact, so only the frame count is lost. The
  // frame walks refuse a DST chunk without FRTE, whereas open_dff_file must still describe the
  // file.
  damaged.find("DST ")->find("FRTE")->id = "FRTX";
  ASSERT_TRUE(write_file_bytes(bad_frte, dff_write(damaged)));

  auto h = read_dff_header_file(plain);
  ASSERT_TRUE(h) << h.error().debug();
  // Two channels of 2 * 4704 bytes each make 18816 sound bytes.
  EXPECT_EQ(h->sound_bytes, 4u * 4704);
  EXPECT_EQ(h->channels.size(), 2u);
  auto open = open_dff_reader(plain);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->remaining, 4u * 4704);

  // The plain header reader does not take DST files, and the refusal names the sound chunk it
  // looked for. Such a file needs the DST entry points or open_dff_file, which accepts both kinds.
  EXPECT_EQ(read_dff_header_file(dst).error(), DffReadError(dff_error::MissingChunk{"DSD "}));
  auto dh = read_dff_dst_header_file(dst);
  ASSERT_TRUE(dh) << dh.error().debug();
  EXPECT_EQ(dh->frame_count, 3u);
  auto walker = open_dff_dst_reader(dst);
  ASSERT_TRUE(walker);
  EXPECT_EQ(walker->channel_count, 2);

  auto sp = open_dff_file(plain);
  ASSERT_TRUE(sp);
  EXPECT_EQ(*sp, (DffSummary{h->channels, 4u * 4704, 2, kDsd64SampleRate, false}));
  auto sd = open_dff_file(dst);
  ASSERT_TRUE(sd);
  EXPECT_TRUE(sd->is_dst);
  EXPECT_EQ(sd->frames, 3u);
  auto sb = open_dff_file(bad_frte);  // a damaged FRTE shows as 0 frames
  ASSERT_TRUE(sb) << sb.error().debug();
  EXPECT_EQ(sb->frames, 0u);

  using Io = dff_error::Io;
  EXPECT_EQ(read_dff_header_file(dir.file("missing.dff")).error(), DffReadError(Io{sacd::IoClass::NotFound}));
  EXPECT_EQ(open_dff_dst_reader(dir.file("missing.dff")).error(), DffReadError(Io{sacd::IoClass::NotFound}));
  {
    // The braces end this fault before the next one is set. If it lasted, the read case below
    // would already fail at opening and report the wrong class.
    sacd::ScopedIoFault fault(sacd::IoOp::Open, EACCES, "plain.dff");
    EXPECT_EQ(open_dff_file(plain).error(), DffReadError(Io{sacd::IoClass::PermissionDenied}));
  }
  {
    // EIO has no class of its own here and comes out as Other, unlike EACCES above.
    sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, "plain.dff");
    EXPECT_EQ(read_dff_header_file(plain).error(), DffReadError(Io{sacd::IoClass::Other}));
  }
}

TEST(DffRead, TopLevelChunkIdsForTheTagsReader) {
  const Bytes none;
  // An end of input exactly where an id would start is a normal end and gives no id. One to three
  // bytes of an id are a truncation, as the two-byte case shows.
  auto r0 = reader_over(none);
  EXPECT_EQ(dff::read_top_chunk_id(r0).value(), std::nullopt);
  const Bytes part = {'I', 'D'};
  auto r2 = reader_over(part);
  EXPECT_EQ(dff::read_top_chunk_id(r2).error(), DffReadError(dff_error::FieldTruncated{"top-level chunk id"}));
  // These bytes suit the helpers and do not form a full chunk: a 4-byte id, one byte for the pad
  // skip, then two of body. The calls share one reader and must run in this order, ending at 4 + 1
  // + 2 = 7.
  const Bytes whole = {'I', 'D', '3', ' ', 0, 'x', 'y'};
  auto r4 = reader_over(whole);
  EXPECT_EQ(dff::read_top_chunk_id(r4).value(), (std::array<std::uint8_t, 4>{'I', 'D', '3', ' '}));
  EXPECT_TRUE(dff::skip_pad_byte(r4, "ID3 pad"));
  EXPECT_EQ(dff::read_field_bytes(r4, 2, "ID3 body").value(), (Bytes{'x', 'y'}));
  EXPECT_EQ(r4.position(), 7u);
  // At the end of the input the skip fails under the field name its caller passed in, so that name
  // decides what the user of the error sees.
  EXPECT_EQ(dff::skip_pad_byte(r4, "ID3 pad").error(), DffReadError(dff_error::FieldTruncated{"ID3 pad"}));
}

TEST(DffRead, ReasonCodesTextsAndDebugForms) {
  using E = DffReadError;
  // The codes are written out as numbers so that renumbering breaks the test. They do not follow
  // the row order: the sample rate refusal is 5 and DstCompressed 4. The debug forms print numbers
  // in decimal, so 0x02000000 shows as 33554432 and 'A' as 65.
  const struct {
    DffReadError e;
    std::uint8_t code;
    const char* debug;
  } rows[] = {
      {dff_error::NotDsdiff{}, 0, "NotDsdiff"},
      {dff_error::FieldTruncated{"FRM8 size"}, 1, "FieldTruncated { field: \"FRM8 size\" }"},
      {dff_error::MissingChunk{"DSD "}, 2, "MissingChunk { id: \"DSD \" }"},
      {dff_error::UnsupportedVersion{0x02000000}, 3, "UnsupportedVersion { version: 33554432 }"},
      {dff_error::UnsupportedSampleRate{44100}, 5, "UnsupportedSampleRate { rate: 44100 }"},
      {dff_error::DstCompressed{}, 4, "DstCompressed"},
      {dff_error::UnknownCompression{{'A', 'B', 'C', 'D'}}, 6, "UnknownCompression { kind: [65, 66, 67, 68] }"},
      {dff_error::PayloadNotWholeFrames{201, 2}, 7, "PayloadNotWholeFrames { bytes: 201, channels: 2 }"},
      {dff_error::DstFrameTooLarge{9473, 9472}, 8, "DstFrameTooLarge { size: 9473, limit: 9472 }"},
      {dff_error::FramesMissing{5, 3}, 9, "FramesMissing { declared: 5, read: 3 }"},
      {dff_error::DstDecode{dst::decode_error::BadMapping{"x"}}, 11, "DstDecode { kind: 6 }"},
      {dff_error::DecodedFrameShape{}, 12, "DecodedFrameShape"},
      {dff_error::Io{sacd::IoClass::NotFound}, 13, "Io { class: NotFound }"},
      {dff_error::Io{sacd::IoClass::PermissionDenied}, 14, "Io { class: PermissionDenied }"},
      {dff_error::Io{sacd::IoClass::Truncated}, 15, "Io { class: UnexpectedEof }"},
      {dff_error::Io{sacd::IoClass::Other}, 16, "Io { class: Other }"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(dff_error_reason(r.e), r.code) << r.debug;
    EXPECT_EQ(r.e.debug(), r.debug);
    // The text must match the one looked up from the code alone, so values such as the rate or the
    // sizes appear only in the debug form.
    EXPECT_EQ(r.e.text(), audio_read_reason_english(r.code));
    EXPECT_FALSE(r.e.text().empty());
  }
  // The loop compares two lookups with each other and would not notice a wording that changed in
  // both. These two literals pin actual sentences.
  EXPECT_EQ(E(dff_error::DstCompressed{}).text(), "the file is DST-compressed");
  EXPECT_EQ(E(dff_error::Io{sacd::IoClass::Other}).text(), "the file could not be read");
}

}  // namespace
