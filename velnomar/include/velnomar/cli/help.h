// The console program's help screen: commands, flags, options, the project
// file, the audio, examples, exit codes, where to write, and a thank-you.
#pragma once

#include <string>

#include "velnomar/messages/messages.h"

namespace velnomar::cli {

// The whole screen; every line, the last one too, ends with a line feed.
std::string help_text(messages::Lang lang);

// Prints the screen on standard output in one piece.
void print_help(messages::Lang lang);

}  // namespace velnomar::cli
