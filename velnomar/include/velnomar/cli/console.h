// Everything the console program prints goes through here, made safe for a
// terminal: no text from a file, a project or the command line reaches it with
// a control character (a bidirectional one included), and bytes that are not
// UTF-8 (a file-system path can hold any) are shown as "[0xFF]" escapes instead
// of raw. Tab and line feed pass here, since they lay out the lines; a name,
// a path or a text taken from outside is put into a line in its escaped form
// (escape_name_for_terminal, or path_text for a path), so it cannot break the
// line or its columns.
//
// Reports go to standard output; refusals, errors, warnings, notes and the
// progress line to standard error. A write that fails is remembered: nothing
// more is written to that stream. A closed pipe (the reader has gone, as with
// `| head`) ends the output quietly, as Unix tools do, and is no failure of the
// command's work; any other failure (a full disk) is said once on standard
// error and ends the program with exit code 1 (see console_output_failed).
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "velnomar/messages/messages.h"

namespace velnomar::cli {

enum class Stream : unsigned char { Out, Err };

// The two streams the printers write to: stdout and stderr, unless a test has
// put others in place.
struct ConsoleStreams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};
ConsoleStreams& console_streams();

// A standard descriptor (0, 1 or 2) the program was started without is held
// on /dev/null, open for reading only, before anything else is opened: no
// file the program opens later is given its number, so nothing written to the
// stream lands in that file (the progress line in the audio of the disc being
// built), and a write to it still fails as one to a closed descriptor does.
// Called once, first thing in the program.
void hold_closed_standard_descriptors();
// Whether descriptor `fd` was one of the three closed when the program began.
bool standard_descriptor_was_closed(int fd);

// The output guard's verdict (output_onto_input.h): a stream found to be one
// of the files the command line names or the command reads takes no word
// from then on. A word for standard error then goes to standard output while
// that is no such file, else nowhere; a word for standard output goes nowhere.
void withhold_stream(Stream stream);
// The command's own look: exactly these streams are held back from now on.
void settle_withheld_streams(bool out, bool err);
bool stream_withheld(Stream stream);
// True once a word was held back for want of a stream that may take it: the
// exit status is then all that tells.
bool words_withheld();
// The descriptor a word for standard error goes through now: standard
// error's, standard output's while the guard holds standard error back, or
// -1 while it holds both. Safe to call in a signal handler.
int error_word_descriptor();

// True once a write to either stream has failed in this run for any reason
// but its reader having gone.
bool console_output_failed();
// Forgets an earlier failure and the guard's verdict (for tests that swap the
// streams).
void reset_console_output_failed();

// Appends the terminal-safe form of `bytes` to `out` and returns how many bytes
// it consumed. Valid UTF-8 passes through escape_for_terminal; each byte of an
// invalid sequence (the maximal subpart, 1 to 3 bytes) becomes "[0x" + two
// upper-case hex digits + "]". An incomplete sequence at the very end is left
// unconsumed when `final` is false (the next bytes may complete it) and escaped
// byte by byte when it is true.
std::size_t append_terminal_safe(std::string_view bytes, bool final, std::string& out);
// The whole text made terminal-safe.
std::string terminal_safe(std::string_view text);

// The text made terminal-safe, then one line feed.
void print_line(Stream stream, std::string_view text);
inline void print_out(std::string_view text) { print_line(Stream::Out, text); }
inline void print_err(std::string_view text) { print_line(Stream::Err, text); }
// Each of the lines as print_line does.
void print_lines(Stream stream, std::span<const std::string> lines);
// The text made terminal-safe, without a line feed (the progress line).
void print_text(Stream stream, std::string_view text);
// Bytes exactly as given: the one place that writes a control character on
// purpose (the progress line's carriage return). Callers pass fixed texts only.
void print_raw(Stream stream, std::string_view bytes);
// Flushes a stream, noting a failure.
void flush_stream(Stream stream);

namespace console_error {
// A write to standard output failed; `error_number` is the errno of the failure.
struct WriteFailed {
  int error_number = 0;
  bool operator==(const WriteFailed&) const = default;
};
}  // namespace console_error

class ConsoleError : public common::VariantError<console_error::WriteFailed> {
 public:
  using VariantError::VariantError;
  // "could not write to standard output: " and the write-side reason.
  std::string text(messages::Lang lang) const;
  // The write-side reason alone ("no space left on the disk").
  std::string_view reason_text(messages::Lang lang) const;
  std::string text() const { return text(messages::Lang::English); }
};

// The failed write of standard output in this run, if there was one and it was
// not its reader having gone.
std::optional<ConsoleError> standard_output_failure();
// Prints `message` on standard error unless a failure of standard output was
// said already in this run: the command that knows more (author, whose image
// is whole) says it first, the end of the run says it otherwise.
void say_standard_output_failure(std::string_view message);

// A byte-stream writer onto standard output for long reports. It holds the
// stream's lock for its whole life (the lock is re-entrant, so the same thread
// may still print lines), makes the bytes terminal-safe as they arrive and
// hands them on through an 8 KiB buffer. How the input is cut into write calls
// never changes the output: a character split between two writes is printed
// once it is complete.
class ConsoleWriter {
 public:
  static constexpr std::size_t kBufferCapacity = 8192;

  // Writes onto console_streams().out, or onto the given stream.
  ConsoleWriter();
  explicit ConsoleWriter(std::FILE* stream);
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  std::expected<void, ConsoleError> write(std::string_view bytes);
  // Escapes whatever is still pending (an unfinished character byte by byte),
  // hands the buffer on and flushes the stream. The first error is returned.
  std::expected<void, ConsoleError> flush();

 private:
  std::expected<void, ConsoleError> hand_on();
  // Remembers a failed write (here and for console_output_failed).
  std::unexpected<ConsoleError> fail(int error_number);

  std::FILE* stream_;
  std::string buffer_;
  std::string pending_;
  bool failed_ = false;
  int error_number_ = 0;
};

}  // namespace velnomar::cli
