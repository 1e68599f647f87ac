#include "velnomar/cli/disc_doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"
#include "sacd/base/posix_file.h"
#include "sacd/desktop/atomic_write.h"
#include "sacd/disc_doc/disc_doc.h"
#include "sacd/layout/image_reader.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/build/stranded.h"
#include "velnomar/cli/console.h"
#include "velnomar/cli/output_onto_input.h"
#include "velnomar/cli/own_descriptors.h"
#include "velnomar/cli/stop_signals.h"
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

// The sink the report is given: passes everything on, and remembers when a
// failure was the sink's own (a failed write, or a stop signal that ends the
// report at its next write), so that a failed write is never blamed on the
// image being read.
class RunSink final : public dd::ReportSink {
 public:
  RunSink(dd::ReportSink& inner, const std::atomic<bool>* stop) : inner_(inner), stop_(stop) {}
  std::optional<sacd::IoError> write(std::string_view text) override {
    if (stop_requested()) return failure_;
    return note(inner_.write(text));
  }
  std::optional<sacd::IoError> flush() override {
    if (stop_requested()) return failure_;
    return note(inner_.flush());
  }
  const std::optional<sacd::IoError>& failure() const { return failure_; }
  bool stopped() const { return stopped_; }

 private:
  bool stop_requested() {
    if (stopped_ || stop_ == nullptr || !stop_->load()) return stopped_;
    stopped_ = true;
    if (!failure_) failure_ = sacd::IoError{ECANCELED, false, sacd::IoOp::Write, {}};
    return true;
  }
  std::optional<sacd::IoError> note(std::optional<sacd::IoError> e) {
    if (e && !failure_) failure_ = e;
    return e;
  }
  dd::ReportSink& inner_;
  const std::atomic<bool>* stop_;
  std::optional<sacd::IoError> failure_;
  bool stopped_ = false;
};

// True when `out` names the image itself, whatever its spelling or a link on
// the way: creating it would empty the image before the map reads it.
bool names_the_image(const std::string& out, const std::string& image) { return sacd::one_file(out, image); }

// "disc-doc: <path> is <kind>, not a regular file - ...": nothing is written.
void say_out_kind(const std::string& out, msg::SummaryText kind) {
  print_err(msg::render_summary_text(kLang, msg::SummaryText::DiscDocOutNotRegular,
                                     {{"path", sacd::escape_name_for_terminal(out)}, {"kind", msg::summary_text(kLang, kind)}}));
}

int refuse_out_kind(const std::string& out, msg::SummaryText kind) {
  say_out_kind(out, kind);
  return kExitUsage;
}

// The refusal of a descriptor of the program's that --out names and no map
// can be written through (`text` says why): nothing is written.
int refuse_out_descriptor(const std::string& out, const NamedDescriptor& named, msg::SummaryText text) {
  print_err(msg::render_summary_text(kLang, text,
                                     {{"path", sacd::escape_name_for_terminal(out)}, {"fd", std::to_string(named.fd)}}));
  return kExitUsage;
}

// The report's temporary: the start of the report's name, a token and this
// suffix (sacd::temp_path_beside), so that a later run tells one a killed run
// left from the other files of the folder.
constexpr std::string_view kReportTempSuffix = ".report-temp";

bool is_report_temporary_name(std::string_view name) {
  return velnomar::build::ends_in_temporary_token(name, kReportTempSuffix);
}

// "<path>: <reason>" for a failed step of writing the report file.
void print_write_failure(const std::string& out, const sacd::IoError& e) {
  print_err(sacd::escape_name_for_terminal(out) + ": " + msg::io_write_cause(kLang, e));
}

// "disc-doc: stopped - nothing was written to <path>".
int report_stopped(const std::string& out) {
  print_err(msg::render_summary_text(kLang, msg::SummaryText::DiscDocStopped, {{"path", sacd::escape_name_for_terminal(out)}}));
  return kExitFailed;
}

// The end of a report that failed: a failure of the sink names the report's
// way out, any other the image.
int report_failed(const dd::DiscDocError& error, const RunSink& sink, const std::string& image,
                  const std::optional<std::string>& out) {
  const auto* io = error.get_if<dd::disc_doc_error::Io>();
  if (io == nullptr) {
    print_err(error.text());
    return kExitUsage;
  }
  if (sink.stopped()) return report_stopped(*out);
  if (sink.failure()) {
    if (out) {
      print_write_failure(*out, *sink.failure());
      return kExitFailed;
    }
    // Standard output failed: the end of the run names it (or, for a reader
    // that has gone, ends quietly) and sets the exit code.
    return kExitDone;
  }
  print_err(sacd::escape_name_for_terminal(image) + ": " + std::string(msg::io_reason_text(kLang, io->error)));
  return kExitFailed;
}

