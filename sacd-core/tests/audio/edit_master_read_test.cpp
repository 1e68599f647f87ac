// The Edited Master reader: kit masters read into the exact record, one
// mutation per refusal and cap, cuts at every chunk boundary and inside the
// bodies, the DIIN parser's marker rules, and the track-file marker services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "container_test_util.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/container/read_reason.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::testkit;
using sacd::IoClass;
using sacd::IoOp;
using sacd::ScopedIoFault;
using container_test::kit_audio;
using container_test::prop;
using container_test::reader_over;
namespace ts = velnomar::testsupport;

// The size passed is the buffer's own length, so a shortened buffer acts like a file cut at that
// byte.
EmResult<EditedMaster> read(const Bytes& b) { return read_edited_master_from(reader_over(b), b.size()); }

Bytes title_tag(const std::string& title) {
  Id3KitTag t;
  t.frames.push_back(id3_text_frame("TIT2", 0, title));
  return id3_tag_bytes(t);
}

std::vector<Bytes> fake_dst_frames(std::uint32_t n) {
  std::vector<Bytes> frames;
  // Lengths cycle through 20, 21 and 22, so some bodies are odd and need a pad byte before the
  // next chunk. Each body is filled with its own index, which lets a wrong offset show up as wrong
  // content.
  for (std::uint32_t i = 0; i < n; ++i) frames.push_back(Bytes(20 + i % 3, static_cast<std::uint8_t>(i)));
  return frames;
}

// A master with every kind of marker: kept ones of types 0, 1, 2 and 4, and
// set-aside ones (type 3, type 5, unaligned samples, a negative position, a
// position past 32 bits); per-track ID3 tags and a second DIIN.
KitEditMaster rich_master(std::uint32_t channels, bool dst) {
  KitEditMaster em;
  em.channels = channels;
  if (dst) {
    em.dst_frames = fake_dst_frames(7);
  } else {
    em.audio = kit_audio(channels, 4704 * 3);
  }
  // 37632 is the number of samples per channel in one frame, 2822400 / 75, so this is a start two
  // frames in.
  em.abss_samples = 37632 * 2;
  em.lsco = 3;
  KitDiin d;
  // This DIIN holds ten marks: five that are kept and five that are set aside. Changing the list
  // means changing the markers, markers_set_aside and mark_chunks in expected_rich as well.
  d.emid = Bytes{0xAB, 0x01, 0xFE};
  d.artist = "Ensemble";
  d.title = "Album ü";
  d.marks.push_back(kit_mark_at(0, mark_type::ProgramStart));
  d.marks.push_back(kit_mark_at(150, mark_type::TrackStart, "one", 0x8001));
  KitMark idx = kit_mark_at(75 * 3600 + 10, mark_type::Index, "idx");  // an hour in: hours field used
  idx.mark_channel = 2;
  d.marks.push_back(idx);
  KitMark flagged = kit_mark_at(300, mark_type::TrackStart, "two", 7);
  flagged.mark_channel = 1;  // flags dropped off channel 0
  d.marks.push_back(flagged);
  KitMark neg = kit_mark_at(400, mark_type::TrackStop, "stop");
  neg.offset = -37632 * 2;  // 398
  d.marks.push_back(neg);
  KitMark t3 = kit_mark_at(10, 3);
  t3.mark_channel = 9;  // raises the maximum though set aside
  d.marks.push_back(t3);
  d.marks.push_back(kit_mark_at(10, 5));
  KitMark unaligned = kit_mark_at(10, mark_type::Index);
  // 100 samples is not a multiple of 37632, so the mark falls inside a frame and has no frame
  // position.
  unaligned.samples = 100;
  d.marks.push_back(unaligned);
  KitMark before = kit_mark_at(0, mark_type::Index);
  // One frame before zero gives position -1, which an unsigned position cannot hold.
  before.offset = -37632;
  d.marks.push_back(before);
  KitMark past = kit_mark_at(0, mark_type::Index);
  // The hours alone give 65535 * 270000 = 17694450000 frames, far above 4294967295. The offset is
  // rounded down to a multiple of 37632 so that the mark stays aligned and the range is the one
  // rule it breaks.
  past.hours = 65535;
  past.samples = 37632u * 74;
  past.offset = 0x7FFF0000 / 37632 * 37632;  // position beyond 2^32 - 1
  d.marks.push_back(past);
  em.diins.push_back(d);
  // A later DIIN raises the chunk count to 2, but its title must not replace the first one's.
  KitDiin second;
  second.title = "ignored";
  em.diins.push_back(second);
  // The empty middle entry has to come back as an empty tag in second place; dropping it would
  // move "Third" onto the wrong track.
  em.id3_tags = {title_tag("First"), Bytes{}, title_tag("Third")};
  return em;
}

