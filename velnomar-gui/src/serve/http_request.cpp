/*
 * Turns the bytes of a connection into HTTP/1.x requests, or into a refusal with a status and a
 * reason. RequestReader gathers bytes in buffer_; once a blank line shows that the head is whole,
 * advance parses it with parse_head, takes the body size from body_length and waits for that much
 * body. The caller feeds until the state leaves NeedMore, then calls take on Complete. Bytes past
 * the body stay buffered for the next request.
 */
#include "velnomar/gui/http_request.h"

#include <algorithm>

namespace velnomar::gui::http {
namespace {

bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Visible ASCII, blanks and tabs, and bytes of 0x80 and above (obs-text).
bool is_field_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
  });
}

bool is_target(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7F;
  });
}

// The next line of the head, without its ending.
std::string_view next_line(std::string_view& rest) {
  // Without a newline find gives npos, so substr takes all that is left and rest becomes empty.
  // Lines may end in LF or CRLF.
  const std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

Refusal bad(std::string reason) { return Refusal{400, std::move(reason)}; }

// The end of the head in the buffer: the offset just past its blank line.
std::optional<std::size_t> head_end(std::string_view buffer) {
  // Looks for a newline followed directly by LF or CRLF. In "GET / HTTP/1.1\r\n\r\n" the first
  // newline is at 15, so next is 16 and the result is 18.
  for (std::size_t nl = buffer.find('\n'); nl != std::string_view::npos; nl = buffer.find('\n', nl + 1)) {
    const std::size_t next = nl + 1;
    if (next < buffer.size() && buffer[next] == '\n') return next + 1;
    if (next + 1 < buffer.size() && buffer[next] == '\r' && buffer[next + 1] == '\n') return next + 2;
  }
  return std::nullopt;
}

std::expected<std::uint64_t, Refusal> body_length(const Request& r) {
  // Content-Length does not describe a coded body, so such a request is refused before a length is
  // read.
  if (r.header_count("transfer-encoding") > 0) return std::unexpected(Refusal{501, "transfer codings are not supported"});
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : r.headers) {
    if (!same_name(name, "content-length")) continue;
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::unexpected(bad("a malformed Content-Length"));
    // Nineteen digits stay below 2^64, so stoull cannot overflow; the count includes leading
    // zeros.
    if (value.size() > 19) return std::unexpected(Refusal{413, "the body is too large"});
    const std::uint64_t n = std::stoull(value);
    // Repeated headers pass when their numbers agree, so "5" and "05" are accepted together.
    if (length && *length != n) return std::unexpected(bad("two different Content-Length values"));
    length = n;
  }
  if (length && *length > kMaxBodyBytes) return std::unexpected(Refusal{413, "the body is too large"});
  return length.value_or(0);
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::size_t Request::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

std::expected<Request, Refusal> parse_head(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return std::unexpected(Refusal{413, "the request head is too large"});
  Request r;
  std::string_view rest = head;
  const std::string_view line = next_line(rest);
  const std::size_t sp1 = line.find(' ');
  // Exactly two spaces are allowed. "GET /a HTTP/1.1" gives sp1 = 3 and sp2 = 6, so the target is
  // the two characters from offset 4. With no first space, sp2 takes npos too and the line is
  // refused.
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return std::unexpected(bad("a malformed request line"));
  }
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method) || !is_target(target)) return std::unexpected(bad("a malformed request line"));
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    if (version.starts_with("HTTP/")) return std::unexpected(Refusal{505, "only HTTP/1.x is spoken here"});
    return std::unexpected(bad("a malformed request line"));
  }
  r.method = method;
  r.target = target;
  r.version = version;
  while (!rest.empty()) {
    const std::string_view h = next_line(rest);
    if (h.empty()) continue;  // only the last line may be empty: the caller cut the blank line off
    if (h.front() == ' ' || h.front() == '\t') return std::unexpected(bad("folded header lines are not accepted"));
    const std::size_t colon = h.find(':');
    // A blank before the colon is refused here as well, since it is not a token character.
    if (colon == std::string_view::npos || !is_token(h.substr(0, colon))) {
      return std::unexpected(bad("a malformed header line"));
    }
    const std::string_view value = trim_blanks(h.substr(colon + 1));
    // Control characters other than tab fail, including a CR left in the middle of a line.
    if (!is_field_value(value)) return std::unexpected(bad("a malformed header value"));
    r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
  }
  return r;
}

RequestReader::State RequestReader::feed(std::string_view bytes) {
  // A refusal is final: later bytes are dropped, because the start of a next request can no longer
  // be told.
  if (state_ == State::Refused) return state_;
  buffer_.append(bytes);
  return advance();
}

RequestReader::State RequestReader::advance() {
  if (state_ != State::NeedMore) return state_;
  if (!head_) {
    // Leading blank lines before a request line are ignored.
    while (buffer_.starts_with("\r\n") || buffer_.starts_with("\n")) buffer_.erase(0, buffer_[0] == '\r' ? 2 : 1);
    // The search covers the largest head plus four bytes for line endings. If that window is full
    // and holds no blank line, the request is refused; a shorter buffer just waits for more.
    const std::optional<std::size_t> end = head_end(std::string_view(buffer_).substr(0, kMaxHeadBytes + 4));
    if (!end) {
      if (buffer_.size() > kMaxHeadBytes + 3) {
        refusal_ = Refusal{413, "the request head is too large"};
        return state_ = State::Refused;
      }
      return state_;
    }
    std::string_view head(buffer_.data(), *end);
    // Cuts off only the blank line, so the last header keeps its own ending and parse_head sees no
    // empty line in between.
    head.remove_suffix(head.ends_with("\r\n") ? 2 : 1);
    auto parsed = parse_head(head);
    if (parsed) {
      auto length = body_length(*parsed);
      if (length) {
        body_length_ = *length;
        head_ = std::move(*parsed);
      } else {
        parsed = std::unexpected(length.error());
      }
    }
    if (!parsed) {
      refusal_ = parsed.error();
      return state_ = State::Refused;
    }
    // parse_head copied its parts into strings, so the bytes they were read from can go now.
    buffer_.erase(0, *end);
  }
  // head_ stays set while the body arrives, so the next feed skips the parsing above.
  if (buffer_.size() < body_length_) return state_;
  head_->body = buffer_.substr(0, static_cast<std::size_t>(body_length_));
  buffer_.erase(0, static_cast<std::size_t>(body_length_));
  return state_ = State::Complete;
}

// Call only in state Complete, as head_ is dereferenced unchecked. The state must be NeedMore
// before advance runs, or advance would return at once; a following request already in the buffer
// can make the reader Complete again straight away.
Request RequestReader::take() {
  Request r = std::move(*head_);
  head_.reset();
  body_length_ = 0;
  state_ = State::NeedMore;
  advance();
  return r;
}

}  // namespace velnomar::gui::http
