// The rules on source files (DSF heads, DSDIFF chunk structures, Edited
// Masters, ID3 tags): per family, kit files and hand-edited views with the
// exact outcomes and texts of the rules they touch.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/container/id3.h"
#include "sacd/conformance/rule.h"
#include "sacd/conformance/source_views.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/id3_tags.h"

namespace sacd::conformance {
namespace {

using namespace velnomar::testkit;
namespace kit = velnomar::testkit;

// Checks entries of CONFORMANCE_RULES by their index in the table: 189 to 206 judge DSF heads, 207
// to 243 DSDIFF structures, 244 to 265 Edited Masters and their markers, 266 to 284 ID3 tags. DSF
// and DSDIFF cases mostly go the whole way from kit fields through file bytes and a view builder
// to a subject, while Edited Master and ID3 cases fill the view directly. Each table case starts
// from a well-formed base, applies one edit and passes its expected outcomes to expect_family.
// Because the indexes are literal, adding or moving a rule in the table shifts the numbers used
// here.
const RuleOutcome P = RuleOutcome::pass();
const RuleOutcome NA = RuleOutcome::not_applicable();
// The text is part of the expected outcome, so rewording a rule's message breaks the cases that
// name it.
RuleOutcome F(std::string t) { return RuleOutcome::fail(std::move(t)); }
RuleOutcome I(std::string t) { return RuleOutcome::inconclusive(std::move(t)); }

using Expected = std::map<std::size_t, RuleOutcome>;

// Runs entries `first`..`last` on the subject: each entry named in `expected`
// must answer exactly that; every other one must not fail. A run of the range
// (whose dff rules share one census of the chunk lists) answers as each entry
// called alone.
void expect_family(const CheckSubject& s, std::size_t first, std::size_t last, const Expected& expected,
                   const std::string& label) {
  const std::vector<RuleVerdict> run = run_conformance_rules(s, first, last);
  // Both ends of the range belong to it: 189 to 206 must give 18 verdicts. The ASSERT keeps run[i
  // - first] below within bounds.
  ASSERT_EQ(run.size(), last - first + 1) << label;
  for (std::size_t i = first; i <= last; ++i) {
    // Calling the entry alone as well shows that the state shared within a run does not change an
    // answer.
    const RuleOutcome got = CONFORMANCE_RULES[i].check(s);
    EXPECT_EQ(run[i - first].outcome, got) << label << ": " << i << " " << CONFORMANCE_RULES[i].id << " in a run";
    auto it = expected.find(i);
    if (it != expected.end()) {
      EXPECT_EQ(got, it->second) << label << ": " << i << " " << CONFORMANCE_RULES[i].id << " said " << got.text;
    } else {
      // Pass, NotApplicable and Inconclusive are all accepted for an entry that is not named. An
      // edit that makes a second rule fail as a side effect must therefore list that rule too.
      EXPECT_NE(got.kind, OutcomeKind::Fail) << label << ": " << i << " " << CONFORMANCE_RULES[i].id << ": " << got.text;
    }
  }
}

CheckSubject subject_with(const SourceViews& v) { return v.subject(); }

// A default-constructed SourceViews holds no view, so each source rule has to answer NotApplicable
// instead of failing or reading an absent one.
TEST(SourceRules, WithoutViewsEveryRuleIsNotApplicable) {
  const SourceViews none;
  const CheckSubject s = none.subject();
  for (std::size_t i = kFirstSourceRule; i <= kLastSourceRule; ++i) EXPECT_EQ(CONFORMANCE_RULES[i].check(s), NA) << i;
}

// ---- dsf ----

DsdAudio stereo_audio() {
  // 5000 bytes per channel give 10000 payload bytes in a plain DSDIFF file. In DSF each channel is
  // filled up to two 4096-byte blocks, because 5000 does not fit in one.
  SignalOptions o;
  o.seed = 5;
  return generate_dsd(2, 5000, o);
}

// Builds the views the normal way and falls back to the head alone. Without the fallback a case
// that damages the signature would have no view, and rule 189 could not report the wrong
// signature.
SourceViews dsf_views(const Bytes& file) {
  const ByteSource src = ByteSource::memory(file);
  auto v = build_source_views(src);  // no view for a file whose signature is not "DSD "
  // Three results lead to the fallback: an error, a success without views, and views that carry no
  // DSF head.
  if (!v || !*v || !(*v)->dsf_head) {
    auto h = build_dsf_head(src);
    SourceViews out;
    out.dsf_head = *h;
    return out;
  }
  return std::move(**v);
}

// One title frame written by the project's own tag writer. It takes 28 bytes: 10 of tag header, 10
// of frame header, one encoding byte and seven characters.
Bytes small_tag() {
  std::vector<audio::Id3Frame> frames;
  audio::push_id3_text_frame(frames, {'T', 'I', 'T', '2'}, "A title");
  return audio::write_id3_frames(frames);
}

// The sentence shared by the DSF rules whose field lies beyond the bytes present; the caller
// supplies the field's name.
std::string dsf_truncated(const char* field) {
  return std::string("the .dsf file is truncated - it is too short to hold the ") + field +
         " (DSF spec p.3: the DSD and fmt chunks are mandatory and fixed-size)";
}

// The edits overrule single header fields while the rest of the file stays as the kit writes it. A
// case can thus declare a total size of 5 in a file that still has its full length.
TEST(DsfRules, EditedHeaders) {
  const DsdAudio audio = stereo_audio();
  const Bytes tag = small_tag();
  // With the 28-byte tag the numbers are 16384 data bytes, a tag at 92 + 16384 = 16476 and a file
  // of 16504 bytes. The 92 header bytes are 28 for the DSD chunk, 52 for fmt and 12 for the data
  // chunk's header.
  const std::uint64_t data_bytes = 2 * 8192;  // two 4096-byte blocks per channel
  const std::uint64_t tag_at = 92 + data_bytes;
  const std::uint64_t file_len = tag_at + tag.size();
  struct Case {
    const char* name;
    std::function<void(DsfFields&)> edit;
    Expected expected;
  } cases[] = {
      {"kit file with a tag", [](DsfFields&) {}, {{189, P}, {192, P}, {199, P}, {204, P}, {205, P}, {206, P}}},
      {"DSD!", [](DsfFields& f) { f.dsd_id = "DSD!"; },
       {{189, F("DSD chunk signature is DSD!, expected \"DSD \" (DSF spec p.3)")}}},
      {"invalid UTF-8 in the signature", [](DsfFields& f) { f.dsd_id = "D\xff\xfe "; },
       {{189, F("DSD chunk signature is D\xEF\xBF\xBD\xEF\xBF\xBD , expected \"DSD \" (DSF spec p.3)")}}},
      {"DSD size 29", [](DsfFields& f) { f.dsd_size = 29; },
       {{190, F("DSD chunk Size-of-chunk = 29, expected 28 (DSF spec p.3)")}}},
      {"total file size 5", [](DsfFields& f) { f.total_file_size = 5; },
       {{191, F(fmt::format("Total-file-size field = 5 but the file is {} bytes (DSF spec p.3)", file_len))}}},
      {"pointer at the file's end",
       [&](DsfFields& f) { f.metadata_pointer = file_len; },
       {{192, F(fmt::format("Pointer-to-Metadata = {0} is not 0 and not < file length {0} (DSF spec p.3)", file_len))},
        {205, NA},
        {206, NA}}},
      {"fmt!", [](DsfFields& f) { f.fmt_id = "fmt!"; },
       {{193, F("fmt chunk signature is fmt!, expected \"fmt \" (DSF spec p.3)")}}},
      {"fmt size 48", [](DsfFields& f) { f.fmt_size = 48; },
       {{194, F("fmt chunk Size-of-chunk = 48, below the 52 bytes the fields it must hold occupy (DSF spec p.3)")},
        {204, F(dsf_truncated("data chunk signature"))},
        {205, F(dsf_truncated("data chunk size"))}}},
      {"fmt size 60 moves the data chunk to 88",
       [](DsfFields& f) {
         // The eight extra bytes must really be written along with the larger size. The data chunk
         // then starts at 28 + 60 = 88, and the rules have to follow the declared fmt size instead
         // of assuming offset 80.
         f.fmt_size = 60;
         f.fmt_extra = Bytes(8, 0);
       },
       {{194, P}, {204, P}, {205, P}, {206, P}}},
      {"version 2", [](DsfFields& f) { f.format_version = 2; },
       {{195, F("Format-version = 2, expected 1 (DSF spec p.3)")}}},
      {"format id 1", [](DsfFields& f) { f.format_id = 1; },
       {{196, F("Format-ID = 1, expected 0 (DSD raw) (DSF spec p.3)")}}},
      {"channel type 0", [](DsfFields& f) { f.channel_type = 0; },
       {{197, F("Channel-Type = 0 is outside 1..=7 (DSF spec p.3)")}, {199, NA}}},
      {"channel num 7", [](DsfFields& f) { f.channel_num = 7; },
       {{198, F("Channel-num = 7 is outside 1..=6 (DSF spec p.3)")},
        {199, F("Channel-num = 7 does not match Channel-Type 2 (implies 2 channels) (DSF spec p.4 Annotation 1)")}}},
      {"type 5 with 4 channels",
       [](DsfFields& f) {
         // The channel type is a code and not a count: type 5 stands for 4 channels.
         f.channel_type = 5;
         f.channel_num = 4;
       },
       {{199, P}}},
      {"type 7 with 5 channels",
       [](DsfFields& f) {
         // Type 7 stands for 6 channels, so 5 is a mismatch although the count itself lies within
         // 1 to 6.
         f.channel_type = 7;
         f.channel_num = 5;
       },
       {{199, F("Channel-num = 5 does not match Channel-Type 7 (implies 6 channels) (DSF spec p.4 Annotation 1)")}}},
      {"5644800 Hz, 8 bits", [](DsfFields& f) { f.sampling_frequency = 5644800, f.bits_per_sample = 8; },
       {{200, P}, {201, P}}},
      {"44100 Hz, 2 bits", [](DsfFields& f) { f.sampling_frequency = 44100, f.bits_per_sample = 2; },
       {{200, F("Sampling-frequency = 44100 is not 2822400 or 5644800 (DSF spec p.3)")},
        {201, F("Bits-per-sample = 2 is not 1 or 8 (DSF spec p.3)")}}},
      {"block 2048", [](DsfFields& f) { f.block_size = 2048; },
       {{202, F("Block-size-per-channel = 2048, expected 4096 (DSF spec p.4)")}}},
      {"reserved 255", [](DsfFields& f) { f.reserved = 255; },
       {{203, F("fmt-chunk Reserved = 0xff, expected 0 (DSF spec p.4)")}}},
      {"DATA", [](DsfFields& f) { f.data_id = "DATA"; },
       {{204, F("data chunk signature is DATA, expected \"data\" (DSF spec p.4)")}}},
      {"data size 5", [](DsfFields& f) { f.data_size = 5; },
       {{205, F(fmt::format("data-chunk Size-of-chunk = 5, expected {} (sample-data length {} + 12) (DSF spec p.4)",
                            data_bytes + 12, data_bytes))}}},
      {"no tag, pointer 0 measures to the end",
       [](DsfFields& f) {
         // Both edits are needed. With pointer 0 the sample data is measured to the end of the
         // file, so bytes left behind would be counted as audio, as in the next case: 16384 + 28 +
         // 12 = 16424 expected against 16396 declared.
         f.trailing_tag.clear();
         f.metadata_pointer = 0;
       },
       {{192, P}, {205, P}, {206, P}}},
      {"pointer 0 with bytes after the data",
       [](DsfFields& f) { f.metadata_pointer = 0; },
       {{205, F(fmt::format("data-chunk Size-of-chunk = {}, expected {} (sample-data length {} + 12) (DSF spec p.4)",
                            data_bytes + 12, data_bytes + tag.size() + 12, data_bytes + tag.size()))},
        {206, P}}},
      {"not a tag at the pointer", [](DsfFields& f) { f.trailing_tag = Bytes(20, 'x'); },
       {{206, F("Pointer-to-Metadata is non-zero but does not point at a well-formed ID3v2 tag (DSF spec p.3)")}}},
      {"bytes after the tag", [&](DsfFields& f) { f.trailing_tag.push_back(0); },
       {{206, F(fmt::format("ID3v2 tag ends at byte {} but the file is {} bytes - the tag must be at the end of the "
                            "file (DSF spec p.3)",
                            file_len, file_len + 1))}}},
  };
  for (const Case& c : cases) {
    DsfFields f;
    // The tag is set before the edit runs, so that an edit can clear, replace or extend it.
    f.trailing_tag = tag;
    c.edit(f);
    const SourceViews v = dsf_views(dsf_bytes(audio, f));
    expect_family(subject_with(v), 189, 206, c.expected, c.name);
  }
}

// Gives the rules a head that is too short and checks which field each one names. A rule must
// report the first field it cannot read, without touching bytes past the end.
TEST(DsfRules, ThreeByteHeadGivesEighteenTruncationTexts) {
  SourceViews v;
  // The three members are the head bytes, the bytes found at the metadata pointer, and the file
  // length.
  v.dsf_head = DsfHead{{'D', 'S', 'D'}, {}, 3};
  // In rule order from 189 on. "channel type" stands twice because entry 199 reads the type before
  // the count, and "metadata pointer" stands twice because entry 206 starts from the pointer as
  // entry 192 does.
  const char* fields[] = {"DSD chunk signature", "DSD chunk size",      "total-file-size field", "metadata pointer",
                          "fmt chunk signature", "fmt chunk size",      "format version",        "format ID",
                          "channel type",        "channel count",       "channel type",          "sampling frequency",
                          "bits-per-sample field", "block size per channel", "fmt Reserved field",
                          "data chunk signature", "data chunk size",    "metadata pointer"};
  const CheckSubject s = v.subject();
  for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(CONFORMANCE_RULES[189 + i].check(s), F(dsf_truncated(fields[i]))) << i;
  // 52 bytes hold the channel type but not the channel count.
  const Bytes file = dsf_bytes(stereo_audio());
  // The channel type occupies bytes 48 to 51 and the channel count starts at 52. Entry 199 now
  // gets past the type and names the count instead.
  v.dsf_head = DsfHead{Bytes(file.begin(), file.begin() + 52), {}, file.size()};
  EXPECT_EQ(CONFORMANCE_RULES[199].check(v.subject()), F(dsf_truncated("channel count")));
}

// Hand-built heads stand in for files too large to create, so the sums near the top of the 64-bit
// range can be checked.
TEST(DsfRules, TagPlacementArithmetic) {
  // A 257-byte tag (size bytes 00 00 02 01) at P passes exactly when the file is P + 267 bytes.
  const Bytes head = [] {
    Bytes h = dsf_bytes(stereo_audio());
    // The head alone is kept; offset 20 holds the little-endian metadata pointer, after the 4-byte
    // id, the chunk size and the total file size.
    h.resize(92);
    raw::put_u64le(h.data() + 20, 1000);
    return h;
  }();
  // The size bytes carry seven bits each: 2 * 128 + 1 = 257. With the 10-byte tag header the tag
  // spans 267 bytes, from 1000 to 1267.
  const Bytes meta = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1};
  // At 1268 one byte follows the tag, so it no longer ends the file.
  for (std::uint64_t len : {1267u, 1268u}) {
    SourceViews v;
    v.dsf_head = DsfHead{head, meta, len};
    EXPECT_EQ(CONFORMANCE_RULES[206].check(v.subject()).kind, len == 1267 ? OutcomeKind::Pass : OutcomeKind::Fail);
  }
  // A pointer near 2^64 whose tag length overflows the offset.
  Bytes far = head;
  // The pointer is still below the file length, so the range check does not end the rule early.
  // The largest size four such bytes can hold is 2^28 - 1, and adding it wraps around.
  raw::put_u64le(far.data() + 20, UINT64_MAX - 20);
  SourceViews v;
  v.dsf_head = DsfHead{far, {'I', 'D', '3', 3, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f}, UINT64_MAX};
  EXPECT_EQ(CONFORMANCE_RULES[206].check(v.subject()), F("ID3v2 tag length overflows the file offset (DSF spec p.3)"));
  // A file of 2^64 - 1 bytes measured to its end.
  Bytes big = head;
  // Pointer 0 makes the rule measure to the end of the file, and offset 84 is the data chunk's
  // size field. The expected value is the length minus 92 header bytes plus 12, which must come
  // out without wrapping.
  raw::put_u64le(big.data() + 20, 0);
  raw::put_u64le(big.data() + 84, 7);
  v.dsf_head = DsfHead{big, {}, UINT64_MAX};
  EXPECT_EQ(CONFORMANCE_RULES[205].check(v.subject()),
            F(fmt::format("data-chunk Size-of-chunk = 7, expected {} (sample-data length {} + 12) (DSF spec p.4)",
                          UINT64_MAX - 80, UINT64_MAX - 92)));
}

// ---- dff ----

SourceViews dff_views(const Bytes& file) {
  SourceViews v;
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value. If
  // the build fails, the caller gets views without a DSDIFF part.
  auto d = build_dff_structure(ByteSource::memory(file));
  EXPECT_TRUE(d.has_value());
  if (d) v.dff = std::move(*d);
  return v;
}

// The result points into the tree, so a change made through it ends up in the file written from
// that tree.
DffChunk* prop_of(DffChunk& root) { return root.find("PROP"); }

// Builds a COMT body with a single comment. The declared character count and the number of
// characters written are separate arguments, so a case can make them disagree.
Bytes comt_body(std::uint32_t count, std::size_t text_len, std::uint16_t type = 0, std::uint16_t ref = 0) {
  // The 16 bytes are numComments (2), time stamp (6), type (2), reference (2) and count (4). With
  // five characters of text the body is 21 bytes long.
  Bytes b(16, 0);
  raw::put_u16be(b.data(), 1);
  raw::put_u16be(b.data() + 8, type);  // after numComments and the 6-byte time stamp
  raw::put_u16be(b.data() + 10, ref);
  raw::put_u32be(b.data() + 12, count);
  b.resize(16 + text_len, 'c');
  return b;
}

// Each case builds a chunk tree, edits it, and sends it through the writer and the structure
// builder. The kit's plain layout has the children FVER, PROP and DSD in that order, which the
// index swaps below depend on.
TEST(DffRules, EditedPlainAndDstFiles) {
  const DsdAudio audio = stereo_audio();
  std::vector<Bytes> frames;
  // The frames are 1001 to 1004 bytes long, so odd sizes that need a pad byte occur beside even
  // ones.
  for (int i = 0; i < 4; ++i) frames.push_back(Bytes(1001 + std::size_t(i), std::uint8_t(i + 1)));
  // These are functions and not values, so that each case edits a tree of its own.
  const auto plain = [&] { return dff_layout(audio); };
  const auto dst = [&] { return dff_dst_layout(2, frames); };
  struct Case {
    const char* name;
    std::function<DffChunk()> make;
    Expected expected;
  } cases[] = {
      {"kit plain file", plain, {{207, P}, {213, P}, {225, P}, {232, P}, {233, NA}, {235, NA}, {239, P}, {242, P}}},
      {"kit DST file", dst, {{207, P}, {210, P}, {232, NA}, {233, P}, {235, P}, {236, P}, {237, P}, {238, P}}},
      {"PROP, FVER, DSD",
       [&] {
         // Entry 214 asks whether the required chunks are there and passes; entry 215 is the one
         // that judges their order.
         DffChunk r = plain();
         std::swap(r.children[0], r.children[1]);
         return r;
       },
       {{214, P}, {215, F("first FRM8 local chunk is PROP, expected FVER (DSDIFF §3, p.12)")}, {219, P}}},
      {"DSD before PROP",
       [&] {
         // FVER stays first, so entry 215 gets on to its second question. The same misplacement is
         // reported by three rules, each in its own words.
         DffChunk r = plain();
         std::swap(r.children[1], r.children[2]);
         return r;
       },
       {{215, F("PROP does not precede the sound chunk (DSDIFF §3, p.12)")},
        {219, F("PROP does not precede the sound chunk (DSDIFF §3.2, p.14)")},
        {234, F("the sound chunk does not follow PROP (DSDIFF §3.3, p.18)")}}},
      {"no FVER, two sound chunks",
       [&] {
         // With both defects present, entry 214 names the missing FVER and not the extra sound
         // chunk. Entry 234 counts DSD and DST chunks together and finds two.
         DffChunk r = plain();
         r.remove("FVER");
         r.children.push_back(dff_chunk("DST ", {}));
         return r;
       },
       {{214, F("FRM8 is missing the required FVER chunk (DSDIFF §3, p.12)")},
        {215, F("first FRM8 local chunk is PROP, expected FVER (DSDIFF §3, p.12)")},
        {216, NA},
        {234, F("found 2 DSD/DST sound chunks, expected exactly one (DSDIFF §3.3, p.18)")}}},
      {"two sound chunks",
       [&] {
         // FVER is present here, so entry 214 goes on to the number of sound chunks.
         DffChunk r = plain();
         r.children.push_back(dff_chunk("DST ", {}));
         return r;
       },
       {{214, F("FRM8 has 2 DSD/DST sound chunks, expected exactly one (DSDIFF §3, p.12)")},
        {234, F("found 2 DSD/DST sound chunks, expected exactly one (DSDIFF §3.3, p.18)")}}},
      {"two PROPs",
       [&] {
         // The second PROP is a full copy with its own FS. Entry 220 still passes, so the FS
         // chunks of the two PROPs are not added up.
         DffChunk r = plain();
         r.insert_before("DSD ", *prop_of(r));
         return r;
       },
       {{219, F("PROP occurs 2 times, expected exactly once (DSDIFF §3.2, p.14)")}, {220, P}}},
      {"FVER 02 00 00 00",
       [&] {
         // The first byte is the main version; 1, 5, 0, 0 would be version 1.5.
         DffChunk r = plain();
         r.find("FVER")->body = {2, 0, 0, 0};
         return r;
       },
       {{217, F("FVER version main byte = 2, expected 1 (DSDIFF §3.1, p.13)")}}},
      {"FVER 01 05 00 01",
       [&] {
         // The last two bytes are reserved, and one of them being non-zero is enough to fail.
         DffChunk r = plain();
         r.find("FVER")->body = {1, 5, 0, 1};
         return r;
       },
       {{217, F("FVER version reserved low bytes = 0x00 0x01, expected 0 0 (DSDIFF §3.1, p.13)")}}},
      {"FVER of 6 bytes",
       [&] {
         // Size and content are judged apart: the first four bytes still read as a valid version,
         // so entry 217 passes.
         DffChunk r = plain();
         r.find("FVER")->body = {1, 5, 0, 0, 0, 0};
         return r;
       },
       {{216, F("FVER ckDataSize = 6, expected 4 (DSDIFF §3.1, p.13)")}, {217, P}}},
      {"propType SNX",
       [&] {
         // The body of PROP holds only the four-byte type; its sub-chunks are kept as children and
         // are not touched here.
         DffChunk r = plain();
         prop_of(r)->body = {'S', 'N', 'X', ' '};
         return r;
       },
       {{218, F("PROP propType is SNX , expected \"SND \" (DSDIFF §3.2, p.14)")}}},
      {"two FS, the first well formed",
       [&] {
         // The first FS supplies the rate for entry 221, so the 44100 added behind it shows up as
         // a duplicate and not as a wrong rate.
         DffChunk r = plain();
         prop_of(r)->children.push_back(dff_chunk("FS  ", dff_u32_body(44100)));
         return r;
       },
       {{220, F("FS is not present exactly once in PROP (DSDIFF §3.2.1, p.15)")}, {221, P}}},
      {"FS 5644800",
       [&] {
         // This rate is accepted in a DSF header by entry 200 but not by the DSDIFF rule.
         DffChunk r = plain();
         prop_of(r)->find("FS  ")->body = dff_u32_body(5644800);
         return r;
       },
       {{221, F("FS sampleRate = 5644800, expected 2822400 for a SACD DSD/DST file (DSDIFF §4.3, p.33)")}}},
      {"CHNL SRGT, SLFT",
       [&] {
         // Both ids are predefined, so entry 224 passes and the swapped order is left to entry
         // 225.
         DffChunk r = plain();
         prop_of(r)->find("CHNL")->body = dff_chnl_body({"SRGT", "SLFT"});
         return r;
       },
       {{224, P}, {225, F("CHNL channel order is wrong for 2 channels: found [\"SRGT\", \"SLFT\"] (DSDIFF §3.2.2, p.16)")}}},
      {"CHNL SLFT, C",
       [&] {
         // Two valid ids that do not form the stereo pair leave entry 225 without an order to
         // compare against, so it does not apply.
         DffChunk r = plain();
         prop_of(r)->find("CHNL")->body = dff_chnl_body({"SLFT", "C   "});
         return r;
       },
       {{224, P}, {225, NA}}},
      {"CHNL with a foreign id and a short body",
       [&] {
         DffChunk r = plain();
         Bytes b = dff_chnl_body({"SLFT", "XY Z"});
         // Cutting four bytes leaves 2 + 4 = 6 while the count still says 2. The foreign id is
         // what gets cut off, which is why entry 224 passes.
         b.resize(b.size() - 4);
         prop_of(r)->find("CHNL")->body = b;
         return r;
       },
       {{222, F("CHNL ckDataSize = 6, expected 2 + 4*2 = 10 (DSDIFF §3.2.2, p.15)")},
        {224, P},
        {225, F("CHNL has 1 channel ids, expected 2 for 2 channels (DSDIFF §3.2.2, p.16)")}}},
      {"CHNL id not predefined, count 0",
       [&] {
         // The body keeps its one id and is 6 bytes long, but the count is overwritten with 0, so
         // the size expected from the count is 2.
         DffChunk r = plain();
         Bytes b = dff_chnl_body({"C12X"});
         raw::put_u16be(b.data(), 0);
         prop_of(r)->find("CHNL")->body = b;
         return r;
       },
       {{222, F("CHNL ckDataSize = 6, expected 2 + 4*0 = 2 (DSDIFF §3.2.2, p.15)")},
        {223, F("CHNL numChannels = 0 (DSDIFF §3.2.2, p.15)")},
        {224, P},
        {225, NA}}},
      {"CHNL three ids, one undefined",
       [&] {
         // C007 is accepted as a numbered channel id, so the message names the next one, "LFT ".
         // The payload rule fails as well: 10000 = 3 * 3333 + 1.
         DffChunk r = plain();
         prop_of(r)->find("CHNL")->body = dff_chnl_body({"SLFT", "C007", "LFT "});
         return r;
       },
       {{224, F("CHNL channel id LFT  is not a predefined DSDIFF channel id (DSDIFF §3.2.2, p.15)")},
        {225, NA},
        {232, F("DSD payload length 10000 is not a whole multiple of numChannels 3 (DSDIFF §3.3, p.18)")}}},
      {"no CHNL",
       [&] {
         // One rule reports the absence. The rules that need a channel count answer NotApplicable,
         // so a single defect gives a single failure.
         DffChunk r = plain();
         prop_of(r)->remove("CHNL");
         return r;
       },
       {{222, F("CHNL is not present exactly once in PROP (DSDIFF §3.2.2, p.15)")}, {223, NA}, {232, NA}}},
      {"CMPR DSD with a DST sound chunk",
       [&] {
         // The second lookup has to use the new id, since the chunk has just been renamed. The
         // body is emptied because a DST chunk is read as a list of sub-chunks, not as raw audio.
         DffChunk r = plain();
         r.find("DSD ")->id = "DST ";
         r.find("DST ")->body.clear();
         return r;
       },
       {{228, F("CMPR compressionType DSD  does not match sound chunk id DST  (DSDIFF §3.3/§3.4, p.18/19)")},
        {232, F("CMPR is \"DSD \" but the sound chunk id is DST  (DSDIFF §3.3, p.18)")},
        {233, NA},
        {235, F("DST body has no FRTE chunk (DSDIFF §3.4.1, p.21)")},
        {237, F("a DST sound chunk carries no DSTF frame - the coded audio is empty. DSTF holds the DST audio itself; "
                "our writer and every factory DST disc emit one frame per 1/75 s, so a DST body without frames is not a "
                "usable file")}}},
      {"CMPR DST with a DSD sound chunk",
       [&] {
         // The reverse mismatch. Entries 232 and 233 divide the work by what CMPR declares, so
         // here the first does not apply and the second fails.
         DffChunk r = plain();
         prop_of(r)->find("CMPR")->body = dff_cmpr_body("DST ");
         return r;
       },
       {{228, F("CMPR compressionType DST  does not match sound chunk id DSD  (DSDIFF §3.3/§3.4, p.18/19)")},
        {232, NA},
        {233, F("CMPR is \"DST \" but the sound chunk id is DSD  (DSDIFF §3.4, p.19)")}}},
      {"CMPR FLAC with a short count",
       [&] {
         // Byte 4 is the length of the compression name, after the four-byte type. The body is 19
         // bytes long, but a count of 3 asks for 5 + 3 = 8.
         DffChunk r = plain();
         Bytes b = dff_cmpr_body("FLAC");
         b[4] = 3;
         prop_of(r)->find("CMPR")->body = b;
         return r;
       },
       {{226, F("CMPR ckDataSize = 19, expected 5 + count(3) = 8 (DSDIFF §3.2.3, p.16)")},
        {227, F("CMPR compressionType FLAC is not \"DSD \" or \"DST \" (DSDIFF §3.2.3, p.16)")},
        {228, F("CMPR compressionType FLAC does not match sound chunk id DSD  (DSDIFF §3.3/§3.4, p.18/19)")}}},
      {"DSD payload not a multiple of 6 channels",
       [&] {
         // 1000 = 6 * 166 + 4, so the last group of channels is incomplete. Entry 243 fails
         // independently, because the 6-channel audio is not DST coded.
         DffChunk r = dff_layout(generate_dsd(6, 10, SignalOptions{}));
         r.find("DSD ")->body.resize(1000);
         return r;
       },
       {{232, F("DSD payload length 1000 is not a whole multiple of numChannels 6 (DSDIFF §3.3, p.18)")},
        {243, F("a SACD 6-channel area must use DST compression, found CMPR DSD  (Recommended usage of DSDIFF version "
                "1.5, §2.3, p.13)")}}},
      {"ABSS 23:59:59 and FS - 1",
       [&] {
         // The bytes are hours (2), minutes, seconds and samples (4). 0x2B10FF is 2822399, the
         // highest sample number within a second.
         DffChunk r = plain();
         prop_of(r)->children.push_back(dff_chunk("ABSS", {0, 23, 59, 59, 0, 0x2B, 0x10, 0xFF}));
         return r;
       },
       {{229, P}}},
      {"ABSS samples equal to FS",
       [&] {
         // 0x2B1100 is 2822400, one more than the case above, and already belongs to the next
         // second.
         DffChunk r = plain();
         prop_of(r)->children.push_back(dff_chunk("ABSS", {0, 23, 59, 59, 0, 0x2B, 0x11, 0x00}));
         return r;
       },
       {{229, F("ABSS samples = 2822400 not < sampleRate 2822400 (DSDIFF §3.2.4, p.17)")}}},
      {"ABSS minutes 60 and 10 bytes",
       [&] {
         // The chunk has two faults, and the size is reported ahead of the minutes.
         DffChunk r = plain();
         prop_of(r)->children.push_back(dff_chunk("ABSS", {0, 1, 60, 0, 0, 0, 0, 0, 0, 0}));
         return r;
       },
       {{229, F("ABSS ckDataSize = 10, expected 8 (DSDIFF §3.2.4, p.17)")}}},
      {"ABSS minutes 60",
       [&] {
         // With the right size of 8 bytes the check reaches the minutes.
         DffChunk r = plain();
         prop_of(r)->children.push_back(dff_chunk("ABSS", {0, 1, 60, 0, 0, 0, 0, 0}));
         return r;
       },
       {{229, F("ABSS minutes = 60 > 59 (DSDIFF §3.2.4, p.17)")}}},
      {"LSCO 5 in 3 bytes",
       [&] {
         // The value 5 is read from the first two bytes in spite of the wrong size, so both rules
         // fail.
         DffChunk r = plain();
         prop_of(r)->children.push_back(dff_chunk("LSCO", {0, 5, 0}));
         return r;
       },
       {{230, F("LSCO ckDataSize = 3, expected 2 (DSDIFF §3.2.5, p.17)")},
        {231, F("LSCO lsConfig = 5 is not 0/3/4 (reserved or undefined) (DSDIFF §3.2.5, p.17)")}}},
      {"DST body FRTE, DSTF, DSTC, DSTF, DSTC",
       [&] {
         DffChunk r = dff_dst_layout(2, {frames[0], frames[1]});
         // The reference stays valid while the list grows, because only the children of this chunk
         // change and not the list that holds it.
         DffChunk& s = *r.find("DST ");
         // Position 2 lies between the two frames, after FRTE and the first DSTF. The second
         // checksum then goes to the end.
         s.children.insert(s.children.begin() + 2, dff_chunk("DSTC", {0, 0, 0, 1}));
         s.children.push_back(dff_chunk("DSTC", {0, 0, 0, 2}));
         return r;
       },
       {{238, P}}},
      {"DST body FRTE, DSTF, DSTF, DSTC, DSTC",
       [&] {
         DffChunk r = dff_dst_layout(2, {frames[0], frames[1]});
         DffChunk& s = *r.find("DST ");
         // The numbers agree, two frames and two checksums, so only their order can fail the rule.
         s.children.push_back(dff_chunk("DSTC", {0, 0, 0, 1}));
         s.children.push_back(dff_chunk("DSTC", {0, 0, 0, 2}));
         return r;
       },
       {{238, F("DST frames do not interleave DSTF,DSTC (DSDIFF §3.4, p.19)")}}},
      {"one DSTC for four frames",
       [&] {
         // Four frames and one checksum: the count is reported here and not the order.
         DffChunk r = dst();
         r.find("DST ")->children.push_back(dff_chunk("DSTC", {0, 0, 0, 1}));
         return r;
       },
       {{238, F("DSTC count 1 != DSTF count 4 (DSDIFF §3.4, p.19)")}}},
      {"FRTE rate 50 and 8 bytes, twice",
       [&] {
         // Three faults in one body. Entry 235 names the repetition ahead of the wrong size, while
         // entry 236 still reads the frame rate from the bytes it has.
         DffChunk r = dst();
         Bytes b = dff_frte_body(4, 50);
         b.resize(8);
         DffChunk& s = *r.find("DST ");
         s.children[0].body = b;
         s.children.push_back(dff_chunk("FRTE", b));
         return r;
       },
       {{235, F("FRTE occurs more than once in the DST body (DSDIFF §3.4.1, p.21)")},
        {236, F("FRTE frameRate = 50, expected 75 (DSDIFF §3.4.1, p.21)")}}},
      {"FRTE of 8 bytes",
       [&] {
         // Without the repetition the size is named. The rate is within the first 6 bytes, so
         // entry 236 passes.
         DffChunk r = dst();
         Bytes b = dff_frte_body(4);
         b.resize(8);
         r.find("DST ")->children[0].body = b;
         return r;
       },
       {{235, F("FRTE ckDataSize = 8, expected 6 (DSDIFF §3.4.1, p.20)")}, {236, P}}},
      {"DSTF first",
       [&] {
         DffChunk r = dst();
         auto& c = r.find("DST ")->children;
         // Child 0 is FRTE and child 1 the first frame. FRTE is still present, so the complaint is
         // about its place.
         std::swap(c[0], c[1]);
         return r;
       },
       {{235, F("first DST sub-chunk is DSTF, expected FRTE (DSDIFF §3.4.1, p.21)")}}},
      {"DST body without frames",
       [&] {
         DffChunk r = dst();
         // All four frames go and FRTE stays, which limits the failure to entry 237.
         r.find("DST ")->remove("DSTF");
         return r;
       },
       {{237, F("a DST sound chunk carries no DSTF frame - the coded audio is empty. DSTF holds the DST audio itself; "
                "our writer and every factory DST disc emit one frame per 1/75 s, so a DST body without frames is not a "
                "usable file")}}},
      {"empty DST body",
       [&] {
         DffChunk r = dst();
         // With no frames and no checksums there is no order to break, so entry 238 passes while
         // the rules on FRTE and the frames fail.
         r.find("DST ")->children.clear();
         return r;
       },
       {{235, F("DST body has no FRTE chunk (DSDIFF §3.4.1, p.21)")},
        {237, F("a DST sound chunk carries no DSTF frame - the coded audio is empty. DSTF holds the DST audio itself; "
                "our writer and every factory DST disc emit one frame per 1/75 s, so a DST body without frames is not a "
                "usable file")},
        {238, P}}},
      {"odd DSTF with a pad byte of 7",
       [&] {
         DffChunk r = dst();
         // Child 1 is the first frame, with 1001 bytes. Turning the writer's pad off, adding the 7
         // to the body and declaring one byte less gives the same file length as before, with a 7
         // where the zero pad byte belongs.
         DffChunk& f = r.find("DST ")->children[1];
         f.pad = false;
         f.body.push_back(7);  // the pad byte's place now holds 7 and the size is even: make it odd again
         f.declared_size = f.body.size() - 1;
         return r;
       },
       {{210, F("chunk DSTF has an odd ckDataSize 1001 but its pad byte is not 0x00 (DSDIFF §2.3, p.9)")},
        {237, F("DSTF frame with odd ckDataSize 1001 has a non-0x00 pad byte (DSDIFF §3.4.2, p.21)")}}},
      {"COMT of one comment, count 5, size 21",
       [&] {
         // One comment needs 2 + 14 + 5 = 21 bytes and, since that is odd, one more to make it
         // even. Inserting before PROP keeps FVER in first place.
         DffChunk r = plain();
         r.insert_before("PROP", dff_chunk("COMT", comt_body(5, 5)));
         return r;
       },
       {{239, P},
        {240, F("COMT ckDataSize = 21 but a single comment of count 5 needs 22 (2 + 14 + count + even-pad) (DSDIFF §3.6, "
                "p.24)")}}},
      {"COMT of one comment, count 5, size 22",
       [&] {
         DffChunk r = plain();
         Bytes b = comt_body(5, 5);
         // This pad byte belongs to the comment and is counted in the chunk size, unlike the pad
         // byte that follows an odd chunk.
         b.push_back(0);
         r.insert_before("PROP", dff_chunk("COMT", b));
         return r;
       },
       {{239, P}, {240, P}, {241, P}}},
      {"COMT type 4",
       [&] {
         DffChunk r = plain();
         // Type 4 is the first value above the defined 0 to 3.
         r.insert_before("PROP", dff_chunk("COMT", comt_body(0, 0, 4)));
         return r;
       },
       {{241, F("COMT cmtType = 4 is reserved (must be 0..=3) (DSDIFF §3.6, p.24)")}}},
      {"COMT general comment with a reference",
       [&] {
         DffChunk r = plain();
         // Type 0 is a general comment, which refers to nothing, so the reference 9 is out of
         // place.
         r.insert_before("PROP", dff_chunk("COMT", comt_body(0, 0, 0, 9)));
         return r;
       },
       {{241, F("COMT General Comment (cmtType 0) has cmtRef = 9, expected 0 (DSDIFF §3.6, p.24)")}}},
      {"COMT of 10 bytes declaring 3 comments",
       [&] {
         DffChunk r = plain();
         Bytes b(10, 0);
         // Byte 1 is the low byte of the big-endian number of comments. Entry 240 computes a size
         // for a single comment only, so it does not apply to three.
         b[1] = 3;
         r.insert_before("PROP", dff_chunk("COMT", b));
         return r;
       },
       {{239, F("COMT declares 3 comments but ckDataSize = 10 < 2 + 14 (DSDIFF §3.6, p.23)")}, {240, NA}}},
      {"COMT of 1 byte (unreadable)",
       [&] {
         DffChunk r = plain();
         // One byte cannot hold the 2-byte number of comments, so no COMT content is available
         // from the file and all three rules stand aside.
         r.insert_before("PROP", dff_chunk("COMT", {1}));
         return r;
       },
       {{239, NA}, {240, NA}, {241, NA}}},
      {"MANF before the sound chunk, 3 bytes",
       [&] {
         DffChunk r = plain();
         // The chunk is both too short and in the wrong place; the size is reported.
         r.insert_before("DSD ", dff_chunk("MANF", {'a', 'b', 'c'}));
         return r;
       },
       {{242, F("MANF ckDataSize = 3 < 4 (no room for the manID) (DSDIFF §3.8, p.31)")}}},
      {"MANF before the sound chunk",
       [&] {
         DffChunk r = plain();
         // Four bytes are just enough for the id, so the place of the chunk becomes the reported
         // fault.
         r.insert_before("DSD ", dff_chunk("MANF", {'a', 'b', 'c', 'd'}));
         return r;
       },
       {{242, F("MANF does not occur after the sound chunk (DSDIFF §3.8, p.31)")}}},
      {"MANF after the sound chunk",
       [&] {
         DffChunk r = plain();
         // Appending puts the chunk behind the sound chunk, which is where the rule wants it.
         r.children.push_back(dff_chunk("MANF", {'a', 'b', 'c', 'd'}));
         return r;
       },
       {{242, P}}},
      {"a chunk id with an inner blank",
       [&] {
         DffChunk r = plain();
         // Blanks may fill an id at its end but not stand between letters; the next case has three
         // trailing ones and passes.
         r.children.push_back(dff_chunk("F RM", {}));
         return r;
       },
       {{209, F("chunk ckID F RM is not 4 printable ASCII chars with only trailing spaces (DSDIFF §2.2:280-282)")}}},
      {"a chunk id C of three blanks",
       [&] {
         DffChunk r = plain();
         r.children.push_back(dff_chunk("C   ", {}));
         return r;
       },
       {{209, P}}},
      {"formType DSX",
       [&] {
         DffChunk r = plain();
         // The body of the outermost chunk is just its four-byte form type.
         r.body = {'D', 'S', 'X', ' '};
         return r;
       },
       {{212, F("FRM8 formType is DSX , expected \"DSD \" (DSDIFF §3, p.12)")}}},
  };
  for (const Case& c : cases) {
    const SourceViews v = dff_views(dff_write(c.make()));
    expect_family(subject_with(v), 207, 243, c.expected, c.name);
  }
}

// These defects are patched into the finished bytes, because the writer would otherwise compute
// matching sizes. The outer chunk's 8-byte size field starts at offset 4.
TEST(DffRules, FileLengthAndOuterChunk) {
  const Bytes file = dff_bytes(stereo_audio());
  // The untouched outer chunk declares n - 12. The first two cases both declare n - 11: one in an
  // unchanged file, the other in a file that really is one byte longer.
  const std::uint64_t n = file.size();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;
    Expected expected;
  } cases[] = {
      {"size one more than the file holds",
       [](Bytes& b) { raw::put_u64be(b.data() + 4, raw::u64be(b.data() + 4) + 1); },
       {{207, F("chunk sizes do not tile their containers when read big-endian - the multi-byte fields are not "
                "big-endian (DSDIFF §2.2, p.8)")},
        {208, F("a chunk's 12-byte header + declared ckData ran past end-of-file - ckDataSize must exclude the 12-byte "
                "header (DSDIFF §2.3, p.9)")},
        {210, NA},
        {213, F(fmt::format("FRM8 ckDataSize = {}, expected file length - 12 = {} (DSDIFF §3, p.12)", n - 11, n - 12))}}},
      {"one byte more in the file, odd size",
       [](Bytes& b) {
         b.push_back(0);
         // The declared size agrees with the new length, so entry 213 can object only to its being
         // odd.
         raw::put_u64be(b.data() + 4, b.size() - 12);
       },
       {{207, F("chunk sizes do not tile their containers when read big-endian - the multi-byte fields are not "
                "big-endian (DSDIFF §2.2, p.8)")},
        {213, F(fmt::format("FRM8 ckDataSize = {} is odd; it must be even (DSDIFF §3, p.12)", n - 11))}}},
      {"outer id FR M",
       [](Bytes& b) { b[2] = ' ', b[3] = 'M'; },
       {{209, F("FRM8 ckID FR M is not 4 printable ASCII chars with only trailing spaces (DSDIFF §2.2:280-282)")},
        {211, F("outer ckID is FR M, expected \"FRM8\" (DSDIFF §3, p.12)")}}},
      {"a size near 2^64 on the last chunk",
       [](Bytes& b) {
         // The DSD chunk's header is at 16 + 16 (FVER) + PROP's whole size.
         const std::uint64_t prop_size = raw::u64be(b.data() + 32 + 4);
         // The four terms before the + 4 lead to the sound chunk's header: PROP's offset, its
         // header, its size and its pad byte if odd. The value is 2^64 - 4, so adding it to the
         // chunk's offset exceeds 64 bits and must still count as past the end of the file.
         raw::put_u64be(b.data() + 32 + 12 + prop_size + (prop_size & 1) + 4, UINT64_MAX - 3);
       },
       {{208, F("a chunk's 12-byte header + declared ckData ran past end-of-file - ckDataSize must exclude the 12-byte "
                "header (DSDIFF §2.3, p.9)")},
        {207, F("chunk sizes do not tile their containers when read big-endian - the multi-byte fields are not "
                "big-endian (DSDIFF §2.2, p.8)")},
        {210, NA},
        {232, P}}},
  };
  for (const Case& c : cases) {
    Bytes b = file;
    c.edit(b);
    const SourceViews v = dff_views(b);
    expect_family(subject_with(v), 207, 243, c.expected, c.name);
  }
}

