#include "velnomar/cli/output_onto_input.h"

#include <sys/stat.h>

#include <cstdio>

#include "sacd/base/posix_file.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/console.h"

namespace velnomar::cli {

std::optional<std::size_t> standard_output_among(std::span<const std::string> inputs) {
  const int fd = ::fileno(console_streams().out);
  struct stat out {};
  if (fd < 0 || ::fstat(fd, &out) != 0) return std::nullopt;
  const sacd::FileIdentity stream{static_cast<std::uint64_t>(out.st_dev), static_cast<std::uint64_t>(out.st_ino)};
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const auto input = sacd::file_identity(inputs[k]);
    if (input && *input == stream) return k;
  }
  return std::nullopt;
}

bool refuse_standard_output_onto_input(messages::Lang lang, std::span<const std::string> inputs) {
  const auto k = standard_output_among(inputs);
  if (!k) return false;
  print_err(messages::render_summary_text(lang, messages::SummaryText::StandardOutputIsInput,
                                          {{"path", sacd::escape_name_for_terminal(inputs[*k])}}));
  return true;
}

}  // namespace velnomar::cli
