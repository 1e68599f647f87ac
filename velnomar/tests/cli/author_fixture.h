// Projects and DSD sources for the author command's tests, made at test time:
// short generated tracks written as DSF or DSDIFF into a temporary folder, and
// a project naming them by absolute path.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "velnomar/project/model.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::cli::testing {

namespace tk = velnomar::testkit;

// `frames` whole frames of a music-like signal, plus `extra` bytes per channel.
inline tk::DsdAudio music(std::uint32_t channels, std::uint32_t frames, std::uint64_t extra = 0,
                          std::uint64_t seed = 1) {
  tk::SignalOptions options;
  options.seed = seed;
  return tk::generate_dsd(channels, std::uint64_t{frames} * tk::kFrameBytes + extra, options);
}

inline std::string write_dsf(const testsupport::TempDir& dir, const std::string& name, const tk::DsdAudio& audio) {
  const tk::Bytes bytes = tk::dsf_bytes(audio);
  testsupport::write_file(dir.file(name), std::string(bytes.begin(), bytes.end()));
  return dir.file(name);
}

inline std::string write_dff(const testsupport::TempDir& dir, const std::string& name, const tk::DsdAudio& audio) {
  const tk::Bytes bytes = tk::dff_bytes(audio);
  testsupport::write_file(dir.file(name), std::string(bytes.begin(), bytes.end()));
  return dir.file(name);
}

inline project::Area area_of(project::AreaKind kind, std::uint8_t channels, project::FrameFormat format,
                             const std::vector<std::string>& files) {
  project::Area area;
  area.kind = kind;
  area.channels.count = channels;
  area.frame_format = format;
  for (std::size_t i = 0; i < files.size(); ++i) {
    area.audio.tracks.push_back(project::TrackAudio{files[i]});
    area.tracks.push_back(project::Track{});
  }
  return area;
}

inline project::Project titled_project(std::vector<project::Area> areas, std::string title = "Demo") {
  project::Project p;
  p.spec_version = {1, 20};
  p.file_system = false;
  p.text_channels.push_back(project::TextChannel{"en", sacd::CharacterSet::named(sacd::CharsetKind::Iso8859_1)});
  project::MasterTextLocale locale;
  locale.album_title = std::move(title);
  p.master_text.push_back(locale);
  p.areas = std::move(areas);
  return p;
}

inline std::string write_project(const testsupport::TempDir& dir, const std::string& name, const project::Project& p) {
  const auto text = project::serialize_project_pretty(p);
  if (!text) return {};
  testsupport::write_file(dir.file(name), *text);
  return dir.file(name);
}

// Every name in the folder with its bytes, to show that a run left it as it was.
inline std::vector<std::pair<std::string, std::string>> folder_state(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> state;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    state.emplace_back(e.path().filename().string(),
                       e.is_regular_file() ? testsupport::read_file(e.path().string()) : std::string("<dir>"));
  std::sort(state.begin(), state.end());
  return state;
}

}  // namespace velnomar::cli::testing
