// What one build carries from step to step, and the steps that fill it. Each
// step is one function with the work as its input and output; the build driver
// calls them in order and owns the cleanup.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sacd/base/posix_file.h"
#include "velnomar/build/build_disc.h"

namespace velnomar::build {

struct BuildWork {
  const project::Project& project;
  std::filesystem::path output;
  const std::atomic<bool>& cancel;
  BuildProgressShared* progress = nullptr;
  const BuildObserver& observer;
  std::uint32_t workers = 1;
  std::string temp_folder;  // the output's folder, "." for a bare file name

  // Area audio temps still owned by the build; dropping the work removes them.
  std::vector<sacd::TempFileGuard> area_temps;
  // Every area's audio temp path in project order (after combining, several name one file).
  std::vector<std::string> area_temp_paths;

  // Encoding progress: records the track, track count and total, then tells the observer.
  void encode_progress(std::uint64_t track, std::uint64_t total_tracks, std::uint64_t frames_done,
                       std::uint64_t frames_total) const;
  // Self-check progress: records both counts, then tells the observer.
  void selfcheck_progress(std::uint64_t frames_done, std::uint64_t frames_total) const;
  void set_state(std::uint8_t state) const;
  bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
};

// The steps after the preflight, in the driver's order.
BuildResult<void> prepare_area_audio(BuildWork& work);
BuildResult<void> combine_audio_temps(BuildWork& work);
BuildResult<void> build_master_structures(BuildWork& work);
BuildResult<void> build_area_structures(BuildWork& work);
BuildResult<void> lay_out_disc(BuildWork& work);
// Writes the image into `temp_image` (through its scratch file).
BuildResult<void> assemble_image(BuildWork& work, const std::string& temp_image);
BuildResult<void> self_check(BuildWork& work, const std::string& temp_image);

}  // namespace velnomar::build