// The report through the program's own descriptor `fd`, onto the regular
// file behind it: written at the descriptor's position, as the shell opened
// it, so that ">>" keeps what the file held and ">" leaves the map alone. A
// descriptor that does not append ("<>", or ">" whose file grew since) has
// the file end where the map ends: nothing of the old bytes that lay past
// it stays behind the map. The file is the person's, never replaced. A
// failure or a stop signal after some of the map went out says that what the
// file holds of it is incomplete, and leaves it so.
int write_report_through(const dd::DiscDocArgs& args, const sacd::TypedDisc& disc, const dd::DiscDocRange& range,
                         int fd) {
  const std::string& out = *args.out;
  auto stream = sacd::File::share_descriptor(fd, out);
  if (!stream) {
    print_write_failure(out, stream.error());
    return kExitUsage;
  }
  // Whatever the program printed before goes before the map.
  flush_stream(Stream::Out);
  flush_stream(Stream::Err);
  const auto position = [&] { return ::lseek(stream->fd(), 0, SEEK_CUR); };
  const off_t start = position();
  std::atomic<bool> stop{false};
  const CancelOnStopSignals stop_signals(stop);
  dd::FileReportSink file(*stream);
  RunSink sink(file, &stop);
  const auto totals = dd::describe_disc(args.image, disc, range, sink);
  // The whole map went out before a stop signal was seen (the sink ends the
  // map at its next write, its last flush included): there is nothing to undo.
  if (totals) {
    if ((::fcntl(stream->fd(), F_GETFL) & O_APPEND) == 0) {
      const off_t end = position();
      sacd::IoResult<void> cut = std::unexpected(sacd::IoError{errno, false, sacd::IoOp::Truncate, out});
      if (end >= 0) cut = stream->truncate(static_cast<std::uint64_t>(end));
      if (!cut) {
        print_write_failure(out, cut.error());
        return kExitFailed;
      }
    }
    if (args.json) print_out(dd::totals_json_line(*totals));
    return kExitDone;
  }
  // Nothing of the map went out (the stream's position stayed): said as for
  // any --out file.
  if (position() == start) return report_failed(totals.error(), sink, args.image, out);
  const std::string path = sacd::escape_name_for_terminal(out);
  if (sink.stopped()) {
    print_err(msg::render_summary_text(kLang, msg::SummaryText::DiscDocStoppedIncomplete, {{"path", path}}));
    return kExitFailed;
  }
  // What failed (the write, or a read of the image), then what it left.
  const int code = report_failed(totals.error(), sink, args.image, out);
  print_err(msg::render_summary_text(kLang, msg::SummaryText::DiscDocOutIncomplete, {{"path", path}}));
  return code;
}