EditedMaster expected_rich(std::uint32_t channels, bool dst, const Bytes& file) {
  EditedMaster m;
  m.channel_ids.clear();
  // The ids come from the same kit list that the writer uses, turned from four-character strings
  // into the reader's byte form.
  for (const std::string& id : dff_channel_ids(channels)) {
    m.channel_ids.push_back(DffChannelId::from_bytes({std::uint8_t(id[0]), std::uint8_t(id[1]), std::uint8_t(id[2]),
                                                      std::uint8_t(id[3])}));
  }
  m.channel_count = static_cast<std::uint8_t>(channels);
  m.sample_rate = kDsd64SampleRate;
  m.is_dst = dst;
  m.abss_samples = 37632 * 2;
  m.lsco = 3;
  m.has_dst_chunk = dst;
  m.has_diin = true;
  m.diin_chunks = 2;
  // Takes the time fields from kit_mark_at, so the expected raw fields match what the writer
  // stored for that position. The offset is 0 here; the one kept mark with an offset is patched
  // below.
  auto marker = [](std::string text, std::uint32_t pos, std::uint16_t type, std::uint16_t flags) {
    const KitMark k = kit_mark_at(pos, type);
    return DiinMarker{std::move(text), pos, k.samples, 0, type, k.hours, flags, k.minutes, k.seconds};
  };
  // "two" was written with flags 7 but expects 0, because its mark channel is 1. "one" keeps
  // 0x8001 on channel 0. The markers stay in file order, not sorted by position.
  m.markers = {marker("", 0, mark_type::ProgramStart, 0), marker("one", 150, mark_type::TrackStart, 0x8001),
               marker("idx", 75 * 3600 + 10, mark_type::Index, 0), marker("two", 300, mark_type::TrackStart, 0)};
  DiinMarker stop = marker("stop", 398, mark_type::TrackStop, 0);
  // The record keeps the raw time of frame 400 (5 s and 25 frames) next to the offset of -2
  // frames, while the position already includes the offset: 398.
  const KitMark k400 = kit_mark_at(400, 0);
  stop.samples = k400.samples;
  stop.seconds = k400.seconds;
  stop.offset = -37632 * 2;
  m.markers.push_back(stop);
  // Set aside are type 3, type 5, the unaligned mark, the negative one and the one past 32 bits.
  // With the five kept markers that makes the ten MARK chunks counted below.
  m.markers_set_aside = 5;
  m.mark_chunks = 10;
  // The 9 comes from the type 3 mark, so the maximum has to be taken before marks are set aside.
  m.max_mark_channel = 9;
  m.emid = Bytes{0xAB, 0x01, 0xFE};
  m.has_emid = true;
  m.artist = "Ensemble";
  m.title = "Album ü";
  Id3Tag first, third;
  first.title = "First";
  third.title = "Third";
  m.id3_tags = {first, Id3Tag{}, third};
  if (dst) {
    m.frame_count = 7;
    m.frame_rate = 75;
    EmDst s;
    // The expected index is parsed from the DSTI body the kit computes for the same layout. The
    // caller checks separately that the offsets hit the frame bodies, since this comparison alone
    // would accept an error shared by both sides.
    const Bytes body = kit_dsti_body(kit_edit_master_layout(rich_master(channels, true)));
    s.index = *parse_dsti(body);
    m.sound = s;
  } else {
    m.frame_count = 3;
    // The sound chunk follows FVER and PROP; its body is the interleaved audio.
    const Bytes inter = kit_audio(channels, 4704 * 3).interleaved();
    // The expected offset is found by searching the file for the audio bytes, not by adding up
    // header sizes, so it does not depend on the reader's own arithmetic.
    const auto at = std::search(file.begin(), file.end(), inter.begin(), inter.end()) - file.begin();
    // The size is that of the interleaved body without its chunk header: for stereo 2 * 4704 * 3 =
    // 28224 bytes.
    m.sound = EmDsd{static_cast<std::uint64_t>(at), inter.size()};
  }
  return m;
}

TEST(EditMasterRead, KitMastersReadIntoTheExactRecord) {
  ts::TempDir dir;
  for (std::uint32_t channels : {2u, 5u, 6u}) {
    for (bool dst : {false, true}) {
      SCOPED_TRACE(std::to_string(channels) + (dst ? " DST" : " DSD"));
      const Bytes file = kit_edit_master_bytes(rich_master(channels, dst));
      const EditedMaster want = expected_rich(channels, dst, file);
      auto got = read(file);
      ASSERT_TRUE(got) << got.error().debug();
      // Compares the whole record, so a field the reader sets but expected_rich leaves at its
      // default fails too.
      EXPECT_EQ(*got, want);
      if (dst) {
        // Every index entry is where the DSTF frame body really lies.
        const auto& index = std::get<EmDst>(got->sound).index;
        const auto frames = fake_dst_frames(7);
        for (std::size_t i = 0; i < index.size(); ++i) {
          // An index offset points at the frame's body, past the 12-byte DSTF header, so the kit
          // frame's bytes must start exactly there.
          EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), file.begin() + std::ptrdiff_t(index[i].offset)));
        }
      }
      // Through a file: the same record.
      const std::string path = dir.file("m.dff");
      ASSERT_TRUE(write_file_bytes(path, file));
      auto from_file = read_edited_master(path);
      ASSERT_TRUE(from_file) << from_file.error().debug();
      EXPECT_EQ(*from_file, want);
      // The earliest TrackStart is at 150 and the ProgramStart at 0. The later TrackStart at 300
      // has no influence.
      EXPECT_EQ(first_track_start_offset(from_file->markers), std::optional<std::uint32_t>(150));
    }
  }
}

