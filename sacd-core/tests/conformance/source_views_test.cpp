// The builders of the source-file views on kit files and on damaged ones:
// what the walk lists, which occurrence fills a group, and that nothing past
// the file is read or trusted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sacd/conformance/source_views.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd::conformance {
namespace {

using namespace velnomar::testkit;

std::string ids(std::span<const ChunkEntry> list) {
  std::string out;
  for (const ChunkEntry& e : list) out += std::string(e.id.begin(), e.id.end()) + "|";
  return out;
}

DffStructure walk(const Bytes& file) {
  auto d = build_dff_structure(ByteSource::memory(file));
  EXPECT_TRUE(d.has_value());
  return d ? *d : DffStructure{};
}

ChunkId id(const char* t) { return {std::uint8_t(t[0]), std::uint8_t(t[1]), std::uint8_t(t[2]), std::uint8_t(t[3])}; }

TEST(DffView, KitDstFile) {
  const std::vector<Bytes> frames = {Bytes(1001, 1), Bytes(1200, 2), Bytes(999, 3)};
  const Bytes file = dff_dst_bytes(6, frames);
  const DffStructure d = walk(file);
  EXPECT_EQ(d.outer_id, id("FRM8"));
  EXPECT_EQ(d.form_type, id("DSD "));
  EXPECT_EQ(d.frm8_size, file.size() - 12);
  EXPECT_EQ(d.file_len, file.size());
  EXPECT_TRUE(d.chunks_fit_file);
  EXPECT_TRUE(d.chunks_tile_containers);
  EXPECT_EQ(ids(d.frm8_chunks), "FVER|PROP|DST |");
  EXPECT_EQ(ids(d.all_chunks), "FVER|PROP|FS  |CHNL|CMPR|DST |FRTE|DSTF|DSTF|DSTF|");
  ASSERT_TRUE(d.fver && d.prop && d.sound);
  EXPECT_EQ(d.fver->version, (std::array<std::uint8_t, 4>{1, 5, 0, 0}));
  EXPECT_EQ(ids(d.prop->local_chunks), "FS  |CHNL|CMPR|");
  EXPECT_EQ(d.prop->fs, (DffFs{4, 2822400}));
  ASSERT_TRUE(d.prop->chnl && d.prop->cmpr);
  EXPECT_EQ(d.prop->chnl->num_channels, 6);
  EXPECT_EQ(d.prop->chnl->ids, (std::vector<ChunkId>{id("MLFT"), id("MRGT"), id("C   "), id("LFE "), id("LS  "), id("RS  ")}));
  EXPECT_EQ(d.prop->cmpr->compression_type, id("DST "));
  EXPECT_EQ(d.prop->cmpr->count, 11);
  EXPECT_EQ(d.prop->prop_type, id("SND "));
  EXPECT_EQ(ids(d.sound->local_chunks), "FRTE|DSTF|DSTF|DSTF|");
  EXPECT_EQ(d.sound->frte, (DffFrte{6, 75}));
  EXPECT_EQ(d.sound->id, id("DST "));
  EXPECT_EQ(d.sound->offset, d.frm8_chunks[2].offset);
  // The odd frames carry their zero pad bytes.
  for (const ChunkEntry& e : d.all_chunks) EXPECT_TRUE(e.pad_ok);
  EXPECT_FALSE(d.comt || d.manf);
}

TEST(DffView, EditedMasterDescendsDiinAndFindsTheTag) {
  KitEditMaster em;
  em.audio = generate_dsd_frames(2, 3, SignalOptions{});
  em.abss_samples = 0;
  em.lsco = 0;
  KitDiin diin;
  diin.emid = Bytes{'e'};
  diin.marks = {kit_mark_at(0, 2), kit_mark_at(0, 0, "t")};
  em.diins = {diin};
  em.id3_tags = {Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}, Bytes{'I', 'D', '3'}};
  const Bytes file = kit_edit_master_bytes(em);
  const ByteSource src = ByteSource::memory(file);
  const DffStructure d = walk(file);
  EXPECT_EQ(ids(d.frm8_chunks), "FVER|PROP|DSD |DIIN|ID3 |ID3 |");
  EXPECT_NE(ids(d.all_chunks).find("DIIN|EMID|MARK|MARK|ID3 |"), std::string::npos) << ids(d.all_chunks);
  EXPECT_TRUE(d.prop->abss && d.prop->lsco);
  EXPECT_TRUE(d.sound->local_chunks.empty());  // a "DSD " sound chunk is not descended
  auto tag = dff_tag_bytes(src, d);
  ASSERT_TRUE(tag && *tag);
  EXPECT_EQ(**tag, (Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}));
}

