/*
 * Turns an Edited Master into a project with a single area, and its errors into text. The markers
 * are converted to track windows first, and index points are then placed inside those windows. The
 * finished area replaces the sample one in a default project, whose empty album texts are filled
 * from the master. Index markers that fall in no track are counted and returned beside the project
 * instead of stopping the import.
 */
#include "velnomar/audio_source/em_project.h"

#include <algorithm>
#include <limits>

#include "sacd/audio/container/file_tags.h"
#include "sacd/base/debug_fmt.h"
#include "sacd/text/language.h"
#include "velnomar/audio_source/audio_folder.h"
#include "velnomar/audio_source/point_role.h"

namespace velnomar::audio_source {

namespace au = sacd::audio;
using messages::BuildText;
using messages::DesktopText;
using messages::Lang;

// Builds a complete default project with one stereo area and one track. The import keeps the
// general records and swaps out the area list, so the file name below does not reach an imported
// project.
project::Project em_project_records(const std::string& language_code, const project::CharacterSet& character_set) {
  project::Project p;
  p.spec_version = {1, 20};
  p.file_system = project::FILE_SYSTEM_IN_A_NEW_PROJECT;
  p.copy_management = project::CopyManagement::SacdR;
  p.set = {1, 1};
  p.text_channels = {project::TextChannel{sacd::normalize_language_code(language_code), character_set}};
  p.master_text = {project::MasterTextLocale{}};
  project::Area area;
  area.kind = project::AreaKind::Stereo;
  area.channels = {2, 0, 0};
  area.frame_format = project::FrameFormat::PlainDsd;
  area.audio.tracks = {project::TrackAudio{"track1.dff"}};
  area.tracks = {project::Track{}};
  area.compression = project::CompressionLevel::Max;
  p.areas = {std::move(area)};
  return p;
}

// Gives each index marker to the first window that contains it, as an offset from the window's
// start. With windows 100 to 149 and 150 to 199, a marker at 120 becomes offset 20 in the first,
// one at 150 belongs to the second, and one at 200 counts as outside.
EmTrackIndexes em_track_windows(std::span<const au::DiinMarker> markers,
                                std::span<const project::EmTrackWindow> windows) {
  EmTrackIndexes out;
  out.offsets.resize(windows.size());
  for (const au::DiinMarker& m : markers) {
    if (m.markType != au::mark_type::Index) continue;
    bool placed = false;
    for (std::size_t k = 0; k < windows.size(); ++k) {
      // 64-bit arithmetic keeps start plus length from wrapping, so the limit test below sees the
      // true end.
      const std::uint64_t s = windows[k].start_frame;
      const std::uint64_t end = s + windows[k].frame_count;
      // A window whose end does not fit 32 bits holds no marker.
      if (end > std::numeric_limits<std::uint32_t>::max() || m.position < s || m.position >= end) continue;
      // A marker exactly on the start adds no index point, yet it still counts as placed and not
      // as outside.
      if (m.position != s) out.offsets[k].push_back(static_cast<std::uint32_t>(m.position - s));
      placed = true;
      break;
    }
    if (!placed) ++out.outside;
  }
  for (auto& list : out.offsets) {
    // Markers may come in any order and may repeat a position. Sorting puts equal offsets side by
    // side, which unique needs to drop the repeats.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return out;
}

EmImportResult<EmImport> em_import_from(const au::EmResult<au::EditedMaster>& read, const std::filesystem::path& path) {
  if (!read) return std::unexpected(em_import_error::Read{read.error()});
  const au::EditedMaster& em = *read;
  // Stops before any track is built, since spans derived from an incomplete marker list could be
  // wrong.
  if (em.markers_set_aside != 0) return std::unexpected(em_import_error::MarkersSetAside{em.markers_set_aside});

  project::Area area;
  const bool multichannel = em.channel_count != 2;
  area.kind = multichannel ? project::AreaKind::Multichannel : project::AreaKind::Stereo;
  area.channels = {em.channel_count, 0, 0};
  // A multichannel area is set to DST even when the master holds plain DSD, while a stereo area
  // follows the form of the master.
  area.frame_format = multichannel || em.is_dst ? project::FrameFormat::Dst : project::FrameFormat::PlainDsd;

  auto spans = au::track_spans_from_markers(em.markers, em.frame_count);
  if (!spans) return std::unexpected(em_import_error::Markers{spans.error()});

  project::EditMasterSource source{path, {}};
  source.tracks.reserve(spans->size());
  for (const au::TrackSpan& s : *spans) source.tracks.push_back({s.start, s.length});
  // Needs the windows filled in just above, and must run before source is moved into the area.
  const EmTrackIndexes indexes = em_track_windows(em.markers, source.tracks);
  const std::optional<std::uint32_t> first_offset = au::first_track_start_offset(em.markers);

  area.tracks.reserve(spans->size());
  for (std::size_t k = 0; k < spans->size(); ++k) {
    project::Track t;
    t.pause_before = (*spans)[k].pause;
    // The first track gets the smaller of the two values: a pause of 200 with a first offset of
    // 150 becomes 150, while a pause of 100 stays 100. Later tracks keep the pause from their
    // span.
    if (k == 0 && first_offset && t.pause_before >= *first_offset) t.pause_before = *first_offset;
    for (const std::uint32_t offset : indexes.offsets[k]) t.indexes.push_back(track_point_from_frames(offset));
    area.tracks.push_back(std::move(t));
  }
  area.audio.edit_master = std::move(source);
  area.compression = project::CompressionLevel::Max;

  EmImport out{em_project_records("en", project::CharacterSet::named(project::CharsetKind::Iso8859_1)), indexes.outside};
  // Replaces the whole list, so the default stereo area and its sample track are gone.
  out.project.areas = {std::move(area)};
  project::MasterTextLocale& text = out.project.master_text.front();
  au::fill_if_empty(text.album_title, em.title);
  au::fill_if_empty(text.album_artist, em.artist);
  return out;
}

EmImportResult<EmImport> import_edit_master(const std::filesystem::path& path) {
  // The project keeps the master's path absolute, so that it builds from any folder.
  return em_import_from(au::read_edited_master(path.string()), absolute_audio_path(path.string()));
}

// Returns the project alone. A caller that needs the number of index markers outside the tracks
// must use import_edit_master.
EmImportResult<project::Project> project_from_edit_master(const std::filesystem::path& path) {
  VN_TRY_ASSIGN(EmImport imported, import_edit_master(path));
  return std::move(imported.project);
}

// Track and marker numbers go through one_based_text for the reader, while counts, lengths and
// positions are printed as stored.
std::string marker_error_message(const au::MarkerError& error, Lang lang) {
  using std::to_string;
  return error.visit(common::overloaded{
      [&](const au::marker_error::NoTrack&) { return messages::render_build_text(lang, BuildText::MarkersNameNoTrack); },
      [&](const au::marker_error::TooManyTracks& e) {
        return messages::render_build_text(lang, BuildText::MarkersTooManyTracks, {{"count", to_string(e.count)}});
      },
      [&](const au::marker_error::TrackTooShort& e) {
        return messages::render_build_text(lang, BuildText::TrackTooShort,
                                           {{"track", messages::one_based_text(e.track)}, {"frames", to_string(e.frames)}});
      },
      [&](const au::marker_error::NotInOrder& e) {
        return messages::render_build_text(lang, BuildText::MarkersOutOfOrder, {{"at", messages::one_based_text(e.at)}});
      },
      [&](const au::marker_error::PastEnd& e) {
        return messages::render_build_text(lang, BuildText::MarkerPastEnd,
                                           {{"position", to_string(e.position)}, {"total", to_string(e.total)}});
      },
      [&](const au::marker_error::NeverEnded& e) {
        return messages::render_build_text(lang, BuildText::TrackNeverEnded, {{"track", messages::one_based_text(e.track)}});
      },
      [&](const au::marker_error::Contradiction& e) {
        return messages::render_build_text(lang, BuildText::MarkersContradict, {{"reason", e.reason}});
      },
      [&](const au::marker_error::PositionOverflow&) {
        return messages::render_build_text(lang, BuildText::MarkerPositionOverflow);
      },
  });
}

std::string fmt_em_import_error(const EmImportError& error, Lang lang) {
  return error.visit(common::overloaded{
      [&](const em_import_error::Read& e) {
        // The cast carries the reason over by number, so the two enumerations must keep matching
        // values. A reason added or moved in one of them has to be matched in the other, or the
        // wrong text appears.
        const auto reason = static_cast<messages::AudioReadText>(au::edit_master_error_reason(e.error));
        return messages::render_desktop_text(lang, DesktopText::EditedMasterImportFailed,
                                             {{"cause", std::string(messages::audio_read_text(lang, reason))}});
      },
      [&](const em_import_error::Markers& e) {
        // Shares its outer message with a read failure, and the marker text supplies the cause in
        // the same language.
        return messages::render_desktop_text(lang, DesktopText::EditedMasterImportFailed,
                                             {{"cause", marker_error_message(e.error, lang)}});
      },
      [&](const em_import_error::MarkersSetAside& e) {
        return messages::render_desktop_text(lang, DesktopText::EditedMasterBadMarkers,
                                             {{"count", std::to_string(e.count)}});
      },
  });
}

std::string EmImportError::text() const { return fmt_em_import_error(*this, Lang::English); }

// Nests the debug form of the inner error inside the name of the case, so a log keeps the details
// that the translated text leaves out.
std::string EmImportError::debug() const {
  return visit(common::overloaded{
      [](const em_import_error::Read& e) { return "Read(" + e.error.debug() + ")"; },
      [](const em_import_error::Markers& e) { return "Markers(" + e.error.debug() + ")"; },
      [](const em_import_error::MarkersSetAside& e) {
        return sacd::DebugStruct("MarkersSetAside").num("count", e.count).finish();
      },
  });
}

}  // namespace velnomar::audio_source
