// Every area's audio as finished sectors in a temporary file: the pause plan,
// the preparation (track files through the area preparation, an Edited Master
// through its windows here), the Time_Codes of the tracks and their index
// marks; then, with two areas, the second area's sectors appended to the first.
#include "velnomar/build/area_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "build_work.h"
#include "sacd/audio/roles.h"
#include "velnomar/audio_source/em_frames.h"
#include "velnomar/audio_source/mc_interleave.h"
#include "velnomar/audio_source/pause_plan.h"
#include "velnomar/audio_source/track_roles.h"

namespace velnomar::build {

namespace {

namespace au = audio_source;
namespace be = build_error;
using sacd::audio::TimeCode;

constexpr std::uint32_t kFramesPerMinute = 4500;
constexpr std::uint32_t kFramesPerSecond = 75;
// 255 x 4500 + 59 x 75 + 74, the last frame whose minutes still fit an 8-bit field.
constexpr std::uint64_t kLastTimeCodeFrame = 1'151'999;  // 255:59:74
constexpr std::uint64_t kSectorBytes = 2048;
constexpr std::size_t kCopyBuffer = 1 << 20;

BuildError index_error(std::string detail) { return be::BlockBuild{std::move(detail), "Index_List"}; }

// Minutes need no test because each 8-bit value is legal. A code with 0xFF in all three fields
// fails here on its seconds.
bool valid_time_code(TimeCode t) { return t.seconds < 60 && t.frames < kFramesPerSecond; }

std::uint64_t time_code_frames(TimeCode t) {
  return std::uint64_t{t.minutes} * kFramesPerMinute + std::uint64_t{t.seconds} * kFramesPerSecond + t.frames;
}

// For example, n = 4576 gives 4576 / 4500 = 1 minute, 61 % 60 = 1 second and 4576 % 75 = 1 frame.
// A larger n than the limit would wrap the minutes in the cast without an error, so callers test
// first.
TimeCode time_code_of(std::uint64_t n) {  // n is at most 1 151 999
  return TimeCode{static_cast<std::uint8_t>(n / kFramesPerMinute),
                  static_cast<std::uint8_t>(n / kFramesPerSecond % 60), static_cast<std::uint8_t>(n % kFramesPerSecond)};
}

// The first three lists run in parallel, one entry per planned track at the same index. The
// windows are a list of their own and stay empty when the plan has none.
PausePlan pause_plan_of(const au::AreaPausePlan& plan) {
  PausePlan out;
  for (const au::TrackPausePlan& t : plan.tracks) {
    out.silence_frames.push_back(t.silence);
    out.file_pause_frames.push_back(t.lead);
    out.file_skip_frames.push_back(t.skip);
  }
  for (const au::EmPlanWindow& w : plan.windows) out.em_windows.push_back({w.start, w.frames});
  return out;
}

// A list shorter than the tracks or windows it is read for counts as zeros, so a missing entry
// means no frames rather than a read past the end.
std::uint32_t at_or_zero(const std::vector<std::uint32_t>& list, std::size_t i) { return i < list.size() ? list[i] : 0; }

// The area's settings with the build's folder, progress, counter, cancel flag
// and workers.
au::AreaAudioInput common_input(const BuildWork& work, const project::Area& area, std::uint64_t index) {
  au::AreaAudioInput in = au::area_audio_input(area);
  in.temp_folder = work.temp_folder;
  // The callback holds a reference to the work, so the work has to outlive the returned input and
  // any encoder that keeps the callback.
  in.progress = [&work](std::uint64_t track, std::uint64_t tracks, std::uint64_t done, std::uint64_t total) {
    work.encode_progress(track, tracks, done, total);
  };
  // Without a progress object there is nothing to count into, and the encoder gets a null pointer.
  in.frames_counter = work.progress != nullptr ? &work.progress->frames_done : nullptr;
  // Passed as a pointer to the live flag, so a cancel that comes while the area is being encoded
  // can still be seen.
  in.cancel = &work.cancel;
  in.area = index;
  in.workers = work.workers;
  return in;
}

// Gives the Edited Master interleaver the FrameSource interface that write_area_frames reads from.
// It owns the interleaver state, and reading moves that state forward, so one object serves one
// pass over the area.
class EmSource final : public au::FrameSource {
 public:
  explicit EmSource(au::EmFrameSource state) : state_(std::move(state)) {}
  BuildResult<std::optional<au::ChannelPlanes>> next_frame() override { return au::next_source_frame(state_); }

