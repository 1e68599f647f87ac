/*
 * Checks the audio of a project's areas and works out a plan for them: sample rate, mute flags,
 * mono tracks, usable sources and a list of issues. plan_area_audio sends an area either to
 * edit_master_area, where the tracks are windows of one file, or to track_file_area, where they
 * are separate files. Both write to one shared Planner, and a finding is added to its list without
 * ending the whole run. Track files pass read_strict before check_audio, and the later role and
 * play time passes rely on the records these two leave.
 */
#include "velnomar/audio_source/audio_plan.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <tuple>

#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/checked.h"
#include "velnomar/audio_source/dff_track_facts.h"
#include "velnomar/audio_source/pause_plan.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/audio_source/track_frames.h"
#include "velnomar/audio_source/track_roles.h"

namespace velnomar::audio_source {

namespace au = sacd::audio;
namespace ai = project::audio_issue;
using au::ChannelPosition;
using au::MuteMask;
using messages::AudioReadText;
using project::AudioIssue;

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kPlayTimeLimit = 1152000;  // 256 minutes of frames
constexpr std::uint64_t kDstPlaneBytes = au::kDstFrameBytesPerChannel;

// The fixed reason codes of the plan's own findings.
constexpr std::uint8_t kFewerDstFrames = 9;
constexpr std::uint8_t kMoreDstFrames = 10;
constexpr std::uint8_t kDsfDataOverflow = 27;
constexpr std::uint8_t kDstLengthOverflow = 28;
constexpr std::uint8_t kShorterThanDeclared = 29;
constexpr std::uint8_t kNoAudio = 30;

// Adds in 64 bits and caps the result at the 32-bit maximum, so a window end cannot wrap to a
// small number. For example, 4294967290 + 10 gives 4294967295.
std::uint32_t add_sat(std::uint32_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + b, kU32Max));
}

// The file names a loudspeaker for at least one of its channels: a DSDIFF
// channel id, or the ids its DSF channel type stands for.
bool names_a_channel(const ChannelSource& source) {
  // DSDIFF ids win when present. A DSF channel type that stands for no known ids becomes an empty
  // list, which counts as naming nothing.
  const std::vector<au::DffChannelId> ids =
      source.channel_ids ? *source.channel_ids
                         : au::dsf_channel_type_ids(source.dsf_channel_type).value_or(std::vector<au::DffChannelId>{});
  return !au::known_roles_of_channel_ids(ids).empty();
}

// A code without a matching text falls back to NotDsdiff, so an issue can still be raised for it.
AudioReadText reason(std::uint8_t code) {
  return project::audio_read_text_from_code(code).value_or(AudioReadText::NotDsdiff);
}

// What the plan learns of one track file while it works on the area.
struct SourceRecord {
  // read_strict fills the channel, payload, rate and DST fields, and they keep their defaults when
  // it fails. The passes that use them therefore test usable first.
  std::string path;
  bool is_dsf = false;
  bool read = false;  // the strict header read succeeded
  bool usable = false;
  ChannelSource channels;
  std::uint64_t payload = 0;  // DSD bytes of all channels (DST: as decoded)
  std::uint32_t rate = 0;
  bool dst = false;
  std::uint32_t dst_frames = 0;  // FRTE numFrames
  // The file's markers, read once (none for a DSF file): its pause, and in a
  // multichannel area its switch-off flags, come from them.
  au::DffResult<std::vector<au::DiinMarker>> markers = std::vector<au::DiinMarker>{};
};

// State shared by the areas of one run. The area methods add to plan and issues as they go, while
// the two has_ flags must be set before the first area is examined because some issues quote them.
struct Planner {
  AudioPlan plan;
  std::vector<AudioIssue> issues;
  bool has_stereo = false, has_multichannel = false;

