// Tags of track files and Edited Masters: the per-chunk tags of a DSDIFF file,
// the track file probe of DSF and DSDIFF files with its size limits, and the
// small tag item operations (key look-up, language lists, numbered keys).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "container_test_util.h"
#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/container/tag_items.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::testkit;
using container_test::kit_audio;
namespace ts = velnomar::testsupport;

// Every frame is written with encoding 0, so the texts passed here must fit Latin-1. The padding
// lets a caller bring a tag to an exact byte size, which the limit tests depend on.
Bytes frames_tag(std::vector<std::pair<std::string, std::string>> frames, std::size_t padding = 0) {
  Id3KitTag t;
  for (const auto& [id, text] : frames) t.frames.push_back(id3_text_frame(id, 0, text));
  t.padding = padding;
  return id3_tag_bytes(t);
}

// A plain DSDIFF file with the given chunks after its sound chunk.
Bytes dff_with(std::vector<DffChunk> extra) {
  // The audio is two channels of 4704 bytes, one 1/75 second frame each, which keeps the file
  // small. The extra chunks become children of the form in the order given, and the tests on chunk
  // order rely on that.
  DffChunk f = dff_layout(kit_audio(2, 4704));
  for (DffChunk& c : extra) f.children.push_back(std::move(c));
  return dff_write(f);
}

// A helper that returns a value cannot use ASSERT, so a failed write is recorded with EXPECT and
// the path is returned anyway. Writing the same name again replaces the previous file, and the
// table tests below reuse one name for all their rows.
std::string write(const ts::TempDir& dir, const std::string& name, const Bytes& b) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(write_file_bytes(path, b));
  return path;
}

// A tag without a title shows up as "-" instead of being dropped, so the comparison checks the
// number of tags as well as their order.
std::vector<std::string> titles(const std::vector<Id3Tag>& tags) {
  std::vector<std::string> out;
  for (const Id3Tag& t : tags) out.push_back(t.title.value_or("-"));
  return out;
}

TEST(AudioTags, ReadsTheKeptChunksInOrder) {
  ts::TempDir dir;
  std::vector<DffChunk> five;
  for (const char* t : {"1", "2", "3", "4", "5"}) five.push_back(dff_chunk("ID3 ", frames_tag({{"TIT2", t}})));
  // Offset 3 of the body is the major version byte, right after the letters I, D and 3. The fourth
  // and fifth tags must still be returned, so a damaged tag is passed over and does not end the
  // read.
  five[2].body[3] = 9;  // the third is damaged (version 9)
  const Bytes file = dff_with(five);
  auto tags = read_audio_tags(write(dir, "five.dff", file));
  ASSERT_TRUE(tags);
  EXPECT_EQ(titles(*tags), (std::vector<std::string>{"1", "2", "4", "5"}));

  // 9 MiB is ignored; exactly 8 MiB is read; an empty chunk is ignored.
  const Bytes eight = frames_tag({{"TIT2", "eight"}}, (8u << 20) - 10 - 16);
  // The sum is 10 bytes of tag header, 10 of frame header, 1 encoding byte, 5 letters and the
  // padding. If the title text changes length, the 16 in the padding must change with it, or the
  // tag no longer sits exactly on the limit.
  ASSERT_EQ(eight.size(), 8u << 20);
  const Bytes nine = frames_tag({{"TIT2", "nine"}}, 9u << 20);
  // The oversized chunk stands first on purpose: the tag after it can only be found if the reader
  // steps over the whole body and goes on.
  tags = read_audio_tags(write(dir, "sizes.dff", dff_with({dff_chunk("ID3 ", nine), dff_chunk("ID3 ", eight),
                                                            dff_chunk("ID3 ", {})})));
  ASSERT_TRUE(tags);
  EXPECT_EQ(titles(*tags), (std::vector<std::string>{"eight"}));

  // A file cut inside its last chunk keeps the tags before it.
  const Bytes with_tail = dff_with({dff_chunk("ID3 ", frames_tag({{"TIT2", "kept"}})), dff_chunk("COMT", Bytes(40, 1))});
  // The COMT body is 40 bytes long, so removing 10 leaves the ID3 chunk whole and cuts only the
  // chunk after it. The result is still a success, not an error.
  tags = read_audio_tags(write(dir, "cut.dff", Bytes(with_tail.begin(), with_tail.end() - 10)));
  ASSERT_TRUE(tags);
  EXPECT_EQ(titles(*tags), (std::vector<std::string>{"kept"}));

  // Walk limits: an FRM8 size ending before a chunk hides it.
  DffChunk f = dff_layout(kit_audio(2, 4704));
  // The FRM8 size counts the four bytes of the form type, so 4 declares a form with no chunks at
  // all. The ID3 chunk is physically in the file but lies past the declared end.
  f.declared_size = 4;
  f.children.push_back(dff_chunk("ID3 ", frames_tag({{"TIT2", "hidden"}})));
  tags = read_audio_tags(write(dir, "short_form.dff", dff_write(f)));
  ASSERT_TRUE(tags);
  EXPECT_TRUE(tags->empty());

  // A file too short for the 16-byte form header gives an empty list here, whereas
  // probe_audio_file refuses such input as NotDsdiff. Only the file that cannot be opened, below,
  // is an error for this reader.
  tags = read_audio_tags(write(dir, "tiny.dff", Bytes{'F', 'R', 'M', '8'}));
  ASSERT_TRUE(tags);
  EXPECT_TRUE(tags->empty());
  EXPECT_EQ(read_audio_tags(dir.file("absent.dff")).error(), DffReadError(dff_error::Io{sacd::IoClass::NotFound}));
}