using Edit = std::function<void(DffChunk&)>;

// One row makes one change to an otherwise valid master and names the exact error. The edit works
// on the chunk tree before it is written, so it can remove, rename or resize chunks without byte
// offsets.
struct MutationRow {
  const char* name;
  // Chooses the base master: seven DST frames, or one frame of stereo DSD. The edit may only look
  // up chunks which that base contains.
  bool dst;
  Edit edit;
  EditMasterReadError want;
};

// Dereferences the lookup unchecked, so it is for rows with dst set whose DST chunk is still in
// place.
DffChunk& dst_chunk(DffChunk& f) { return *f.find("DST "); }
TEST(EditMasterRead, EachRefusalAndCap) {
  const auto inc = [](const char* d) { return EditMasterReadError(em_error::Inconsistent{d}); };
  const auto missing = [](const char* id) { return EditMasterReadError(em_error::MissingChunk{id}); };
  // Setting declared_size puts a false size in the chunk header while the body stays as it is;
  // otherwise the written size follows the body. Passing a shift to kit_dsti_body moves the index
  // entries: -12 makes them point at the frame headers instead of the bodies, and 4000 moves them
  // out of the small DST chunk.
  const std::vector<MutationRow> rows = {
      {"no FVER", false, [](DffChunk& f) { f.remove("FVER"); }, missing("FVER")},
      {"no PROP", false, [](DffChunk& f) { f.remove("PROP"); }, missing("PROP")},
      {"no FS", false, [](DffChunk& f) { prop(f).remove("FS  "); }, missing("FS  ")},
      {"no CHNL", false, [](DffChunk& f) { prop(f).remove("CHNL"); }, missing("CHNL")},
      {"no CMPR", false, [](DffChunk& f) { prop(f).remove("CMPR"); }, missing("CMPR")},
      {"CMPR ABCD", false, [](DffChunk& f) { prop(f).find("CMPR")->body = dff_cmpr_body("ABCD"); },
       missing("CMPR DSD/DST")},
      {"DST without DSTI", true, [](DffChunk& f) { f.remove("DSTI"); }, missing("DSTI")},
      {"DST without sound chunk", true, [](DffChunk& f) { f.remove("DST "); }, missing("FRTE")},
      {"DST chunk without FRTE", true, [](DffChunk& f) { dst_chunk(f).children.front().id = "FRTX"; }, missing("FRTE")},
      {"DSD without sound chunk", false, [](DffChunk& f) { f.remove("DSD "); }, missing("DSD ")},
      {"FVER 2.0", false, [](DffChunk& f) { f.find("FVER")->body = dff_u32_body(0x02000000); },
       EditMasterReadError(em_error::UnsupportedVersion{0x02000000})},
      {"44.1 kHz and 4 channels", false,
       [](DffChunk& f) {
         // Both the rate and the channel count are unsupported here, and the expected error names
         // the rate, which fixes which of the two is reported.
         prop(f).find("FS  ")->body = dff_u32_body(44100);
         prop(f).find("CHNL")->body = dff_chnl_body(dff_channel_ids(4));
       },
       EditMasterReadError(em_error::UnsupportedSampleRate{44100})},
      {"4 channels", false, [](DffChunk& f) { prop(f).find("CHNL")->body = dff_chnl_body(dff_channel_ids(4)); },
       EditMasterReadError(em_error::UnsupportedChannelCount{4})},
      {"propType", false, [](DffChunk& f) { prop(f).body = Bytes{'S', 'N', 'D', 'X'}; }, EditMasterReadError(em_error::NotEditMaster{})},
      {"CHNL count beyond its chunk", false,
       [](DffChunk& f) { prop(f).find("CHNL")->body[1] = 9; }, inc("CHNL numChannels exceeds the chunk size")},
      {"FRTE says 8, DSTI 7", true, [](DffChunk& f) { dst_chunk(f).children.front().body = dff_frte_body(8); },
       inc("FRTE numFrames disagrees with DSTI entry count")},
      {"DSTI mis-pointed", true,
       [](DffChunk& f) { f.find("DSTI")->body = kit_dsti_body(f, -12); },
       inc("a DSTI entry does not point at its own DSTF frame")},
      {"DSTI outside the chunk", true,
       [](DffChunk& f) { f.find("DSTI")->body = kit_dsti_body(f, 4000); },
       inc("a DSTI entry points outside the DST sound chunk")},
      {"DSTI span overflows", true,
       [](DffChunk& f) {
         f.find("DSTI")->body = kit_dsti_body(f);
         // The first eight bytes are the big-endian offset of entry 0. At 2^64 - 1, adding the
         // frame's length wraps around, so the sum has to be checked before it is compared with
         // the chunk's bounds.
         for (int i = 0; i < 8; ++i) f.find("DSTI")->body[std::size_t(i)] = 0xFF;
       },
       inc("DSTI frame span overflows")},
      {"DSTI of 13 bytes", true, [](DffChunk& f) { f.find("DSTI")->body.push_back(0); },
       inc("DSTI body not a multiple of 12")},
      {"DSTF count disagrees", true,
       [](DffChunk& f) {
         // One DSTF renamed: 6 frames, yet DSTI and FRTE say 7.
         dst_chunk(f).children.back().id = "DSTC";
       },
       inc("DSTI entry count disagrees with the DSTF frame count")},
      {"DST chunk shorter than its FRTE", true, [](DffChunk& f) { dst_chunk(f).declared_size = 4; },
       EditMasterReadError(em_error::FieldTruncated{"DST body overrun"})},
      {"PROP of 3 bytes", false, [](DffChunk& f) { prop(f).declared_size = 3; }, EditMasterReadError(em_error::FieldTruncated{"PROP size"})},
      {"PROP sub-chunk overruns", false, [](DffChunk& f) { prop(f).find("CMPR")->declared_size = 400; },
       EditMasterReadError(em_error::FieldTruncated{"PROP sub overrun"})},
      {"DST sub-chunk overruns", true,
       [](DffChunk& f) { dst_chunk(f).children.back().declared_size = 1000; },
       inc("a DST sub-chunk overruns the DST sound chunk")},
      {"DSD payload one byte over", false,
       [](DffChunk& f) { f.find("DSD ")->body.push_back(0x69); }, inc("DSD payload not a whole number of frames")},
      {"DIIN above 16 MiB", false,
       [](DffChunk& f) {
         DffChunk d = dff_chunk("DIIN", {});
         // One byte above the cap, with no body behind it. The cap error is expected instead of a
         // truncation, so the size must be judged before the body is read.
         d.declared_size = (16u << 20) + 1;
         f.children.push_back(d);
       },
       inc("DIIN chunk larger than 16 MiB")},
      {"ID3 above 16 MiB", false,
       [](DffChunk& f) {
         DffChunk d = dff_chunk("ID3 ", {});
         // As for DIIN, the declared size alone must trigger the refusal, before memory is taken
         // for the body.
         d.declared_size = (16u << 20) + 1;
         f.children.push_back(d);
       },
       inc("ID3 chunk larger than 16 MiB")},
      {"4097 ID3 chunks", false,
       [](DffChunk& f) {
         // An empty ID3 chunk is acceptable by itself, so here the count is what gets refused.
         for (int i = 0; i < 4097; ++i) f.children.push_back(dff_chunk("ID3 ", {}));
       },
       inc("too many ID3 chunks")},
      {"DSTI of 4194305 entries", true,
       [](DffChunk& f) { f.find("DSTI")->declared_size = 12ull * 4194305; }, inc("too many DST frames")},
      {"damaged ID3", false,
       [](DffChunk& f) {
         Id3KitTag t;
         // Major version 2 means an ID3v2.2 tag. The tag parser's error must arrive wrapped in the
         // master's Id3 error with its version numbers intact.
         t.major = 2;
         f.children.push_back(dff_chunk("ID3 ", id3_tag_bytes(t)));
       },
       EditMasterReadError(em_error::Id3{id3_error::UnsupportedVersion{2, 0}})},
      {"damaged DIIN", false,
       [](DffChunk& f) {
         KitDiin d;
         d.marks.push_back(kit_mark_at(0, 0, "x"));
         // The mark claims 50 bytes of text but holds the single byte "x", so the text would run
         // past the chunk. The DIIN parser's error is handed up wrapped.
         d.marks.back().count = 50;
         f.children.push_back(kit_diin_chunk(d));
       },
       EditMasterReadError(em_error::Diin{dff_error::FieldTruncated{"MARK text"}})},
  };
  for (const MutationRow& row : rows) {
    SCOPED_TRACE(row.name);
    KitEditMaster em;
    if (row.dst) {
      em.dst_frames = fake_dst_frames(7);
    } else {
      em.audio = kit_audio(2, 4704);
    }
    // A fresh tree is built for each row, so no edit carries over into the next one.
    DffChunk form = kit_edit_master_layout(em);
    row.edit(form);
    auto got = read(dff_write(form));
    ASSERT_FALSE(got);
    // Compares the complete error, detail text included, so rewording a detail in the reader means
    // changing its row here.
    EXPECT_EQ(got.error(), row.want) << got.error().debug();
  }
}