  void raise(std::uint64_t area, auto payload) { issues.emplace_back(area, std::move(payload)); }
  void record_rate(std::uint32_t rate) {
    // The first usable source sets the plan's rate, and later ones leave it alone. A track file
    // with a different rate is reported by check_audio.
    if (!plan.sample_rate) plan.sample_rate = rate;
  }
  void index_check(std::uint64_t a, const project::Track& track, std::uint64_t t, std::uint32_t length);
  void pair_completion(AreaAudioPlan& out, std::uint64_t t, std::span<const ChannelPosition> positions,
                       MuteMask mask, std::uint8_t c);
  void role_issues(std::uint64_t a, std::uint64_t t,
                   const std::expected<std::vector<ChannelPosition>, PositionFailure>& positions, MuteMask mask,
                   std::uint8_t c);
  void play_time(std::uint64_t a, std::uint64_t total);
  void placed_layout(std::uint64_t a, const project::Area& area, std::span<const MuteMask> masks, AreaAudioPlan& out);
  void edit_master_area(std::uint64_t a, const project::Area& area, AreaAudioPlan& out);
  void track_file_area(std::uint64_t a, const project::Area& area, AreaAudioPlan& out);
  bool read_strict(std::uint64_t a, std::uint64_t k, SourceRecord& s);
  bool check_length(std::uint64_t a, std::uint64_t k, const SourceRecord& s);
  bool walk_dst(std::uint64_t a, std::uint64_t k, const SourceRecord& s);
  bool check_audio(std::uint64_t a, std::uint64_t k, const SourceRecord& s, bool valid, bool stereo,
                   std::span<const std::uint64_t> allowed);
};

// A stereo area must have 2 channels, another area 5 or 6. Channel and role checks are skipped
// when this fails, since they would be judged against a count that is not legal.
bool valid_config(const project::Area& area) {
  const std::uint8_t c = area.channels.count;
  return area.kind == project::AreaKind::Stereo ? c == 2 : (c == 5 || c == 6);
}

// A stereo area takes mono or stereo files. For a multichannel area, each of the 16 four-bit masks
// that is legal for the channel count adds the number of channels it leaves playing. Different
// masks can leave the same number, so the list is sorted first and then stripped of duplicates,
// which std::unique finds only among neighbours.
std::vector<std::uint64_t> allowed_counts(const project::Area& area) {
  if (area.kind == project::AreaKind::Stereo) return {1, 2};
  std::vector<std::uint64_t> counts;
  for (MuteMask m = 0; m < 16; ++m) {
    if (au::mute_mask_allowed(area.channels.count, m)) {
      counts.push_back(au::active_channel_numbers(area.channels.count, m).size());
    }
  }
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  return counts;
}

void Planner::index_check(std::uint64_t a, const project::Track& track, std::uint64_t t, std::uint32_t length) {
  for (std::size_t j = 0; j < track.indexes.size(); ++j) {
    const project::TrackPoint& mark = track.indexes[j];
    if (mark.seconds >= 60 || mark.frames >= 75) continue;  // the project checks report these
    const std::uint32_t at = time_code_to_frames(mark);
    // Frames count from 0, so a mark equal to the length is already past the end. In a track of
    // 160 frames, a mark at 0:02:10 is frame 2 * 75 + 10 = 160 and is reported, while 0:02:09 is
    // accepted.
    if (at >= length) raise(a, ai::IndexMarkPastTrackEnd{t, j, at, length});
  }
}

void Planner::pair_completion(AreaAudioPlan& out, std::uint64_t t, std::span<const ChannelPosition> positions,
                              MuteMask mask, std::uint8_t c) {
  // Records a track whose playing channels match no legal mask by themselves but which
  // track_mute_mask can still fit. Nothing is recorded when the playing channels already form a
  // legal layout. A track that cannot be fitted is skipped here too, because role_issues reports
  // that failure.
  const std::vector<ChannelPosition> muted = au::muted_channel_numbers(c, mask);
  std::vector<ChannelPosition> playing;
  for (const ChannelPosition p : positions) {
    if (std::find(muted.begin(), muted.end(), p) == muted.end()) playing.push_back(p);
  }
  if (au::mute_mask_for_active_channels(c, playing)) return;
  if (!track_mute_mask(positions, mask, c)) return;
  out.pair_completions.emplace_back(t, au::complete_channel_pairs(c, positions));
}

// A channel map of the wrong length, a channel the area does not have, a map
// entry with no loudspeaker in the area (0, or past its count), or positions
// that no legal mute mask fits; an unusable DSF channel set raises nothing.
void Planner::role_issues(std::uint64_t a, std::uint64_t t,
                          const std::expected<std::vector<ChannelPosition>, PositionFailure>& positions, MuteMask mask,
                          std::uint8_t c) {
  if (!positions) {
    if (const auto* m = positions.error().get_if<au::placement::MapLengthMismatch>()) {
      raise(a, ai::McChannelMapLength{t, m->map_length, m->file_channels});
    } else if (const auto* n = positions.error().get_if<position_failure::ChannelNotInArea>()) {
      raise(a, ai::McChannelRoleUnnamed{t, n->channel, n->name, c});
    }
    return;
  }
  // The positions are known at this point, so what remains is whether a legal mask fits them
  // together with the file's own switch-off flags.
  if (auto fit = track_mute_mask(*positions, mask, c); !fit) {
    if (const auto* entry = fit.error().get_if<au::placement::MapPositionNotInArea>()) {
      raise(a, ai::McMapPositionNotInArea{t, entry->channel, entry->position, c});
    } else if (const auto* none = fit.error().get_if<au::placement::NoSuchLayout>()) {
      raise(a, ai::McRoleLayoutNotAllowed{t, none->positions, c});
    }
  }
}

