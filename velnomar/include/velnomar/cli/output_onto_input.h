// Standard output or standard error that is one of the files a command reads.
// A shell's ">>" or "<>" onto such a file (a slip for another name: `channels
// take1.dsf >> take1.dsf`, or `&>>` and `2>&1`, which send both streams
// there) would put the report, the warnings or the progress line into the
// audio, the project or the image the command is reading; such a run is
// refused before it writes anything. A ">" has emptied the file before the
// program started: it is refused the same way, so that the run names the slip
// rather than an empty file.
//
// The file is the same as sacd::one_file judges it, whatever names or links
// reach it (a hard link, /dev/stdout as the input's name, another case of the
// name on a drive that folds letter case) and whatever the descriptor was
// opened with. A closed stream is no file, and a
// pipe, a terminal or /dev/null is none of the files a command reads unless
// the input is named through it.
//
// Every word the program writes passes the guard, its first refusal
// included: the entry looks at the files the command line names before it
// says anything (a wrong command line, the help), each command at the files
// it reads as it comes to know them (a project's audio once the project is
// read), and the console's printers take the verdict from there.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velnomar/cli/console.h"
#include "velnomar/messages/messages.h"

namespace velnomar::cli {

// Looks at both streams against `inputs`: a stream that is one of them (an
// input that cannot be looked at is none) takes no word from now on (see
// withhold_stream), so that a refusal goes on standard error when that is no
// such file, else on standard output when that is none, else nowhere (the
// exit status alone tells). Returns which stream lands in one of the files,
// and the first of `inputs` it is; standard output counts only for a run that
// writes to it (`writes_standard_output`).
//
// The first look, over every file the command line names, holds its streams
// back until the command knows what it reads; the command's own look, over
// every file it reads (`Look::Settles`), then decides for the rest of the run:
// a named file that is none of them (a title that happens to name a file) may
// take the report the person sent there, while a file it reads never does.
enum class Look { Adds, Settles };
struct OntoInput {
  Stream stream = Stream::Out;  // the stream named in the refusal
  std::size_t input = 0;        // the input it lands in
};
std::optional<OntoInput> output_onto_input(std::span<const std::string> inputs, bool writes_standard_output = true,
                                          Look look = Look::Adds);

// "standard output is <that file>, a file this command reads - ..." (or the
// same of standard error) in `lang`, where it may be said: the refusal of
// `onto`, found over `inputs`.
void say_output_onto_input(messages::Lang lang, const OntoInput& onto, std::span<const std::string> inputs);

// The console commands' refusal: when either stream is one of `inputs`,
// says "standard output is <that file>, a file this command reads - ..." (or
// the same of standard error) in `lang` where it may be said, and returns
// true; returns false otherwise. A look that settles the verdict is given
// every file the command reads (and an output already there, which it keeps).
bool refuse_output_onto_input(messages::Lang lang, std::span<const std::string> inputs, Look look = Look::Settles);

// The files a command line names, looked at before the program says
// anything, a refusal of the command line included: every argument that
// names something, and the audio files of an argument that names a folder.
// A command line that cannot be read is still the person's words, so no
// argument is passed over for its place in it; only what is no file to read
// is: the texts of check-text and charsets, which read no file, and disc-doc's
// --out, where its map goes (one of the streams, by design, when it names
// one).
std::vector<std::string> files_named_by(std::span<const std::string> args);

}  // namespace velnomar::cli
