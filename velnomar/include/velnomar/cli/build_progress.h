// The author command's one-line build progress on standard error.
//
// Each line starts with a carriage return and is padded to 44 characters, so
// it overwrites the previous one in place; encoding and self-check lines come
// at most once per 100 ms however often the build reports. The line feed that
// ends the display is the author command's to write after the build.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "velnomar/build/progress.h"
#include "velnomar/messages/messages.h"

namespace velnomar::cli {

using ProgressClock = std::chrono::steady_clock;

// One build's progress state, owned by the author command and lent to the
// build as its observer.
struct BuildProgressState {
  // Set to the moment the build starts.
  ProgressClock::time_point last_line_time;
  // Set once any progress text has been written.
  bool printed = false;
  messages::Lang lang = messages::Lang::English;
  // The temporaries a finished build could not remove, for the report after it.
  build::StrandedTemporaries left_behind;
  // The clock; tests put their own in place.
  std::function<ProgressClock::time_point()> now = [] { return ProgressClock::now(); };
};

// A state for a build that starts now.
BuildProgressState start_build_progress(messages::Lang lang);

// The text of a progress line for an event (before padding, escaping and the
// carriage return); empty for the preparing and the finished event.
std::string progress_line_text(messages::Lang lang, const build::BuildProgressEvent& event);

// The observer: prints the line an event calls for; the finished event prints
// nothing and leaves what the build could not remove in the state.
void report_build_progress(BuildProgressState& state, const build::BuildProgressEvent& event);

// report_build_progress bound to a state that outlives the build.
build::BuildObserver build_progress_observer(BuildProgressState& state);

}  // namespace velnomar::cli
