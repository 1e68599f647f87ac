// ID3v2 tags: the header and frame checks, every text encoding, the field
// rules (last frame wins, totals, dates, TXXX), and the v2.3 writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sacd/audio/container/id3.h"
#include "velnomar/testkit/id3_tags.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::testkit;

std::expected<Id3Tag, Id3Error> parse_id3(const Bytes& b) { return parse_id3_tag(sacd::ByteView(b)); }

// The size fields are left for the kit to compute unless a frame brings its own size_bytes.
// Version 3 is the default; frame sizes are coded differently in version 4, so tests that depend
// on them pass the version explicitly.
Bytes kit_tag(std::vector<Id3KitFrame> frames, std::uint8_t major = 3) {
  Id3KitTag t;
  t.major = major;
  t.frames = std::move(frames);
  return id3_tag_bytes(t);
}

TEST(Id3, HeaderAndFrameRefusals) {
  // Starts from a valid tag with one 12-byte frame (10 of header, the encoding byte and "A") and
  // lets the caller spoil a single detail. Each refusal can then come only from that detail.
  const auto with = [](auto edit) {
    Id3KitTag t;
    t.frames = {id3_text_frame("TIT2", 0, "A")};
    edit(t);
    return id3_tag_bytes(t);
  };
  // A row without an expected error must parse. The size rows build on the 12 bytes of frame data:
  // a tag size of 13 runs past the buffer and is BadTagSize, while 9 fits the buffer but cannot
  // hold a 10-byte frame header and is FrameOverrun. A frame size of 3 overruns by one, since the
  // body has 2 bytes. Encoding 4 is an error only in a frame whose text is read, so TLEN and APIC
  // may carry one.
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<Id3Error> want;
  } rows[] = {
      {"empty tag", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"nine bytes", {'I', 'D', '3', 3, 0, 0, 0, 0, 0}, id3_error::NotId3{}},
      {"not ID3", {'I', 'D', '4', 3, 0, 0, 0, 0, 0, 0}, id3_error::NotId3{}},
      {"version 2", with([](Id3KitTag& t) { t.major = 2; t.revision = 1; }), id3_error::UnsupportedVersion{2, 1}},
      {"version 5", with([](Id3KitTag& t) { t.major = 5; }), id3_error::UnsupportedVersion{5, 0}},
      {"any revision", with([](Id3KitTag& t) { t.revision = 9; }), std::nullopt},
      {"flags 0x40", with([](Id3KitTag& t) { t.flags = 0x40; }), id3_error::UnsupportedFlags{0x40}},
      {"unsynchronisation", with([](Id3KitTag& t) { t.flags = 0x80; }), id3_error::UnsupportedFlags{0x80}},
      {"size byte 0x80", with([](Id3KitTag& t) { t.size_bytes = {0, 0, 0, 0x80}; }), id3_error::BadTagSize{}},
      {"size past the data", with([](Id3KitTag& t) { t.size_bytes = {0, 0, 0, 13}; }), id3_error::BadTagSize{}},
      {"frame header past the tag", with([](Id3KitTag& t) { t.size_bytes = {0, 0, 0, 9}; t.padding = 0; }),
       id3_error::FrameOverrun{}},
      {"frame body past the tag", with([](Id3KitTag& t) { t.frames[0].size_bytes = {0, 0, 0, 3}; }),
       id3_error::FrameOverrun{}},
      {"v4 size not syncsafe", with([](Id3KitTag& t) { t.major = 4; t.frames[0].size_bytes = {0, 0, 0, 0x80}; }),
       id3_error::BadFrameSize{}},
      {"padding ends the walk", with([](Id3KitTag& t) { t.padding = 100; }), std::nullopt},
      {"encoding 4", kit_tag({{"TIT2", {4, 'A'}, std::nullopt}}), id3_error::UnknownEncoding{4}},
      {"encoding 4 in a frame not read", kit_tag({{"TLEN", {4, 'A'}, std::nullopt}, {"APIC", {9}, std::nullopt}}),
       std::nullopt},
      {"UTF-16 without mark", kit_tag({{"TIT2", {1, 'A', 0}, std::nullopt}}), id3_error::BadUtf16{}},
      {"UTF-16 odd length", kit_tag({{"TIT2", {1, 0xFF, 0xFE, 'A'}, std::nullopt}}), id3_error::BadUtf16{}},
      {"UTF-16 one byte", kit_tag({{"TIT2", {1, 0xFF}, std::nullopt}}), id3_error::BadUtf16{}},
      {"UTF-16 lone surrogate", kit_tag({{"TIT2", {2, 0xD8, 0x00, 0, 'A'}, std::nullopt}}), id3_error::BadUtf16{}},
      {"UTF-16 lone low surrogate", kit_tag({{"TIT2", {1, 0xFF, 0xFE, 0x00, 0xDC}, std::nullopt}}), id3_error::BadUtf16{}},
      {"bad UTF-8", kit_tag({{"TIT2", {3, 0xC3}, std::nullopt}}), id3_error::BadUtf8{}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = parse_id3(r.bytes);
    if (!r.want) {
      ASSERT_TRUE(got) << got.error().debug();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *r.want) << got.error().debug();
    }
  }
  // Bytes past the tag's end are not the tag's business.
  Bytes longer = with([](Id3KitTag&) {});
  // The tag size in the header ends the walk, so the three 0xFF bytes are not taken for a frame.
  // The caller may pass a buffer that goes on after the tag.
  longer.insert(longer.end(), {0xFF, 0xFF, 0xFF});
  EXPECT_EQ(parse_id3(longer)->title, "A");
}