// Separates two properties of the structure: a chunk whose data ends exactly at the end of the
// file fits the file, yet it does not tile its container, since the pad byte is due after an odd
// size.
TEST(DffRules, OddChunkWithoutItsPadAtTheEndOfTheFile) {
  DffChunk r = dff_layout(stereo_audio());
  // The three-byte chunk is appended last, so its absent pad byte is the very one that would end
  // the file.
  DffChunk odd = dff_chunk("ABCD", {1, 2, 3});
  odd.pad = false;
  r.children.push_back(odd);
  r.pad = false;  // nor one for FRM8
  const Bytes file = dff_write(r);
  // Makes sure the writer really left out both pad bytes; otherwise the expectations below would
  // test an ordinary file.
  ASSERT_EQ(file.size() % 2, 1u);
  const SourceViews v = dff_views(file);
  ASSERT_TRUE(v.dff->chunks_fit_file);
  EXPECT_FALSE(v.dff->chunks_tile_containers);
  EXPECT_FALSE(v.dff->all_chunks.back().pad_ok);
  expect_family(v.subject(), 207, 243,
                {{207, F("chunk sizes do not tile their containers when read big-endian - the multi-byte fields are not "
                         "big-endian (DSDIFF §2.2, p.8)")},
                 {208, P},
                 {210, F("chunk ABCD has an odd ckDataSize 3 but its pad byte is not 0x00 (DSDIFF §2.3, p.9)")},
                 {213, F(fmt::format("FRM8 ckDataSize = {} is odd; it must be even (DSDIFF §3, p.12)", file.size() - 12))}},
                "odd chunk");
}