TEST(AudioTags, TagItems) {
  const std::vector<AudioTag> items = {{"sacd_spec_version", "lower"}, {"SACD_SPEC_VERSION", "2.0"},
                                       {"SACD_SPEC_VERSION", "second"}};
  // The look-up is case-sensitive and takes the first match: the lower-case item at the front is
  // passed over, and "2.0" wins over the later "second".
  EXPECT_EQ(find_tag_value(items, "SACD_SPEC_VERSION"), std::optional<std::string>("2.0"));
  EXPECT_EQ(find_tag_value(items, "SACD_AREA"), std::nullopt);
  EXPECT_EQ(language_tag_key("SACD_ALBUM_TITLE", 2), "SACD_ALBUM_TITLE_2");

  using sacd::CharsetKind;
  // The second CharacterSet member is 0 in every expected entry, so the parser has to leave it at
  // 0 for each character set named in a list.
  auto entry = [](const char* code, CharsetKind kind) { return LanguageEntry{code, sacd::CharacterSet{kind, 0}}; };
  using L = std::vector<LanguageEntry>;
  // An empty list and a refusal are different results: blank text gives a list with no entries,
  // while nullopt means the text is malformed. Blanks and tabs are trimmed around an entry but not
  // around its slash. The language code must be two letters and is lowered, so "EN" becomes "en",
  // but the character set name must match in case. A trailing semicolon leaves an empty entry and
  // is refused.
  const std::vector<std::pair<std::string, std::optional<L>>> rows = {
      {"en/Iso8859_1;ja/RisShiftJis", L{entry("en", CharsetKind::Iso8859_1), entry("ja", CharsetKind::RisShiftJis)}},
      {"EN/Iso646", L{entry("en", CharsetKind::Iso646)}},
      {"  de/Big5 ;\tko/KscKorean  ", L{entry("de", CharsetKind::Big5), entry("ko", CharsetKind::KscKorean)}},
      {"zh/GbChinese;fr/Iso8859_1Esc", L{entry("zh", CharsetKind::GbChinese), entry("fr", CharsetKind::Iso8859_1Esc)}},
      {"", L{}},
      {"   ", L{}},
      {"en/Iso646;", std::nullopt},
      {"eng/Iso646", std::nullopt},
      {"en /Iso646", std::nullopt},
      {"en/ Iso646", std::nullopt},
      {"e1/Iso646", std::nullopt},
      {"en/iso646", std::nullopt},
      {"en/Reserved", std::nullopt},
      {"en", std::nullopt},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(parse_language_list(text), want) << text;
}

// A DSF file whose trailing tag is `tag`; the declared total size and metadata
// pointer can be set apart from the truth.
Bytes dsf_tagged(const Bytes& tag, std::optional<std::uint64_t> total = {}, std::optional<std::uint64_t> meta = {}) {
  DsfFields f;
  f.trailing_tag = tag;
  f.total_file_size = total;
  f.metadata_pointer = meta;
  return dsf_bytes(kit_audio(2, 4096), f);
}

TEST(FileTags, DsfTrailingTag) {
  ts::TempDir dir;
  using DE = DsfReadError;
  const Bytes plain = dsf_bytes(kit_audio(2, 4096));
  // The length of the untagged file is also the offset at which an appended tag begins. The rows
  // use it as a metadata pointer and as the base for false total sizes.
  const std::uint64_t end = plain.size();
  struct Row {
    const char* name;
    Bytes file;
    std::optional<std::string> title;  // expected title; none with `error` for a refusal
    std::optional<DE> error;
  };
  const Bytes tag = frames_tag({{"TIT2", "Dsf title"}, {"TPE1", "Dsf artist"}});
  Id3KitTag unsync;
  // Flag 0x80 marks unsynchronisation, which the ID3 parser refuses. The probe still succeeds and
  // only reports no title, so a tag it cannot parse does not make the audio file unusable.
  unsync.flags = 0x80;
  unsync.frames.push_back(id3_text_frame("TIT2", 0, "x"));
  const Bytes exact = frames_tag({{"TIT2", "big"}}, (16u << 20) - 10 - 14);
  // Here the 14 is 10 bytes of frame header, 1 encoding byte and the 3 letters of "big". The tag
  // is exactly 16 MiB, the largest size the probe accepts.
  ASSERT_EQ(exact.size(), 16u << 20);
  // The tag's length is the declared total size minus the pointer, or whatever the file holds
  // after the pointer when that is at the declared end. A total of end + tag size + 5 asks for 5
  // bytes that are not there and gives FieldTruncated. The row declaring 16 MiB + 1 has only a
  // small tag behind it, yet the answer is MetadataTooLarge, so the limit has to be checked before
  // the bytes are read.
  const std::vector<Row> rows = {
      {"tagged", dsf_tagged(tag), "Dsf title", {}},
      {"no pointer", plain, std::nullopt, {}},
      {"unsynchronised", dsf_tagged(id3_tag_bytes(unsync)), std::nullopt, {}},
      {"pointer at the declared end, tag after", dsf_tagged(tag, end, end), "Dsf title", {}},
      {"pointer at the end, nothing after", dsf_tagged({}, end, end), std::nullopt, dsf_error::FieldTruncated{"ID3 metadata tag"}},
      {"declared longer than the file", dsf_tagged(tag, end + tag.size() + 5), std::nullopt, dsf_error::FieldTruncated{"ID3 tag"}},
      {"16 MiB + 1 declared", dsf_tagged(tag, end + (16u << 20) + 1), std::nullopt, dsf_error::MetadataTooLarge{(16u << 20) + 1}},
      {"16 MiB + 1 past the declared end", dsf_tagged(Bytes((16u << 20) + 1, 0), end, end), std::nullopt,
       dsf_error::MetadataTooLarge{(16u << 20) + 1}},
      {"exactly 16 MiB", dsf_tagged(exact), "big", {}},
      {"not DSF", Bytes{'D', 'S'}, std::nullopt, dsf_error::NotDsf{}},
      {"DSD size 29", [] {
         Bytes b = dsf_bytes(kit_audio(2, 4096));
         // Byte 4 is the low byte of the little-endian DSD chunk size, which is 28 in a valid
         // file. Any other size counts as not being DSF at all.
         b[4] = 29;
         return b;
       }(), std::nullopt, dsf_error::NotDsf{}},
      {"short header", Bytes{'D', 'S', 'D', ' ', 28, 0, 0}, std::nullopt, dsf_error::FieldTruncated{"DSD size"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The mixed-case extension has to select the DSF reader. The file's content does not decide
    // this, since the "not DSF" row still expects a Dsf error.
    auto got = probe_audio_file(write(dir, "t.DsF", row.file));
    if (row.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), FileTagsError(file_tags_error::Dsf{*row.error})) << got.error().debug();
      continue;
    }
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(got->title, row.title);
    EXPECT_FALSE(got->has_diin);
  }
}

TEST(FileTags, DsdiffChunksAndDiin) {
  ts::TempDir dir;
  using DE = DffReadError;
  KitDiin diin;
  // The first DIIN has a title but no artist and the second has both. This shows that each field
  // is taken from the first DIIN that has it, not from one chosen chunk.
  diin.title = "X";
  KitDiin later;
  later.title = "later";
  later.artist = "Diin artist";
  Id3KitTag user;
  user.frames.push_back(Id3KitFrame{"TXXX", id3_txxx_body(0, "SACD_AREA", "first"), {}});
  Id3KitTag user2;
  user2.frames.push_back(Id3KitFrame{"TXXX", id3_txxx_body(0, "SACD_AREA", "second"), {}});
  user2.frames.push_back(Id3KitFrame{"TXXX", id3_txxx_body(0, "SACD_OTHER", "o"), {}});
  // The padding alone is 16 MiB, so the headers and the title push the tag over that size. Its
  // title must not appear, and the chunk after it must still be read.
  DffChunk oversized = dff_chunk("ID3 ", frames_tag({{"TIT2", "huge"}}, 16u << 20));
  struct Row {
    const char* name;
    std::vector<DffChunk> chunks;
    // Each row checks different fields, so it brings its own check function. Those functions use
    // only EXPECT, and a failing one does not stop the remaining rows.
    std::function<void(const FileTags&)> check;
  };
  const std::vector<Row> rows = {
      {"first chunk wins per field",
       {dff_chunk("ID3 ", frames_tag({{"TIT2", "A"}})), dff_chunk("ID3 ", frames_tag({{"TIT2", "B"}, {"TPE1", "C"}}))},
       [](const FileTags& t) {
         EXPECT_EQ(t.title, std::optional<std::string>("A"));
         EXPECT_EQ(t.artist, std::optional<std::string>("C"));
         EXPECT_FALSE(t.has_diin);
       }},
      {"DITI beats TIT2",
       {dff_chunk("ID3 ", frames_tag({{"TIT2", "Y"}, {"TPE1", "tag artist"}})), kit_diin_chunk(diin), kit_diin_chunk(later)},
       [](const FileTags& t) {
         EXPECT_EQ(t.title, std::optional<std::string>("X"));
         EXPECT_EQ(t.artist, std::optional<std::string>("Diin artist"));  // first DIIN with an artist
         EXPECT_TRUE(t.has_diin);
       }},
      {"unparsable and oversized tags are absent",
       {dff_chunk("ID3 ", Bytes{'I', 'D', '3', 9, 0, 0, 0, 0, 0, 0}), oversized, dff_chunk("ID3 ", frames_tag({{"TALB", "Z"}}))},
       [](const FileTags& t) {
         EXPECT_FALSE(t.title);
         EXPECT_EQ(t.album, std::optional<std::string>("Z"));
       }},
      {"user items merge by name",
       {dff_chunk("ID3 ", id3_tag_bytes(user)), dff_chunk("ID3 ", id3_tag_bytes(user2))},
       [](const FileTags& t) {
         EXPECT_EQ(t.user_texts, (std::vector<AudioTag>{{"SACD_AREA", "first"}, {"SACD_OTHER", "o"}}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = probe_audio_file(write(dir, "t.dff", dff_with(row.chunks)));
    ASSERT_TRUE(got) << got.error().debug();
    row.check(*got);
  }

  const Bytes good = dff_with({dff_chunk("ID3 ", frames_tag({{"TIT2", "A"}}))});
  // Sixteen bytes are the FRM8 id, its 8-byte size and the 4-byte form type. What the rows append
  // after them is the start of a chunk that breaks off.
  const Bytes header_only = Bytes(good.begin(), good.begin() + 16);
  struct Bad {
    const char* name;
    Bytes file;
    DE want;
  };
  KitDiin broken;
  // The DITI body is only its 4-byte text length, which promises 9 bytes that do not follow.
  // Unlike a damaged ID3 tag, a damaged DIIN fails the whole probe.
  broken.extra = {dff_chunk("DITI", Bytes{0, 0, 0, 9})};
  DffChunk big_diin = dff_chunk("DIIN", {});
  // The size is only declared and the body is empty. The error must name the limit and not a short
  // read, so the declared size has to be checked before the body is read.
  big_diin.declared_size = (16u << 20) + 1;
  // The probe is stricter about cut files than read_audio_tags, which returns the tags it found
  // before the cut. Here a chunk that breaks off in its id, size or body is an error naming the
  // part that is incomplete.
  const std::vector<Bad> bad = {
      {"cut in an ID3 body", Bytes(good.begin(), good.end() - 3),
       dff_error::FieldTruncated{"ID3 body"}},
      {"1 to 3 bytes of an id", [&] {
         Bytes b = header_only;
         b.insert(b.end(), {'F', 'V'});
         return b;
       }(), dff_error::FieldTruncated{"top-level chunk id"}},
      {"cut in a chunk size", [&] {
         Bytes b = header_only;
         b.insert(b.end(), {'F', 'V', 'E', 'R', 0, 0});
         return b;
       }(), dff_error::FieldTruncated{"chunk size"}},
      {"damaged DIIN", dff_with({kit_diin_chunk(broken)}), dff_error::FieldTruncated{"DITI"}},
      {"DIIN above 16 MiB", dff_with({big_diin}), dff_error::FieldTruncated{"DIIN body over 16 MiB"}},
      {"not DSDIFF", Bytes{'R', 'I', 'F', 'F'}, dff_error::NotDsdiff{}},
      {"empty", Bytes{}, dff_error::NotDsdiff{}},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.name);
    auto got = probe_audio_file(write(dir, "bad.dff", row.file));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), FileTagsError(file_tags_error::Dff{row.want})) << got.error().debug();
  }
  // Nothing can be read from a missing file, so the path alone decides that the error is of the
  // Dsf kind.
  EXPECT_EQ(probe_audio_file(dir.file("absent.dsf")).error(),
            FileTagsError(file_tags_error::Dsf{dsf_error::Io{sacd::IoClass::NotFound}}));
}

TEST(FileTags, DsfPathAndFillIfEmpty) {
  // The extension is compared without regard to case, must be the last one and needs a name before
  // it: ".dsf" and "a.dsf.bak" are both refused.
  for (const auto& [path, want] : std::vector<std::pair<const char*, bool>>{
           {"a.dsf", true}, {"dir/A.DSF", true}, {"x.DsF", true}, {"a.dff", false}, {"dsf", false},
           {".dsf", false}, {"a.dsf.bak", false}, {"a.dsff", false}, {"", false}}) {
    EXPECT_EQ(is_dsf_path(path), want) << path;
  }
  std::string field;
  // Neither a missing value nor an empty string fills the field, so a later source can still
  // supply it. Once "A" is in place, "B" is ignored; callers therefore have to offer their sources
  // in order of preference.
  fill_if_empty(field, std::nullopt);
  EXPECT_EQ(field, "");
  fill_if_empty(field, std::string());
  EXPECT_EQ(field, "");
  fill_if_empty(field, std::string("A"));
  EXPECT_EQ(field, "A");
  fill_if_empty(field, std::string("B"));
  EXPECT_EQ(field, "A");
}

}  // namespace