TEST(Id3, FrameSizesArePlainInV3AndSyncsafeInV4) {
  Id3KitFrame f = id3_text_frame("TIT2", 0, std::string(127, 'x'));  // body 128 bytes
  // 0x80 is 128 as a plain number, the true body length of 127 letters and an encoding byte. A
  // syncsafe byte must have its top bit clear, so the same four bytes are invalid in version 4.
  f.size_bytes = {0, 0, 0, 0x80};
  EXPECT_EQ(parse_id3(kit_tag({f}, 3))->title, std::string(127, 'x'));
  EXPECT_EQ(parse_id3(kit_tag({f}, 4)).error(), Id3Error(id3_error::BadFrameSize{}));
  // Each syncsafe byte carries 7 bits, so 0, 0, 1, 0 means 1 * 128 + 0. Read as a plain version 3
  // size it would be 256.
  f.size_bytes = {0, 0, 1, 0};  // syncsafe 128
  EXPECT_EQ(parse_id3(kit_tag({f}, 4))->title, std::string(127, 'x'));
}

TEST(Id3, EveryEncodingReadsTheSameText) {
  // The texts climb through the encodings' ranges: ASCII, a Latin-1 letter, Cyrillic letters
  // outside Latin-1, and a clef sign above U+FFFF that needs a surrogate pair in UTF-16.
  const std::string texts[] = {"plain", "caf\xC3\xA9", "\xD0\x9C\xD0\xB8\xD1\x80", "\xF0\x9D\x84\x9E clef"};
  for (const std::string& text : texts) {
    for (std::uint8_t enc = 0; enc < 4; ++enc) {
      if (enc == 0 && text != "plain" && text != "caf\xC3\xA9") continue;  // Latin-1 holds only those
      for (bool be : {false, true}) {
        SCOPED_TRACE(text + " enc " + std::to_string(enc) + (be ? " BE" : ""));
        Id3KitFrame f{"TPE1", id3_text_body(enc, text, be), std::nullopt};
        // Both cases add two NUL characters: 4 bytes in the two UTF-16 encodings, 2 bytes in the
        // others. An odd number would break the UTF-16 length check instead of testing the
        // trimming.
        f.body.insert(f.body.end(), enc == 1 || enc == 2 ? 4 : 2, 0);  // trailing NULs are dropped
        auto got = parse_id3(kit_tag({f}, 4));
        ASSERT_TRUE(got) << got.error().debug();
        EXPECT_EQ(got->artist, text);
      }
    }
  }
  // The three bytes after the encoding byte are a UTF-8 byte order mark, which must not end up in
  // the album text.
  Bytes bom_utf8 = {3, 0xEF, 0xBB, 0xBF, 'x'};
  EXPECT_EQ(parse_id3(kit_tag({{"TALB", bom_utf8, std::nullopt}}))->album, "x");
}