// Sets up the structure by hand to reach states that are awkward to write as files, such as a
// chunk too large to read. The edits build on each other, so the order of the steps matters.
TEST(DffRules, HandEditedViews) {
  DffStructure d;
  d.file_len = 100;
  // The members are header offset, declared size, id and whether the pad byte is right. FVER spans
  // 16 to 32; PROP would end at 32 + 12 + 200 = 244, beyond the 100 bytes of the file.
  d.frm8_chunks = {{16, 4, {'F', 'V', 'E', 'R'}, true}, {32, 200, {'P', 'R', 'O', 'P'}, true}};
  d.all_chunks = d.frm8_chunks;
  SourceViews v;
  v.dff = d;
  // Only the tiling is broken: 207 fails, 208 judges the chunk ends.
  v.dff->chunks_tile_containers = false;
  EXPECT_EQ(CONFORMANCE_RULES[207].check(v.subject()).kind, OutcomeKind::Fail);
  EXPECT_EQ(CONFORMANCE_RULES[208].check(v.subject()),
            F("chunk PROP at offset 32 claims a body ending at 244 past the 100-byte file (DSDIFF §2.3, p.9)"));
  // An FVER too large to read: no fver group, yet its declaration is judged.
  v.dff->all_chunks[0].size = UINT64_MAX;
  // The rule falls back to the size in the chunk list, so an oversized FVER is a failure and not a
  // missing answer.
  EXPECT_EQ(CONFORMANCE_RULES[216].check(v.subject()),
            F("FVER ckDataSize = 18446744073709551615, expected 4 (DSDIFF §3.1, p.13) - the chunk was too large to read, "
              "but its own declaration is the defect"));
  // An empty list of FRM8 chunks.
  v.dff->frm8_chunks.clear();
  // Only the list of direct children is emptied and the full list keeps its two chunks. The four
  // rules below answer from the direct children.
  EXPECT_EQ(CONFORMANCE_RULES[214].check(v.subject()), F("FRM8 is missing the required FVER chunk (DSDIFF §3, p.12)"));
  EXPECT_EQ(CONFORMANCE_RULES[215].check(v.subject()), NA);
  EXPECT_EQ(CONFORMANCE_RULES[219].check(v.subject()), F("PROP occurs 0 times, expected exactly once (DSDIFF §3.2, p.14)"));
  EXPECT_EQ(CONFORMANCE_RULES[234].check(v.subject()),
            F("found 0 DSD/DST sound chunks, expected exactly one (DSDIFF §3.3, p.18)"));
  // A COMT below 2 bytes and a 5-channel layout in the wrong order.
  v.dff->comt = DffComt{1, 0, 0, 0, 0};
  // The view says 1 byte and no comments. Entry 239 can judge that size here, unlike the 1-byte
  // chunk read from a file above, which yields NotApplicable.
  EXPECT_EQ(CONFORMANCE_RULES[239].check(v.subject()),
            F("COMT ckDataSize = 1 < 2 (no room for numComments) (DSDIFF §3.6, p.23)"));
  DffProp p;
  // Reads exactly four characters, so shorter ids must be filled up with blanks.
  const auto id = [](const char* t) { return ChunkId{std::uint8_t(t[0]), std::uint8_t(t[1]), std::uint8_t(t[2]), std::uint8_t(t[3])}; };
  // The size 22 is right for five ids, 2 + 4 * 5. The ids are the correct five with the first two
  // exchanged, so just the order is wrong.
  p.chnl = DffChnl{{id("MRGT"), id("MLFT"), id("C   "), id("LS  "), id("RS  ")}, 22, 5};
  p.cmpr = DffCmpr{19, id("DST "), 11};
  v.dff->prop = p;
  EXPECT_EQ(CONFORMANCE_RULES[225].check(v.subject()),
            F("CHNL channel order is wrong for 5 channels: found [\"MRGT\", \"MLFT\", \"C   \", \"LS  \", \"RS  \"] "
              "(DSDIFF §3.2.2, p.16)"));
  // The DST compression type set above satisfies the rule for this 5-channel area.
  EXPECT_EQ(CONFORMANCE_RULES[243].check(v.subject()), P);
  // Three channels are neither stereo nor multichannel in the sense of these two rules, so neither
  // applies, although the five ids are still there.
  v.dff->prop->chnl->num_channels = 3;
  EXPECT_EQ(CONFORMANCE_RULES[225].check(v.subject()), NA);
  EXPECT_EQ(CONFORMANCE_RULES[243].check(v.subject()), NA);
}

