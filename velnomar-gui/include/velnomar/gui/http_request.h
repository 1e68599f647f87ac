// The request reader of the local HTTP front (desktop-serve): bytes from a
// socket in, one HTTP/1.x request out, or the status that refuses it.
//
// Limits: the head (request line and header lines) at most kMaxHeadBytes, the
// body at most kMaxBodyBytes (413 past either). The body's length comes from
// Content-Length only; a request with Transfer-Encoding is refused (501).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnomar::gui::http {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;

struct Request {
  std::string method;   // as sent ("GET", "POST")
  std::string target;   // as sent ("/invoke", "/a%20b.js?x=1")
  std::string version;  // "HTTP/1.0" or "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order; values trimmed
  std::string body;

  // The value of a header (names compared without regard to ASCII case); of a
  // repeated header the first.
  std::optional<std::string_view> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// Why a request is refused: the status to answer with and a short reason.
struct Refusal {
  int status = 400;
  std::string reason;
  bool operator==(const Refusal&) const = default;
};

// Parses a head: everything before the blank line that ends it, without that
// line. Lines end with CRLF or a bare LF.
std::expected<Request, Refusal> parse_head(std::string_view head);

// Reads requests from a byte stream fed piece by piece.
class RequestReader {
 public:
  enum class State : std::uint8_t { NeedMore, Complete, Refused };

  // Adds bytes and says where reading stands. After Complete, take() gives the
  // request and the reader starts over on the bytes that followed it.
  State feed(std::string_view bytes);
  State state() const { return state_; }
  Request take();
  const Refusal& refusal() const { return refusal_; }

 private:
  State advance();

  State state_ = State::NeedMore;
  std::string buffer_;
  std::optional<Request> head_;  // parsed, waiting for its body
  std::uint64_t body_length_ = 0;
  Refusal refusal_;
};

}  // namespace velnomar::gui::http