TEST(DffView, GroupsComeFromTheFirstOccurrenceThatFits) {
  DffChunk root = dff_layout(generate_dsd(2, 64, SignalOptions{}));
  DffChunk* prop = root.find("PROP");
  prop->children.insert(prop->children.begin(), dff_chunk("FS  ", {0, 1}));  // too small to hold sampleRate
  prop->children.push_back(dff_chunk("FS  ", dff_u32_body(44100)));
  root.insert_before("PROP", dff_chunk("PROP", {'S', 'N'}));  // a PROP too small for its propType
  const DffStructure d = walk(dff_write(root));
  ASSERT_TRUE(d.prop && d.prop->fs);
  EXPECT_EQ(d.prop->fs->sample_rate, 2822400u);  // the second FS, the first that holds one
  EXPECT_EQ(ids(d.prop->local_chunks), "FS  |FS  |CHNL|CMPR|FS  |");
  EXPECT_EQ(ids(d.frm8_chunks), "FVER|PROP|PROP|DSD |");
  EXPECT_TRUE(d.chunks_tile_containers);
}

TEST(DffView, DamagedFilesAreBoundedByTheFile) {
  const Bytes good = dff_bytes(generate_dsd(2, 64, SignalOptions{}));
  struct Case {
    const char* name;
    Bytes file;
    bool fit, tile;
    std::size_t chunks;
  } cases[] = {
      {"cut inside a chunk header", Bytes(good.begin(), good.begin() + 40), false, false, 1},
      {"only the outer header", Bytes(good.begin(), good.begin() + 12), false, false, 0},
      {"three bytes", Bytes(good.begin(), good.begin() + 3), true, true, 0},
      {"a PROP child overrunning PROP",
       [&] {
         Bytes b = good;
         raw::put_u64be(b.data() + 48 + 4, 120);  // FS now ends past PROP, inside the file
         return b;
       }(),
       true, false, 4},
      {"sizes near 2^64",
       [&] {
         Bytes b = good;
         raw::put_u64be(b.data() + 4, UINT64_MAX);
         raw::put_u64be(b.data() + 16 + 4, UINT64_MAX - 11);  // FVER
         return b;
       }(),
       false, true, 1},  // both ends are held at 2^64 - 1 and meet
  };
  for (const Case& c : cases) {
    const DffStructure d = walk(c.file);
    EXPECT_EQ(d.chunks_fit_file, c.fit) << c.name;
    EXPECT_EQ(d.chunks_tile_containers, c.tile) << c.name;
    EXPECT_EQ(d.all_chunks.size(), c.chunks) << c.name;
    for (const ChunkEntry& e : d.all_chunks) EXPECT_LE(e.offset + 12, c.file.size()) << c.name;
  }
  // The FVER that claims the rest of the 64-bit space: its version lies inside
  // the file, so its group is filled and its size kept as declared.
  const DffStructure huge = walk(cases[4].file);
  ASSERT_TRUE(huge.fver.has_value());
  EXPECT_EQ(huge.fver->size, UINT64_MAX - 11);
}

TEST(DffView, ManyTinyChunks) {
  // 100 000 empty chunks in FRM8: every one listed, nothing allocated from a size.
  Bytes file = {'F', 'R', 'M', '8', 0, 0, 0, 0, 0, 0, 0, 0, 'D', 'S', 'D', ' '};
  const std::size_t n = 100000;
  file.resize(16 + n * 12, 0);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(file.data() + 16 + i * 12, "JUNK", 4);
  raw::put_u64be(file.data() + 4, file.size() - 12);
  const DffStructure d = walk(file);
  EXPECT_EQ(d.all_chunks.size(), n);
  EXPECT_TRUE(d.chunks_fit_file && d.chunks_tile_containers);
}