// The report into the --out file. A link at --out is followed as a shell's
// ">" follows it: the file it leads to gets the report (a dangling link's
// target is made) and the link stays. The report is written to a private
// temporary beside that file, which takes the file's place (replacing an
// earlier report, whose mode and owner the new one keeps) only once the whole
// report is in it. A stop signal ends the report and removes the temporary,
// and so does a second one that ends the program at once: a run that fails
// or is stopped leaves the folder as it was. Only a run killed outright
// leaves its temporary, which the next run into the folder names.
//
// A descriptor the program was started with is the exception: --out naming
// it (/dev/stdout, /dev/stdin, /dev/fd/N, /proc/self/fd/N, or the name of the
// file it is open on) is that descriptor. Open for writing onto a regular
// file, it gets the map through itself (write_report_through); open only for
// reading, onto a removed file (whose old name the map would make anew), onto
// a pipe, a terminal or anything else that is no regular file, or closed, it
// is refused naming why, and nothing is written anywhere.
int write_report_file(const dd::DiscDocArgs& args, const sacd::TypedDisc& disc, const dd::DiscDocRange& range,
                      const OwnDescriptors& own) {
  const std::string& out = *args.out;
  using State = NamedDescriptor::State;
  const auto named = descriptor_named_by(out, own);
  if (named && named->state == State::Closed) return refuse_out_kind(out, msg::SummaryText::OutKindClosedDescriptor);
  if (named && named->state == State::NotAFile) return refuse_out_kind(out, msg::non_file_word(named->non_file));
  // What stands at any other --out is the system's answer for the path as
  // given, every link followed by the system itself. A look that fails for
  // another reason than nothing being there (a folder on the way that is
  // none, a name too long, links in a circle) is said now, before the report
  // is made.
  struct stat st {};
  const int look = named || ::stat(out.c_str(), &st) == 0 ? 0 : errno;
  if (look != 0 && look != ENOENT) {
    print_write_failure(out, sacd::note_refusing_folder(sacd::IoError{look, false, sacd::IoOp::Stat, out}));
    return kExitUsage;
  }
  if (names_the_image(out, args.image)) {
    print_err(msg::summary_text(kLang, msg::SummaryText::DiscDocOutIsImage));
    return kExitUsage;
  }
  if (named) {
    switch (named->state) {
      case State::RemovedFile: return refuse_out_descriptor(out, *named, msg::SummaryText::DiscDocOutRemovedFile);
      case State::ReadOnly: return refuse_out_descriptor(out, *named, msg::SummaryText::DiscDocOutReadOnlyDescriptor);
      case State::Writable: return write_report_through(args, disc, range, named->fd);
      case State::NotAFile:
      case State::Closed: break;
    }
  }
  if (const auto standing = sacd::non_file_in_the_way(out)) return refuse_out_kind(out, msg::non_file_word(standing->non_file));
  // The links' text only names the file the report replaces or makes, and so
  // the folder its temporary is made in.
  const auto target = sacd::resolve_output_path(out);
  if (!target) {
    print_write_failure(out, target.error());
    return kExitUsage;
  }
  // A dangling link's target that cannot be made is said now too.
  if (const auto there = sacd::anything_at(*target); !there) {
    print_write_failure(out, sacd::note_refusing_folder(there.error()));
    return kExitUsage;
  }
  const auto stranded = velnomar::build::find_stranded_temporaries(*target, is_report_temporary_name);
  if (const auto note = velnomar::build::stranded_report_note(kLang, stranded)) print_err(*note);

  std::atomic<bool> stop{false};
  const CancelOnStopSignals stop_signals(stop);
  const std::string temp = sacd::temp_path_beside(*target, kReportTempSuffix);
  auto staged = sacd::desktop::StagedFile::create(*target, temp, sacd::desktop::FileAccess::Shared);
  if (!staged) {
    print_write_failure(out, staged.error());
    return kExitUsage;
  }
  staged->hold_lock();
  dd::FileReportSink file(staged->file());
  RunSink sink(file, &stop);
  const auto totals = dd::describe_disc(args.image, disc, range, sink);
  if (!totals) return report_failed(totals.error(), sink, args.image, out);
  // A stop signal after the last write still means no report.
  if (stop.load()) return report_stopped(out);
  if (auto placed = staged->place(sacd::rename_replace); !placed) {
    // What was put at --out while the map was written is named as at the
    // start; it stays as it is.
    if (placed.error().non_file != sacd::NonFile::None) {
      say_out_kind(out, msg::non_file_word(placed.error().non_file));
    } else {
      print_write_failure(out, placed.error());
    }
    return kExitFailed;
  }
  // The report is whole and in place; a folder that cannot be flushed puts it
  // at risk only from a power loss.
  (void)sacd::sync_directory_of(*target);
  if (args.json) print_out(dd::totals_json_line(*totals));
  return kExitDone;
}

}  // namespace

int run_disc_doc(const CommandLine& command_line) {
  // Before anything is opened, which could take a closed descriptor's number.
  const OwnDescriptors own = OwnDescriptors::now();
  const std::span<const std::string> rest = std::span(command_line.args).subspan(1);
  const auto args = dd::check_disc_doc_args(rest);
  if (!args) {
    print_err(dd::disc_doc_arg_error_text(args.error()));
    print_err(msg::summary_text(kLang, msg::SummaryText::DiscDocUsage));
    return kExitUsage;
  }
  const std::string& image = args->image;
  // Standard output gets the map, or the JSON line, and standard error the
  // refusals: never into the image (a ">>" or "2>>" meant for another name).
  // Said before the image is read, so that a ">", which emptied the image
  // before the program began, is named too.
  if (const auto onto = output_onto_input(std::span(&image, 1), !args->out || args->json)) {
    print_err(msg::summary_text(kLang, onto->stream == Stream::Out ? msg::SummaryText::DiscDocStandardOutputIsImage
                                                                    : msg::SummaryText::DiscDocStandardErrorIsImage));
    return kExitUsage;
  }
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
  if (args->out) return write_report_file(*args, *disc, range, own);

  // Standard output, or nowhere with --json alone.
  ConsoleWriter console;
  ConsoleSink console_sink(console);
  dd::DiscardingSink discard;
  RunSink sink(args->json ? static_cast<dd::ReportSink&>(discard) : console_sink, nullptr);
  const auto totals = dd::describe_disc(image, *disc, range, sink);
  if (!totals) return report_failed(totals.error(), sink, image, std::nullopt);
  if (args->json) print_out(dd::totals_json_line(*totals));
  return kExitDone;
}

}  // namespace velnomar::cli
