// velnomar-devtool pause-plan <pauseBefore> <pauseInFile> <fileLeadIn>
//   The layout of one track's pause as the build makes it (track_pause_plan),
//   from the track's two pause fields and its file's own lead-in frames:
//   prints "whole W lead L silence S skip K" and exits 0. A word that is no
//   unsigned 32-bit decimal, or a wrong number of words: usage, exit 2.
#include <cstdint>
#include <cstdio>
#include <optional>

#include "devtool.h"
#include "velnomar/audio_source/pause_plan.h"

namespace velnomar::devtool {
namespace {

constexpr const char* kPausePlanName = "pause-plan";

int run_pause_plan(const Args& args) {
  if (args.size() != 3) return usage_error(kPausePlanName, "expected <pauseBefore> <pauseInFile> <fileLeadIn>");
  std::uint32_t words[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<std::uint32_t> n = parse_number<std::uint32_t>(args[i]);
    if (!n) return usage_error(kPausePlanName, "not an unsigned 32-bit number: " + args[i]);
    words[i] = *n;
  }
  const audio_source::TrackPausePlan plan = audio_source::track_pause_plan(words[0], words[1], words[2]);
  std::printf("whole %u lead %u silence %u skip %u\n", plan.whole, plan.lead, plan.silence, plan.skip);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND(kPausePlanName, "<pauseBefore> <pauseInFile> <fileLeadIn>", run_pause_plan);

}  // namespace velnomar::devtool
