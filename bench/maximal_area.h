// The service structures of a disc at their largest, for the benchmarks: a
// plain-DSD stereo area of 255 tracks and 8 text channels whose Track_Text
// fills 32 sectors, Index_List 10 and Track_WebLink_List 4 sectors, plus a
// full Master_Text in each channel; and its prepared audio (1000 sectors a
// track, 25 index marks each).
#pragma once

#include <string>

#include "build/build_work.h"
#include "velnomar/project/model.h"

namespace velnomar::bench {

// Builds two matching benchmark inputs in memory: a project with its texts and links, and the
// encoded-audio record that goes with it. Both take their track count from the same constant, so
// entry t stands for the same track in each. Neither function takes arguments or keeps state, so
// they can be called in either order.
inline constexpr std::size_t kTracks = 255;
inline constexpr std::size_t kChannels = 8;

inline project::Project maximal_project() {
  project::Project p;
  p.spec_version = {1, 20};
  // Must list kChannels entries: a shorter list would still compile and leave null pointers at its
  // end.
  const char* languages[kChannels] = {"en", "fr", "de", "es", "it", "nl", "sv", "da"};
  project::Area area;
  area.kind = project::AreaKind::Stereo;
  area.channels.count = 2;
  area.tracks.resize(kTracks);
  for (std::size_t c = 0; c < kChannels; ++c) {
    p.text_channels.push_back({languages[c], sacd::CharacterSet::named(sacd::CharsetKind::Iso646)});
    project::MasterTextLocale m;
    for (std::string* s : {&m.album_title, &m.album_artist, &m.album_publisher, &m.album_copyright, &m.disc_title,
                           &m.disc_artist, &m.disc_publisher, &m.disc_copyright, &m.album_title_phonetic,
                           &m.album_artist_phonetic, &m.album_publisher_phonetic, &m.album_copyright_phonetic,
                           &m.disc_title_phonetic, &m.disc_artist_phonetic, &m.disc_publisher_phonetic,
                           &m.disc_copyright_phonetic})
      *s = std::string(120, static_cast<char>('a' + c));  // 16 x 121 = 1936 of the 1984 heap bytes
    p.master_text.push_back(m);
    project::AreaTextLocale texts;
    texts.description = std::string(40, 'd');
    texts.copyright = std::string(10, 'c');
    area.area_text.push_back(texts);
    project::TrackTextLocale locale;
    locale.tracks.resize(kTracks);
    for (std::size_t t = 0; t < kTracks; ++t) {
      // Adding 1000 keeps the number at four digits (1000 to 1254), so the length is the same for
      // every track.
      locale.tracks[t].title = "Track title " + std::to_string(1000 + t) + "xx";  // an 18-character title
      // Counts tracks across channels: channels 0 and 1 pass in full (510 tracks) and channel 2 up
      // to t = 89, which makes 600 performers.
      if (c * kTracks + t < 600) locale.tracks[t].performer = std::string(1, 'p');
    }
    area.track_text.push_back(std::move(locale));
  }
  for (std::size_t t = 0; t < kTracks; ++t) {
    area.tracks[t].web_link = "http://example.com/t" + std::to_string(1000000 + t);  // 27 characters
  }
  p.areas.push_back(std::move(area));
  return p;
}

inline build::EncodedArea maximal_audio() {
  build::EncodedArea e;
  auto& layout = e.audio.layout;
  layout.frame_format = 2;
  layout.channels = 2;
  layout.audio_sectors = kTracks * 1000;
  for (std::size_t t = 0; t < kTracks; ++t) {
    // Tracks start 30 seconds apart: t = 5 gives 2 min 30 s, and the last, t = 254, gives 127 min,
    // which still fits the byte.
    const sacd::audio::TimeCode start{static_cast<std::uint8_t>(t / 2), static_cast<std::uint8_t>(t % 2 * 30), 0};
    layout.tracks.push_back({.time_codes = {start},
                             .start_sector = static_cast<std::uint32_t>(t * 1000),
                             .length_sectors = 1000,
                             .start_time_code = start,
                             .duration_time_code = {0, 30, 0}});
    build::TrackTimeCodes tc{start, {0, 30, 0}, {start}};
    // The third field runs from 1 to 25, so a track's marks are distinct, ascending and later than
    // its start.
    for (std::uint8_t k = 0; k < 25; ++k) tc.indexes.push_back({start.minutes, start.seconds, static_cast<std::uint8_t>(k + 1)});
    e.time_codes.push_back(std::move(tc));
  }
  return e;
}

}  // namespace velnomar::bench