// More than 4 194 304 DSTF frames is refused while walking, before the list grows further.
TEST(EditMasterRead, DstfFrameCap) {
  KitEditMaster em;
  em.dst_frames = {};
  // No index is written, so no DSTI entry count can cause the refusal first.
  em.dsti = KitDsti::None;
  DffChunk form = kit_edit_master_layout(em);
  // 4 194 305 empty DSTF sub-chunks of 12 bytes each, written directly.
  Bytes file = dff_write(form);
  // One more than 4194304, which is 2^22.
  const std::uint64_t frames = 4194305;
  sacd::ByteBuilder tail;
  // The chunk size is the FRTE sub-chunk, a 12-byte header and 6-byte body, plus 12 bytes per
  // empty frame: 18 + 50331660 = 50331678.
  tail.append(std::string("DST ")).u64be(12 + 6 + frames * 12);
  // FRTE declares 0 frames at rate 75. The cap is still the error reported, so it must come before
  // any comparison of the counts.
  tail.append(std::string("FRTE")).u64be(6).u32be(0).u16be(75);
  Bytes body = tail.take();
  Bytes frame = {'D', 'S', 'T', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
  body.reserve(body.size() + frames * 12);
  for (std::uint64_t i = 0; i < frames; ++i) body.insert(body.end(), frame.begin(), frame.end());
  // The chunk is appended after the FRM8 header was written, so the size in that header does not
  // cover it. The reader still has to reach it, which means the walk goes by the length of the
  // file.
  file.insert(file.end(), body.begin(), body.end());
  auto got = read(file);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), EditMasterReadError(em_error::Inconsistent{"too many DST frames"}));
}

