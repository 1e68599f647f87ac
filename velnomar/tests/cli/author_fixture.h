// Projects and DSD sources for the author command's tests, made at test time:
// short generated tracks written as DSF or DSDIFF into a temporary folder, and
// a project naming them by absolute path.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sacd/layout/image_reader.h"
#include "velnomar/project/model.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

#include <gtest/gtest.h>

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

// A plain-DSD Edited Master of one stereo track, 80 frames long.
inline std::string write_edited_master(const testsupport::TempDir& dir, const std::string& name) {
  tk::KitEditMaster em;
  em.channels = 2;
  em.audio = music(2, 80);
  tk::KitDiin diin;
  diin.marks = {tk::kit_mark_at(0, 2), tk::kit_mark_at(0, 0), tk::kit_mark_at(79, 1)};
  em.diins = {diin};
  const tk::Bytes bytes = tk::kit_edit_master_bytes(em);
  testsupport::write_file(dir.file(name), std::string(bytes.begin(), bytes.end()));
  return dir.file(name);
}

// Per channel: 'm' music, 'l' a 40 Hz tone, 's' silence; one second, the
// shortest track author takes.
inline tk::DsdAudio channel_sound(const std::string& spec) {
  return tk::generate_dsd_by_letters(spec, tk::kFrameBytes * 75, 40);
}

// What a generated multichannel file records of its channels.
struct ChannelNames {
  std::vector<std::string> ids;                          // a DSDIFF file's CHNL ids; empty: the kit's own for the count
  std::optional<std::uint32_t> dsf_type = std::nullopt;  // a DSF file's channelType; none: the kit's own
  bool authoring = false;                                // a DIIN chunk, or a DSF file's SACD_ tag item
  std::uint16_t track_flags = 0;  // a DSDIFF file's TrackStart switch-off flags, in a DIIN chunk when not 0
};

// A file of channel_sound(spec) at `path`, its container picked by the extension.
inline void write_channel_file(const std::string& path, const std::string& spec, const ChannelNames& names) {
  const tk::DsdAudio audio = channel_sound(spec);
  tk::Bytes bytes;
  if (path.ends_with(".dsf")) {
    tk::DsfFields fields;
    if (names.authoring) {
      tk::Id3KitTag tag;
      tag.frames.push_back({"TXXX", tk::id3_txxx_body(3, "SACD_ALBUM_TITLE", "Album"), std::nullopt});
      fields.trailing_tag = tk::id3_tag_bytes(tag);
    }
    fields.channel_type = names.dsf_type;
    bytes = tk::dsf_bytes(audio, fields);
  } else {
    tk::DffChunk root = tk::dff_layout(audio);
    if (!names.ids.empty()) root.find("PROP")->find("CHNL")->body = tk::dff_chnl_body(names.ids);
    if (names.authoring || names.track_flags != 0) {
      tk::KitDiin diin;
      diin.marks = {tk::kit_mark_at(0, 0, {}, names.track_flags)};
      root.children.push_back(tk::kit_diin_chunk(diin));
    }
    bytes = tk::dff_write(root);
  }
  testsupport::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// What an image says of its multichannel area.
struct WrittenArea {
  std::uint8_t channels = 0;
  std::uint8_t mute = 0;                  // Area_Mute_Flags, as a mute mask
  std::vector<std::uint8_t> track_masks;  // each track's Track_Flags, as a mute mask
  std::vector<std::uint8_t> track_modes;  // each track's Track_Mode byte
};

// The multichannel area of the image, read with the image reader; none when
// the image cannot be read or has no such area.
inline std::optional<WrittenArea> written_multichannel_area(const std::string& image) {
  const auto disc = sacd::read_image(image);
  if (!disc) return std::nullopt;
  for (const sacd::DiscArea& area : disc->areas) {
    const sacd::AreaToc* toc = nullptr;
    const sacd::Trl2* trl2 = nullptr;
    for (const sacd::Region& r : area.toc_1_block) {
      if (const auto* t = std::get_if<sacd::region::AreaToc>(&r)) toc = &t->record;
      if (const auto* l = std::get_if<sacd::region::Trl2>(&r)) trl2 = &l->record;
    }
    if (toc == nullptr || !toc->multichannel) continue;
    WrittenArea w{toc->n_channels, static_cast<std::uint8_t>((toc->area_mute_flags >> 3) & 0x0F), {}, {}};
    if (trl2 != nullptr) {
      for (const auto& d : trl2->durations) w.track_masks.push_back(static_cast<std::uint8_t>((d[3] >> 3) & 0x0F));
      for (const auto& s : trl2->starts) w.track_modes.push_back(s[3]);
    }
    return w;
  }
  return std::nullopt;
}

// The layout an area of `channels` plays with the mute mask switched off (bit 0
// the front pair, 1 the surround pair, 2 the centre, 3 the LFE).
inline std::string layout_of_area(std::uint8_t channels, std::uint8_t mute) {
  const std::map<std::pair<int, int>, std::string> layouts = {
      {{6, 0}, "5.1"},     {{5, 0}, "5.0"},     {{6, 8}, "5.0"}, {{6, 4}, "4.1"}, {{5, 4}, "quadro"},
      {{6, 12}, "quadro"}, {{6, 2}, "3.1"},     {{5, 2}, "3.0"}, {{6, 10}, "3.0"}};
  const auto it = layouts.find({channels, mute});
  return it == layouts.end() ? "channels " + std::to_string(channels) + " mask " + std::to_string(mute) : it->second;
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