// The layout the tracks' placement gives the area: its mute flags, and the
// layout the area names when they do not give it.
void Planner::placed_layout(std::uint64_t a, const project::Area& area, std::span<const MuteMask> masks,
                            AreaAudioPlan& out) {
  // The flags are stored before the comparison below, so they stand even when the named layout
  // turns out to differ. The issue is raised only if both the named and the resulting flags
  // correspond to a layout, because it quotes the two.
  out.mute_flags = area_mute_flags(area.channels.track_mute_flags, masks);
  const std::optional<MuteMask> written = named_layout_not_given(area.channels, masks);
  if (!written) return;
  const std::uint8_t c = area.channels.count;
  const auto named = layout_of(c, area.channels.track_mute_flags);
  const auto built = layout_of(c, *written);
  if (!named || !built) return;
  raise(a, ai::McNamedLayoutNotGiven{c, area.channels.track_mute_flags, *written, static_cast<std::uint8_t>(*named),
                                      static_cast<std::uint8_t>(*built)});
}

void Planner::play_time(std::uint64_t a, std::uint64_t total) {
  // The limit itself is already too long: 256 * 60 * 75 = 1152000 frames is reported and 1151999
  // is accepted.
  if (total >= kPlayTimeLimit) raise(a, ai::TotalPlayTimeExceeded{total});
}

