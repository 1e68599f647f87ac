// Hand-made inputs of the service-structure steps: a small project and the
// prepared audio of its areas, as the area audio step would leave them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "build/build_work.h"
#include "sacd/audio/sector.h"

namespace velnomar::build::fixture {

inline sacd::audio::TimeCode tc(std::uint8_t m, std::uint8_t s, std::uint8_t f) { return {m, s, f}; }

// A prepared area of `starts.size()` tracks beginning at those area sectors,
// `sectors` long in all, each track 1 minute long and following the previous.
// frame_format 2 (plain DSD) unless `dst`, which adds one Access_List entry.
inline EncodedArea encoded_area(std::vector<std::uint32_t> starts, std::uint64_t sectors, std::uint8_t channels = 2,
                                bool dst = false) {
  EncodedArea e;
  auto& layout = e.audio.layout;
  layout.audio_sectors = sectors;
  layout.channels = channels;
  layout.frame_format = dst ? 0 : 2;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    sacd::audio::TrackPlacement t;
    t.start_sector = starts[i];
    t.length_sectors = static_cast<std::uint32_t>((i + 1 < starts.size() ? starts[i + 1] : sectors) - starts[i]);
    t.start_time_code = tc(static_cast<std::uint8_t>(i), 0, 0);
    t.duration_time_code = tc(1, 0, 0);
    t.time_codes = {t.start_time_code};
    layout.tracks.push_back(t);
    e.time_codes.push_back(TrackTimeCodes{t.start_time_code, t.duration_time_code, {t.start_time_code}});
  }
  if (dst) {
    layout.main_step_size = 10;
    layout.max_byte_rate = 600'000;
    layout.access_entries.push_back(sacd::audio::AccessEntry{.access_margin = 3, .entry_sector = 0});
  }
  return e;
}

inline project::Project one_area_project(std::size_t tracks, std::uint8_t channels = 2, bool dst = false) {
  project::Project p;
  p.spec_version = {1, 20};
  project::Area a;
  a.kind = channels == 2 ? project::AreaKind::Stereo : project::AreaKind::Multichannel;
  a.channels.count = channels;
  a.frame_format = dst ? project::FrameFormat::Dst : project::FrameFormat::PlainDsd;
  a.tracks.resize(tracks);
  p.areas.push_back(a);
  return p;
}

inline std::vector<std::uint32_t> even_starts(std::size_t tracks, std::uint32_t each) {
  std::vector<std::uint32_t> s;
  for (std::size_t i = 0; i < tracks; ++i) s.push_back(static_cast<std::uint32_t>(i) * each);
  return s;
}

inline project::TextChannel channel(const char* language, sacd::CharsetKind kind) {
  return {language, sacd::CharacterSet::named(kind)};
}

// Texts with only some fields given; the rest stay empty.
inline project::AreaTextLocale area_texts(std::string description, std::string copyright = "",
                                          std::string description_phonetic = "", std::string copyright_phonetic = "") {
  project::AreaTextLocale l;
  l.description = std::move(description);
  l.copyright = std::move(copyright);
  l.description_phonetic = std::move(description_phonetic);
  l.copyright_phonetic = std::move(copyright_phonetic);
  return l;
}
inline project::TrackTextFields track_texts(std::string title, std::string performer = "", std::string composer = "") {
  project::TrackTextFields f = project::empty_track_text_fields();
  f.title = std::move(title);
  f.performer = std::move(performer);
  f.composer = std::move(composer);
  return f;
}
inline project::MasterTextLocale master_texts(std::string album_title, std::string disc_artist = "") {
  project::MasterTextLocale l;
  l.album_title = std::move(album_title);
  l.disc_artist = std::move(disc_artist);
  return l;
}

// A work record over `project` with its prepared areas.
struct Work {
  std::atomic<bool> cancel{false};
  BuildObserver observer;
  BuildWork work;
  Work(const project::Project& project, std::vector<EncodedArea> areas)
      : work{.project = project,
             .output = "out.iso",
             .cancel = cancel,
             .observer = observer,
             .workers = 1,
             .temp_folder = "."} {
    work.encoded = std::move(areas);
  }
};

}  // namespace velnomar::build::fixture
