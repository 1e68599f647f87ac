// build_disc: a project becomes a finished SACD disc image at an output path.
//
// One long call on the caller's thread. It refuses an output that already
// exists and a project that does not pass its checks, prepares every area's
// audio into temporary files beside the output, builds the disc's structures,
// lays the disc out, writes the image into a temporary file, reads it back and
// checks it, and only then renames it onto the output (never replacing a file
// that appeared meanwhile). Whatever happens it leaves the finished output and
// nothing else, or nothing new at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sacd/base/posix_file.h"
#include "velnomar/build/progress.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::build {

// What a source file of a project was like when it was looked at; none when it
// could not be looked at (the steps that read it name why). `gone`: nothing
// was at its path then (no file, or no folder on the way).
struct SourceStamp {
  std::string path;
  std::optional<sacd::FileStamp> stamp;
  bool gone = false;
};

// One source file looked at now.
SourceStamp stamp_source(const std::string& path);
// Each area's Edited Master and track files, in order, looked at now.
std::vector<SourceStamp> stamp_sources(const project::Project& project);

// Settings of the library's own, not of the project.
struct BuildSettings {
  // Worker threads for DST coding and decoding; 0 takes the CPUs this process may run on.
  std::uint32_t workers = 0;
  // Tests only: called with the temporary image's path after assembly, before the self-check.
  std::function<void(const std::string& temp_image)> after_assembly;
  // Tests only: called after the self-check, before the final re-check of the output path.
  std::function<void()> before_rename;
  // Called on the build's thread as soon as the image has taken the output's
  // name, within the same step as that rename: a stop signal meant for this
  // thread waits until it has returned, so the caller hears of the finished
  // disc before any such signal is handled. From here on the build succeeds.
  std::function<void()> placed;
  // When set, receives the lock that marks the image as a running build's,
  // held on past its rename onto the output: for a caller whose output is a
  // temporary of its own (an image waiting to replace another), so that a
  // look at the folder meanwhile does not take it for a killed build's file.
  sacd::FileLock* output_lock = nullptr;
  // The project's sources as the caller looked at them (stamp_sources of the
  // same project) when it checked what it asks to build; without them the
  // build looks itself before its first read. Either way a source that is no
  // longer what those stamps say when the image is complete ends the build
  // with SourceChanged, so no disc is made of files other than those stamped;
  // a build that fails once a stamped source is gone ends with SourceRemoved.
  std::optional<std::vector<SourceStamp>> sources;
};

// `cancel` is polled throughout and ends the build with BuildCancelled; with a
// progress record the build writes its state there; the observer gets every
// progress event.
BuildResult<void> build_disc(const project::Project& project, const std::filesystem::path& output,
                             const std::atomic<bool>& cancel, BuildProgressShared* progress,
                             const BuildObserver& observer, const BuildSettings& settings = {});

// One file a project reads, with the identity it had when it was looked at:
// a file moved since (onto an output's name, say) is still known by it.
struct ProjectInput {
  build_error::InputKind kind = build_error::InputKind::TrackFile;
  std::filesystem::path path;  // as the project (or the caller) names it
  std::uint64_t area = 0;      // of a track file or an Edited Master
  std::uint64_t track = 0;     // of a track file, within its area
  std::optional<sacd::FileIdentity> identity;  // none when it could not be looked at
};

// The files a project reads, looked at now: the project file when the caller
// names one, then each area's Edited Master and track files, in order.
std::vector<ProjectInput> project_inputs(const project::Project& project,
                                         const std::filesystem::path& project_file = {});

// The input that `file` is: the same device and inode as an input had when it
// was looked at, or one file with it now (sacd::one_file, which also knows a
// file under another spelling of its name on a drive that folds letter case).
// None when nothing can be looked at there.
const ProjectInput* input_at(const std::vector<ProjectInput>& inputs, const std::filesystem::path& file);

// The worker count a build uses for a setting (0: the CPUs of the affinity mask, at least 1).
std::uint32_t build_workers(std::uint32_t setting);

}  // namespace velnomar::build