void Planner::edit_master_area(std::uint64_t a, const project::Area& area, AreaAudioPlan& out) {
  const project::EditMasterSource& source = *area.audio.edit_master;
  const std::uint8_t c = area.channels.count;
  // The source is counted before the read and counted as usable after it, so an unreadable file
  // leaves the two counts apart. The early return also leaves the area's output with the values
  // plan_area_audio gave it.
  plan.sources += 1;
  auto em = au::read_edited_master(source.path.string());
  if (!em) {
    raise(a, ai::EditMasterUnreadable{source.path, reason(au::edit_master_error_reason(em.error()))});
    return;
  }
  plan.usable_sources += 1;
  record_rate(em->sample_rate);

  const ChannelSource em_channels{em->channel_ids, em->channel_count, false, 0};
  const std::vector<ChannelMap> track_maps = track_channel_maps(area);
  if (valid_config(area)) {
    if (area.kind == project::AreaKind::Stereo) {
      if (em->channel_count != 2) raise(a, ai::EditMasterChannelMismatch{em->channel_count, c});
    } else {
      const std::vector<MuteMask> masks = em_track_mute_flags(em->markers, source.tracks);
      // The tracks share one file, so the same map and mask lead to the same role findings. This
      // list makes role_issues report such a finding once, at the first track that has it, while
      // pair_completion above still runs for each track.
      std::vector<std::pair<ChannelMap, MuteMask>> checked;
      for (std::size_t i = 0; i < area.tracks.size(); ++i) {
        // A track with no entry in the marker masks is treated as having nothing switched off.
        const MuteMask mask = i < masks.size() ? masks[i] : MuteMask{0};
        const ChannelMap& map = track_channel_map(track_maps, area.channel_map, i);
        const auto positions = file_channel_positions(em_channels, c, map);
        if (positions) pair_completion(out, i, *positions, mask, c);
        if (std::find(checked.begin(), checked.end(), std::pair{map, mask}) != checked.end()) continue;
        checked.emplace_back(map, mask);
        role_issues(a, i, positions, mask, c);
      }
      const auto roles = resolve_em_track_roles(em->channel_ids, em->channel_count, source.tracks, c,
                                                area.channel_map, track_maps, masks, marked_sound_answers(area), a);
      if (roles) placed_layout(a, area, roles->mute_masks, out);
    }
  }
  // Positions from the file alone, with no channel map applied. They tell whether the file can be
  // placed without the user's help, and the loop below compares each track's map with them to see
  // if one overrides the file.
  const auto named = file_channel_positions(em_channels, c, std::nullopt);
  out.roles_resolve = named.has_value();
  out.names_recorded = names_a_channel(em_channels);
  for (std::size_t i = 0; named && i < area.tracks.size(); ++i) {
    const ChannelMap& map = track_channel_map(track_maps, area.channel_map, i);
    out.map_overrides_names = out.map_overrides_names || (map && *map != *named);
  }

  if (source.tracks.size() != area.tracks.size()) {
    raise(a, ai::AudioTrackCountMismatch{area.tracks.size(), source.tracks.size()});
  }
  // The build lays each window out from where the previous one ended (the
  // program start for the first), so a gap before a window plays as its pause
  // when the pause is shorter: the track takes max(pause, gap) + frameCount.
  std::uint32_t prev_end = 0;
  // The first ProgramStart marker sets where the first gap is measured from; without one it is
  // measured from frame 0.
  for (const au::DiinMarker& m : em->markers) {
    if (m.markType == au::mark_type::ProgramStart) {
      prev_end = m.position;
      break;
    }
  }
  // 64 bits: every track may add a pause of up to 2^32 - 1 frames, and the
  // refusal names the true total (the sum stops at the 64-bit maximum, never
  // wraps).
  std::uint64_t total = 0;
  struct Placed {
    std::uint32_t start, count;
    std::uint64_t track;
  };
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < source.tracks.size(); ++i) {
    const project::EmTrackWindow& w = source.tracks[i];
    const project::Track* track = i < area.tracks.size() ? &area.tracks[i] : nullptr;
    // A window that starts before the previous end has no gap. The test also keeps the unsigned
    // subtraction from wrapping.
    const std::uint32_t gap = w.start_frame > prev_end ? w.start_frame - prev_end : 0;
    // Moved forward before the range check, so a rejected window still sets the point from which
    // the next gap is measured.
    prev_end = add_sat(w.start_frame, w.frame_count);
    // Added in 64 bits so that a sum past the 32-bit maximum shows up in the test below.
    const std::uint64_t end = std::uint64_t{w.start_frame} + w.frame_count;
    if (w.frame_count == 0 || end > kU32Max || end > em->frame_count) {
      // A rejected window adds no music, but its track's pause still counts toward the play time.
      if (track != nullptr) total = sacd::saturating_add(total, track->pause_before);
      raise(a, ai::EditMasterWindowOutOfRange{i, w.start_frame, w.frame_count, em->frame_count});
      continue;
    }
    if (w.frame_count < 75) raise(a, ai::TrackTooShort{i, w.frame_count});
    if (track != nullptr) index_check(a, *track, i, w.frame_count);
    const std::uint32_t whole = track != nullptr ? track_pause_plan(track->pause_before, track->pause_in_file, 0).whole : 0;
    // With the previous end at 1000, a start at 1150 and a pause of 100 frames, the gap of 150
    // wins, and a window of 3000 frames adds 3150.
    total = sacd::saturating_add(sacd::saturating_add(total, std::max(whole, gap)), w.frame_count);
    placed.push_back({w.start_frame, w.frame_count, i});
  }
  // Ordering by start puts overlapping windows side by side: if two windows overlap, the earlier
  // one also overlaps its direct successor. Comparing neighbours is therefore enough to detect
  // that an overlap exists. Count and track number make the order fixed for equal starts.
  std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) {
    return std::tie(x.start, x.count, x.track) < std::tie(y.start, y.count, y.track);
  });
  for (std::size_t i = 1; i < placed.size(); ++i) {
    const Placed& x = placed[i - 1];
    const Placed& y = placed[i];
    // Windows may touch. A window of 500 frames from 0 allows the next to start at 500, but a
    // start at 400 is reported.
    if (y.start < add_sat(x.start, x.count)) {
      raise(a, ai::EditMasterWindowsOverlap{x.track, y.track, x.start, x.count, y.start});
    }
  }
  play_time(a, total);
}

