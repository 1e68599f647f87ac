// The build's self-check: the written image re-read, its audio compared with
// the sources rebuilt from the project and the pause plans, its file systems
// and bridge checked and the conformance rules run.
#include "velnomar/build/self_check.h"

#include <limits>
#include <memory>

#include "build_work.h"
#include "sacd/layout/image_reader.h"
#include "sacd/layout/layout_validation.h"
#include "velnomar/audio_source/dff_track_facts.h"
#include "velnomar/audio_source/em_frames.h"
#include "velnomar/audio_source/mc_interleave.h"
#include "velnomar/audio_source/track_frames.h"
#include "velnomar/audio_source/track_roles.h"
#include "self_check_support.h"

namespace velnomar::build {

namespace be = build_error;
namespace as = audio_source;

namespace {

// True when the reader gave the whole image back as one uninterpreted span. reread_image asks this
// before it counts areas, so such an image is reported as unparsed and not as having none.
bool is_opaque(const sacd::TypedDisc& disc) {
  return disc.areas.empty() && !disc.tail_region && disc.master_regions.size() == 1 &&
         sacd::is_source_span_of(disc.master_regions.front(), sacd::SpanKind::OpaqueImage);
}

// The frames the comparison goes through: every track's length, its silence
// and file pause, twice over for a DST area (read, then decoded).
std::uint64_t comparison_total(const BuildWork& work) {
  // The sums saturate instead of wrapping, so absurd lengths give a huge total and not a small
  // one.
  std::uint64_t total = 0;
  for (std::size_t a = 0; a < work.encoded.size(); ++a) {
    const EncodedArea& area = work.encoded[a];
    std::uint64_t sum = 0;
    for (const TrackTimeCodes& t : area.time_codes) {
      const sacd::audio::TimeCode& l = t.length;
      // A length of all 0xFF is not counted as time: it would add 1,166,880 frames to the total.
      if (l.minutes == 0xFF && l.seconds == 0xFF && l.frames == 0xFF) continue;
      // At 75 frames a second, a minute is 4500 frames: 3 min 20 s 10 frames gives 13500 + 1500 +
      // 10 = 15010.
      sum = saturating_add(sum, std::uint64_t{l.minutes} * 4500 + std::uint64_t{l.seconds} * 75 + l.frames);
    }
    if (a < work.pause_plans.size()) {
      const PausePlan& plan = work.pause_plans[a];
      // The two lists are read in step, so the shorter one bounds the loop.
      const std::size_t n = std::min(plan.silence_frames.size(), plan.file_pause_frames.size());
      for (std::size_t k = 0; k < n; ++k)
        sum = saturating_add(sum, saturating_add(plan.silence_frames[k], plan.file_pause_frames[k]));
    }
    // Frame format 0 is DST. 15010 frames become 30020, which matches the comparison adding twice
    // a batch's length once its outcomes are in.
    if (area.audio.layout.frame_format == 0) sum = saturating_add(sum, sum);
    total = saturating_add(total, sum);
  }
  return total;
}

// Wraps a frame source whose frames are channel planes: each frame is
// interleaved for the re-read channel count.
template <typename Next>
SourceFrameFn interleaving(Next next, std::uint8_t channels, const char* failure) {
  // The closure owns `next` and is mutable because calling it advances the source. An empty
  // optional passes through unchanged: it marks the end of the source, by which the comparison
  // tells too few frames from too many.
  return [next = std::move(next), channels, failure]() mutable -> BuildResult<std::optional<sacd::Bytes>> {
    VN_TRY_ASSIGN(std::optional<sacd::audio::ChannelPlanes> planes, next());
    if (!planes) return std::optional<sacd::Bytes>{};
    auto bytes = sacd::audio::interleave_planes(*planes, channels);
    // `failure` is kept as a bare pointer, so it must outlive the closure; the callers in this
    // file pass string literals.
    if (!bytes) return std::unexpected(read_back(failure));
    return std::optional<sacd::Bytes>{std::move(*bytes)};
  };
}

// One entry per project track, empty where the track sets no channels, so that positions still
// match track numbers.
std::vector<std::optional<project::StereoChannels>> stereo_routes(const project::Area& area) {
  std::vector<std::optional<project::StereoChannels>> routes;
  for (const project::Track& t : area.tracks) routes.push_back(t.stereo_channels);
  return routes;
}

// The channel count of every track file of a stereo area, in track order.
BuildResult<std::vector<std::uint64_t>> track_file_channel_counts(const project::Area& area) {
  std::vector<std::uint64_t> counts;
  for (std::size_t k = 0; k < area.audio.tracks.size(); ++k) {
    const std::string path = area.audio.tracks[k].dff_path.string();
    // DSF files give the count in their header, other files go through the DFF reader. Either way
    // the first unreadable file ends the loop, with its track index k in the error.
    if (as::is_dsf_path(path)) {
      auto header = sacd::audio::read_dsf_header_file(path);
      if (!header) return std::unexpected(be::TrackDsfUnreadable{header.error(), k});
      counts.push_back(header->channel_num);
    } else {
      VN_TRY_ASSIGN(const as::DffTrackDsdSize size, as::dff_track_dsd_size(path, k));
      counts.push_back(size.channel_count);
    }
  }
  return counts;
}

// Rebuilds the frames of a stereo area from its track files. The channel counts are collected
// first, over the same track list as the loop below, so counts[k] exists for every k.
BuildResult<SourceFrameFn> stereo_source(const project::Area& area, const PausePlan& plan, std::uint8_t channels) {
  VN_TRY_ASSIGN(const std::vector<std::uint64_t> counts, track_file_channel_counts(area));
  std::vector<as::TrackInput> inputs;
  for (std::size_t k = 0; k < area.audio.tracks.size(); ++k) {
    std::optional<std::array<std::uint8_t, 2>> routing;
    if (k < area.tracks.size() && area.tracks[k].stereo_channels) {
      const project::StereoChannels& sc = *area.tracks[k].stereo_channels;
      routing = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(sc.left), static_cast<std::uint8_t>(sc.right)};
    }
    // A track beyond the end of the plan's list gets no silence.
    const std::uint32_t silence = k < plan.silence_frames.size() ? plan.silence_frames[k] : 0;
    // The third field marks a track file with a single channel.
    inputs.push_back({area.audio.tracks[k].dff_path.string(), silence, counts[k] == 1, routing});
  }
  // Held by shared pointer, so copies of the returned function share one reading position instead
  // of each starting over.
  auto source = std::make_shared<as::TrackFrameSource>(std::move(inputs));
  return interleaving([source] { return source->next_frame(); }, channels,
                      "self-check could not interleave a stereo source frame");
}

// One byte per marked-sound answer: 1 for Mute and 0 for anything else.
std::vector<std::uint8_t> marked_mute_bytes(const project::Area& area) {
  std::vector<std::uint8_t> marked;
  for (const auto& answer : as::marked_sound_answers(area)) marked.push_back(answer == project::MarkedChannelSound::Mute ? 1 : 0);
  return marked;
}

// Rebuilds the frames of a multichannel area. The track roles are resolved first, since a project
// whose channels cannot be assigned has no source to compare with.
BuildResult<SourceFrameFn> multichannel_source(const project::Area& area, std::uint64_t index, const PausePlan& plan,
                                               std::uint8_t channels) {
  VN_TRY_ASSIGN(as::TrackRoles roles, as::area_track_roles(area, index));
  std::vector<std::string> paths;
  for (const project::TrackAudio& t : area.audio.tracks) paths.push_back(t.dff_path.string());
  // Built from the inside out: the interleaver takes paths, silences and roles, then the
  // marked-sound flags are added, then the file pauses as lead-in frames. All of it must be in
  // place before the first frame is drawn.
  auto state = std::make_shared<as::McInterleaver>(as::with_lead_in_frames(
      as::with_marked_sound_flags(as::new_mc_interleaver(std::move(paths), plan.silence_frames, area.channels,
                                                         std::move(roles.roles), std::move(roles.mute_masks), index,
                                                         area.silence_empty_channels),
                                  marked_mute_bytes(area)),
      plan.file_pause_frames));
  return interleaving([state] { return as::interleave_mc_frames(*state); }, channels,
                      "self-check could not interleave a multichannel source frame");
}

// Rebuilds the frames of an area cut from one Edited Master file. The pause plan's windows say
// which stretch of the file each track takes.
BuildResult<SourceFrameFn> edited_master_source(const project::Area& area, std::uint64_t index, const PausePlan& plan,
                                                const std::string& path, std::uint8_t channels) {
  auto master = sacd::audio::read_edited_master(path);
  if (!master) return std::unexpected(be::EditMasterUnusable{master.error()});
  std::vector<project::EmTrackWindow> windows;
  for (const EmWindow& w : plan.em_windows) windows.push_back({w.start, w.frames});
  as::TrackRoles roles;
  // A two-channel area needs no channel roles: `roles` stays empty, and the stereo routing set
  // further down applies instead.
  if (area.channels.count != 2) {
    const auto masks = as::em_track_mute_flags(master->markers, windows);
    VN_TRY_ASSIGN(roles, as::resolve_em_track_roles(master->channel_ids, master->channel_count, windows,
                                                    area.channels.count, area.channel_map, as::track_channel_maps(area),
                                                    masks, as::marked_sound_answers(area), index));
  }
  auto source = std::make_shared<as::EmFrameSource>(
      as::new_em_frame_source(*master, path, windows, plan.silence_frames, index, area.channels.count));
  // The source is completed field by field after construction, which has to happen before the
  // returned function is first called.
  source->roles = std::move(roles.roles);
  source->mute_masks = std::move(roles.mute_masks);
  source->stereo_routing = stereo_routes(area);
  for (std::uint8_t m : marked_mute_bytes(area)) source->marked_mute.push_back((m & 1) != 0);
  source->lead_in = plan.file_pause_frames;
  return interleaving([source] { return as::next_source_frame(*source); }, channels,
                      "self-check could not interleave an Edited Master source frame");
}

// Compares area by area and stops at the first failure. One run object serves all areas, so the
// progress count carries on from area to area and the decode workers, once made, are used again.
BuildResult<void> compare_audio(const BuildWork& work, const std::string& image, const sacd::TypedDisc& disc) {
  AudioCompareRun run{.cancel = work.cancel,
                      .progress = [&work](std::uint64_t done, std::uint64_t total) { work.selfcheck_progress(done, total); },
                      .shared_frames_done = work.progress ? &work.progress->frames_done : nullptr,
                      .threads = std::max<std::uint32_t>(work.workers, 1),
                      .frames_done = 0,
                      .frames_total = comparison_total(work)};
  // Reports zero at once, so the total is known before the first frames are compared.
  work.selfcheck_progress(0, run.frames_total);
  if (work.cancelled()) return std::unexpected(be::BuildCancelled{});
  for (std::size_t i = 0; i < work.project.areas.size(); ++i) {
    // These bounds are checked before anything is indexed: the image may hold fewer areas than the
    // project, and that must end in an error.
    if (i >= work.pause_plans.size()) return std::unexpected(read_back("self-check has no pause plan for an area"));
    if (i >= disc.areas.size()) return std::unexpected(read_back("re-read disc is missing an expected area"));
    const sacd::AreaToc* toc = first_record<sacd::region::AreaToc>(disc.areas[i].toc_1_block);
    if (toc == nullptr) return std::unexpected(read_back("re-read disc has no Area TOC in its TOC-1 block"));
    // The frame format is the low four bits of the flags: 0x42 gives 2. The upper bits are masked
    // off so that they cannot upset the comparison below.
    const std::uint8_t format = toc->area_flags & 0x0F;
    // The preparation left one encoded area per project area; a missing one cannot match.
    if (i >= work.encoded.size() || format != work.encoded[i].audio.layout.frame_format)
      return std::unexpected(read_back("re-read disc Frame_Format does not match the encoded area"));
    // The source is interleaved for the count read from the image, so a wrong count is reported
    // here and not as differing audio.
    if (toc->n_channels != work.encoded[i].audio.layout.channels)
      return std::unexpected(read_back("re-read disc N_Channels does not match the encoded area"));

    const project::Area& area = work.project.areas[i];
    const PausePlan& plan = work.pause_plans[i];
    SourceFrameFn source;
    // An Edited Master is looked for first, whatever the channel count; the count then decides
    // between the two kinds of track file source.
    if (area.audio.edit_master) {
      VN_TRY_ASSIGN(source, edited_master_source(area, i, plan, area.audio.edit_master->path.string(), toc->n_channels));
    } else if (toc->n_channels == 2) {
      VN_TRY_ASSIGN(source, stereo_source(area, plan, toc->n_channels));
    } else {
      VN_TRY_ASSIGN(source, multichannel_source(area, i, plan, toc->n_channels));
    }
    // Preparing a source may read headers and markers from several files, so cancelling is
    // honoured again before the long comparison.
    if (work.cancelled()) return std::unexpected(be::BuildCancelled{});
    VN_TRY(compare_area_audio(run, image, disc.areas[i].audio, format, toc->n_channels, source));
  }
  // The total is worked out from time codes and plans, not from the frames read. Reporting it as
  // done brings the progress to its end even if the two differ.
  work.selfcheck_progress(run.frames_total, run.frames_total);
  return {};
}

}  // namespace