// Top-level chunk starts of a written tree (offsets of their headers).
std::vector<std::pair<std::string, std::uint64_t>> chunk_starts(const DffChunk& form) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  // The first chunk follows the form's 4-byte id, 8-byte size and 4-byte form type.
  std::uint64_t at = 16;
  for (const DffChunk& c : form.children) {
    out.emplace_back(c.id, at);
    // Writing the child alone gives its full length in the file, header included.
    at += dff_write(c).size();
  }
  return out;
}

// Shortens the file at chosen bytes around each top-level chunk. The FRM8 header keeps its full
// size throughout, so each label shows how far the reader got before it ran out of bytes.
TEST(EditMasterRead, CutsGiveTheFieldLabels) {
  for (bool dst : {false, true}) {
    KitEditMaster em = rich_master(2, dst);
    const DffChunk form = kit_edit_master_layout(em);
    const Bytes file = dff_write(form);
    auto cut = [&](std::uint64_t n) { return read(Bytes(file.begin(), file.begin() + std::ptrdiff_t(n))); };
    const auto starts = chunk_starts(form);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const auto& [id, at] = starts[i];
      SCOPED_TRACE(id + (dst ? " DST" : " DSD"));
      // At the boundary the walk ends cleanly: only the end checks can refuse.
      if (auto r = cut(at); !r) {
        // Depending on what is already present, such a cut may read successfully or report a
        // missing chunk, so just the truncation error is ruled out.
        EXPECT_FALSE(r.error().is<em_error::FieldTruncated>()) << r.error().debug();
      }
      // One byte of the 4-byte id is left. Unlike a cut on the boundary, this must not pass for
      // the end of the file.
      EXPECT_EQ(cut(at + 1).error(), EditMasterReadError(em_error::FieldTruncated{"top-level chunk id"}));
      // The id is complete, but one byte of the 8-byte size is left.
      EXPECT_EQ(cut(at + 5).error(), EditMasterReadError(em_error::FieldTruncated{"chunk size"}));
      // The empty ID3 chunk comes here. Thirteen bytes past its start is already inside the next
      // chunk's id, so the label for its own body would be wrong.
      if (form.children[i].body.empty() && form.children[i].children.empty()) continue;  // nothing inside
      // The cut at 13 leaves the 12-byte header and one body byte. The label depends on how the
      // reader handles the chunk: DSD sound is skipped as a whole, while DST is entered, so its
      // cut falls in the id of the first sub-chunk, FRTE.
      const char* inside = id == "FVER"   ? "FVER version"
                           : id == "PROP" ? "PROP propType"
                           : id == "DSD " ? "skip DSD sound"
                           : id == "DST " ? "FRTE id"
                           : id == "DSTI" ? "DSTI body"
                           : id == "DIIN" ? "DIIN body"
                                          : "ID3 body";
      EXPECT_EQ(cut(at + 13).error(), EditMasterReadError(em_error::FieldTruncated{inside}));
    }
  }
  // Inside the sound: half-way through the DSD body, and inside a DSTF body.
  const Bytes dsd = kit_edit_master_bytes(rich_master(2, false));
  const auto dsd_at = std::get<EmDsd>(read(dsd)->sound).data_offset;
  // The body has 28224 bytes and 5000 of them remain. Skipping past the end must be refused,
  // although no sound byte is needed for the record.
  EXPECT_EQ(read(Bytes(dsd.begin(), dsd.begin() + std::ptrdiff_t(dsd_at + 5000))).error(),
            EditMasterReadError(em_error::FieldTruncated{"skip DSD sound"}));
  const Bytes dstf = kit_edit_master_bytes(rich_master(2, true));
  // The offset is that of frame 3's body, so its header occupies the 12 bytes before it.
  const auto frame = std::get<EmDst>(read(dstf)->sound).index[3];
  EXPECT_EQ(read(Bytes(dstf.begin(), dstf.begin() + std::ptrdiff_t(frame.offset + 2))).error(),
            EditMasterReadError(em_error::FieldTruncated{"skip DST sub-chunk"}));
  // Six bytes before the body lies inside the size field, which begins eight bytes before it: the
  // id is whole and two size bytes are left.
  EXPECT_EQ(read(Bytes(dstf.begin(), dstf.begin() + std::ptrdiff_t(frame.offset - 6))).error(),
            EditMasterReadError(em_error::FieldTruncated{"DST sub size"}));
}