// The strict header read; false (with its issue raised) when it failed.
bool Planner::read_strict(std::uint64_t a, std::uint64_t k, SourceRecord& s) {
  if (s.is_dsf) {
    auto h = au::read_dsf_header_file(s.path);
    if (!h) {
      if (const auto* r = h.error().get_if<au::dsf_error::UnsupportedSampleRate>()) {
        raise(a, ai::DffWrongSampleRate{k, r->rate});
      } else {
        raise(a, ai::DffUnreadable{k, s.path, reason(au::dsf_error_reason(h.error()))});
      }
      return false;
    }
    // A DSF file has no channel ids, so its channel type is kept for names_a_channel and the
    // position lookup to work from.
    s.channels = ChannelSource{std::nullopt, h->channel_num, true, h->channel_type};
    s.payload = h->payload_bytes;
    s.rate = h->sampling_frequency;
    return true;
  }
  auto h = au::read_dff_header_file(s.path);
  if (h) {
    s.channels = ChannelSource{std::move(h->channels), 0, false, 0};
    // The count is taken from the list after the move, because the header's own list has been
    // given away by then.
    s.channels.channel_count = s.channels.channel_ids->size();
    s.payload = h->sound_bytes;
    s.rate = h->sample_rate;
    return true;
  }
  // An error that names a compression kind sends the file to the DST header reader, so a DST file
  // is not refused for failing the plain DSD read.
  if (dff_compression_kind(h.error())) {
    auto d = au::read_dff_dst_header_file(s.path);
    if (!d) {
      raise(a, ai::DffUnreadable{k, s.path, reason(au::dff_error_reason(d.error()))});
      return false;
    }
    // The payload of a DST file is its size once decoded, which lets the later frame arithmetic
    // treat both formats alike. A size that cannot be represented is reported here.
    const auto payload = decoded_dst_bytes(d->frame_count, d->channels.size());
    if (!payload) {
      raise(a, ai::DffUnreadable{k, s.path, reason(kDstLengthOverflow)});
      return false;
    }
    s.channels = ChannelSource{std::move(d->channels), 0, false, 0};
    s.channels.channel_count = s.channels.channel_ids->size();
    s.payload = *payload;
    s.rate = d->sample_rate;
    s.dst = true;
    s.dst_frames = d->frame_count;
    return true;
  }
  if (const auto* r = h.error().get_if<au::dff_error::UnsupportedSampleRate>()) {
    // A partial frame needs at least one channel to be measured against, so the same error with
    // zero channels is reported as a file without audio.
    raise(a, ai::DffWrongSampleRate{k, r->rate});
  } else if (const auto* p = h.error().get_if<au::dff_error::PayloadNotWholeFrames>(); p && p->channels != 0) {
    raise(a, ai::DffPartialFrame{k});
  } else if (p != nullptr) {
    raise(a, ai::DffUnreadable{k, s.path, reason(kNoAudio)});
  } else {
    raise(a, ai::DffUnreadable{k, s.path, reason(au::dff_error_reason(h.error()))});
  }
  return false;
}

// The file holds the audio its header declares; false with the issue raised.
bool Planner::check_length(std::uint64_t a, std::uint64_t k, const SourceRecord& s) {
  // A file whose size cannot be learned passes the length comparison, but the header is still
  // parsed below, and a failure to open or read it is reported there.
  std::uint64_t length = std::numeric_limits<std::uint64_t>::max();  // unknown: no limit
  if (auto file = sacd::File::open_regular(s.path)) {
    if (auto size = file->size()) length = *size;
  }
  auto reader = au::CountingReader::open(s.path);
  std::uint64_t end = 0;
  if (s.is_dsf) {
    auto info = reader ? au::parse_dsf_header(std::move(*reader), true)
                       : au::DsfResult<au::DsfInfo>(std::unexpected(au::DsfReadError(au::dsf_error::Io{reader.error().io_class()})));
    if (!info) {
      raise(a, ai::DffUnreadable{k, s.path, reason(au::dsf_error_reason(info.error()))});
      return false;
    }
    // Channels times blocks times block size, plus the position after the header, gives the end of
    // the audio. Each step is checked, since a wrapped result would be small and make a short file
    // look complete. A failed step is passed down the chain and handled once.
    const auto blocks = sacd::checked_mul(std::uint64_t{info->channel_num}, info->blocks_per_channel, "DSF data");
    const auto data = blocks ? sacd::checked_mul(*blocks, std::uint64_t{au::kDsfBlockBytes}, "DSF data") : blocks;
    const auto sum = data ? sacd::checked_add(info->reader.position(), *data, "DSF data") : data;
    if (!sum) {
      raise(a, ai::DffUnreadable{k, s.path, reason(kDsfDataOverflow)});
      return false;
    }
    end = *sum;
  } else {
    auto info = reader ? au::parse_dff_header(std::move(*reader), true)
                       : au::DffResult<au::DffInfo>(std::unexpected(au::DffReadError(au::dff_error::Io{reader.error().io_class()})));
    if (!info) {
      raise(a, ai::DffUnreadable{k, s.path, reason(au::dff_error_reason(info.error()))});
      return false;
    }
    const auto sum = sacd::checked_add(info->reader.position(), info->sound_bytes, "DSDIFF sound end");
    if (!sum) {
      raise(a, ai::DffUnreadable{k, s.path, reason(kShorterThanDeclared)});
      return false;
    }
    end = *sum;
  }
  // Data after the declared audio is accepted; only a file that ends too early fails.
  if (length < end) {
    raise(a, ai::DffUnreadable{k, s.path, reason(kShorterThanDeclared)});
    return false;
  }
  return true;
}

