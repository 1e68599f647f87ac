#include "velnomar/cli/output_onto_input.h"

#include <sys/stat.h>

#include <cstdio>

#include "sacd/base/posix_file.h"
#include "sacd/text/text_helpers.h"

namespace velnomar::cli {

namespace {

// The file the console's `stream` is open on; none when it is closed, or was
// closed when the program began.
std::optional<sacd::FileIdentity> stream_identity(Stream stream) {
  std::FILE* file = stream == Stream::Out ? console_streams().out : console_streams().err;
  const int fd = file == nullptr ? -1 : ::fileno(file);
  struct stat st {};
  if (fd < 0 || standard_descriptor_was_closed(fd) || ::fstat(fd, &st) != 0) return std::nullopt;
  return sacd::FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<OntoInput> output_onto_input(std::span<const std::string> inputs, bool writes_standard_output) {
  const auto out_file = stream_identity(Stream::Out);
  const auto err_file = stream_identity(Stream::Err);
  // The first input each stream is, each input looked at once.
  std::optional<std::size_t> out, err;
  for (std::size_t k = 0; k < inputs.size() && (out_file || err_file); ++k) {
    const auto input = sacd::file_identity(inputs[k]);
    if (!input) continue;
    if (!out && out_file == *input) out = k;
    if (!err && err_file == *input) err = k;
  }
  const bool out_lands = out && writes_standard_output;
  if (!out_lands && !err) return std::nullopt;
  OntoInput onto{out_lands ? Stream::Out : Stream::Err, out_lands ? *out : *err, std::nullopt};
  if (!err) {
    onto.said_on = Stream::Err;
  } else if (!out) {
    onto.said_on = Stream::Out;
  }
  return onto;
}

void say_refusal(const OntoInput& onto, std::string_view text) {
  if (onto.said_on) print_line(*onto.said_on, text);
}

bool refuse_output_onto_input(messages::Lang lang, std::span<const std::string> inputs) {
  const auto onto = output_onto_input(inputs);
  if (!onto) return false;
  const auto code = onto->stream == Stream::Out ? messages::SummaryText::StandardOutputIsInput
                                                 : messages::SummaryText::StandardErrorIsInput;
  say_refusal(*onto, messages::render_summary_text(lang, code,
                                                   {{"path", sacd::escape_name_for_terminal(inputs[onto->input])}}));
  return true;
}

}  // namespace velnomar::cli
