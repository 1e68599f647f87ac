// What the tests of whole builds share: a tiny disc (one stereo track of one
// second, generated into src/, the output disc.iso alone in out/), a run of
// build_disc that records every event and the progress record's state at it,
// and the questions asked of the folders afterwards.
//
// These tests hold whatever steps the tree has: a step that is not written yet
// refuses with BlockBuild "not built yet", and a build that stops there must
// still stop cleanly. Each test says what it expects in both cases.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velnomar/build/build_disc.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::build_test {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
namespace kit = velnomar::testkit;

// The step the build stopped at because this tree does not have it yet, or null.
inline const char* pending_step(const build::BuildError& e) {
  const auto* b = e.get_if<build::build_error::BlockBuild>();
  return b != nullptr && b->detail == "not built yet" ? b->what : nullptr;
}

using velnomar::testsupport::folder_names;

// One area of one 75-frame stereo track of noise, the shortest track a disc
// takes. The output folder also holds a file of someone else's that every build
// must leave as it is.
struct TinyDisc {
  ts::TempDir dir;
  std::string src = dir.file("src");
  std::string out = dir.file("out");
  std::string output = out + "/disc.iso";
  std::string track = src + "/track.dff";
  project::Project project;
  std::string track_bytes;

  explicit TinyDisc(project::FrameFormat format = project::FrameFormat::PlainDsd, std::uint32_t frames = 75) {
    fs::create_directory(src);
    fs::create_directory(out);
    ts::write_file(neighbour(), "not the build's");
    kit::SignalOptions signal;
    signal.kind = kit::SignalKind::Noise;
    const kit::Bytes dff = kit::dff_bytes(kit::generate_dsd_frames(2, frames, signal));
    track_bytes.assign(dff.begin(), dff.end());
    ts::write_file(track, track_bytes);

    project.spec_version = {1, 30};
    project.text_channels.push_back(
        project::TextChannel{"en", sacd::CharacterSet::named(sacd::CharsetKind::Iso646)});
    project::MasterTextLocale m;
    m.album_title = "Tiny";
    project.master_text.push_back(m);
    project::Area a;
    a.kind = project::AreaKind::Stereo;
    a.channels.count = 2;
    a.frame_format = format;
    a.compression = project::CompressionLevel::Turbo;
    a.tracks.push_back(project::Track{});
    a.audio.tracks.push_back(project::TrackAudio{track});
    project.areas.push_back(a);
  }

  // The project as a project file in src/.
  std::string project_file() const {
    const std::string path = src + "/project.json";
    const auto text = project::serialize_project_pretty(project);
    EXPECT_TRUE(text.has_value());
    ts::write_file(path, text ? *text : std::string());
    return path;
  }

  std::string neighbour() const { return out + "/notes.txt"; }

  // Empties the output folder for the next run, but for the neighbour.
  void clear_output() const {
    for (const auto& e : fs::directory_iterator(out)) {
      if (e.path() != neighbour()) fs::remove_all(e.path());
    }
  }

  // The output folder as it was before the build.
  bool output_folder_clean() const {
    return folder_names(out) == std::vector<std::string>{"notes.txt"} && ts::read_file(neighbour()) == "not the build's";
  }
  // The output folder with the image and nothing else new.
  bool only_image_added() const {
    return folder_names(out) == std::vector<std::string>{"disc.iso", "notes.txt"} &&
           ts::read_file(neighbour()) == "not the build's";
  }

  // The sources are as written and the source folder holds nothing new.
  void expect_sources_untouched(const std::vector<std::string>& src_names) const {
    EXPECT_EQ(folder_names(src), src_names);
    EXPECT_EQ(ts::read_file(track), track_bytes) << "the source track changed";
  }
};

// What one build did.
struct BuildRun {
  build::BuildResult<void> result;
  std::vector<build::BuildProgressEvent> events;
  std::vector<std::uint8_t> states;  // the progress record's state as each event came
  std::uint8_t final_state = 0;
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
};

struct RunOptions {
  std::uint32_t workers = 2;
  // Called with each event and its position among all events; true sets the cancel flag.
  std::function<bool(const build::BuildProgressEvent&, std::size_t)> cancel_at;
  // Called with each event after it is recorded (for tests that act during the build).
  std::function<void(const build::BuildProgressEvent&, std::atomic<bool>& cancel)> on_event;
  std::function<void()> before_rename;
  // Called with the temporary image after assembly, before the self-check.
  std::function<void(const std::string&)> after_assembly;
  // A cancel flag that outlives the build (for timers); the run's own otherwise.
  std::atomic<bool>* cancel = nullptr;
  // Receives the lock on the image at the output (the build's setting of that name).
  sacd::FileLock* output_lock = nullptr;
};

inline BuildRun run_build(const TinyDisc& disc, const RunOptions& options = {}) {
  std::atomic<bool> own_cancel{false};
  std::atomic<bool>& cancel = options.cancel != nullptr ? *options.cancel : own_cancel;
  build::BuildProgressShared progress;
  BuildRun run{std::unexpected(build::BuildError(build::build_error::BuildCancelled{})), {}, {}, 0, 0, 0};
  const build::BuildObserver observer = [&](const build::BuildProgressEvent& e) {
    run.states.push_back(progress.state.load(std::memory_order_relaxed));
    run.events.push_back(e);
    if (options.cancel_at && options.cancel_at(e, run.events.size() - 1)) cancel.store(true);
    if (options.on_event) options.on_event(e, cancel);
  };
  build::BuildSettings settings;
  settings.workers = options.workers;
  settings.before_rename = options.before_rename;
  settings.after_assembly = options.after_assembly;
  settings.output_lock = options.output_lock;
  run.result = build::build_disc(disc.project, disc.output, cancel, &progress, observer, settings);
  run.final_state = progress.state.load();
  run.frames_done = progress.frames_done.load();
  run.frames_total = progress.frames_total.load();
  return run;
}

// The position of the n-th event (from 0) of kind K, or nothing.
template <typename K>
std::optional<std::size_t> nth_event(const BuildRun& run, std::size_t n) {
  for (std::size_t i = 0; i < run.events.size(); ++i) {
    if (std::holds_alternative<K>(run.events[i]) && n-- == 0) return i;
  }
  return std::nullopt;
}

template <typename K>
std::size_t count_events(const BuildRun& run) {
  return static_cast<std::size_t>(
      std::count_if(run.events.begin(), run.events.end(), [](const auto& e) { return std::holds_alternative<K>(e); }));
}

}  // namespace velnomar::build_test