// An odd chunk's pad byte is read with the header after it when one follows in
// the same container: whichever pad is bad, exactly its entry says so, every
// chunk is still listed at its place, and a file on disc walks as the same
// bytes in memory.
TEST(DffView, PadBytesOfOddChunksAndTheHeadersAfterThem) {
  DffChunk root = dff_dst_layout(2, {Bytes(1001, 1), Bytes(1200, 2), Bytes(999, 3), Bytes(3, 4)});
  root.find("PROP")->children.push_back(dff_chunk("ABCD", {1, 2, 3}));  // odd, last in PROP
  const Bytes good = dff_write(root);
  const DffStructure plain = walk(good);
  const std::string listed = ids(plain.all_chunks);
  ASSERT_EQ(listed, "FVER|PROP|FS  |CHNL|CMPR|ABCD|DST |FRTE|DSTF|DSTF|DSTF|DSTF|");
  ASSERT_TRUE(plain.chunks_fit_file && plain.chunks_tile_containers);
  const auto pad_at = [&](std::size_t i) {
    const ChunkEntry& e = plain.all_chunks[i];
    return static_cast<std::size_t>(e.offset + 12 + e.size);
  };
  struct Case {
    const char* name;
    std::size_t bad;  // the entry whose pad byte is made 0x01
  } cases[] = {
      {"the last chunk of PROP, whose next header is in FRM8", 5},
      {"the first frame, a frame header after it", 8},
      {"the third frame, an odd frame after it", 10},
      {"the last frame, the end of the DST chunk and of FRM8", 11},
  };
  velnomar::testsupport::TempDir dir;
  for (const Case& c : cases) {
    Bytes file = good;
    file[pad_at(c.bad)] = 1;
    const DffStructure d = walk(file);
    EXPECT_EQ(ids(d.all_chunks), listed) << c.name;
    EXPECT_TRUE(d.chunks_fit_file && d.chunks_tile_containers) << c.name;
    for (std::size_t i = 0; i < d.all_chunks.size(); ++i) {
      EXPECT_EQ(d.all_chunks[i].offset, plain.all_chunks[i].offset) << c.name << " " << i;
      EXPECT_EQ(d.all_chunks[i].pad_ok, i != c.bad) << c.name << " " << i;
    }
    ASSERT_TRUE(d.sound) << c.name;
    EXPECT_EQ(ids(d.sound->local_chunks), "FRTE|DSTF|DSTF|DSTF|DSTF|") << c.name;

    const std::string path = dir.file("pad.dff");
    std::filesystem::remove(path);
    auto out = File::create_exclusive(path);
    ASSERT_TRUE(out && out->pwrite_all(file, 0)) << c.name;
    auto src = ByteSource::open_file(path);
    ASSERT_TRUE(src) << c.name;
    auto from_disc = build_dff_structure(*src);
    ASSERT_TRUE(from_disc) << c.name;
    EXPECT_EQ(*from_disc, d) << c.name;
  }
  // Cut 5 bytes into the header after an odd frame: that frame's pad is read
  // alone and the walk stops at the cut.
  const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(pad_at(8) + 1 + 5));
  const DffStructure d = walk(cut);
  EXPECT_EQ(ids(d.all_chunks), "FVER|PROP|FS  |CHNL|CMPR|ABCD|DST |FRTE|DSTF|");
  EXPECT_TRUE(d.all_chunks.back().pad_ok);
  EXPECT_FALSE(d.chunks_fit_file || d.chunks_tile_containers);
}

TEST(DsfView, HeadAndMetadataAreBoundedWhateverTheFileLength) {
  DsfFields f;
  f.trailing_tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0};
  const Bytes file = dsf_bytes(generate_dsd(2, 200000, SignalOptions{}), f);
  const ByteSource src = ByteSource::memory(file);
  auto views = build_source_views(src);
  ASSERT_TRUE(views && *views && (*views)->dsf_head);
  const DsfHead& h = *(*views)->dsf_head;
  EXPECT_EQ(h.head.size(), kDsfHeadBytes);
  EXPECT_EQ(h.file_len, file.size());
  EXPECT_EQ(h.metadata, Bytes(f.trailing_tag.begin(), f.trailing_tag.begin() + 10));
  EXPECT_EQ((*views)->id3_tag, f.trailing_tag);
  EXPECT_FALSE((*views)->dff.has_value());

  // A pointer past the file gives no metadata and no tag; a short file a short head.
  Bytes bad = file;
  raw::put_u64le(bad.data() + 20, bad.size());
  auto past = build_source_views(ByteSource::memory(bad));
  ASSERT_TRUE(past && *past);
  EXPECT_TRUE((*past)->dsf_head->metadata.empty());
  EXPECT_FALSE((*past)->id3_tag.has_value());
  const Bytes tiny(file.begin(), file.begin() + 30);
  auto short_head = build_dsf_head(ByteSource::memory(tiny));
  ASSERT_TRUE(short_head);
  EXPECT_EQ(short_head->head, tiny);
}

TEST(SourceViews, NeitherDsfNorDsdiff) {
  for (const Bytes& b : {Bytes{}, Bytes{'R', 'I', 'F', 'F', 0, 0}, Bytes{'D', 'S', 'D'}}) {
    auto v = build_source_views(ByteSource::memory(b));
    ASSERT_TRUE(v.has_value());
    EXPECT_FALSE(v->has_value());
  }
}

}  // namespace
}  // namespace sacd::conformance