// Counts the DSTF frames of a DST file against its FRTE count. The reader's
// buffer holds one frame header, so each frame costs one 12-byte read and a
// seek past its body, which is never read.
bool Planner::walk_dst(std::uint64_t a, std::uint64_t k, const SourceRecord& s) {
  auto fail = [&](const au::DffReadError& e) {
    raise(a, ai::DffUnreadable{k, s.path, reason(au::dff_error_reason(e))});
    return false;
  };
  auto file = sacd::File::open_regular(s.path);
  if (!file) return fail(au::dff_error::Io{file.error().io_class()});
  auto walk = au::dff_dst_reader_from(au::CountingReader(std::move(*file), 12));
  if (!walk) return fail(walk.error());
  std::uint32_t count = 0;
  for (;;) {
    auto step = au::next_dst_frame(*walk, false);
    if (!step) return fail(step.error());
    if (step->kind == au::DstStep::Kind::End) break;
    // Tested before the increment, so the count cannot wrap to 0 and then match a small declared
    // number.
    if (count == kU32Max) return fail(au::dff_error::FieldTruncated{"DSTF count overflow"});
    ++count;
  }
  if (count < s.dst_frames) {
    raise(a, ai::DffUnreadable{k, s.path, reason(kFewerDstFrames)});
    return false;
  }
  if (count > s.dst_frames) {
    raise(a, ai::DffUnreadable{k, s.path, reason(kMoreDstFrames)});
    return false;
  }
  return true;
}

// The audio of a file whose header was read, against the file itself and the
// area it feeds; false with the issues raised.
bool Planner::check_audio(std::uint64_t a, std::uint64_t k, const SourceRecord& s, bool valid, bool stereo,
                          std::span<const std::uint64_t> allowed) {
  bool ok = check_length(a, k, s);
  // walk_dst stands on the left so that it runs even when the length check failed, and both
  // findings are reported.
  if (s.dst) ok = walk_dst(a, k, s) && ok;
  const std::uint64_t n = s.channels.channel_count;
  // Guards the remainder below against division by zero and keeps a file without audio from also
  // getting a channel count issue.
  const bool empty = s.payload == 0 || n == 0;
  if (empty) {
    raise(a, ai::DffUnreadable{k, s.path, reason(kNoAudio)});
    ok = false;
  }
  // The order of the cases matters. Seven or more channels are reported as too many whatever the
  // area, and the mono and stereo cases are reached only for a multichannel area. The has_ flags
  // let the message take account of whether the project has an area of the other kind.
  if (!empty && valid && std::find(allowed.begin(), allowed.end(), n) == allowed.end()) {
    if (n >= 7) {
      raise(a, ai::TooManyChannels{k, n});
    } else if (stereo) {
      raise(a, ai::MultichannelFileInStereoArea{k, n, has_multichannel});
    } else if (n == 1) {
      raise(a, ai::MonoFileInMultichannelArea{k, has_stereo});
    } else if (n == 2) {
      raise(a, ai::StereoFileInMultichannelArea{k, has_stereo});
    } else {
      raise(a, ai::SixChannelsInFiveChannelArea{k});
    }
    ok = false;
  }
  if (s.rate != au::kDsd64SampleRate) {
    raise(a, ai::DffWrongSampleRate{k, s.rate});
    ok = false;
  }
  // Each channel must have the same number of bytes: 9408 bytes divide evenly over 2 channels,
  // while 9409 do not.
  if (!empty && s.payload % n != 0) {
    raise(a, ai::DffPartialFrame{k});
    ok = false;
  }
  return ok;
}