TEST(EditMasterRead, FileHeaderAndOpenFailures) {
  // An empty file is refused as another format, whereas two bytes of the id already count as a
  // truncated header.
  EXPECT_EQ(read({}).error(), EditMasterReadError(em_error::NotEditMaster{}));
  EXPECT_EQ(read({'F', 'R'}).error(), EditMasterReadError(em_error::FieldTruncated{"FRM8 id"}));
  // The id is judged before the size is read, so a foreign file with a short size field is not
  // called truncated.
  EXPECT_EQ(read({'R', 'I', 'F', 'F', 0, 0}).error(), EditMasterReadError(em_error::NotEditMaster{}));
  EXPECT_EQ(read({'F', 'R', 'M', '8', 0, 0}).error(), EditMasterReadError(em_error::FieldTruncated{"FRM8 size"}));
  // A well-formed FRM8 file whose form type is not "DSD " is refused as another format too.
  Bytes not_dsd = dff_write(dff_chunk("FRM8", Bytes{'D', 'S', 'X', ' '}));
  EXPECT_EQ(read(not_dsd).error(), EditMasterReadError(em_error::NotEditMaster{}));
  ts::TempDir dir;
  const EditMasterReadError missing = read_edited_master(dir.file("absent.dff")).error();
  EXPECT_EQ(missing, EditMasterReadError(em_error::Io{sacd::IoClass::NotFound}));
  // The reason depends on the I/O class: NotFound gives 13 here, and the table in the next test
  // covers the other classes.
  EXPECT_EQ(edit_master_error_reason(missing), 13);
}

TEST(EditMasterRead, ReasonCodesAndTexts) {
  const std::vector<std::pair<EditMasterReadError, std::uint8_t>> rows = {
      {em_error::NotEditMaster{}, 31},
      {em_error::FieldTruncated{"x"}, 1},
      {em_error::MissingChunk{"FVER"}, 2},
      {em_error::UnsupportedVersion{2}, 3},
      {em_error::UnsupportedSampleRate{1}, 32},
      {em_error::UnsupportedChannelCount{4}, 33},
      {em_error::Inconsistent{"x"}, 34},
      {em_error::WindowOutOfRange{1, 2, 3}, 35},
      {em_error::DecodedFrameShape{}, 37},
      {em_error::Id3{id3_error::NotId3{}}, 38},
      {em_error::Diin{dff_error::FieldTruncated{"MARK text"}}, 39},
      {em_error::Io{sacd::IoClass::Truncated}, 15},
      {em_error::Io{sacd::IoClass::PermissionDenied}, 14},
      {em_error::Io{sacd::IoClass::Other}, 16},
  };
  for (const auto& [e, code] : rows) {
    EXPECT_EQ(edit_master_error_reason(e), code) << e.debug();
    // The text follows from the code alone, so two Inconsistent errors with different details read
    // the same to the user. The detail shows in debug().
    EXPECT_EQ(e.text(), audio_read_reason_english(code));
  }
  EXPECT_EQ(EditMasterReadError(em_error::Inconsistent{"too many DST frames"}).debug(), "Inconsistent { detail: \"too many DST frames\" }");
}

DffResult<DiinInfo> diin_of(const KitDiin& d) {
  const Bytes whole = dff_write(kit_diin_chunk(d));
  // parse_diin takes the chunk's body, so the 12-byte header is cut off. The view points into the
  // local buffer and is valid only during this call.
  return parse_diin(sacd::ByteView(whole).subspan(12));
}

