// Projects of a chosen size for the benchmarks: up to eight text channels of
// different scripts, every text field filled, index marks, web links and
// ISRCs on every track.
#pragma once

#include <array>
#include <string>

#include "velnomar/project/model.h"
#include "velnomar/project/text_fields.h"

namespace velnomar::project::bench {

// Per channel: its set and a text of its script that the set holds (about 23 bytes).
struct ChannelText {
  CharsetKind kind;
  // Not unique: two entries share "zh", so a channel is told apart by its position, not by its
  // language.
  const char* language;
  // UTF-8 in every entry, whichever set `kind` names.
  const char* text;
};
// A project of n channels uses the first n entries, so their order matters. A hex escape takes in
// every hex digit after it, so a text with such a letter or digit right behind an escape needs its
// literal split there.
inline const ChannelText kChannels[] = {
    {CharsetKind::Iso646, "en", "Allegro ma non troppo"},
    {CharsetKind::Iso8859_1, "de", "Fr\xC3\xBChlingsfeier No."},
    {CharsetKind::RisShiftJis, "ja", "\xE6\x98\xA5\xE3\x81\xAE\xE7\xA5\xAD\xE5\x85\xB8 \xE7\xAC\xAC"},
    {CharsetKind::KscKorean, "ko", "\xEB\xB4\x84\xEC\x9D\x98 \xEC\xA0\x9C\xEC\xA0\x84 \xEC\xA0\x9C"},
    {CharsetKind::GbChinese, "zh", "\xE6\x98\xA5\xE4\xB9\x8B\xE7\xA5\xAD\xE5\x85\xB8 \xE7\xAC\xAC"},
    {CharsetKind::Big5, "zh", "\xE6\x98\xA5\xE4\xB9\x8B\xE7\xA5\xAD\xE5\x85\xB8 \xE7\xAC\xAC"},
    {CharsetKind::Iso8859_1Esc, "fr", "Le Sacre du printemps No"},
    {CharsetKind::Iso8859_1, "it", "La Primavera, concerto n."},
};

// The field lists hand out const pointers, so the cast is needed to write. It is valid only while
// the record itself is not const, as with the local ones in project_of.
inline void fill(const std::array<const std::string*, 16>& fields, const std::string& text) {
  for (const std::string* f : fields) const_cast<std::string&>(*f) = text;
}

// `channels` must be at most 8, since it indexes kChannels without a check. Area 0 is stereo and
// any later one has six channels; zero for any count just leaves that part empty.
inline Project project_of(std::size_t channels, std::size_t areas, std::size_t tracks) {
  Project p;
  p.spec_version = {1, 30};
  p.disc_web_link = "https://example.com/disc";
  for (std::size_t c = 0; c < channels; ++c) {
    p.text_channels.push_back({kChannels[c].language, CharacterSet::named(kChannels[c].kind)});
    MasterTextLocale m;
    fill(master_text_fields(m), kChannels[c].text);
    p.master_text.push_back(m);
  }
  for (std::size_t a = 0; a < areas; ++a) {
    Area area;
    area.kind = a == 0 ? AreaKind::Stereo : AreaKind::Multichannel;
    area.channels = {std::uint8_t(a == 0 ? 2 : 6), 0, 0};
    area.frame_format = FrameFormat::Dst;
    // Sized before the track loop, which appends each track's texts to every channel's entry by
    // index.
    area.track_text.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
      AreaTextLocale at;
      at.description = at.copyright = at.description_phonetic = at.copyright_phonetic = kChannels[c].text;
      area.area_text.push_back(at);
    }
    for (std::size_t t = 0; t < tracks; ++t) {
      Track track;
      track.indexes = {{0, 30, 0}, {1, 0, 0}};
      track.web_link = "https://example.com/t" + std::to_string(t);
      area.tracks.push_back(track);
      area.audio.tracks.push_back(TrackAudio{"track" + std::to_string(t) + ".dff"});
      // Adding 1000000 keeps seven digits, so the code has the 12 characters of an ISRC: track 7
      // gets JPX001000007.
      area.isrc_genre.push_back({"JPX00" + std::to_string(1000000 + t), Genre{1, 8}});
      for (std::size_t c = 0; c < channels; ++c) {
        TrackTextFields f;
        // The track number makes the text differ from track to track, though a track's 16 fields
        // are equal: track 7 of channel 0 holds "Allegro ma non troppo7".
        fill(track_text_fields(f), kChannels[c].text + std::to_string(t));
        area.track_text[c].tracks.push_back(f);
      }
    }
    p.areas.push_back(area);
  }
  return p;
}

// Sums the UTF-8 sizes as held in memory, not the sizes after conversion to a channel's set, and
// leaves out web links, ISRCs and file names. One channel without areas gives 16 x 21 = 336.
inline std::size_t text_bytes(const Project& p) {
  std::size_t n = 0;
  for (const auto& m : p.master_text)
    for (const std::string* f : master_text_fields(m)) n += f->size();
  for (const auto& a : p.areas) {
    for (const auto& at : a.area_text)
      for (const std::string* f : area_text_fields(at)) n += f->size();
    for (const auto& l : a.track_text)
      for (const auto& t : l.tracks)
        for (const std::string* f : track_text_fields(t)) n += f->size();
  }
  return n;
}

}  // namespace velnomar::project::bench
