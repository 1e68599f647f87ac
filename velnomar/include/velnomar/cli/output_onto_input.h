// Standard output that is one of the files a command reads. A shell's ">>" or
// "<>" onto such a file (a slip for another name: `channels take1.dsf >>
// take1.dsf`) would put the report into the audio, the project or the image
// the command is reading; such a run is refused before it writes anything. A
// ">" has emptied the file before the program started: it is refused the same
// way, so that the run names the slip rather than an empty file.
//
// The file is the same when it has the same device and inode, whatever names
// or links reach it (a hard link, /dev/stdout as the input's name) and
// whatever the descriptor was opened with. A closed standard output is no
// file, and a pipe, a terminal or /dev/null is none of the files a command
// reads unless the input is named through it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "velnomar/messages/messages.h"

namespace velnomar::cli {

// The first of `inputs` that the console's standard output is; none when it is
// none of them or is closed. An input that cannot be looked at is none.
std::optional<std::size_t> standard_output_among(std::span<const std::string> inputs);

// The console commands' refusal: when standard output is one of `inputs`,
// prints "standard output is <that file>, a file this command reads - ..." in
// `lang` on standard error and returns true; returns false otherwise.
bool refuse_standard_output_onto_input(messages::Lang lang, std::span<const std::string> inputs);

}  // namespace velnomar::cli