TEST(EditMasterRead, DiinMarkerRules) {
  struct Row {
    const char* name;
    KitMark mark;
    std::optional<std::uint32_t> position;  // none: set aside
  };
  // Starts from a default mark and changes just the fields a row names, so nothing else can cause
  // its result.
  auto m = [](auto edit) {
    KitMark k;
    edit(k);
    return k;
  };
  // The position is the time in seconds * 75 plus the samples and offset in frames of 37632.
  // 1:02:03 is 3723 s, or 279225. One second less one frame is 74. At the upper limit, 15907 hours
  // are 4294890000 frames; 77295 more reach 4294967295, the last value kept, and 77296 go one past
  // it.
  const std::vector<Row> rows = {
      {"one frame of samples", m([](KitMark& k) { k.samples = 37632; }), 1},
      {"hours minutes seconds", m([](KitMark& k) { k.hours = 1, k.minutes = 2, k.seconds = 3; }), 3723u * 75},
      {"unaligned samples", m([](KitMark& k) { k.samples = 100; }), std::nullopt},
      {"markType 3", m([](KitMark& k) { k.mark_type = 3; }), std::nullopt},
      {"markType 5", m([](KitMark& k) { k.mark_type = 5; }), std::nullopt},
      {"negative position", m([](KitMark& k) { k.offset = -37632; }), std::nullopt},
      {"unaligned offset", m([](KitMark& k) { k.seconds = 1, k.offset = -100; }), std::nullopt},
      {"negative offset", m([](KitMark& k) { k.seconds = 1, k.offset = -37632; }), 74},
      {"past 32 bits",
       m([](KitMark& k) { k.hours = 65535, k.minutes = 59, k.seconds = 59, k.offset = 37632 * 57000; }), std::nullopt},
      {"2^32 - 1", m([](KitMark& k) { k.hours = 15907, k.samples = 37632u * 77295; }), 4294967295u},
      {"2^32", m([](KitMark& k) { k.hours = 15907, k.samples = 37632u * 77296; }), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KitDiin d;
    d.marks.push_back(row.mark);
    auto info = diin_of(d);
    // A mark that cannot be used is not an error: parsing succeeds and the mark is only counted.
    ASSERT_TRUE(info) << info.error().debug();
    if (row.position) {
      ASSERT_EQ(info->markers.size(), 1u);
      EXPECT_EQ(info->markers[0].position, *row.position);
      EXPECT_EQ(info->markers_set_aside, 0u);
    } else {
      EXPECT_TRUE(info->markers.empty());
      EXPECT_EQ(info->markers_set_aside, 1u);
    }
  }
}

TEST(EditMasterRead, DiinTextsAndFailures) {
  KitDiin two_diar;
  // Duplicates are resolved in favour of the last chunk. The second DIAR has empty text, which
  // clears the artist "A" to none, and the second EMID replaces the first.
  two_diar.extra = {dff_chunk("DIAR", kit_text_body("A")), dff_chunk("DIAR", kit_text_body("")),
                    dff_chunk("EMID", Bytes{1}), dff_chunk("EMID", Bytes{2, 3})};
  auto info = diin_of(two_diar);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->artist);
  EXPECT_EQ(info->emid, (Bytes{2, 3}));

  using DE = DffReadError;
  // Takes error() without testing for success first, so pass it only bodies that must be refused.
  auto fails = [](Bytes body) { return parse_diin(body).error(); };
  EXPECT_EQ(fails({'M', 'A'}), DE(dff_error::FieldTruncated{"DIIN local id"}));
  // The id is complete, but one of the eight size bytes is present.
  EXPECT_EQ(fails({'M', 'A', 'R', 'K', 0}), DE(dff_error::FieldTruncated{"DIIN local size"}));
  // The size says 5 and a single body byte follows.
  EXPECT_EQ(fails({'M', 'A', 'R', 'K', 0, 0, 0, 0, 0, 0, 0, 5, 1}), DE(dff_error::FieldTruncated{"DIIN local body"}));
  // The fixed fields of a MARK take 22 bytes, up to and including the text count, so 21 is one
  // short.
  EXPECT_EQ(fails(dff_write(dff_chunk("MARK", Bytes(21)))), DE(dff_error::FieldTruncated{"MARK fixed fields"}));
  EXPECT_EQ(fails(dff_write(dff_chunk("DITI", Bytes{0, 0, 0}))), DE(dff_error::FieldTruncated{"DITI"}));
  // The count promises two characters and one is there. DITI above fails earlier, with three of
  // the four bytes of its count.
  EXPECT_EQ(fails(dff_write(dff_chunk("DIAR", Bytes{0, 0, 0, 2, 'a'}))), DE(dff_error::FieldTruncated{"DIAR"}));
  EXPECT_EQ(fails(dff_write(dff_chunk("DITI", Bytes{0, 0, 0, 1, 0xFF}))), DE(dff_error::FieldTruncated{"DIIN text not UTF-8"}));
  KitMark bad_text = kit_mark_at(1, 0);
  // C3 opens a two-byte UTF-8 sequence whose second byte is absent. The count matches the text, so
  // the encoding is the only thing wrong.
  bad_text.text = "\xC3";
  EXPECT_EQ(fails(dff_write(dff_chunk("MARK", kit_mark_body(bad_text)))),
            DE(dff_error::FieldTruncated{"DIIN text not UTF-8"}));
  // A set-aside marker's text is not examined.
  KitMark aside = bad_text;
  aside.mark_type = 3;
  // The same broken bytes were refused just above; the type 3 alone makes the difference. Checking
  // the text before the type would turn an ignorable mark into a failure.
  EXPECT_TRUE(parse_diin(dff_write(dff_chunk("MARK", kit_mark_body(aside)))));
}

