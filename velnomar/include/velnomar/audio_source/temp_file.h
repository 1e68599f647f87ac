// Names of a build's temporary files.
#pragma once

#include <string>

namespace velnomar::audio_source {

// "{pid}-{counter}-{nanoseconds}": the process id, a process-wide counter taken
// and incremented atomically per call, and the wall-clock time since the Unix
// epoch (0 before it). Unique within the process and across processes.
std::string temp_file_token();

}  // namespace velnomar::audio_source