// ---- em and mark ----

audio::DiinMarker marker(std::uint32_t position, std::uint16_t type, std::int32_t offset = 0, std::uint16_t flags = 0) {
  // The position counts SACD frames and the offset counts samples. One frame is 2822400 / 75 =
  // 37632 samples, so a whole-frame offset is a multiple of that.
  audio::DiinMarker m;
  m.position = position;
  m.markType = type;
  m.offset = offset;
  m.TrackFlags = flags;
  return m;
}

namespace mt = audio::mark_type;

// The base for the cases below: stereo, not DST coded, with two tracks. It must keep all marker
// rules satisfied, since a fault here would show up in each case.
audio::EditedMaster good_em() {
  using K = audio::DffChannelId::Kind;
  audio::EditedMaster m;
  m.channel_ids = {audio::DffChannelId::of(K::Slft), audio::DffChannelId::of(K::Srgt)};
  m.channel_count = 2;
  m.sample_rate = 2822400;
  m.frame_count = 1000;
  m.abss_samples = 0;
  m.lsco = 0;
  m.has_diin = true;
  m.has_emid = true;
  m.diin_chunks = 1;
  // Track 0 runs from 0 to 300 with an Index at 100, and track 1 from 300 to 900 within the 1000
  // frames. ProgramStart and the first TrackStart share stamp 0, the one coincidence that is
  // allowed.
  m.markers = {marker(0, mt::ProgramStart), marker(0, mt::TrackStart), marker(100, mt::Index),
               marker(300, mt::TrackStart), marker(900, mt::TrackStop)};
  m.mark_chunks = 5;
  return m;
}

