// Small projects for the validation tests, and the devtool's check-project
// lines for a project (the form outside checks read).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnomar/project/model.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::project::fixture {

inline TextChannel channel(std::string code, CharacterSet cs) { return TextChannel{std::move(code), cs}; }
inline CharacterSet set(CharsetKind k) { return CharacterSet::named(k); }

inline Area stereo_area(std::size_t tracks) {
  Area a;
  a.kind = AreaKind::Stereo;
  a.channels.count = 2;
  a.frame_format = FrameFormat::PlainDsd;
  for (std::size_t t = 0; t < tracks; ++t) {
    a.tracks.push_back(Track{});
    a.audio.tracks.push_back(TrackAudio{"track" + std::to_string(t + 1) + ".dff"});
  }
  return a;
}

inline Area multichannel_area(std::size_t tracks, std::uint8_t count = 5) {
  Area a = stereo_area(tracks);
  a.kind = AreaKind::Multichannel;
  a.channels.count = count;
  a.frame_format = FrameFormat::Dst;
  return a;
}

inline MasterTextLocale master_titled(std::string title) {
  MasterTextLocale m;
  m.album_title = std::move(title);
  return m;
}

// One area text entry with one field set.
inline AreaTextLocale area_text_with(std::string AreaTextLocale::*field, std::string text) {
  AreaTextLocale a;
  a.*field = std::move(text);
  return a;
}

// Valid: spec 1.30, one English ISO 646 channel with an album title, one
// stereo area of `tracks` tracks with a file each.
inline Project valid_project(std::size_t tracks = 1) {
  Project p;
  p.spec_version = {1, 30};
  p.text_channels.push_back(channel("en", set(CharsetKind::Iso646)));
  MasterTextLocale m;
  m.album_title = "Album";
  p.master_text.push_back(m);
  p.areas.push_back(stereo_area(tracks));
  return p;
}

// The track text of channel c of an area, one empty record per track.
inline TrackTextLocale& track_text(Area& a, std::size_t c = 0) {
  while (a.track_text.size() <= c) {
    TrackTextLocale l;
    l.tracks.resize(a.tracks.size());
    a.track_text.push_back(l);
  }
  return a.track_text[c];
}

// velnomar-devtool check-project on the project (written as a project file).
struct CheckRun {
  int exit_code = -1;
  std::vector<std::string> lines;
  std::string err;
};
inline CheckRun devtool_check(const Project& p) {
  velnomar::testsupport::TempDir dir;
  const std::string path = dir.file("project.json");
  const auto text = serialize_project_pretty(p);
  EXPECT_TRUE(text.has_value());
  velnomar::testsupport::write_file(path, text ? *text : std::string());
  const auto r = velnomar::testsupport::run({VELNOMAR_DEVTOOL, "check-project", path});
  CheckRun out{r.exit_code, {}, r.err};
  std::size_t start = 0;
  while (start < r.out.size()) {
    const std::size_t nl = r.out.find('\n', start);
    const std::size_t end = nl == std::string::npos ? r.out.size() : nl;
    out.lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The lines, or {"no issues"} for a valid project; fails the test on a wrong exit code.
inline std::vector<std::string> check_lines(const Project& p) {
  const CheckRun r = devtool_check(p);
  const bool none = r.lines == std::vector<std::string>{"no issues"};
  EXPECT_EQ(r.exit_code, none ? 0 : 1) << r.err;
  return r.lines;
}

}  // namespace velnomar::project::fixture