 private:
  au::EmFrameSource state_;
};

// Reads each listed track alone (no pause) through a source of its own, so the
// source's checks of switched-off positions run over the whole track before
// anything is written.
template <typename MakeSource>
BuildResult<void> read_through(const MakeSource& make_source, std::span<const std::size_t> tracks,
                               const std::atomic<bool>& cancel) {
  for (const std::size_t t : tracks) {
    au::EmFrameSource one = make_source();
    one.current = t;
    // The end is exclusive: t and t + 1 confine the source to the single track t.
    one.end = t + 1;
    one.pause_left = 0;
    for (;;) {
      // Tested before each frame, so a cancel does not wait for the end of a long track.
      if (cancel.load(std::memory_order_relaxed)) return std::unexpected(BuildError(be::BuildCancelled{}));
      VN_TRY_ASSIGN(const std::optional<au::ChannelPlanes> frame, au::next_source_frame(one));
      // The frames themselves are dropped; the pass is made for the errors the source may give. An
      // empty optional means the track is finished.
      if (!frame) break;
    }
  }
  return {};
}

// An area fed by an Edited Master: its windows become the frame sequence.
BuildResult<au::AreaAudio> prepare_edit_master_area(const BuildWork& work, const project::Area& area,
                                                    std::uint64_t index, const PausePlan& plan) {
  // The caller must have seen that edit_master is set; prepare_area_audio comes here only in that
  // case.
  const project::EditMasterSource& em = *area.audio.edit_master;
  const std::uint8_t count = area.channels.count;
  if (!sacd::audio::mute_mask_allowed(count, area.channels.track_mute_flags))
    return std::unexpected(BuildError(sacd::audio::area_encode::ChannelCount{count}));
  const bool dst = area.frame_format == project::FrameFormat::Dst;
  // This and the mask test depend on the project alone, so they refuse the area before the master
  // file is read.
  if (count != 2 && !dst) {
    return std::unexpected(be::BlockBuild{
        "the Multi Channel Area must be DST coded; plain-DSD multichannel is not a legal area",
        "multichannel edit-master area frame format"});
  }
  // Read once here; make_source below builds each of its sources from this same description.
  auto master = sacd::audio::read_edited_master(em.path.string());
  if (!master) return std::unexpected(be::EditMasterUnusable{master.error()});

  au::TrackRoles roles;
  if (count == 2) {
    // A two-channel area takes the master's channels as they are, so the counts must agree. The
    // roles stay empty in this branch, and the code below relies on that only for count == 2.
    if (master->channel_count != 2) {
      return std::unexpected(be::BlockBuild{
          fmt::format("the Edited Master has {} channels but the area declares {} (N_Channels)",
                      master->channel_count, count),
          "edit-master channel count"});
    }
  } else {
    // The mute flags come from the master's own markers, per track, and take part in deciding
    // which master channel fills which position.
    const std::vector<sacd::audio::MuteMask> masks = au::em_track_mute_flags(master->markers, em.tracks);
    VN_TRY_ASSIGN(roles, au::resolve_em_track_roles(master->channel_ids, master->channel_count, em.tracks, count,
                                                    area.channel_map, au::track_channel_maps(area), masks,
                                                    au::marked_sound_answers(area), index));
  }

  // Per window: the pause (silence, then what the gap gives of it) and the music after it.
  std::vector<sacd::audio::TrackFrames> tracks;
  std::vector<std::uint32_t> taken_list;
  std::vector<project::EmTrackWindow> windows;
  // A window of 1000 frames with 150 pause frames in the file and 75 of silence gives taken = 150,
  // pause = 225 and music = 850. The 1075 frames written are the whole window plus the silence.
  for (std::size_t i = 0; i < plan.em_windows.size(); ++i) {
    const EmWindow w = plan.em_windows[i];
    // An empty window has neither pause nor music to give, so it is refused before any split is
    // worked out.
    if (w.frames == 0) {
      return std::unexpected(
          be::EditMasterUnusable{sacd::audio::em_error::WindowOutOfRange{w.start, 0, master->frame_count}});
    }
    const bool planned = i < plan.file_pause_frames.size();
    // The limit to w.frames keeps the music length w.frames - taken from wrapping below zero when
    // the gap is longer than the window.
    const std::uint32_t taken = planned ? std::min(plan.file_pause_frames[i], w.frames) : 0;
    std::uint32_t pause = taken;
    // A sum beyond 32 bits is held at the largest value; the wrapped result would look like a
    // short, plausible pause.
    if (planned && __builtin_add_overflow(at_or_zero(plan.silence_frames, i), taken, &pause))
      pause = std::numeric_limits<std::uint32_t>::max();
    tracks.push_back({pause, w.frames - taken});
    taken_list.push_back(taken);
    windows.push_back({w.start, w.frames});
  }

  // The source needs the silence apart from the window's own pause frames: silence has no frames
  // in the master, while taken_list (its lead_in) covers frames that are read from the window.
  std::vector<std::uint32_t> silence;
  for (std::size_t i = 0; i < windows.size(); ++i) silence.push_back(at_or_zero(plan.silence_frames, i));
  std::vector<std::uint8_t> marked;
  for (const project::Track& t : area.tracks)
    marked.push_back(t.marked_channel_sound == project::MarkedChannelSound::Mute ? 1 : 0);
  // The interleaver state: windows, pauses, routing, marked flags, the pause
  // frames each window's gap gives, and (multichannel) the roles and masks.
  auto make_source = [&] {
    // Called once for each track checked by read_through and once more for the writing pass, so no
    // pass starts from a position another one has left behind.
    au::EmFrameSource source = au::new_em_frame_source(*master, em.path.string(), windows, silence, index, count);
    for (std::size_t k = 0; k < area.tracks.size(); ++k) {
      source.marked_mute.push_back(marked[k] != 0);
      source.stereo_routing.push_back(area.tracks[k].stereo_channels);
    }
    source.lead_in = taken_list;
    source.roles = roles.roles;
    source.mute_masks = roles.mute_masks;
    return source;
  };
  // Tracks with muted positions are read twice: here for the check and again when written. A
  // two-channel area has no roles to check and goes straight to the writing.
  if (count != 2) {
    const auto muted = au::tracks_with_muted_positions(roles.roles, roles.mute_masks, count, marked);
    VN_TRY(read_through(make_source, muted, work.cancel));
  }

  const au::AreaAudioInput in = common_input(work, area, index);
  EmSource frames(make_source());
  // The multichannel frame size is bounded by the format; a weaker level may not fit it.
  VN_TRY_ASSIGN(au::AreaAudio out, au::write_area_frames(in, frames, tracks, count,
                                                        count == 2 ? area.compression : project::CompressionLevel::Max));
  // The source was given its own copy of the masks, so they can be moved out now. The area
  // structures later read them per track through track_flags.
  if (count != 2) out.track_flags = std::move(roles.mute_masks);
  return out;
}

BuildResult<au::AreaAudio> prepare_track_file_area(const BuildWork& work, const project::Area& area,
                                                   std::uint64_t index, const PausePlan& plan) {
  au::AreaAudioInput in = common_input(work, area, index);
  // The two parts of a pause go in separately: frames of silence to add, and frames the track file
  // already holds. The skip counts are not set here; track_time_codes uses them to place the index
  // marks.
  in.pause_before = plan.silence_frames;
  in.pause_in_file = plan.file_pause_frames;
  return au::encode_area_audio(in);
}

// The Time_Codes of every prepared track, with the index marks of the project's tracks.
BuildResult<std::vector<TrackTimeCodes>> track_time_codes(const project::Area& area, const au::AreaAudio& audio,
                                                          const PausePlan& plan) {
  std::vector<TrackTimeCodes> out;
  // The placed tracks set the loop's bound while area.tracks is read at the same index, so the
  // counts must be equal. prepare_area_audio compares them before it calls this.
  for (std::size_t k = 0; k < audio.layout.tracks.size(); ++k) {
    const sacd::audio::TrackPlacement& t = audio.layout.tracks[k];
    TrackTimeCodes codes{t.start_time_code, t.duration_time_code, t.time_codes};
    const std::vector<project::TrackPoint>& marks = area.tracks[k].indexes;
    if (!marks.empty()) {
      // Messages count tracks from 1, hence k + 1. An error in one mark refuses the whole area.
      VN_TRY_ASSIGN(const std::vector<TimeCode> at,
                    index_mark_time_codes(k + 1, t.start_time_code, t.duration_time_code,
                                          at_or_zero(plan.file_skip_frames, k), marks));
      // The marks go after the codes that the placement gave. The order matters because
      // build_index_list leaves out the first entry of the list and stores the rest.
      codes.indexes.insert(codes.indexes.end(), at.begin(), at.end());
    }
    out.push_back(std::move(codes));
  }
  return out;
}

BuildError combine_io(FileStep step, const sacd::IoError& e) {
  return be::BuildFileIo{step, messages::io_reason_kind(e), e.path};
}

BuildError combine_block(std::string detail) { return be::BlockBuild{std::move(detail), "combine_audio_temps"}; }

// Appends all of `from` to `to` (opened for update, written from its end) and
// gives the bytes copied.
BuildResult<std::uint64_t> append_file(const std::string& from, const std::string& to) {
  // The source is opened before the target, so a source that can't be read leaves the target
  // untouched.
  auto source = sacd::File::open_read(from);
  if (!source) return std::unexpected(combine_io(FileStep::Read, source.error()));
  auto target = sacd::File::open_update(to);
  if (!target) return std::unexpected(combine_io(FileStep::Write, target.error()));
  auto end = target->size();
  if (!end) return std::unexpected(combine_io(FileStep::Write, end.error()));
  // Writing starts at the target's present size, which keeps the sectors already in it.
  sacd::FileWriter writer(*target, *end, kCopyBuffer);
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  std::uint64_t copied = 0;
  for (;;) {
    // A short read is fine: the next one starts at copied, which grows by the bytes really
    // received. Only a read of zero bytes ends the loop.
    auto got = source->pread(buffer, copied);
    if (!got) return std::unexpected(combine_io(FileStep::Read, got.error()));
    if (*got == 0) break;
    if (auto w = writer.write(std::span(buffer).first(*got)); !w)
      return std::unexpected(combine_io(FileStep::Write, w.error()));
    copied += *got;
  }
  // The count is given back only after the flush has succeeded, since buffered bytes may not have
  // reached the file before it.
  if (auto f = writer.flush(); !f) return std::unexpected(combine_io(FileStep::Flush, f.error()));
  return copied;
}

}  // namespace

// Marks count from the start of the music, results from the start of the area. With a start of
// 0:02:00 (150 frames), 30 skipped frames and a mark at 0:10:00 (750), the result is frame 930, or
// 0:12:30. The first bad mark ends the call with an error and no partial list.
BuildResult<std::vector<TimeCode>> index_mark_time_codes(std::uint64_t track_number, TimeCode start, TimeCode length,
                                                         std::uint32_t skip_frames,
                                                         std::span<const project::TrackPoint> marks) {
  if (!valid_time_code(start)) return std::unexpected(index_error(fmt::format("track {} has no valid start Time_Code", track_number)));
  if (!valid_time_code(length))
    return std::unexpected(index_error(fmt::format("track {} has no valid length Time_Code", track_number)));
  const std::uint64_t origin = time_code_frames(start) + skip_frames;
  // A valid start is at most 1 151 999, so only a huge skip_frames gets here. The sum is made in
  // 64 bits and can't wrap first.
  if (origin > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(index_error(fmt::format("track {} music start lands past the Time_Code range", track_number)));
  const std::uint64_t track_frames = time_code_frames(length);
  std::vector<TimeCode> out;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const project::TrackPoint m = marks[i];
    const std::size_t mark = i + 1;
    if (m.seconds > 59 || m.frames >= kFramesPerSecond)
      return std::unexpected(index_error(fmt::format("track {} mark {} is not a valid Time_Code", track_number, mark)));
    const std::uint64_t offset = time_code_frames(TimeCode{m.minutes, m.seconds, m.frames});
    // A mark must lie strictly inside the track. With 1000 frames and 100 skipped, offset 899 is
    // accepted (999) and 900 is refused (1000). Offset 0 is the music start itself and can't be a
    // mark.
    if (offset == 0 || skip_frames + offset >= track_frames) {
      return std::unexpected(index_error(
          fmt::format("track {} mark {} is at frame {} of a {}-frame track", track_number, mark, offset, track_frames)));
    }
    // Offsets must rise strictly, so a repeated mark is refused as well as one out of order.
    if (i > 0 && offset <= previous) {
      return std::unexpected(index_error(
          fmt::format("track {} mark {} is at frame {}, not after {}", track_number, mark, offset, previous)));
    }
    // Keeps the precondition of time_code_of; past this limit the minutes would wrap to a small
    // number.
    if (origin + offset > kLastTimeCodeFrame)
      return std::unexpected(index_error(fmt::format("track {} mark {} lands past the Time_Code range", track_number, mark)));
    out.push_back(time_code_of(origin + offset));
    previous = offset;
  }
  return out;
}

// Areas are prepared in project order, and each finished one adds an entry to encoded and
// pause_plans. build_area_structures later finds an area's audio by that position.
BuildResult<void> prepare_area_audio(BuildWork& work) {
  const std::vector<project::Area>& areas = work.project.areas;
  for (std::uint64_t index = 0; index < areas.size(); ++index) {
    const project::Area& area = areas[index];
    VN_TRY_ASSIGN(const au::AreaPausePlan planned, au::area_pause_plan(area));
    PausePlan plan = pause_plan_of(planned);
    work.set_state(1);
    // Reset for each area, so the count covers the frames of the current area alone.
    if (work.progress != nullptr) work.progress->frames_done.store(0, std::memory_order_relaxed);
    VN_TRY_ASSIGN(au::AreaAudio audio, area.audio.edit_master ? prepare_edit_master_area(work, area, index, plan)
                                                               : prepare_track_file_area(work, area, index, plan));
    // The file goes to the guard list before the checks below, so an early return for a cancel or
    // a count mismatch still leaves an owner for it. The path is copied, not moved, because
    // combine_audio_temps reads it from the audio later.
    work.area_temps.emplace_back(audio.path, std::move(audio.lock));
    audio.removal.reset();  // the guard has it now
    if (work.cancelled()) return std::unexpected(BuildError(be::BuildCancelled{}));
    // Has to come before track_time_codes, which reads area.tracks by the index of each placed
    // track.
    if (audio.layout.tracks.size() != area.tracks.size())
      return std::unexpected(be::TrackStartCountMismatch{audio.layout.tracks.size(), area.tracks.size()});
    VN_TRY_ASSIGN(std::vector<TrackTimeCodes> codes, track_time_codes(area, audio, plan));
    // The offset is 0 because each area still has a file to itself; combine_audio_temps changes it
    // for the later areas. The audio and the plan are moved only now, after track_time_codes has
    // read both.
    work.encoded.push_back(EncodedArea{std::move(audio), 0, std::move(codes)});
    work.pause_plans.push_back(std::move(plan));
  }
  return {};
}

// With a single area there is nothing to append, and its offset of 0 is already right.
BuildResult<void> combine_audio_temps(BuildWork& work) {
  if (work.encoded.size() < 2) return {};
  EncodedArea& first = work.encoded.front();
  // 2^53 sectors of 2^11 bytes make 2^64, the first product that no longer fits, so the
  // multiplication below can't wrap.
  if (first.audio.layout.audio_sectors >= (std::uint64_t{1} << 53))
    return std::unexpected(be::FormatLimitExceeded{"combined audio offset overflow"});
  std::uint64_t offset = first.audio.layout.audio_sectors * kSectorBytes;
  // The running offset counts from the file's start, which holds only if the first area begins
  // there.
  if (first.audio_offset != 0) return std::unexpected(combine_block("first area audio_offset is not 0"));
  const std::string combined = first.audio.path;
  for (std::size_t k = 1; k < work.encoded.size(); ++k) {
    EncodedArea& area = work.encoded[k];
    VN_TRY_ASSIGN(const std::uint64_t copied, append_file(area.audio.path, combined));
    std::uint64_t expected = 0;
    if (__builtin_mul_overflow(area.audio.layout.audio_sectors, kSectorBytes, &expected))
      return std::unexpected(be::FormatLimitExceeded{"area audio byte length overflow"});
    // A different length would put this area's end, and the start of any later area, at the wrong
    // byte. The area's path and offset are still unchanged at this point.
    if (copied != expected)
      return std::unexpected(combine_block(fmt::format("appended {} bytes, expected {} for area {}", copied, expected, k)));
    // Kept before the path is overwritten, since the removal and the guard search need the old
    // name.
    const std::string own = area.audio.path;
    area.audio.path = combined;
    // With areas of 1000 and 500 sectors, the second gets offset 2 048 000 and the running offset
    // moves on to 3 072 000.
    area.audio_offset = offset;
    if (__builtin_add_overflow(offset, copied, &offset))
      return std::unexpected(be::FormatLimitExceeded{"combined audio running offset overflow"});
    (void)sacd::remove_file(own);
    // The appended file's guard gives up its path once the removal has been tried. The combined
    // file stays with the first area's guard, whose path differs.
    for (sacd::TempFileGuard& guard : work.area_temps)
      if (guard.path() == own) guard.release();
  }
  return {};
}

}  // namespace velnomar::build