// Each case edits the reader's result rather than a file. An outcome of NotApplicable in the track
// rules mostly marks a marker set too broken to divide into tracks, a fault that another rule
// reports.
TEST(EmRules, EditedMasters) {
  using K = audio::DffChannelId::Kind;
  // The layout order that entry 247 accepts for 6 channels; the cases below spoil either this
  // order or lsConfig.
  const auto six = [] {
    std::vector<audio::DffChannelId> ids;
    for (K k : {K::Mlft, K::Mrgt, K::C, K::Lfe, K::Ls, K::Rs}) ids.push_back(audio::DffChannelId::of(k));
    return ids;
  };
  struct Case {
    const char* name;
    std::function<void(audio::EditedMaster&)> edit;
    Expected expected;
  } cases[] = {
      {"good", [](audio::EditedMaster&) {}, {{244, P}, {245, NA}, {249, NA}, {255, P}, {259, P}, {262, P}}},
      {"no markers",
       [](audio::EditedMaster& m) {
         m.markers.clear();
         // The number of MARK chunks is kept apart from the marker list, and entry 248 needs it at
         // 0 to miss the chunk. Rules about each marker then pass for want of one, while rules
         // about tracks do not apply.
         m.mark_chunks = 0;
       },
       {{248, F("EM is missing required chunk(s): MARK (DSDIFF §4.2, p.32)")},
        {251, P}, {252, P}, {253, P}, {254, P}, {258, P}, {261, P},
        {255, NA}, {256, NA}, {257, NA}, {259, NA},
        {260, F("the EM has 0 ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)")},
        {262, F("the EM has no Track at all (no TrackStart marker), but a Program is one or more Tracks (DSDIFF §3.7.2, "
                "p.27)")}}},
      {"a 74-frame first track",
       [](audio::EditedMaster& m) { m.markers = {marker(0, mt::ProgramStart), marker(0, mt::TrackStart), marker(74, mt::TrackStop)}; },
       {{255, F("EM Track 0 is 74 frames, shorter than the 75-frame (1 s) minimum (DSDIFF §4.3, p.33)")}, {256, NA}, {262, NA}}},
      {"a 75-frame first track",
       [](audio::EditedMaster& m) { m.markers = {marker(0, mt::ProgramStart), marker(0, mt::TrackStart), marker(75, mt::TrackStop)}; },
       {{255, P}}},
      {"TrackStart and Index at 3000",
       [](audio::EditedMaster& m) {
         // The audio is lengthened so that the markers at 3000 and 4000 lie inside it and the
         // shared time stamp is the only fault.
         m.frame_count = 5000;
         m.markers = {marker(0, mt::ProgramStart), marker(0, mt::TrackStart), marker(3000, mt::TrackStart),
                      marker(3000, mt::Index), marker(4000, mt::TrackStop)};
       },
       {{253, F("EM has 2 markers sharing time stamp 3000; only ProgramStart+first-TrackStart may coincide (DSDIFF §4.3, "
                "p.33)")}}},
      {"ProgramStart with a later TrackStart at one stamp",
       [](audio::EditedMaster& m) {
         // ProgramStart does meet a TrackStart at 300, but the first TrackStart is at 0, so the
         // exception does not cover the pair.
         m.markers = {marker(0, mt::TrackStart), marker(300, mt::ProgramStart), marker(300, mt::TrackStart),
                      marker(900, mt::TrackStop)};
       },
       {{253, F("EM has 2 markers sharing time stamp 300; only ProgramStart+first-TrackStart may coincide (DSDIFF §4.3, "
                "p.33)")}}},
      {"offsets -37632 and -100",
       [](audio::EditedMaster& m) {
         // This offset is exactly one frame back and is accepted, so the message must name marker
         // 2 and not marker 1.
         m.markers[1].offset = -37632;
         m.markers[2].offset = -100;
       },
       {{252, F("EM marker 2 offset = -100 is not a whole SACD frame (DSDIFF §4.3, p.33)")}}},
      {"samples off the grid",
       [](audio::EditedMaster& m) { m.markers[3].samples = 5; },
       {{252, F("EM marker 3 samples = 5 is not a whole SACD frame (DSDIFF §4.3, p.33)")}}},
      {"second TrackStart never ended",
       [](audio::EditedMaster& m) { m.markers.pop_back(); },
       {{262, F("EM Track 1 has no following TrackStart/TrackStop to end it (DSDIFF §3.7.2, p.29)")},
        {255, NA}, {256, NA}, {257, NA}, {259, NA}}},
      {"TrackStop first",
       [](audio::EditedMaster& m) { m.markers.insert(m.markers.begin(), marker(0, mt::TrackStop)); },
       {{253, F("EM has 3 markers sharing time stamp 0; only ProgramStart+first-TrackStart may coincide (DSDIFF §4.3, "
                "p.33)")},
        {262, F("EM marker set is desynced - TrackStop precedes the first TrackStart (DSDIFF §3.7.2, p.29)")}}},
      {"markers out of order",
       [](audio::EditedMaster& m) { std::swap(m.markers[2], m.markers[3]); },
       {{251, F("EM markers not in ascending time order at index 3 (100 < 300) (DSDIFF §4.3, p.33)")},
        {255, NA}, {256, NA}, {262, NA}}},
      {"6 channels with Lfe and C swapped",
       [&](audio::EditedMaster& m) {
         m.channel_ids = six();
         // Positions 2 and 3 hold C and Lfe. The lsConfig of 4 is correct for six channels, which
         // leaves the ids as the only fault.
         std::swap(m.channel_ids[2], m.channel_ids[3]);
         m.channel_count = 6;
         m.lsco = 4;
       },
       {{247, F("EM channel id set does not match the 6-channel layout (DSDIFF §4.3, p.33)")}}},
      {"6 channels with lsConfig 3",
       [&](audio::EditedMaster& m) {
         m.channel_ids = six();
         m.channel_count = 6;
         // The ids are in the right order here, so the rule gets as far as lsConfig.
         m.lsco = 3;
       },
       {{247, F("EM LSCO lsConfig = 3, expected 4 for 6 channels (DSDIFF §4.3, p.33)")}}},
      {"3 channels",
       [](audio::EditedMaster& m) { m.channel_count = 3; },
       {{247, F("EM has 3 channels, expected 2/5/6 for a SACD area (DSDIFF §4.3, p.33)")}}},
      {"a program of 1151999 frames",
       [](audio::EditedMaster& m) {
         // The program is measured from ProgramStart to the stop: 1152000 - 1 = 1151999 frames,
         // the longest allowed. The audio is made longer still, so the stop does not count as
         // lying past its end.
         m.frame_count = 1200000;
         m.markers = {marker(1, mt::ProgramStart), marker(1, mt::TrackStart), marker(1152000, mt::TrackStop)};
       },
       {{259, P}}},
      {"a program of 1152000 frames",
       [](audio::EditedMaster& m) {
         m.frame_count = 1200000;
         // Starting at 0 adds the one frame that is too many; 256 minutes are 256 * 60 * 75 =
         // 1152000 frames.
         m.markers = {marker(0, mt::ProgramStart), marker(0, mt::TrackStart), marker(1152000, mt::TrackStop)};
       },
       {{259, F("EM program duration = 1152000 frames, above the 1151999-frame (255:59:74) maximum (DSDIFF §4.3, p.33)")}}},
      {"a marker past the end",
       [](audio::EditedMaster& m) { m.markers.back().position = 1200; },
       {{259, F("an EM marker is at frame 1200, past the 1000-frame end of the program's audio")}, {255, NA}, {262, NA}}},
      {"DST without FRTE or frames",
       [](audio::EditedMaster& m) {
         m.is_dst = true;
         // No frames and no DST chunk flag make entry 249 list both FRTE and DSTF. The count of
         // MARK chunks stays at 5, so entry 248 does not fail although the markers are gone.
         m.frame_count = 0;
         m.markers.clear();
       },
       {{245, NA},
        {249, F("DST EM is missing required sub-chunk(s): FRTE, DSTF (DSDIFF §4.2, p.33)")},
        {260, F("the EM has 0 ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)")},
        {262, F("the EM has no Track at all (no TrackStart marker), but a Program is one or more Tracks (DSDIFF §3.7.2, "
                "p.27)")}}},
      {"DST with FRTE too small and rate 0",
       [](audio::EditedMaster& m) {
         m.is_dst = true;
         // The frame rate is left at 0, which the rule takes to mean that FRTE was there but too
         // short to hold one. A missing FRTE is for entry 249 to report.
         m.has_dst_chunk = true;
       },
       {{245, F("EM FRTE is present but its ckDataSize is too small to hold frameRate (DSDIFF §3.4.1: the FRTE data "
                "portion is numFrames + frameRate = 6 bytes)")},
        {249, P}}},
      {"DST at 50 frames a second",
       [](audio::EditedMaster& m) {
         m.is_dst = true;
         m.has_dst_chunk = true;
         // A rate that was read but is wrong gets the plain comparison text.
         m.frame_rate = 50;
       },
       {{245, F("EM FRTE frameRate = 50, expected 75 (DSDIFF §4.3, p.33)")}}},
      {"no ABSS, LSCO, DIIN, EMID; two DIINs",
       [](audio::EditedMaster& m) {
         m.abss_samples.reset();
         m.lsco.reset();
         m.has_diin = m.has_emid = false;
         // The flag and the number of containers are independent members, so this view can lack
         // DIIN for entry 248 and still have two for entry 250. Entry 246 passes when there is no
         // ABSS value to judge.
         m.diin_chunks = 2;
       },
       {{246, P},
        {248, F("EM is missing required chunk(s): ABSS, LSCO, DIIN, EMID (DSDIFF §4.2, p.32)")},
        {250, F("EM has 2 DIIN containers, at most one is allowed (DSDIFF §3.7, p.25)")}}},
      {"ABSS off the frame grid, 44100 Hz",
       [](audio::EditedMaster& m) {
         // ABSS samples must be a multiple of 37632, and 100 leaves a remainder of 100.
         m.abss_samples = 100;
         m.sample_rate = 44100;
       },
       {{244, F("EM sampleRate = 44100, expected 2822400 (DSDIFF §4.3, p.33)")},
        {246, F("EM ABSS samples = 100 is not a whole SACD frame (mod 37632 != 0) (DSDIFF §4.3, p.33)")}}},
      {"an Index in the pause",
       [](audio::EditedMaster& m) {
         // Track 0 stops at 200 and track 1 starts at 300, so the Index at 250 falls in the gap
         // between them.
         m.markers = {marker(0, mt::ProgramStart), marker(0, mt::TrackStart), marker(200, mt::TrackStop),
                      marker(250, mt::Index), marker(300, mt::TrackStart), marker(900, mt::TrackStop)};
       },
       {{256, F("EM Index marker 3 at frame 250 lies inside no Track (DSDIFF §4.3, p.33)")}}},
      {"255 indexes in one track",
       [](audio::EditedMaster& m) {
         m.markers = {marker(0, mt::ProgramStart), marker(0, mt::TrackStart)};
         // The indexes start at 1 to keep clear of the TrackStart's stamp at 0. They number one
         // more than a track may hold, yet far fewer than the limit for the whole program.
         for (std::uint32_t i = 1; i <= 255; ++i) m.markers.push_back(marker(i, mt::Index));
         m.markers.push_back(marker(900, mt::TrackStop));
       },
       {{257, F("EM Track 0 has 255 Index markers, more than the 254 maximum (DSDIFF §4.3, p.33)")}, {258, P}}},
      {"TrackFlags on an Index",
       [](audio::EditedMaster& m) { m.markers[2].TrackFlags = 1; },
       {{261, F("EM marker 2 (markType Index) has TrackFlags = 0x0001, must be 0 unless TrackStart (DSDIFF §3.7.2, p.27)")}}},
      {"dropped markers and markChannel 3",
       [](audio::EditedMaster& m) {
         // Both values are totals kept by the reader, so the rules can judge markers that are not
         // in the list. Channel 3 breaks the demand for 0 and also exceeds the two channels; the
         // next case, with 2, breaks only the first.
         m.markers_set_aside = 2;
         m.max_mark_channel = 3;
       },
       {{263, F("EM dropped 2 marker(s) on read (a reserved/obsolete markType or an off-grid position); a conformant EM "
                "drops none (DSDIFF §3.7.2, p.27 / §4.3, p.33)")},
        {264, F("EM has a marker with markChannel = 3, must be 0 (all channels) for every EM marker (DSDIFF §4.3, p.33)")},
        {265, F("EM has a marker with markChannel = 3, above numChannels = 2 (DSDIFF §3.7.2, p.27)")}}},
      {"markChannel 2 of 2", [](audio::EditedMaster& m) { m.max_mark_channel = 2; }, {{264, F("EM has a marker with markChannel = 2, must be 0 (all channels) for every EM marker (DSDIFF §4.3, p.33)")}, {265, P}}},
      {"256 tracks",
       [](audio::EditedMaster& m) {
         m.frame_count = 100000;
         m.markers = {marker(0, mt::ProgramStart)};
         // The tracks are 100 frames long, above the 75-frame minimum, and the last runs from
         // 25500 to the stop at 25600. The number of tracks is thus the only fault.
         for (std::uint32_t i = 0; i < 256; ++i) m.markers.push_back(marker(i * 100, mt::TrackStart));
         m.markers.push_back(marker(25600, mt::TrackStop));
       },
       {{253, P}, {254, F("EM has 256 Tracks, more than the 255 maximum (DSDIFF §4.3, p.33)")}, {255, NA}, {262, NA}}},
      {"two ProgramStarts",
       [](audio::EditedMaster& m) { m.markers.push_back(marker(950, mt::ProgramStart)); },
       {{260, F("the EM has 2 ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)")}}},
  };
  for (const Case& c : cases) {
    SourceViews v;
    // A new base for each case, so edits do not carry over.
    v.edit_master = good_em();
    c.edit(*v.edit_master);
    expect_family(subject_with(v), 244, 265, c.expected, c.name);
  }
}

