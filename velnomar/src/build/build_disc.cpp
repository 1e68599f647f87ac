#include "velnomar/build/build_disc.h"

#include <sched.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "build_work.h"
#include "sacd/base/forced_stop.h"
#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"
#include "sacd/text/text_helpers.h"
#include "structure_support.h"
#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/audio_source/area_prepare.h"
#include "velnomar/build/output_decision.h"
#include "velnomar/project/validate.h"

namespace velnomar::build {

std::vector<ProjectInput> project_inputs(const project::Project& project, const std::filesystem::path& project_file) {
  using build_error::InputKind;
  std::vector<ProjectInput> inputs;
  const auto add = [&](InputKind kind, const std::filesystem::path& path, std::uint64_t area, std::uint64_t track) {
    const auto id = sacd::file_identity(path.string());
    inputs.push_back({kind, path, area, track, id ? std::optional(*id) : std::nullopt});
  };
  if (!project_file.empty()) add(InputKind::ProjectFile, project_file, 0, 0);
  for (std::uint64_t a = 0; a < project.areas.size(); ++a) {
    const project::AudioSource& audio = project.areas[a].audio;
    if (audio.edit_master) add(InputKind::EditedMaster, audio.edit_master->path, a, 0);
    for (std::uint64_t t = 0; t < audio.tracks.size(); ++t) add(InputKind::TrackFile, audio.tracks[t].dff_path, a, t);
  }
  return inputs;
}

const ProjectInput* input_at(const std::vector<ProjectInput>& inputs, const std::filesystem::path& file) {
  // Nothing that can be looked at stands there: nothing to destroy.
  const auto there = sacd::file_identity(file.string());
  if (!there) return nullptr;
  for (const ProjectInput& input : inputs) {
    if (input.identity && *input.identity == *there) return &input;
    if (sacd::one_file(input.path.string(), file.string())) return &input;
  }
  return nullptr;
}

namespace {

using sacd::TempFileGuard;

std::string temp_folder_of(const std::filesystem::path& output) {
  const std::filesystem::path parent = output.parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Owns the temporary image and its scratch file until the final rename, and
// the lock that marks the image as this running build's.
struct ImageTempGuard {
  TempFileGuard image;
  TempFileGuard scratch;
  explicit ImageTempGuard(const std::string& path)
      : image(path), scratch(sacd::partial_scratch_path(path).string()) {}
  void disarm() {
    image.release();
    scratch.release();
  }
};

}  // namespace

SourceStamp stamp_source(const std::string& path) {
  const auto stamp = sacd::file_stamp(path);
  if (stamp) return {path, *stamp, false};
  const sacd::IoClass why = stamp.error().io_class();
  return {path, std::nullopt, why == sacd::IoClass::NotFound || why == sacd::IoClass::NotAFolder};
}

std::vector<SourceStamp> stamp_sources(const project::Project& project) {
  std::vector<SourceStamp> stamps;
  const auto add = [&](const std::filesystem::path& path) { stamps.push_back(stamp_source(path.string())); };
  for (const project::Area& area : project.areas) {
    if (area.audio.edit_master) add(area.audio.edit_master->path);
    for (const project::TrackAudio& track : area.audio.tracks) add(track.dff_path);
  }
  return stamps;
}

namespace {

// Whether a source that had a stamp counts as changed when nothing can be
// looked at under its path any more.
enum class GoneSource : bool { Unchanged, Changed };

// The refusal for the first source that is no longer what its stamp says:
// SourceRemoved when nothing is at its path any more, else SourceChanged.
std::optional<BuildError> changed_source(const std::vector<SourceStamp>& stamps, GoneSource gone) {
  for (const SourceStamp& s : stamps) {
    if (!s.stamp) continue;
    const SourceStamp now = stamp_source(s.path);
    if (now.stamp ? *now.stamp == *s.stamp : gone == GoneSource::Unchanged) continue;
    if (now.gone) return BuildError(build_error::SourceRemoved{s.path});
    return BuildError(build_error::SourceChanged{s.path});
  }
  return std::nullopt;
}

// Whether a failure may come from what the sources held: a changed source then
// explains it. The build's own refusals, its cancel and the failures of its own
// files (a full disk, an unreadable image) are what they say.
bool may_come_from_sources(const BuildError& error) {
  return !(error.is<build_error::BuildFileIo>() || error.is<build_error::BuildCancelled>() ||
           error.is<build_error::OutputExists>() || error.is<build_error::OutputPathEmpty>() ||
           error.is<build_error::OutputFolderMissing>() || error.is<build_error::OutputFolderNotAFolder>() ||
           error.is<build_error::ProjectRejected>() || error.is<build_error::ReadBackUnreadable>() ||
           error.is<build_error::OutputPathUnusable>() || error.is<build_error::OutputIsInput>() ||
           error.is<build_error::OutputFolderNotWritable>());
}

// Removes a file; true when it is gone (removed, or was not there).
bool remove_gone(const std::string& path) { return sacd::remove_file_if_there(path).has_value(); }

BuildResult<void> cancelled_check(const BuildWork& work) {
  if (work.cancelled()) return std::unexpected(BuildError(build_error::BuildCancelled{}));
  return {};
}

// The preflight: nothing is written before it passes.
BuildResult<void> preflight(const project::Project& project, const std::filesystem::path& output) {
  // The output is asked about as every front end asks before its question:
  // a build never replaces what stands there.
  if (auto decided = decide_output(OutputQuestion{.out = output, .inputs = project_inputs(project), .replace = false});
      !decided) {
    return std::unexpected(std::get<BuildError>(std::move(decided.error().error)));
  }
  build_error::ProjectRejected rejected;
  if (auto checked = project::check_project(project); !checked) rejected.issues = checked.error().issues();
  if (auto audio = audio_source::check_area_audio(project.areas)) rejected.audio_issues = std::move(*audio);
  if (!rejected.issues.empty() || !rejected.audio_issues.empty()) return std::unexpected(BuildError(std::move(rejected)));
  if (project.areas.empty()) return std::unexpected(BuildError(build_error::NoAudioArea{}));
  return {};
}

// The final rename: the temporary image takes the output's name, unless something is there by now.
// The image, private while it is built and checked, first gets the mode of a
// file a person keeps and shares (0666 less the umask).
BuildResult<void> place_output(const std::string& temp_image, const std::filesystem::path& output,
                               const std::function<void()>& placed) {
  auto renamed = sacd::set_file_mode(temp_image, sacd::shared_file_mode());
  if (renamed) {
    // The caller hears of the disc in place before a stop signal can reach
    // this thread after the rename.
    const sacd::TemporaryStep step;
    renamed = sacd::rename_noreplace(temp_image, output.string());
    if (renamed && placed) placed();
  }
  if (renamed) {
    (void)sacd::sync_directory_of(output.string());  // the rename is made durable where the system allows
    return {};
  }
  // Both removals run whatever the first one answers.
  const bool image_gone = remove_gone(temp_image);
  const bool scratch_gone = remove_gone(sacd::partial_scratch_path(temp_image).string());
  const bool gone = image_gone && scratch_gone;
  if (renamed.error().err == EEXIST) return std::unexpected(BuildError(build_error::OutputExists{output}));
  // A failure to give the image its mode is reported as a failure to place it:
  // the output was not made either way.
  const FileStep step = gone ? FileStep::PlaceOutput : FileStep::PlaceOutputLeftBehind;
  return std::unexpected(BuildError(build_error::BuildFileIo{step, messages::io_reason_kind(renamed.error()), temp_image}));
}

}  // namespace

void BuildWork::encode_progress(std::uint64_t track, std::uint64_t total_tracks, std::uint64_t frames_done,
                                std::uint64_t frames_total) const {
  if (progress != nullptr) {
    // frames_done is advanced by the coding workers themselves.
    progress->track.store(track, std::memory_order_relaxed);
    progress->total_tracks.store(total_tracks, std::memory_order_relaxed);
    progress->frames_total.store(frames_total, std::memory_order_relaxed);
  }
  if (observer) observer(progress::Encoding{track, total_tracks, frames_done, frames_total});
}

void BuildWork::selfcheck_progress(std::uint64_t frames_done, std::uint64_t frames_total) const {
  if (progress != nullptr) {
    progress->frames_done.store(frames_done, std::memory_order_relaxed);
    progress->frames_total.store(frames_total, std::memory_order_relaxed);
  }
  if (observer) observer(progress::SelfCheck{frames_done, frames_total});
}

void BuildWork::set_state(std::uint8_t state) const {
  if (progress != nullptr) progress->state.store(state, std::memory_order_relaxed);
}

std::uint32_t build_workers(std::uint32_t setting) {
  if (setting != 0) return setting;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::uint32_t>(n) : 1;
}

namespace {

// The build after the sources were stamped; every temporary it made is gone
// when it returns, except those named in the Finished event.
BuildResult<void> build_stamped(const project::Project& project, const std::filesystem::path& output,
                                const std::atomic<bool>& cancel, BuildProgressShared* progress,
                                const BuildObserver& observer, const BuildSettings& settings,
                                const std::vector<SourceStamp>& stamps) {
  VN_TRY(preflight(project, output));
  BuildWork work{.project = project,
                 .output = output,
                 .cancel = cancel,
                 .progress = progress,
                 .observer = observer,
                 .workers = build_workers(settings.workers),
                 .temp_folder = temp_folder_of(output)};

  VN_TRY(prepare_area_audio(work));
  if (project.areas.size() >= 2) VN_TRY(combine_audio_temps(work));
  VN_TRY(check_prepared_areas(work));
  VN_TRY(build_master_structures(work));
  VN_TRY(build_area_structures(work));
  VN_TRY(lay_out_disc(work));

  // A short name of its own beside the output, whatever the output's name.
  const std::string temp_image = sacd::temp_path_beside(output.string(), ".build-temp");
  ImageTempGuard image_guard(temp_image);
  VN_TRY(cancelled_check(work));
  work.set_state(2);
  if (observer) observer(progress::Assembling{});
  VN_TRY(assemble_image(work, temp_image));
  // The work keeps a copy of the lock past the guard, so that the image stays
  // marked as this build's through its rename onto the output.
  image_guard.image.hold(work.image_lock);
  if (settings.after_assembly) settings.after_assembly(temp_image);

  VN_TRY(cancelled_check(work));
  if (progress != nullptr) {
    progress->state.store(3, std::memory_order_relaxed);
    progress->frames_total.store(0, std::memory_order_relaxed);
    progress->frames_done.store(0, std::memory_order_relaxed);
  }
  VN_TRY(self_check(work, temp_image));
  if (settings.before_rename) settings.before_rename();
  // A source put in place before the build read it passes the self-check (the
  // image holds what the new file holds): the stamps tell it from the file the
  // build was asked to make a disc of. One moved away after it was read is no
  // other file in the disc; where it went is the output's question.
  if (auto changed = changed_source(stamps, GoneSource::Unchanged)) return std::unexpected(std::move(*changed));

  // Something may have taken the output's name while the build ran: never replace it.
  if (sacd::path_exists(output.string())) return std::unexpected(BuildError(build_error::OutputExists{output}));
  // The guard lets the temporary image go only once the rename is done (or
  // has failed, and the image is removed): until then a program that ends at
  // once removes it.
  BuildResult<void> in_place = place_output(temp_image, output, settings.placed);
  image_guard.disarm();
  VN_TRY(std::move(in_place));
  if (settings.output_lock != nullptr) *settings.output_lock = std::move(work.image_lock);

  // The area temps go only now; after combining several areas name one file.
  // One that will not go is named to the person: the image is whole, and the
  // file would otherwise hold its space unseen. Their guards let them go
  // only after the attempt, so that no moment leaves them unregistered.
  std::vector<std::string> removed;
  progress::Finished finished;
  finished.left_behind.folder = work.temp_folder;
  for (const auto& area : work.encoded) {
    const std::string& path = area.audio.path;
    if (std::find(removed.begin(), removed.end(), path) != removed.end()) continue;
    removed.push_back(path);
    if (remove_gone(path)) continue;
    const std::uint64_t bytes = sacd::probe_held_file(path).bytes;
    finished.left_behind.files.push_back({std::filesystem::path(path).filename().string(), bytes});
    finished.left_behind.bytes += bytes;
  }
  for (auto& guard : work.area_temps) guard.release();
  if (progress != nullptr) {
    progress->frames_done.store(progress->frames_total.load(std::memory_order_relaxed), std::memory_order_relaxed);
    progress->state.store(4, std::memory_order_relaxed);
  }
  if (observer) observer(finished);
  return {};
}

}  // namespace

BuildResult<void> build_disc(const project::Project& project, const std::filesystem::path& output,
                             const std::atomic<bool>& cancel, BuildProgressShared* progress,
                             const BuildObserver& observer, const BuildSettings& settings) {
  // Stamped before the first read: a source rewritten while the build runs
  // would otherwise read as a fault of the disc.
  const std::vector<SourceStamp> stamps = settings.sources ? *settings.sources : stamp_sources(project);
  BuildResult<void> built = build_stamped(project, output, cancel, progress, observer, settings, stamps);
  if (!built && may_come_from_sources(built.error())) {
    if (auto changed = changed_source(stamps, GoneSource::Changed)) return std::unexpected(std::move(*changed));
  }
  return built;
}

}  // namespace velnomar::build
