// BuildError: the disc build's error value, defined beside the audio packers
// (which raise some of its failures) and named here for the build's code.
#pragma once

#include "sacd/build/build_error.h"

namespace velnomar::build {

namespace build_error = sacd::build::build_error;
using sacd::build::BuildError;
using sacd::build::BuildResult;

}  // namespace velnomar::build