// Exceeds the limit for the whole program while each track stays within its own: 25 tracks of 241
// indexes make 6025, and 241 is below 254.
TEST(EmRules, SixThousandIndexes) {
  SourceViews v;
  v.edit_master = good_em();
  auto& m = *v.edit_master;
  m.frame_count = 100000;
  m.markers = {marker(0, mt::ProgramStart)};
  for (std::uint32_t t = 0; t < 25; ++t) {
    m.markers.push_back(marker(t * 1000, mt::TrackStart));
    // Offsets 1 to 241 stay inside the track's 1000 frames and share no stamp with its TrackStart.
    for (std::uint32_t i = 1; i <= 241; ++i) m.markers.push_back(marker(t * 1000 + i, mt::Index));
  }
  m.markers.push_back(marker(25000, mt::TrackStop));
  EXPECT_EQ(CONFORMANCE_RULES[258].check(v.subject()),
            F("EM has 6025 Index markers, above the ~6000 approximate ceiling (DSDIFF §4.3, p.33)"));
  EXPECT_EQ(CONFORMANCE_RULES[257].check(v.subject()), P);
}

// ---- id3 ----

Bytes tag_of(const Id3KitTag& t) { return id3_tag_bytes(t); }

// Pins the tag writer's output byte by byte, including that it adds no padding.
TEST(Id3Rules, TheTitleProbeIs27Bytes) {
  std::vector<audio::Id3Frame> frames;
  audio::push_id3_text_frame(frames, {'T', 'I', 'T', '2'}, "MAPCHK");
  // The tag size 17 is the 10-byte frame header plus the frame size 7, which is one encoding byte
  // and six characters. The 10-byte tag header is not counted, so the whole is 27 bytes.
  const Bytes expected = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 17, 'T', 'I', 'T', '2', 0,   0,  0,
                          7,   0,   0,   0, 'M', 'A', 'P', 'C', 'H', 'K'};
  EXPECT_EQ(audio::write_id3_frames(frames), expected);
}