TEST(Id3, FieldRules) {
  const auto t = [](const char* id, std::string_view text) { return id3_text_frame(id, 0, text); };
  // Gives the frame raw body bytes, so a test can leave out the text or even the encoding byte.
  const auto body_only = [](const char* id, Bytes b) { return Id3KitFrame{id, std::move(b), std::nullopt}; };
  // Two TIT2: the second wins, unless it has no text.
  EXPECT_EQ(parse_id3(kit_tag({t("TIT2", "one"), t("TIT2", "two")}))->title, "two");
  // This and the next two lines are the ways to have no text: an encoding byte alone, an empty
  // body, and a UTF-16 encoding byte with not even a mark. The last is not BadUtf16; that error
  // needs at least one byte after the encoding.
  EXPECT_EQ(parse_id3(kit_tag({t("TIT2", "one"), body_only("TIT2", {0})}))->title, "one");
  EXPECT_EQ(parse_id3(kit_tag({t("TIT2", "one"), body_only("TIT2", {})}))->title, "one");
  EXPECT_EQ(parse_id3(kit_tag({t("TIT2", "one"), body_only("TIT2", {1})}))->title, "one");

  // A bad number discards the total as well ("x/12" gives neither), but a bad total keeps the
  // number ("2/x" gives 2). Blanks and a plus sign are accepted. 4294967296 is one more than a
  // 32-bit value can hold and is dropped, not wrapped to 0.
  const struct {
    const char* text;
    std::optional<std::uint32_t> track, total;
  } trck[] = {{"3/12", 3, 12}, {"3/", 3, std::nullopt}, {"x/12", std::nullopt, std::nullopt},
              {" 7 ", 7, std::nullopt}, {"70000", 70000, std::nullopt}, {"+4 / +9", 4, 9},
              {"4294967296", std::nullopt, std::nullopt}, {"-1", std::nullopt, std::nullopt},
              {"2/x", 2, std::nullopt}};
  for (const auto& r : trck) {
    const auto got = parse_id3(kit_tag({t("TRCK", r.text)}));
    EXPECT_EQ(got->track, r.track) << r.text;
    EXPECT_EQ(got->track_total, r.total) << r.text;
  }
  auto pos = parse_id3(kit_tag({t("TPOS", "70000")}));
  // The disc number has a smaller range than the track number: 70000 is over 65535 and leaves the
  // disc unset, while the same text was a valid track above.
  EXPECT_EQ(pos->disc, std::nullopt);
  pos = parse_id3(kit_tag({t("TPOS", "1/2")}));
  EXPECT_EQ(pos->disc, 1);
  EXPECT_EQ(pos->disc_total, 2);
  EXPECT_EQ(parse_id3(kit_tag({t("TYER", " 1999 ")}))->year, 1999);
  // A later year that is not a number leaves the earlier one standing. TDAT behaves differently,
  // as the lines below show.
  EXPECT_EQ(parse_id3(kit_tag({t("TYER", "1999"), t("TYER", "later")}))->year, 1999);

  // The four digits are day then month, so "3112" is 31 December. "3213" fails on day 32.
  EXPECT_EQ(parse_id3(kit_tag({t("TDAT", "3112")}))->date, (Id3Date{31, 12}));
  EXPECT_EQ(parse_id3(kit_tag({t("TDAT", "3213")}))->date, std::nullopt);
  EXPECT_EQ(parse_id3(kit_tag({t("TDAT", "0101"), t("TDAT", "0013")}))->date, std::nullopt);  // a malformed one clears
  // A TDAT frame without text counts as absent and does not clear the date, unlike a frame whose
  // text is malformed.
  EXPECT_EQ(parse_id3(kit_tag({t("TDAT", "0101"), body_only("TDAT", {0})}))->date, (Id3Date{1, 1}));

  // TXXX: the three named ones, last wins; others first wins; empties ignored.
  auto x = parse_id3(kit_tag({
      {"TXXX", id3_txxx_body(0, "PERFORMER", "A"), std::nullopt},
      {"TXXX", id3_txxx_body(3, "PERFORMER", "B"), std::nullopt},
      {"TXXX", id3_txxx_body(1, "SACD_GENRE", "first"), std::nullopt},
      {"TXXX", id3_txxx_body(2, "SACD_GENRE", "second"), std::nullopt},
      {"TXXX", id3_txxx_body(0, "EMPTY", ""), std::nullopt},
      {"TXXX", id3_txxx_body(0, "", "no name"), std::nullopt},
      {"TXXX", id3_txxx_body(1, "SONGWRITER", "\xD0\x96"), std::nullopt},
      {"TXXX", id3_txxx_body(0, "CATALOGNUMBER", "CAT-1"), std::nullopt},
      {"TXXX", id3_txxx_body(0, "performer", "lower case is a user text"), std::nullopt},
  }));
  // Without this check a failed parse would be dereferenced below, and the reason for the failure
  // would not be shown.
  ASSERT_TRUE(x) << x.error().debug();
  EXPECT_EQ(x->performer, "B");
  EXPECT_EQ(x->songwriter, "\xD0\x96");
  EXPECT_EQ(x->catalog_number, "CAT-1");
  // Only names outside the three fields belong here, in the order they first appear. The name
  // match is case-sensitive, so "performer" is kept as a user text next to the PERFORMER field.
  // The item with an empty value and the one with an empty name leave no entry.
  EXPECT_EQ(x->user_texts, (std::vector<AudioTag>{{"SACD_GENRE", "first"}, {"performer", "lower case is a user text"}}));

  // A UTF-16 TXXX value without its own mark fails the whole parse.
  Bytes no_mark = id3_text_body(1, "DESC");
  // Two zero bytes end the UTF-16 description, then comes "V" in little-endian order without a
  // byte order mark. The mark in front of the description does not count for the value.
  no_mark.insert(no_mark.end(), {0, 0, 'V', 0});
  EXPECT_EQ(parse_id3(kit_tag({{"TXXX", no_mark, std::nullopt}})).error(), Id3Error(id3_error::BadUtf16{}));

  // All the text fields, in their frames.
  auto all = parse_id3(kit_tag({t("TIT2", "ti"), t("TPE1", "ar"), t("TALB", "al"), t("TPE2", "aa"), t("TCON", "(13)"),
                           t("TCOM", "co"), t("TPUB", "pu"), t("TCOP", "cp"), t("TSRC", "US-AAA-99-00001"),
                           t("TDRC", "2001"), t("TLEN", "x")}));
  ASSERT_TRUE(all);
  // Comparing the whole struct also catches fields that were filled by mistake. TDRC and TLEN are
  // in the tag but must leave no trace, so the year stays unset.
  Id3Tag want;
  want.title = "ti";
  want.artist = "ar";
  want.album = "al";
  want.album_artist = "aa";
  want.genre = "(13)";
  want.composer = "co";
  want.publisher = "pu";
  want.copyright = "cp";
  want.isrc = "US-AAA-99-00001";
  EXPECT_EQ(*all, want);
}

