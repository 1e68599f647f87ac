// One libFuzzer target for every structure codec. The first input byte picks the
// structure, the next three give its context (counts, channel, character sets,
// block size); the rest is its bytes. Unless bit 7 of the first byte is set, the
// bytes are first cut or padded to the structure's size and given its signature,
// so the fuzzer spends its time inside the parsers rather than on their first
// two checks.
//
// Whatever parses must emit, emit what it parsed (track text: parse again to the
// same value), and survive the text setters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/structures/area_toc.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "sacd/structures/track_text.h"

namespace {

using sacd::Bytes;
using sacd::ByteView;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

Bytes shaped(ByteView payload, std::size_t len, std::string_view magic, bool raw) {
  if (raw) return Bytes(payload.begin(), payload.end());
  Bytes b(len, 0);
  std::memcpy(b.data(), payload.data(), std::min(len, payload.size()));
  std::memcpy(b.data(), magic.data(), magic.size());
  return b;
}

// An ASCII text from the input, with a few characters outside ASCII now and then.
std::string text_from(ByteView payload, std::uint8_t selector) {
  std::string s;
  for (std::size_t i = 0; i < payload.size() && s.size() < 48; ++i) {
    const std::uint8_t c = payload[payload.size() - 1 - i] & 0x7F;
    if (c >= 0x20 && c < 0x7F) s.push_back(char(c));
  }
  if (selector & 1) s += "\xC3\xA9";            // e acute
  if (selector & 2) s += "\xE6\x97\xA5\xE6\x9C\xAC";  // two CJK ideographs
  return s;
}

sacd::CharacterSet charset_from(std::uint8_t v) { return sacd::CharacterSet::from_code(std::uint8_t(v % 10)); }

template <typename T>
void round_trip(const std::expected<T, sacd::ImageReadError>& parsed, const Bytes& input) {
  if (!parsed) return;
  auto out = sacd::emit_bytes(*parsed);
  check(out.has_value() && *out == input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t kind = data[0], a = data[1], b = data[2], c = data[3];
  const bool raw = kind & 0x80;
  const ByteView payload(data + 4, size - 4);

  switch (kind % 7) {
    case 0: {
      const Bytes s = shaped(payload, 2048, "SACDMTOC", raw);
      auto t = sacd::MasterToc::parse(s);
      round_trip(t, s);
      if (t) {
        (void)sacd::check_genre4(t->album_genre);
        (void)sacd::check_disc_date(t->disc_date_year, t->disc_date_month, t->disc_date_day);
        auto copy = *t;
        (void)sacd::encode_catalog_field(text_from(payload, c), copy.disc_catalog_number, "DiscCatalogNumber");
        (void)sacd::encode_disc_weblink(text_from(payload, a), copy.disc_weblink_info);
        (void)copy.emit();
      }
      break;
    }
    case 1: {
      const Bytes s = shaped(payload, 2048, "SACDText", raw);
      auto t = sacd::MasterText::parse(s, std::uint8_t(a % 10), std::uint8_t(b % 8));
      round_trip(t, s);
      if (t) {
        auto copy = *t;
        auto r = sacd::set_field(copy, sacd::MasterField(c % 16), charset_from(a / 10), text_from(payload, c >> 4));
        auto out = copy.emit();
        check(out.has_value());
        if (r) check(!copy.verbatim_magic_only.has_value());
      }
      break;
    }
    case 2: {
      const Bytes s = shaped(payload, 2048, b & 1 ? "MULCHTOC" : "TWOCHTOC", raw);
      auto t = sacd::AreaToc::parse(s);
      round_trip(t, s);
      if (t) {
        for (std::uint8_t ch = 0; ch < 10; ++ch) (void)sacd::area_text_fields(*t, ch);
        auto copy = *t;
        std::vector<sacd::AreaTextFields> fields(a % 10);
        for (auto& f : fields) f.description = text_from(payload, c);
        if (sacd::layout_area_text(copy, fields)) {
          (void)copy.emit();
          for (std::uint8_t ch = 0; ch < 8; ++ch) (void)sacd::area_text_fields(copy, ch);
        }
      }
      break;
    }
    case 3: {
      const std::uint8_t n = a % 9;
      if (payload.size() < n) return 0;
      std::vector<sacd::CharacterSet> charsets;
      for (std::uint8_t i = 0; i < n; ++i) charsets.push_back(charset_from(payload[i]));
      const ByteView body = payload.subspan(n);
      const Bytes s = shaped(body, (std::size_t(c % 32) + 1) * 2048, "SACDTTxt", raw);
      auto t = sacd::TrackText::parse(s, n, b, charsets);
      if (!t) break;
      auto out = t->emit();
      check(out.has_value() && out->size() == s.size());
      auto again = sacd::TrackText::parse(*out, n, b, charsets);
      check(again.has_value() && *again == *t);
      if (n > 0 && b > 0) {
        auto copy = *t;
        const std::uint8_t ch = std::uint8_t(c % n);
        const sacd::CharacterSet cs = charset_from(c);
        auto r = sacd::set_track_field(copy, ch, std::uint8_t(a % b), sacd::TrackField(c % 16), cs, text_from(body, a));
        auto emitted = copy.emit();
        check(emitted.has_value());
        // Texts read with one terminator width and laid out with another need not
        // read back the same; with the width kept they must.
        if (r && cs.terminator_len() == t->charsets[ch].terminator_len()) {
          auto reparsed = sacd::TrackText::parse(*emitted, n, b, copy.charsets);
          check(reparsed.has_value() && reparsed->entries == copy.entries);
        }
      }
      break;
    }
    case 4: {
      const Bytes s = shaped(payload, 2048, "SACDTRL1", raw);
      round_trip(sacd::Trl1::parse(s, std::size_t(a) + (b & 1 ? 256 : 0)), s);
      break;
    }
    case 5: {
      const Bytes s = shaped(payload, 2048, "SACDTRL2", raw);
      round_trip(sacd::Trl2::parse(s, std::size_t(a) + (b & 1 ? 256 : 0)), s);
      break;
    }
    case 6: {
      const Bytes s = shaped(payload, 4096, "SACD_IGL", raw);
      round_trip(sacd::IsrcGenreList::parse(s, std::size_t(a) + (b & 1 ? 256 : 0)), s);
      break;
    }
  }
  return 0;
}
