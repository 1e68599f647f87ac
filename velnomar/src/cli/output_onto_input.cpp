#include "velnomar/cli/output_onto_input.h"

#include <sys/stat.h>

#include <cstdio>

#include "sacd/base/posix_file.h"
#include "sacd/text/text_helpers.h"

namespace velnomar::cli {

std::optional<std::size_t> standard_stream_among(Stream stream, std::span<const std::string> inputs) {
  std::FILE* file = stream == Stream::Out ? console_streams().out : console_streams().err;
  const int fd = file == nullptr ? -1 : ::fileno(file);
  struct stat st {};
  if (fd < 0 || standard_descriptor_was_closed(fd) || ::fstat(fd, &st) != 0) return std::nullopt;
  const sacd::FileIdentity identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const auto input = sacd::file_identity(inputs[k]);
    if (input && *input == identity) return k;
  }
  return std::nullopt;
}

std::optional<OntoInput> output_onto_input(std::span<const std::string> inputs, bool writes_standard_output) {
  const auto out = standard_stream_among(Stream::Out, inputs);
  const auto err = standard_stream_among(Stream::Err, inputs);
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