TEST(Id3, WriterEncodingsAndGolden) {
  std::vector<Id3Frame> frames;
  push_id3_text_frame(frames, {'T', 'I', 'T', '2'}, "caf\xC3\xA9");
  push_id3_text_frame(frames, {'T', 'P', 'E', '1'}, "\xD0\x9C\xD0\xB8\xD1\x80");
  push_id3_text_frame(frames, {'T', 'A', 'L', 'B'}, "\xF0\x9D\x84\x9E");
  // The writer uses Latin-1 with encoding byte 0 when every character fits: the two UTF-8 bytes of
  // the accented letter become the single byte 0xE9.
  EXPECT_EQ(frames[0].body, (Bytes{0x00, 'c', 'a', 'f', 0xE9}));
  // Text outside Latin-1 becomes UTF-16 with encoding byte 1, a little-endian mark and the low
  // byte first: U+041C is written 1C 04.
  EXPECT_EQ(frames[1].body, (Bytes{0x01, 0xFF, 0xFE, 0x1C, 0x04, 0x38, 0x04, 0x40, 0x04}));
  // U+1D11E less 0x10000 is 0xD11E. Its upper ten bits, 0x34, give D834 and its lower ten, 0x11E,
  // give DD1E; each half is stored low byte first.
  EXPECT_EQ(frames[2].body, (Bytes{0x01, 0xFF, 0xFE, 0x34, 0xD8, 0x1E, 0xDD}));
  auto back = parse_id3(write_id3_frames(frames));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "caf\xC3\xA9");
  EXPECT_EQ(back->artist, "\xD0\x9C\xD0\xB8\xD1\x80");
  EXPECT_EQ(back->album, "\xF0\x9D\x84\x9E");

  // The tag size 0x0C covers the 10-byte frame header and the 2-byte body but not the tag's own
  // 10-byte header. The version is 3 and there is no padding.
  const Bytes golden = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x0C, 'T', 'I', 'T', '2', 0, 0, 0, 2, 0, 0, 0, 'A'};
  EXPECT_EQ(write_id3_frames({Id3Frame{{'T', 'I', 'T', '2'}, {0x00, 'A'}}}), golden);
  // Without frames there is no tag at all, not a bare 10-byte header, so callers can append the
  // result without a test of their own.
  EXPECT_TRUE(write_id3_frames({}).empty());

  // A size past 127 is written syncsafe.
  Bytes long_body(200, 'a');
  long_body[0] = 0;  // Latin-1
  const Bytes big = write_id3_frames({Id3Frame{{'T', 'I', 'T', '2'}, long_body}});
  // The tag holds 10 bytes of frame header and 200 of body. 210 is 1 * 128 + 82, hence the bytes 1
  // and 0x52.
  EXPECT_EQ(Bytes(big.begin() + 6, big.begin() + 10), (Bytes{0, 0, 1, 0x52}));  // 210
  // The body's first byte is the encoding, so 199 letters remain. The frame's own size, 200, is
  // over 127 as well and must be plain, because the parser reads version 3 sizes that way.
  EXPECT_EQ(parse_id3(big)->title, std::string(199, 'a'));

  // The conformance checker's probe set reads back into the mapped fields.
  std::vector<Id3Frame> probe;
  const std::pair<const char*, const char*> set[] = {{"TIT2", "T-title"},     {"TPE1", "T-artist"},
                                                     {"TALB", "T-album"},     {"TPE2", "T-albumartist"},
                                                     {"TCON", "T-genre"},     {"TPUB", "T-publisher"},
                                                     {"TCOP", "T-copyright"}, {"TRCK", "7"},
                                                     {"TYER", "1999"}};
  for (const auto& [id, text] : set) {
    // The identifier is copied byte by byte from the literal, so every entry in the set needs an
    // id of four letters.
    push_id3_text_frame(probe, {std::uint8_t(id[0]), std::uint8_t(id[1]), std::uint8_t(id[2]), std::uint8_t(id[3])},
                        text);
  }
  auto p = parse_id3(write_id3_frames(probe));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->album_artist, "T-albumartist");
  EXPECT_EQ(p->genre, "T-genre");
  EXPECT_EQ(p->track, 7u);
  EXPECT_EQ(p->year, 1999);
}

TEST(Id3, LargeTagParses) {
  // 16 MiB of frames: the reader walks it without copying the unknown frames.
  Id3KitTag t;
  t.major = 4;
  // Each body starts with 0x55, which is not a valid text encoding. The parse would fail if the
  // reader tried to decode these frames as text.
  for (int i = 0; i < 16; ++i) t.frames.push_back({"APIC", Bytes(1 << 20, 0x55), std::nullopt});
  t.frames.push_back(id3_text_frame("TIT2", 3, "end"));
  const Bytes tag = id3_tag_bytes(t);
  auto got = parse_id3(tag);
  ASSERT_TRUE(got) << got.error().debug();
  // The title is the last frame, so it is found only if the size of each of the sixteen large
  // frames was followed correctly.
  EXPECT_EQ(got->title, "end");
}

}  // namespace