void Planner::track_file_area(std::uint64_t a, const project::Area& area, AreaAudioPlan& out) {
  const std::uint8_t c = area.channels.count;
  const bool valid = valid_config(area);
  const bool stereo = area.kind == project::AreaKind::Stereo;
  const std::vector<std::uint64_t> allowed = allowed_counts(area);
  const auto& files = area.audio.tracks;
  if (files.size() != area.tracks.size()) raise(a, ai::AudioTrackCountMismatch{area.tracks.size(), files.size()});

  // One record per file, in track order. The passes below walk the same indexes, and a failed file
  // keeps its place so that the others do not shift to another track.
  std::vector<SourceRecord> records(files.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    SourceRecord& s = records[k];
    s.path = files[k].dff_path.string();
    s.is_dsf = is_dsf_path(s.path);
    s.read = read_strict(a, k, s);
    if (s.read) s.usable = check_audio(a, k, s, valid, stereo, allowed);
    if (s.usable) record_rate(s.rate);
    // After the audio's own reads; a file whose audio is unusable has said so,
    // and one whose markers cannot be read says it here, once.
    s.markers = au::track_file_markers(s.path);
    if (s.usable && !s.markers) {
      raise(a, ai::DffUnreadable{k, s.path, reason(au::dff_error_reason(s.markers.error()))});
    }
  }

  const std::vector<ChannelMap> track_maps = track_channel_maps(area);
  std::uint64_t usable = 0;
  bool roles_resolve = true;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const SourceRecord& s = records[k];
    if (!s.usable) continue;
    ++usable;
    // Stereo channel settings on a track make no sense when its file has one channel, so the pair
    // is reported instead of being ignored.
    if (stereo && s.channels.channel_count == 1 && k < area.tracks.size() && area.tracks[k].stereo_channels) {
      raise(a, ai::StereoChannelsForMonoFile{k});
    }
    if (s.channels.channel_count == 1) out.mono_tracks.push_back(k);
    const auto named = file_channel_positions(s.channels, c, std::nullopt);
    // One usable file that cannot be placed by its own names makes the whole area unresolved.
    roles_resolve = roles_resolve && named.has_value();
    out.names_recorded = out.names_recorded || names_a_channel(s.channels);
    const ChannelMap& map = track_channel_map(track_maps, area.channel_map, k);
    if (named && map && *map != *named) out.map_overrides_names = true;
  }
  plan.sources += files.size();
  plan.usable_sources += usable;
  // The flag started as true, so an area with no usable file has to be ruled out separately.
  out.roles_resolve = usable > 0 && roles_resolve;
  if (!stereo && valid) {
    const std::vector<ChannelPosition> playing = au::active_channel_numbers(c, area.channels.track_mute_flags);
    // Checked only when no DSF channel type describes the channels that play; in that case each
    // DSF file is tested, with its channel map taken into account.
    if (!dsf_type_for_positions(playing, c)) {
      for (std::size_t k = 0; k < records.size(); ++k) {
        const SourceRecord& s = records[k];
        if (!s.is_dsf) continue;
        const bool has_map = track_channel_map(track_maps, area.channel_map, k).has_value();
        if (dsf_track_cannot_describe(s.usable, s.channels.channel_count, playing, c, has_map)) {
          raise(a, ai::McDsfLayoutUnsupported{k, playing});
        }
      }
    }
    // Each file's switch-off flags, or why its markers could not be read.
    std::vector<au::DffResult<MuteMask>> flags;
    // Built for unusable files as well, so that flags[k] stays in step with records[k] and
    // files[k].
    flags.reserve(records.size());
    for (const SourceRecord& s : records) {
      if (s.markers) {
        flags.emplace_back(track_file_mute_flags(*s.markers));
      } else {
        flags.emplace_back(std::unexpected(s.markers.error()));
      }
    }
    for (std::size_t k = 0; k < records.size(); ++k) {
      const SourceRecord& s = records[k];
      if (!s.usable) continue;
      const auto positions = file_channel_positions(s.channels, c, track_channel_map(track_maps, area.channel_map, k));
      // When the positions could not be found, the mask stays 0 and is not used, because
      // role_issues then reports the position failure and returns.
      MuteMask mask = 0;
      if (positions) {
        // A file whose markers could not be read has said so: its roles are
        // not judged with marks taken as none.
        if (!flags[k]) continue;
        mask = *flags[k];
        pair_completion(out, k, *positions, mask, c);
      }
      role_issues(a, k, positions, mask, c);
    }
    const auto roles =
        resolve_area_track_roles(files, flags, c, area.channel_map, track_maps, marked_sound_answers(area), a);
    if (roles) placed_layout(a, area, roles->mute_masks, out);
  }

  // Play time, with each usable file judged as the build lays it out: the last
  // frame padded, the pause taken from the head of the file where it has one,
  // and index marks counted from the file's marked start. The total is kept in
  // 64 bits, like the Edited Master's.
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const SourceRecord& s = records[k];
    const project::Track* track = k < area.tracks.size() ? &area.tracks[k] : nullptr;
    // A file whose markers could not be read has no known pause in it.
    if (!s.usable || !s.markers) {
      // The file's length is not counted here, but the pause asked for in the project still is.
      if (track != nullptr) total = sacd::saturating_add(total, track->pause_before);
      continue;
    }
    const auto frame_bytes = sacd::checked_mul(s.channels.channel_count, kDstPlaneBytes, "frame bytes");
    if (!frame_bytes || *frame_bytes == 0) {
      if (track != nullptr) total = sacd::saturating_add(total, track->pause_before);
      continue;
    }
    // The build pads the last frame: a partial frame counts whole.
    const std::uint64_t whole_frames = s.payload / *frame_bytes + (s.payload % *frame_bytes != 0 ? 1 : 0);
    const std::uint32_t f = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole_frames, kU32Max));
    const std::uint32_t lead_in = au::first_track_start_offset(*s.markers).value_or(0);
    const TrackPausePlan pause = track != nullptr ? track_pause_plan(track->pause_before, track->pause_in_file, lead_in)
                                                  : track_pause_plan(0, 0, lead_in);
    // The part of the file used as pause is not music. The minimum keeps the result at 0 when that
    // part is longer than the file.
    const std::uint32_t music = f - std::min(pause.lead, f);
    if (music < 75) raise(a, ai::TrackTooShort{k, music});
    // Index marks start after the skipped frames. With 1000 frames, a lead of 150 and a skip of
    // 50, the music is 850 frames and marks must stay below 800.
    if (track != nullptr) index_check(a, *track, k, music > pause.skip ? music - pause.skip : 0);
    // The full file length is added, not the music alone, because its lead frames still take up
    // playing time. Only silence that is not in the file comes on top: 1000 frames with 50 of
    // silence add 1050.
    total = sacd::saturating_add(sacd::saturating_add(total, pause.silence), f);
  }
  play_time(a, total);
}

}  // namespace