// Reads the image back and checks its structure, from coarse to fine, so that the error names the
// most basic thing wrong. The caller gets a disc with one or two areas, as many as were encoded.
BuildResult<sacd::TypedDisc> reread_image(const std::string& image, std::size_t encoded_areas) {
  auto disc = sacd::read_image(image);
  if (!disc) {
    // A failed read is reported as an unreadable image; other errors mean that the bytes were read
    // but did not make sense.
    if (const auto* io = disc.error().get_if<sacd::image_read::Io>())
      return std::unexpected(unread_image(image, io->error, "self-check import_iso"));
    return std::unexpected(be::BlockBuild{disc.error().debug(), "self-check import_iso"});
  }
  if (is_opaque(*disc)) return std::unexpected(read_back("assembled image did not parse as a SACD disc"));
  if (disc->areas.empty() || disc->areas.size() > 2) return std::unexpected(read_back("assembled image has 0 or >2 audio areas"));
  // compare_audio pairs disc and encoded areas by index, so their numbers must agree.
  if (disc->areas.size() != encoded_areas)
    return std::unexpected(read_back("assembled image area count disagrees with the project / encoded audio"));
  // The disc is compiled back into a region map and that map is validated; all the problems found
  // go into one error.
  std::vector<std::string> problems = sacd::validate_layout(sacd::compile_region_map(*disc).regions);
  if (!problems.empty()) return std::unexpected(be::LayoutCheckFailed{std::move(problems)});
  return std::move(*disc);
}

// The re-read comes first because the later steps work on the disc it returns. Each step runs only
// if the one before succeeded, so the first failure is the result, and a cancelled comparison also
// ends the check.
BuildResult<void> self_check(BuildWork& work, const std::string& temp_image) {
  VN_TRY_ASSIGN(const sacd::TypedDisc disc, reread_image(temp_image, work.encoded.size()));
  VN_TRY(compare_audio(work, temp_image, disc));
  VN_TRY(check_file_systems(work.project.file_system, temp_image, disc));
  return check_conformance(disc, temp_image);
}

}  // namespace velnomar::build
