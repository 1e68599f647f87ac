// How the console tests start the programs they check (the console program and
// the developer tool), and where the helper scripts beside the tests lie.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velnomar/testsupport/testsupport.h"

namespace velnomar::cli::testing {

// This folder of the source tree, where the tests' Python helpers are.
inline const std::string kScripts = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/";
// The helper that rewrites chunks of a DSDIFF file.
inline const std::string kPatch = kScripts + "dff_patch.py";

// True when python3, which runs the helper scripts, is on PATH; under CI its
// absence is a failure (scripts/setup.sh installs it).
inline bool have_python() {
  if (testsupport::have_program("python3")) return true;
  if (testsupport::running_in_ci()) ADD_FAILURE() << "python3 is missing (scripts/setup.sh installs it)";
  return false;
}

inline testsupport::RunResult run_cli(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_CLI);
  return testsupport::run(args);
}

// The console program with `args`, its streams sent where `redirect` (bash's
// words, ">>'log.txt'" say) sends them.
inline testsupport::RunResult run_redirected(const std::vector<std::string>& args, const std::string& redirect) {
  std::vector<std::string> argv = {"bash", "-c", "exec \"$0\" \"$@\" " + redirect, VELNOMAR_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv);
}

inline testsupport::RunResult run_devtool(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_DEVTOOL);
  return testsupport::run(args);
}

// ffmpeg's decode of a DSD file, one byte string of samples per channel.
inline std::vector<std::string> decoded_channels(const std::string& path, std::size_t channels) {
  const testsupport::RunResult r = testsupport::run({"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"});
  EXPECT_EQ(r.exit_code, 0) << path << ": " << r.err;
  std::vector<std::string> out(channels);
  for (std::size_t at = 0; at + 4 * channels <= r.out.size(); at += 4 * channels) {
    for (std::size_t k = 0; k < channels; ++k) out[k].append(r.out, at + 4 * k, 4);
  }
  return out;
}

// Track `track` (from 1) of the image's multichannel area as the outside
// demultiplexer takes it out (into the DSDIFF file `back`) and ffmpeg decodes
// it; nothing when the demultiplexer fails.
inline std::vector<std::string> disc_track_channels(const std::string& image, std::size_t track, std::size_t channels,
                                                    const std::string& back) {
  const testsupport::RunResult demux =
      testsupport::run({"python3", kScripts + "sacd_demux.py", image, "mc", std::to_string(track), back});
  EXPECT_EQ(demux.exit_code, 0) << demux.err;
  if (demux.exit_code != 0) return {};
  return decoded_channels(back, channels);
}

}  // namespace velnomar::cli::testing
