// Standard output or standard error that is one of the files a command reads.
// A shell's ">>" or "<>" onto such a file (a slip for another name: `channels
// take1.dsf >> take1.dsf`, or `&>>` and `2>&1`, which send both streams
// there) would put the report, the warnings or the progress line into the
// audio, the project or the image the command is reading; such a run is
// refused before it writes anything. A ">" has emptied the file before the
// program started: it is refused the same way, so that the run names the slip
// rather than an empty file.
//
// The file is the same when it has the same device and inode, whatever names
// or links reach it (a hard link, /dev/stdout as the input's name) and
// whatever the descriptor was opened with. A closed stream is no file, and a
// pipe, a terminal or /dev/null is none of the files a command reads unless
// the input is named through it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "velnomar/cli/console.h"
#include "velnomar/messages/messages.h"

namespace velnomar::cli {

// Which of the two streams lands in one of the files read (the first of
// `inputs` it is; an input that cannot be looked at is none), and where a
// refusal may be said instead: on standard error when it is not such a file,
// else on standard output when that is not one, else nowhere (the exit status
// alone tells). Standard output counts only for a run that writes to it
// (`writes_standard_output`); it is never where a refusal goes while it is one
// of the inputs.
struct OntoInput {
  Stream stream = Stream::Out;           // the stream named in the refusal
  std::size_t input = 0;                 // the input it lands in
  std::optional<Stream> said_on;         // where the refusal goes
};
std::optional<OntoInput> output_onto_input(std::span<const std::string> inputs, bool writes_standard_output = true);

// Prints `text` where `onto` says it may go.
void say_refusal(const OntoInput& onto, std::string_view text);

// The console commands' refusal: when either stream is one of `inputs`,
// says "standard output is <that file>, a file this command reads - ..." (or
// the same of standard error) in `lang` where it may be said, and returns
// true; returns false otherwise.
bool refuse_output_onto_input(messages::Lang lang, std::span<const std::string> inputs);

}  // namespace velnomar::cli
