// The area audio plan over hostile track files: the input is written as a
// .dff and as a .dsf track, each fed to a stereo and a 6-channel area. The plan
// must never fail or crash, must keep its totals consistent and must close
// every file it opened.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support.h"
#include "velnomar/audio_source/audio_plan.h"

namespace {

// The lowest free descriptor: it moves when a file is left open.
int lowest_free_fd() {
  const int fd = dup(2);
  if (fd >= 0) close(fd);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dff = fuzz_support::scratch_file(".dff");
  static const std::string dsf = fuzz_support::scratch_file(".dsf");
  static const int free_fd = lowest_free_fd();
  if (!fuzz_support::write_scratch(dff, data, size) || !fuzz_support::write_scratch(dsf, data, size)) return 0;

  namespace pj = velnomar::project;
  std::vector<pj::Area> areas(2);
  areas[0].kind = pj::AreaKind::Stereo;
  areas[0].channels.count = 2;
  areas[1].kind = pj::AreaKind::Multichannel;
  areas[1].channels.count = 6;
  for (pj::Area& a : areas) {
    a.audio.tracks = {pj::TrackAudio{dff}, pj::TrackAudio{dsf}};
    a.tracks.resize(2);
    a.tracks[0].pause_in_file = 10;
    a.tracks[1].indexes = {{0, 1, 0}};
  }
  const auto plan = velnomar::audio_source::plan_area_audio(areas);
  fuzz_support::check(plan.areas.size() == 2 && plan.sources == 4 && plan.usable_sources <= plan.sources);
  fuzz_support::check(!plan.issues || !plan.issues->empty());
  if (plan.issues) {
    for (const auto& issue : *plan.issues) fuzz_support::check(issue.area() < 2);
  }
  fuzz_support::check(lowest_free_fd() == free_fd);
  return 0;
}
