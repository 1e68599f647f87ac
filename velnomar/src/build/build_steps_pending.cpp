// The steps of the build that are not written yet: each refuses plainly, so a
// build ends cleanly at the first of them instead of writing a partial image.
#include "build_work.h"

namespace velnomar::build {

namespace {
BuildResult<void> not_built(const char* step) {
  return std::unexpected(BuildError(build_error::BlockBuild{"not built yet", step}));
}
}  // namespace

BuildResult<void> prepare_area_audio(BuildWork&) { return not_built("area audio"); }
BuildResult<void> combine_audio_temps(BuildWork&) { return not_built("combine audio"); }

}  // namespace velnomar::build
