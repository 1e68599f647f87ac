#include "sacd/text/text_helpers.h"
#include "velnomar/cli/disc_doc.h"

#include <optional>
#include <span>
#include <string>

#include "sacd/base/posix_file.h"
#include "sacd/disc_doc/disc_doc.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/cli/console.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
namespace dd = sacd::disc_doc;

// disc-doc speaks English whatever --lang says.
constexpr msg::Lang kLang = msg::Lang::English;

// The standard-output form of the report sink: the console's terminal-safe
// writer, which holds the stream's lock for as long as it lives.
class ConsoleSink final : public dd::ReportSink {
 public:
  explicit ConsoleSink(ConsoleWriter& writer) : writer_(writer) {}
  std::optional<sacd::IoError> write(std::string_view text) override { return failure(writer_.write(text)); }
  std::optional<sacd::IoError> flush() override { return failure(writer_.flush()); }

 private:
  static std::optional<sacd::IoError> failure(const std::expected<void, ConsoleError>& r) {
    if (r) return std::nullopt;
    const auto* w = r.error().get_if<console_error::WriteFailed>();
    return sacd::IoError{w ? w->error_number : 0, false, sacd::IoOp::Write, "standard output"};
  }
  ConsoleWriter& writer_;
};

// True when `out` names the image itself, whatever its spelling or a link on
// the way: creating it would empty the image before the map reads it.
bool names_the_image(const std::string& out, const std::string& image) {
  const auto a = sacd::file_identity(out);
  const auto b = sacd::file_identity(image);
  return a && b && *a == *b;
}

}  // namespace

int run_disc_doc(const CommandLine& command_line) {
  const std::span<const std::string> rest = std::span(command_line.args).subspan(1);
  const auto args = dd::check_disc_doc_args(rest);
  if (!args) {
    print_err(dd::disc_doc_arg_error_text(args.error()));
    print_err(msg::summary_text(kLang, msg::SummaryText::DiscDocUsage));
    return kExitUsage;
  }
  const std::string& image = args->image;
  const auto disc = sacd::read_image(image);
  if (!disc) {
    print_err(sacd::escape_name_for_terminal(image) + ": " + msg::summary_text(kLang, msg::SummaryText::NotSacdImage));
    return kExitFailed;
  }
  const dd::DiscDocRange range{args->from, args->to, dd::ReportLanguage::English};
  if (auto pre = dd::open_disc_doc_image(image, *disc, range); !pre) {
    print_err(pre.error().text());
    return kExitUsage;
  }

  ConsoleWriter console;
  ConsoleSink console_sink(console);
  dd::DiscardingSink discard;
  std::optional<dd::FileReportSink> file;
  dd::ReportSink* sink = &console_sink;
  if (args->out) {
    if (names_the_image(*args->out, image)) {
      print_err("disc-doc: --out names the image being mapped - give another file");
      return kExitUsage;
    }
    auto created = dd::FileReportSink::create(*args->out);
    if (!created) {
      print_err(sacd::escape_name_for_terminal(*args->out) + ": " + std::string(msg::io_reason_text(kLang, created.error())));
      return kExitUsage;
    }
    file.emplace(std::move(*created));
    sink = &*file;
  } else if (args->json) {
    sink = &discard;
  }

  const auto totals = dd::describe_disc(image, *disc, range, *sink);
  if (!totals) {
    if (const auto* io = totals.error().get_if<dd::disc_doc_error::Io>()) {
      print_err(sacd::escape_name_for_terminal(image) + ": " + std::string(msg::io_reason_text(kLang, io->error)));
      return kExitFailed;
    }
    print_err(totals.error().text());
    return kExitUsage;
  }
  if (args->json) print_out(dd::totals_json_line(*totals));
  return kExitDone;
}

}  // namespace velnomar::cli