// The tags are made as raw bytes, so that damage the project's writer would not produce can be
// tested. Structural rules come first in the range; entries 275 to 283 need a readable tag and
// otherwise answer Inconclusive with the reason.
TEST(Id3Rules, EditedTags) {
  const std::string locate = "the tag's frame area could not be located, so its field<->frame mapping could not be read";
  const std::string walk = "the tag's frames could not be walked, so its field<->frame mapping could not be read";
  Expected map_locate, map_walk;
  // One reason covers a header that does not lead to a frame area, the other an area whose frames
  // cannot be stepped through. Each fills the same nine entries.
  for (std::size_t i = 275; i <= 283; ++i) map_locate[i] = I(locate), map_walk[i] = I(walk);
  // Takes the first map by value and changes the copy, so the shared defaults stay intact. Where
  // both maps name a rule, the second wins.
  const auto with = [](Expected a, const Expected& b) {
    for (const auto& [k, v] : b) a[k] = v;
    return a;
  };
  // A tag that passes the rules, with one text frame in encoding 0, one in encoding 1, and a TXXX.
  // The last member of a frame can override its size field and is left empty here.
  const auto good = [] {
    Id3KitTag t;
    t.frames = {id3_text_frame("TIT2", 0, "Title"), id3_text_frame("TRCK", 1, "3/9"),
                {"TXXX", id3_txxx_body(1, "SACD_X", "v"), {}}};
    t.padding = 8;
    return t;
  };
  struct Case {
    const char* name;
    Bytes tag;
    Expected expected;
  } cases[] = {
      {"good v2.3 tag with padding", tag_of(good()),
       {{266, P}, {269, P}, {270, P}, {272, P}, {273, P}, {274, P}, {275, P}, {282, P}, {283, P}, {284, P}}},
      {"a 2-byte tag", {'I', 'D'},
       with(map_locate, {{266, F("ID3v2 tag does not begin with the \"ID3\" identifier (ID3v2.3.0 §3.1)")},
                         {267, F("truncated ID3v2 header: no version bytes (ID3v2.3.0 §3.1)")},
                         {268, F("truncated ID3v2 header: no flags byte (ID3v2.3.0 §3.1)")},
                         {269, F("truncated ID3v2 header: no size field (ID3v2.3.0 §3.1)")},
                         {270, NA}, {271, NA}, {272, NA}, {273, NA}, {274, NA}, {284, P}})},
      {"ID3v2.4",
       [&] {
         Id3KitTag t = good();
         // The version rule alone objects; the frames are still walked, so entries 270 and 271
         // pass.
         t.major = 4;
         return tag_of(t);
       }(),
       {{267, F("ID3v2 version bytes = 0x04 0x00, expected 03 00 (ID3v2.3.0 §3.1)")}, {270, P}, {271, P}}},
      {"flags 0x40",
       [&] {
         Id3KitTag t = good();
         // A non-zero flags byte fails its own rule, and the rest of the tag is still judged.
         t.flags = 0x40;
         return tag_of(t);
       }(),
       {{268, F("ID3v2 header flags byte = 0x40, expected 0x00 (ID3v2.3.0 §3.1)")}}},
      {"declared 100, 60 present",
       [] {
         Bytes b = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 100};
         // The 70 bytes are 10 of header and 60 of frame area, fewer than the 100 declared. The
         // area counts as not located, so the frame rules do not apply.
         b.resize(70, 0);
         return b;
       }(),
       with(map_locate, {{269, F("ID3v2 declared synchsafe tag size 100 != frame-area length 60 (ID3v2.3.0 §3.1)")},
                         {272, F("ID3v2 declared tag size 100 exceeds the 60 frame-area bytes present (ID3v2.3.0 §3.3)")},
                         {270, NA}, {271, NA}, {273, NA}, {274, NA}})},
      {"trailing bytes after the frame area",
       [&] {
         Bytes b = tag_of(good());
         // Here the declared size is one smaller than the area present. Entry 269 wants them
         // equal, while entry 272 only objects to a size that reaches past the bytes there are.
         b.push_back('x');
         return b;
       }(),
       {{269, F(fmt::format("ID3v2 declared synchsafe tag size {} != frame-area length {} (ID3v2.3.0 §3.1)",
                            tag_of(good()).size() - 10, tag_of(good()).size() - 9))},
        {272, P},
        {274, P}}},
      {"a size byte with its high bit",
       [] {
         // Each size byte may use seven bits only, so 0x80 makes the whole size unreadable. Entry
         // 272 then has no number to compare and does not apply.
         Bytes b = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0};
         b.resize(30, 0);
         return b;
       }(),
       with(map_locate, {{269, F("ID3v2 tag size byte has its high bit set (not a valid synchsafe integer) (ID3v2.3.0 "
                                 "§3.1)")},
                         {270, NA}, {271, NA}, {272, NA}, {273, NA}, {274, NA}})},
      {"an all-zero frame area",
       [] {
         Id3KitTag t;
         // Padding alone is a valid frame area with no frames: the frame rules pass, and the TXXX
         // rule has nothing to judge.
         t.padding = 20;
         return tag_of(t);
       }(),
       {{270, P}, {271, P}, {272, P}, {273, P}, {274, NA}, {275, P}}},
      {"lower-case tit2",
       [] {
         Id3KitTag t;
         // The encoding 3 would fail in a text frame, but the lower-case id is not taken for one,
         // so entry 273 passes and the id alone is reported.
         t.frames = {id3_text_frame("tit2", 3, "abc")};
         return tag_of(t);
       }(),
       {{270, F("frame id \"tit2\" is not 4 chars in A-Z 0-9 (ID3v2.3.0 §3.3)")}, {273, P}}},
      {"TIT2 in UTF-8",
       [] {
         Id3KitTag t;
         // The first body byte is the encoding. There is no TXXX in this tag, so entry 274 does
         // not apply.
         t.frames = {{"TIT2", {3, 'a', 'b', 'c'}, {}}};
         return tag_of(t);
       }(),
       {{273, F("text frame \"TIT2\" encoding byte = 0x03, expected 0x00 or 0x01 (ID3v2.3.0 §4.2, our output)")},
        {274, NA}}},
      {"an empty TPE1",
       [] {
         Id3KitTag t;
         // An empty body has no encoding byte to read, which the rule must report as such instead
         // of reading past the frame.
         t.frames = {{"TPE1", {}, {}}};
         return tag_of(t);
       }(),
       {{273, F("text frame \"TPE1\" body is empty (no encoding byte) (ID3v2.3.0 §4.2)")}}},
      {"TXXX without a terminator",
       [] {
         Id3KitTag t;
         // Encoding 0 ends the description with a single zero byte, and this body has none.
         t.frames = {{"TXXX", {0, 'a', 'b', 'c'}, {}}};
         return tag_of(t);
       }(),
       {{274, F("TXXX frame has no description terminator (layout is encoding + description + terminator + value) "
                "(ID3v2.3.0 §4.2.2)")}}},
      {"TXXX with an odd-aligned pair of zeros",
       [] {
         Id3KitTag t;
         // In encoding 1 characters are two bytes wide. After the encoding byte the pairs are 41
         // 00 and 00 42, so the two zeros side by side belong to different characters and do not
         // end the description.
         t.frames = {{"TXXX", {1, 0x41, 0, 0, 0x42}, {}}};
         return tag_of(t);
       }(),
       {{274, F("TXXX frame has no description terminator (layout is encoding + description + terminator + value) "
                "(ID3v2.3.0 §4.2.2)")}}},
      {"TXXX with encoding 4 after an empty one",
       [] {
         Id3KitTag t;
         // The frame with encoding 4 is written first and the empty one second; both rules report
         // the first frame they find at fault. The terminator is not looked for, because its width
         // depends on a known encoding.
         t.frames = {{"TXXX", {4, 'a', 0, 'b'}, {}}, {"TXXX", {}, {}}};
         return tag_of(t);
       }(),
       {{273, F("text frame \"TXXX\" encoding byte = 0x04, expected 0x00 or 0x01 (ID3v2.3.0 §4.2, our output)")},
        {274, F("TXXX encoding byte 0x04 is not a known ID3v2 text encoding (ID3v2.3.0 §4.2.2)")}}},
      {"a frame overrunning the area",
       [] {
         Id3KitTag t;
         // The size field claims 9 bytes where 2 are left, so the walk cannot find the next frame.
         t.frames = {{"TIT2", {0, 'a'}, std::array<std::uint8_t, 4>{0, 0, 0, 9}}};
         return tag_of(t);
       }(),
       with(map_walk, {{271, F("a frame's plain-BE size field exceeds the bytes remaining in the tag (ID3v2.3.0 §3.3)")},
                       {272, F("a frame overruns the ID3v2 frame area (ID3v2.3.0 §3.3)")},
                       {270, NA}, {273, NA}, {274, NA}})},
      {"an area ending inside a frame header",
       [] {
         // The area of 5 bytes is shorter than the 10-byte frame header. There is no complete size
         // field to judge, so entry 271 does not apply and entry 272 reports the end of the area.
         Bytes b = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 5, 'T', 'I', 'T', '2', 0};
         return b;
       }(),
       with(map_walk, {{271, NA}, {272, F("the ID3v2 frame area ends inside a frame header (ID3v2.3.0 §3.3)")}})},
      {"non-zero bytes in the padding",
       [] {
         Id3KitTag t;
         t.frames = {id3_text_frame("TIT2", 0, "x")};
         t.padding = 4;
         Bytes b = tag_of(t);
         // The four padding bytes become 0, 0, 0, 1. A zero where a frame id should start means
         // padding, and from there on all bytes must be zero.
         b.back() = 1;
         return b;
       }(),
       with(map_walk, {{271, NA},
                       {272, F("non-zero bytes follow the last frame where only padding is allowed (ID3v2.3.0 §3.3)")}})},
      {"frames the reader cannot decode",
       [] {
         Id3KitTag t;
         // After the FF FE byte order mark comes 00 D8, the first half of a surrogate pair without
         // its second. The frame is well formed in size, so the walk succeeds and only decoding
         // the text fails.
         t.frames = {{"TIT2", {1, 0xFF, 0xFE, 0x00, 0xD8}, {}}};
         return tag_of(t);
       }(),
       [&] {
         Expected e;
         // The third reason for an Inconclusive mapping: the frames were walked, but the reader
         // could not parse the tag.
         for (std::size_t i = 275; i <= 283; ++i)
           e[i] = I("the tag under test did not parse, so its field<->frame mapping could not be read");
         return e;
       }()},
  };
  for (const Case& c : cases) {
    SourceViews v;
    // The tag is placed in the view directly, with no audio file around it, so its bytes reach the
    // rules unchanged.
    v.id3_tag = c.tag;
    expect_family(subject_with(v), 266, 284, c.expected, c.name);
  }
}

}  // namespace
}  // namespace sacd::conformance
