#include "velnomar/cli/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sacd/base/posix_file.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"

namespace velnomar::cli {
namespace {

struct StreamState {
  bool failed = false;
  int error_number = 0;
  bool said = false;  // the failure was said on standard error
  // Failed, and not because the reader has gone.
  bool failed_to_say() const { return failed && error_number != EPIPE; }
};

StreamState& stream_state(Stream s) {
  static StreamState out_state;
  static StreamState err_state;
  return s == Stream::Out ? out_state : err_state;
}

// The guard's verdict, read by a signal handler too.
std::atomic<bool> g_withheld_out{false};
std::atomic<bool> g_withheld_err{false};
std::atomic<bool> g_words_withheld{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool>& withheld_flag(Stream s) { return s == Stream::Out ? g_withheld_out : g_withheld_err; }

// The stream a word for `s` goes to, if any may take it.
std::optional<Stream> word_stream(Stream s) {
  if (!stream_withheld(s)) return s;
  if (s == Stream::Err && !stream_withheld(Stream::Out)) return Stream::Out;
  return std::nullopt;
}

std::FILE* stream_file(Stream s) { return s == Stream::Out ? console_streams().out : console_streams().err; }

// Writes and flushes; one fwrite per call, so a line holds the stream's lock
// while it is written. After a failure the stream is left alone.
void write_stream(Stream meant, std::string_view bytes) {
  const std::optional<Stream> to = word_stream(meant);
  if (!to) {
    if (!bytes.empty()) g_words_withheld.store(true);
    return;
  }
  const Stream s = *to;
  StreamState& st = stream_state(s);
  if (st.failed) return;
  std::FILE* f = stream_file(s);
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) {
    st.failed = true;
    st.error_number = errno;
  }
}

bool is_lead_byte(unsigned char b) { return b >= 0xC2 && b <= 0xF4; }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// True when escape_for_terminal replaces the character `c`: one of the table of
// sacd::is_terminal_escaped, but tab and line feed, which lay out the text.
bool escaped_here(char32_t c) { return c != '\t' && c != '\n' && sacd::is_terminal_escaped(c); }

// The length of the character at `pos` when escape_for_terminal replaces it,
// else 0 (also for bytes that are not valid UTF-8).
std::size_t escaped_length(std::string_view s, std::size_t pos) {
  std::size_t at = pos;
  const std::optional<char32_t> c = sacd::utf8_next(s, at);
  return c && escaped_here(*c) ? at - pos : 0;
}

// The end of the run of valid UTF-8 without a character escape_for_terminal
// replaces that starts at `pos`: such a run is printed as it stands. One- to
// three-byte characters, nearly all of a report, are decoded inline; four-byte
// ones go through the library's decoder.
std::size_t plain_run_end(std::string_view s, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  while (pos < n) {
    // Printable ASCII eight bytes at a time: stop at any byte >= 0x80, below
    // 0x20 or equal to 0x7F.
    while (pos + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + pos, 8);
      constexpr std::uint64_t kHigh = 0x8080808080808080ull;
      const std::uint64_t below_space = (w - 0x2020202020202020ull) & ~w;
      const std::uint64_t del_xor = w ^ 0x7F7F7F7F7F7F7F7Full;
      const std::uint64_t del = (del_xor - 0x0101010101010101ull) & ~del_xor;
      if ((w | below_space | del) & kHigh) break;
      pos += 8;
    }
    if (pos >= n) break;
    const unsigned char b0 = p[pos];
    if (b0 < 0x80) {
      if (escaped_here(b0)) break;
      ++pos;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (pos + 1 >= n || !is_continuation(p[pos + 1])) break;
      if (escaped_here(static_cast<char32_t>(((b0 & 0x1Fu) << 6) | (p[pos + 1] & 0x3Fu)))) break;
      pos += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (pos + 2 >= n) break;
      const unsigned char b1 = p[pos + 1];
      const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
      if (b1 < lo || b1 > hi || !is_continuation(p[pos + 2])) break;
      if (escaped_here(static_cast<char32_t>(((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (p[pos + 2] & 0x3Fu)))) break;
      pos += 3;
    } else {
      std::size_t at = pos;
      const std::optional<char32_t> c = sacd::utf8_next(s, at);
      if (!c || escaped_here(*c)) break;
      pos = at;
    }
  }
  return pos;
}

void append_byte_escape(std::string& out, char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(byte);
  const char esc[6] = {'[', '0', 'x', kHex[b >> 4], kHex[b & 0x0F], ']'};
  out.append(esc, sizeof esc);
}

// Input is converted in slices so that the output buffer stays near its
// capacity however large one write is.
constexpr std::size_t kSlice = 4096;

// The standard descriptors hold_closed_standard_descriptors found closed.
std::array<bool, 3>& closed_at_start() {
  static std::array<bool, 3> closed{};
  return closed;
}

}  // namespace

void hold_closed_standard_descriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below it are open.
    const int held = ::open("/dev/null", O_RDONLY);
    if (held == fd) {
      closed_at_start()[static_cast<std::size_t>(fd)] = true;
    } else if (held >= 0) {
      ::close(held);
    }
  }
}

bool standard_descriptor_was_closed(int fd) {
  return fd >= 0 && fd < 3 && closed_at_start()[static_cast<std::size_t>(fd)];
}

ConsoleStreams& console_streams() {
  static ConsoleStreams streams;
  return streams;
}

void withhold_stream(Stream stream) { withheld_flag(stream).store(true); }

void settle_withheld_streams(bool out, bool err) {
  g_withheld_out.store(out);
  g_withheld_err.store(err);
}

bool stream_withheld(Stream stream) { return withheld_flag(stream).load(); }