TEST(EditMasterRead, FirstTrackStartOffset) {
  auto mk = [](std::uint16_t type, std::uint32_t pos) {
    DiinMarker m;
    m.markType = type;
    m.position = pos;
    return m;
  };
  using M = std::vector<DiinMarker>;
  // The offset is the earliest TrackStart minus the earliest ProgramStart, whatever their order in
  // the list: 300 - 30 = 270. Without a ProgramStart the position itself counts, a TrackStart
  // before the ProgramStart gives 0 instead of wrapping around, and without a TrackStart there is
  // no offset.
  const std::vector<std::pair<M, std::optional<std::uint32_t>>> rows = {
      {{mk(mark_type::TrackStart, 150), mk(mark_type::ProgramStart, 75)}, 75},
      {{mk(mark_type::TrackStart, 50), mk(mark_type::ProgramStart, 75)}, 0},
      {{mk(mark_type::ProgramStart, 75)}, std::nullopt},
      {{mk(mark_type::TrackStart, 300), mk(mark_type::TrackStart, 120)}, 120},
      {{mk(mark_type::TrackStart, 300), mk(mark_type::ProgramStart, 90), mk(mark_type::ProgramStart, 30)}, 270},
      {{mk(mark_type::Index, 5)}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [markers, want] : rows) EXPECT_EQ(first_track_start_offset(markers), want);
}

TEST(EditMasterRead, MarkersAndPauseOfTrackFiles) {
  ts::TempDir dir;
  struct Row {
    const char* name;
    std::function<Bytes()> file;
    std::uint32_t pause;
    bool markers;
  };
  auto track = [](std::vector<KitMark> marks, bool diin = true) {
    DffChunk f = dff_layout(kit_audio(2, 4704));
    // The three-byte body needs a pad byte after it. A walk that forgot the pad would look for the
    // next chunk one byte early and miss the DIIN.
    f.children.insert(f.children.begin() + 2, dff_chunk("COMT", Bytes(3, 1)));  // an odd chunk before
    if (diin) {
      KitDiin d;
      d.marks = std::move(marks);
      // The DIIN goes last, behind the sound, so the search must step over the audio to find it.
      // The cut further down relies on this order too.
      f.children.push_back(kit_diin_chunk(d));
    }
    return dff_write(f);
  };
  // Having markers and having a pause are separate: a lone Index mark gives a marker list but a
  // pause of 0, while a DIIN without marks counts as having no markers.
  const std::vector<Row> rows = {
      {"pause of 150",
       [&] { return track({kit_mark_at(0, mark_type::ProgramStart), kit_mark_at(150, mark_type::TrackStart)}); }, 150,
       true},
      {"no DIIN", [&] { return track({}, false); }, 0, false},
      {"DIIN without markers", [&] { return track({}); }, 0, false},
      {"no TrackStart", [&] { return track({kit_mark_at(40, mark_type::Index)}); }, 0, true},
      {"not DSDIFF", [] { return Bytes(40, 'x'); }, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file("t.dff");
    ASSERT_TRUE(write_file_bytes(path, row.file()));
    EXPECT_EQ(dff_pause_in_file(path), row.pause);
    auto markers = read_dff_markers(path);
    // The outer result tells whether the read worked, the inner optional whether the file has
    // markers. The row that is not DSDIFF fails the read and is checked after the loop.
    if (markers) {
      EXPECT_EQ(markers->has_value(), row.markers);
    }
  }
  // Relies on the last row having left its non-DSDIFF bytes in t.dff. Reading markers reports that
  // as an error, although the pause for the same file was 0.
  EXPECT_EQ(read_dff_markers(dir.file("t.dff")).error(), DffReadError(dff_error::NotDsdiff{}));
  // A DSF path is never opened: 0 even for a DSDIFF file so named.
  const std::string dsf = dir.file("T.DSF");
  ASSERT_TRUE(write_file_bytes(dsf, track({kit_mark_at(150, mark_type::TrackStart)})));
  EXPECT_EQ(dff_pause_in_file(dsf), 0u);
  // A file that could not be opened or read has no pause of 0: the failure is handed up.
  {
    const std::string marked = dir.file("m.dff");
    ASSERT_TRUE(write_file_bytes(marked, track({kit_mark_at(150, mark_type::TrackStart)})));
    // Makes the first read on m.dff fail with EIO and lets later ones through. EIO has no class of
    // its own here and arrives as Other.
    const ScopedIoFault fault(IoOp::Read, EIO, "m.dff", ScopedIoFault::OnlyCall{1});
    EXPECT_EQ(dff_pause_in_file(marked), std::unexpected(DffReadError(dff_error::Io{IoClass::Other})));
    // Confirms that the injected fault was really hit, so the error above did not come from
    // elsewhere.
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(dff_pause_in_file(marked), 150u) << "the read after the failed one";
  }
  EXPECT_EQ(dff_pause_in_file(dir.file("none.dff")), std::unexpected(DffReadError(dff_error::Io{IoClass::NotFound})));

  // Failures: cut inside the DIIN, a DIIN above the cap, a short header.
  using DE = DffReadError;
  Bytes whole = track({kit_mark_at(150, mark_type::TrackStart)});
  // The DIIN is the last chunk, so dropping three bytes cuts into its body.
  ASSERT_TRUE(write_file_bytes(dir.file("u.dff"), Bytes(whole.begin(), whole.end() - 3)));
  EXPECT_EQ(read_dff_markers(dir.file("u.dff")).error(), DE(dff_error::FieldTruncated{"track markers"}));
  // Ten bytes hold the FRM8 id and part of its size, so even the file header is incomplete.
  ASSERT_TRUE(write_file_bytes(dir.file("u.dff"), Bytes(whole.begin(), whole.begin() + 10)));
  EXPECT_EQ(read_dff_markers(dir.file("u.dff")).error(), DE(dff_error::FieldTruncated{"track markers"}));
  DffChunk big = dff_layout(kit_audio(2, 4704));
  // The body is really present, two bytes above the cap, so the refusal comes from the size and
  // not from missing data. Unlike the master reader, this one reports the cap as a FieldTruncated
  // label.
  DffChunk diin = dff_chunk("DIIN", Bytes((16u << 20) + 2, 0));
  big.children.push_back(diin);
  ASSERT_TRUE(write_file_bytes(dir.file("u.dff"), dff_write(big)));
  EXPECT_EQ(read_dff_markers(dir.file("u.dff")).error(), DE(dff_error::FieldTruncated{"DIIN body over 16 MiB"}));
  EXPECT_EQ(read_dff_markers(dir.file("absent.dff")).error(), DE(dff_error::Io{sacd::IoClass::NotFound}));
}

}  // namespace