// A channel flag survives only if every track has it set, so a channel used by one track stays on
// for the area: 0x0C and 0x04 give 0x04. Starting from 0x0F limits the result to the low four
// bits. With no masks the area's own flags are returned, since the starting value would otherwise
// switch off the lot.
std::uint8_t area_mute_flags(std::uint8_t default_flags, std::span<const MuteMask> masks) {
  if (masks.empty()) return default_flags;
  std::uint8_t flags = 0x0F;
  for (const MuteMask m : masks) flags &= m;
  return flags;
}

project::TrackPoint frames_to_time_code(std::uint32_t n) {
  // 256 minutes do not fit in the 8-bit field, so the minutes stop at 255. Frame 4653 becomes
  // 1:02:03, from 4653 / 4500 = 1, (4653 / 75) % 60 = 2 and 4653 % 75 = 3.
  const std::uint32_t minutes = n >= kPlayTimeLimit ? 255 : n / 4500;
  return project::TrackPoint{static_cast<std::uint8_t>(minutes), static_cast<std::uint8_t>((n / 75) % 60),
                             static_cast<std::uint8_t>(n % 75)};
}

// The reverse of the conversion above for times below the limit: 1:02:03 gives 4500 + 150 + 3 =
// 4653. Seconds and frames are not range-checked, so index_check filters them before calling.
std::uint32_t time_code_to_frames(const project::TrackPoint& t) {
  return std::uint32_t{t.minutes} * 4500 + std::uint32_t{t.seconds} * 75 + t.frames;
}

AudioPlan plan_area_audio(std::span<const project::Area> areas) {
  Planner p{{}, {}, false, false};
  for (const project::Area& area : areas) {
    // A separate pass over the areas, so that an issue in the first area already knows whether a
    // later one is of the other kind.
    p.has_stereo = p.has_stereo || area.kind == project::AreaKind::Stereo;
    p.has_multichannel = p.has_multichannel || area.kind == project::AreaKind::Multichannel;
  }
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const project::Area& area = areas[a];
    AreaAudioPlan out;
    out.is_stereo = area.kind == project::AreaKind::Stereo;
    out.channel_count = area.channels.count;
    // The area's own flags are the starting value; placed_layout replaces them when the tracks'
    // roles could be resolved.
    out.mute_flags = area.channels.track_mute_flags;
    out.from_edit_master = area.audio.edit_master.has_value();
    if (out.from_edit_master) {
      p.edit_master_area(a, area, out);
    } else {
      p.track_file_area(a, area, out);
    }
    p.plan.areas.push_back(std::move(out));
  }
  // The issue list is set only when it holds something, so its presence alone tells a caller that
  // there are findings.
  if (!p.issues.empty()) p.plan.issues = std::move(p.issues);
  // The plan is a member of a local object, which a plain return would copy.
  return std::move(p.plan);
}

// Runs the complete plan, including the file reads, and keeps the issues alone. No value means
// nothing was found.
std::optional<std::vector<AudioIssue>> check_area_audio(std::span<const project::Area> areas) {
  return plan_area_audio(areas).issues;
}

}  // namespace velnomar::audio_source