bool words_withheld() { return g_words_withheld.load(); }

int error_word_descriptor() {
  if (!g_withheld_err.load()) return STDERR_FILENO;
  return g_withheld_out.load() ? -1 : STDOUT_FILENO;
}

bool console_output_failed() {
  return stream_state(Stream::Out).failed_to_say() || stream_state(Stream::Err).failed_to_say();
}

void reset_console_output_failed() {
  stream_state(Stream::Out) = {};
  stream_state(Stream::Err) = {};
  g_withheld_out.store(false);
  g_withheld_err.store(false);
  g_words_withheld.store(false);
}

std::optional<ConsoleError> standard_output_failure() {
  const StreamState& st = stream_state(Stream::Out);
  if (!st.failed_to_say()) return std::nullopt;
  return ConsoleError(console_error::WriteFailed{st.error_number});
}

void say_standard_output_failure(std::string_view message) {
  StreamState& st = stream_state(Stream::Out);
  if (st.said) return;
  st.said = true;
  print_err(message);
}

std::size_t append_terminal_safe(std::string_view bytes, bool final, std::string& out) {
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t end = plain_run_end(bytes, pos);
    out.append(bytes.substr(pos, end - pos));
    pos = end;
    if (pos == n) break;
    if (const std::size_t len = escaped_length(bytes, pos)) {
      out += sacd::escape_for_terminal(bytes.substr(pos, len)).view();
      pos += len;
      continue;
    }
    // An invalid sequence: utf8_next moves past its maximal subpart.
    std::size_t after = pos;
    (void)sacd::utf8_next(bytes, after);
    if (after == n && !final && is_lead_byte(static_cast<unsigned char>(bytes[pos]))) break;
    for (; pos < after; ++pos) append_byte_escape(out, bytes[pos]);
  }
  return pos;
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_terminal_safe(text, true, out);
  return out;
}

void print_line(Stream stream, std::string_view text) {
  std::string line = terminal_safe(text);
  line.push_back('\n');
  write_stream(stream, line);
}

void print_lines(Stream stream, std::span<const std::string> lines) {
  for (const std::string& line : lines) print_line(stream, line);
}

void print_text(Stream stream, std::string_view text) { write_stream(stream, terminal_safe(text)); }

void print_raw(Stream stream, std::string_view bytes) { write_stream(stream, bytes); }

void flush_stream(Stream stream) { write_stream(stream, {}); }

std::string ConsoleError::text(messages::Lang lang) const {
  return messages::render_summary_text(lang, messages::SummaryText::StandardOutputFailed,
                                       {{"cause", std::string(reason_text(lang))}});
}

std::string_view ConsoleError::reason_text(messages::Lang lang) const {
  return visit([&](const console_error::WriteFailed& e) {
    return messages::io_reason_write_text(
        lang, messages::io_reason_kind(sacd::IoError{e.error_number, false, sacd::IoOp::Write, {}}));
  });
}

ConsoleWriter::ConsoleWriter() : ConsoleWriter(console_streams().out) {}

ConsoleWriter::ConsoleWriter(std::FILE* stream) : stream_(stream) {
  flockfile(stream_);
  buffer_.reserve(kBufferCapacity + kSlice * 8);
}

ConsoleWriter::~ConsoleWriter() {
  (void)flush();
  funlockfile(stream_);
}

std::expected<void, ConsoleError> ConsoleWriter::write(std::string_view bytes) {
  if (failed_) return std::unexpected(ConsoleError(console_error::WriteFailed{error_number_}));
  std::size_t offset = 0;
  if (!pending_.empty()) {
    // Finish the character left over from the last write: it needs at most
    // three more bytes.
    const std::size_t take = std::min<std::size_t>(3, bytes.size());
    std::string joined = pending_;
    joined.append(bytes.substr(0, take));
    const std::size_t consumed = append_terminal_safe(joined, false, buffer_);
    if (consumed < pending_.size()) {
      // Still unfinished; everything given is now pending (take was all of it).
      pending_ = joined.substr(consumed);
      return {};
    }
    offset = consumed - pending_.size();
    pending_.clear();
  }
  while (offset < bytes.size()) {
    const std::size_t len = std::min(kSlice, bytes.size() - offset);
    const bool last = offset + len == bytes.size();
    offset += append_terminal_safe(bytes.substr(offset, len), false, buffer_);
    if (buffer_.size() >= kBufferCapacity) VN_TRY(hand_on());
    if (last) {
      pending_.assign(bytes.substr(offset));
      break;
    }
  }
  return {};
}

std::expected<void, ConsoleError> ConsoleWriter::flush() {
  if (failed_) return std::unexpected(ConsoleError(console_error::WriteFailed{error_number_}));
  append_terminal_safe(pending_, true, buffer_);
  pending_.clear();
  VN_TRY(hand_on());
  errno = 0;
  if (std::fflush(stream_) != 0) return fail(errno);
  return {};
}

std::expected<void, ConsoleError> ConsoleWriter::hand_on() {
  // Standard output held back by the guard takes none of the report.
  if (stream_ == console_streams().out && !buffer_.empty() && stream_withheld(Stream::Out)) {
    g_words_withheld.store(true);
    buffer_.clear();
    return {};
  }
  errno = 0;
  const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
  const bool ok = written == buffer_.size();
  buffer_.clear();
  if (!ok) return fail(errno);
  return {};
}

std::unexpected<ConsoleError> ConsoleWriter::fail(int error_number) {
  failed_ = true;
  error_number_ = error_number;
  StreamState& st = stream_state(Stream::Out);
  if (!st.failed) st = {true, error_number, false};
  return std::unexpected(ConsoleError(console_error::WriteFailed{error_number}));
}

}  // namespace velnomar::cli
