// The steps of the build that are not written yet: each refuses plainly, so a
// build ends cleanly at the first of them instead of writing a partial image.
#include "build_work.h"

namespace velnomar::build {

namespace {
BuildResult<void> not_built(const char* step) {
  return std::unexpected(BuildError(build_error::BlockBuild{"not built yet", step}));
}
}  // namespace

BuildResult<void> build_master_structures(BuildWork&) { return not_built("Master TOC"); }
BuildResult<void> build_area_structures(BuildWork&) { return not_built("Area TOC"); }
BuildResult<void> lay_out_disc(BuildWork&) { return not_built("disc layout"); }
BuildResult<void> assemble_image(BuildWork&, const std::string&) { return not_built("assemble"); }
BuildResult<void> self_check(BuildWork&, const std::string&) { return not_built("self-check"); }

}  // namespace velnomar::build
