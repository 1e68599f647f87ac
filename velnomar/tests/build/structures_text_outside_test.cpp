// The texts the build stores in the two-byte sets, decoded by Python's own
// codecs (shift_jis, euc_kr, gbk, big5), which no one here wrote: every stored
// Master_Text, Area_Text and Track_Text must read back as the project's text
// (compared in NFKC, since ASCII is stored in its full-width form).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>
#include <string>

#include "build/area_structures.h"
#include "build/area_placement.h"
#include "structures_fixture.h"
#include "velnomar/testsupport/skip.h"

namespace velnomar::build {
namespace {

namespace ts = velnomar::testsupport;
using fixture::channel;
using sacd::CharsetKind;

// Reads "codec hex expected-hex" lines; prints one line per mismatch and "ok N" at the end.
constexpr const char* kDecoder = R"(import sys, unicodedata
n = 0
for line in sys.stdin:
    codec, stored, expected = line.split()
    got = bytes.fromhex(stored).decode(codec)
    want = bytes.fromhex(expected).decode('utf-8')
    if unicodedata.normalize('NFKC', got) != unicodedata.normalize('NFKC', want):
        print('mismatch', codec, repr(got), repr(want))
    n += 1
print('ok', n)
)";

struct Language {
  const char* code;
  CharsetKind kind;
  const char* codec;
  const char* title;   // texts in the set that the legacy codecs agree on
  const char* artist;
};
const Language kLanguages[] = {
    {"ja", CharsetKind::RisShiftJis, "shift_jis", "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89 2024 Tokyo",  // さくら
     "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E"},                                           // 山田太郎
    {"ko", CharsetKind::KscKorean, "euc_kr", "\xEC\x95\x84\xEB\xA6\xAC\xEB\x9E\x91 Arirang",          // 아리랑
     "\xEA\xB9\x80\xEB\xAF\xBC\xEC\x88\x98"},                                                         // 김민수
    {"zh", CharsetKind::GbChinese, "gbk", "\xE8\x8C\x89\xE8\x8E\x89\xE8\x8A\xB1 Jasmine",            // 茉莉花
     "\xE5\xBC\xA0\xE4\xB8\x89"},                                                                     // 张三
    {"zh", CharsetKind::Big5, "big5", "\xE6\x9C\x9B\xE6\x98\xA5\xE9\xA2\xA8 Taiwan",                  // 望春風
     "\xE9\x84\xA7\xE9\x9B\xA8\xE8\xB3\xA2"},                                                         // 鄧雨賢
};

std::string hex(sacd::ByteView bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out.empty() ? "00" : out;
}
std::string hex(const std::string& s) {
  return hex(sacd::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// The stored bytes of a Master_Text slot, up to its two-byte terminator.
sacd::ByteView master_slot(const sacd::Bytes& sector, std::uint16_t position) {
  std::size_t end = position;
  while (end + 1 < sector.size() && (sector[end] != 0 || sector[end + 1] != 0)) end += 2;
  return sacd::ByteView(sector).subspan(position, end - position);
}

TEST(StructureTextsOutside, PythonCodecsReadEveryStoredText) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  project::Project p = fixture::one_area_project(2);
  project::Area& area = p.areas[0];
  for (const Language& l : kLanguages) {
    p.text_channels.push_back(channel(l.code, l.kind));
    p.master_text.push_back(fixture::master_texts(l.title, l.artist));
    area.area_text.push_back(fixture::area_texts(l.title, "", "", l.artist));
    area.track_text.push_back({.tracks = {fixture::track_texts(l.title, l.artist), fixture::track_texts("", "", l.artist)}});
  }
  fixture::Work w(p, {fixture::encoded_area({0, 10}, 20)});
  ASSERT_TRUE(build_master_structures(w.work).has_value());
  const auto built = build_area_structures(w.work);
  ASSERT_TRUE(built.has_value()) << built.error().debug();
  const AreaStructures& s = w.work.areas[0];

  std::ostringstream lines;
  std::size_t expected_lines = 0;
  const auto add = [&](const Language& l, sacd::ByteView stored, const char* text) {
    lines << l.codec << ' ' << hex(stored) << ' ' << hex(std::string(text)) << '\n';
    ++expected_lines;
  };
  ASSERT_EQ(w.work.master_texts.size(), 4u);
  const sacd::Bytes tt_bytes = s.track_text->emit().value();
  const auto tt = sacd::TrackText::parse(tt_bytes, 4, 2, s.track_text->charsets).value();
  for (std::size_t k = 0; k < 4; ++k) {
    const Language& l = kLanguages[k];
    const sacd::MasterText& mt = w.work.master_texts[k];
    const sacd::Bytes sector = mt.emit().value();
    add(l, master_slot(sector, mt.positions[0]), l.title);
    add(l, master_slot(sector, mt.positions[9]), l.artist);
    const auto fields = sacd::area_text_fields(s.toc, static_cast<std::uint8_t>(k));
    ASSERT_EQ(fields.size(), 2u);
    add(l, fields[0].second, l.title);
    add(l, fields[1].second, l.artist);
    const auto& first = tt.entries[k][0]->items;
    ASSERT_EQ(first.size(), 2u);
    add(l, first[0].text, l.title);
    add(l, first[1].text, l.artist);
    add(l, tt.entries[k][1]->items.at(0).text, l.artist);
  }
  const auto r = ts::run({"python3", "-c", kDecoder}, lines.str());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, fmt::format("ok {}\n", expected_lines));
}

}  // namespace
}  // namespace velnomar::build
