// The authoring run of the desktop program: `author` builds a disc image (or,
// for "dat2064", a plant master folder from it) one run at a time, relays the
// build's progress to the page as "author-progress" every 100 ms, and answers
// the image's length, the master's frame count or a failure in English and
// Russian at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd/base/posix_file.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/build/output_decision.h"
#include "velnomar/build/plant_folder.h"
#include "velnomar/gui/author_runs.h"
#include "velnomar/gui/beat_relay.h"
#include "velnomar/gui/router.h"
#include "velnomar/project/model.h"

namespace velnomar::gui {

inline constexpr std::string_view kAuthorProgressEvent = "author-progress";
// A run's note to the person, {"en":…,"ru":…}: the files that builds killed
// earlier left in the output's folder, sent before the build starts.
inline constexpr std::string_view kAuthorNoteEvent = "author-note";
inline constexpr std::chrono::milliseconds kAuthorRelayBeat{100};

// One build at a time; held from a run's first step to its return.
inline std::mutex BUILD_LOCK;

// ---- Progress relay ------------------------------------------------------------------

// The phase and counters of one reading of the build's progress record.
struct AuthorProgress {
  std::string_view phase;  // "preparing", "encoding", "assembling", "self-validating", "master"
  std::uint64_t track = 0;
  std::uint64_t total_tracks = 0;
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
  bool operator==(const AuthorProgress&) const = default;
};

// The record's cells as read at one moment (each on its own, unordered).
struct ProgressSnapshot {
  std::uint8_t stage = 0;
  std::uint64_t track = 0;
  std::uint64_t total_tracks = 0;
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
};
ProgressSnapshot take_progress_snapshot(const build::BuildProgressShared& record);

// The payload of a snapshot: the phase of its stage (5 and above read as 0),
// counters only where the phase has them, frames done never above the total.
AuthorProgress author_progress_payload(const ProgressSnapshot& snapshot);
JsonText author_progress_json(const AuthorProgress& progress);

// The relay thread of one run: emits the record's payload at once, then every
// beat of `clock`, until the returned relay is stopped (which wakes and joins it).
BeatRelay author_progress_emitter(EventSink emit, const build::BuildProgressShared& record,
                                  std::chrono::nanoseconds beat = kAuthorRelayBeat,
                                  BeatClock& clock = steady_beat_clock());

// "author-progress" of the "master" phase: {done, total}.
void master_progress_emitter(const EventSink& emit, std::uint64_t done, std::uint64_t total);

// ---- The run -------------------------------------------------------------------------

// Both texts of a failed run; sent as {"en":…,"ru":…}.
struct AuthorFailure {
  std::string en;
  std::string ru;
  bool operator==(const AuthorFailure&) const = default;
};
JsonText author_failure_json(const AuthorFailure& failure);

struct AuthorJob {
  EventSink emit;
  project::Project project;
  std::string out_path;
  std::string out_format;
  bool overwrite = false;
  // The file the page loaded the project from or last saved it to; empty when
  // the project has none. The output is never allowed to be that file.
  std::string project_path = {};
  // The stamps (file_stamp_text, or none for a file that could not be looked
  // at) of the project's sources as the check the person last saw found them,
  // by path. When given, a source whose stamp differs now, or that has none
  // here, refuses the run before the build; the build then holds its image to
  // the stamps compared.
  std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>> checked_stamps = {};
};

// What a host or a test may add to every run: the build's own settings
// (worker count, test hooks) and the clock that dates a master passport.
struct AuthorHooks {
  build::BuildSettings build;
  std::function<std::chrono::system_clock::time_point()> now;
  // Tests only: called after each "master" progress event of the plant export.
  std::function<void(std::uint64_t done, std::uint64_t total)> after_master_progress;
  // Tests only: called in the task of a taken call, its arguments read,
  // before its run starts (and clears the cancel flag).
  std::function<void()> before_start;
};

// The run, under BUILD_LOCK: the image's length or the frame count, or both texts.
// An output name longer than the file system takes is refused before the
// build. Replacing an image (overwrite with something at the output) writes
// where a shell's ">" would, through a link to the file it names, and the new
// image keeps the old one's mode (and owner and group, where the process may).
std::expected<std::uint64_t, AuthorFailure> run_author_build(AuthorJob job, const AuthorHooks& hooks = {});

// The temporary that keeps an existing output intact until the new image is
// complete, beside it: a short name of its own (the start of the output's
// name, a fresh token, ".build-temp"), so that any output name the file system
// takes can be replaced, and a run killed before the rename leaves a file that
// a later build names as an interrupted build's.
std::filesystem::path overwrite_temp_path(const std::filesystem::path& path);

// Deletes the temporary file; when the outcome is a failure and the file
// cannot be deleted, the failure's texts name it.
void remove_partial_output(const std::filesystem::path& path, std::expected<std::uint64_t, AuthorFailure>& outcome);

// The texts of a run, one language at a time.
std::string folder_exists_text(messages::Lang lang, const std::filesystem::path& path);
std::string author_build_error_text(messages::Lang lang, const build::BuildError& error, const project::Project& project);
std::string replace_failed_text(messages::Lang lang, const std::filesystem::path& path, const sacd::IoError& error);
std::string leftover_file_text(messages::Lang lang, const std::filesystem::path& path, const sacd::IoError& error);
std::string master_export_error_text(messages::Lang lang, const build::MasterExportError& error);
// The text of a refused output (build::decide_output), as the run and the
// review's check say it.
std::string output_refusal_text(messages::Lang lang, const build::OutputRefusal& refusal, const project::Project& project);

// The text of a run refused because a source changed after the check, or was
// removed (`removed`: the check saw the file, and nothing is at its path now),
// one language at a time.
std::string source_changed_since_check_text(messages::Lang lang, const std::string& path, bool removed);

// author {project, outPath, overwrite, outFormat[, projectPath][, checkedStamps]},
// a blocking task; projectPath names the file the project came from, never to
// be the output (absent or "": none); checkedStamps is an object of the
// sources' stamps by path (each a text, or null), as the job's checked_stamps.
// Each call
// is counted in `runs` from the moment the router takes it until it has
// settled; once the window is closing, a run does not start and its call is
// answered as a cancelled build.
void register_author_command(Router& router, AuthorHooks hooks = {}, AuthorRuns& runs = author_runs());

}  // namespace velnomar::gui
