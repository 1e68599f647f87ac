#include "velnomar/cli/output_onto_input.h"

#include <sys/stat.h>

#include <cstdio>

#include "sacd/base/posix_file.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/audio_folder.h"
#include "velnomar/cli/command_line.h"

namespace velnomar::cli {

namespace {

// The descriptor the console's `stream` is open on; none when it is closed,
// or was closed when the program began.
std::optional<int> stream_descriptor(Stream stream) {
  std::FILE* file = stream == Stream::Out ? console_streams().out : console_streams().err;
  const int fd = file == nullptr ? -1 : ::fileno(file);
  struct stat st {};
  if (fd < 0 || standard_descriptor_was_closed(fd) || ::fstat(fd, &st) != 0) return std::nullopt;
  return fd;
}

}  // namespace

std::optional<OntoInput> output_onto_input(std::span<const std::string> inputs, bool writes_standard_output,
                                          Look look) {
  const auto out_file = stream_descriptor(Stream::Out);
  const auto err_file = stream_descriptor(Stream::Err);
  // The first input each stream is.
  std::optional<std::size_t> out, err;
  for (std::size_t k = 0; k < inputs.size() && (out_file || err_file); ++k) {
    if (!out && out_file && sacd::one_file(*out_file, inputs[k])) out = k;
    if (!err && err_file && sacd::one_file(*err_file, inputs[k])) err = k;
  }
  // A stream that is one of the inputs is never where a word goes, whether
  // or not the run writes to it.
  if (look == Look::Settles) {
    settle_withheld_streams(out.has_value(), err.has_value());
  } else {
    if (out) withhold_stream(Stream::Out);
    if (err) withhold_stream(Stream::Err);
  }
  const bool out_lands = out && writes_standard_output;
  if (!out_lands && !err) return std::nullopt;
  return OntoInput{out_lands ? Stream::Out : Stream::Err, out_lands ? *out : *err};
}

void say_output_onto_input(messages::Lang lang, const OntoInput& onto, std::span<const std::string> inputs) {
  const auto code = onto.stream == Stream::Out ? messages::SummaryText::StandardOutputIsInput
                                                : messages::SummaryText::StandardErrorIsInput;
  print_err(messages::render_summary_text(lang, code, {{"path", sacd::escape_name_for_terminal(inputs[onto.input])}}));
}

bool refuse_output_onto_input(messages::Lang lang, std::span<const std::string> inputs, Look look) {
  const auto onto = output_onto_input(inputs, true, look);
  if (onto) say_output_onto_input(lang, *onto, inputs);
  return onto.has_value();
}

std::vector<std::string> files_named_by(std::span<const std::string> args) {
  const std::optional<std::string> word = command_word(args);
  if (word == "check-text" || word == "charsets") return {};
  std::vector<std::string> files;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (word == "disc-doc" && k > 0 && args[k - 1] == "--out") continue;
    files.push_back(args[k]);
    // A folder's own audio files, as project-from-folder lists them; a
    // folder that cannot be listed gives none.
    if (auto entries = audio_source::list_audio_folder(args[k])) {
      for (audio_source::AudioFolderEntry& entry : *entries) files.push_back(std::move(entry.path));
    }
  }
  return files;
}

}  // namespace velnomar::cli
