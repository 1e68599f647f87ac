// The request reader of the local HTTP front: whole requests in any pieces,
// and the refusals of malformed and oversized ones.
#include <gtest/gtest.h>

#include "velnomar/gui/http_request.h"

namespace velnomar::gui::http {
namespace {

// Feeds raw bytes to a RequestReader and checks what comes out. The first test sends two requests
// back to back in several piece sizes and collects them with take() whenever the state is
// Complete. The second gives a fresh reader one bad input per table row and compares the status of
// the refusal.
TEST(RequestReader, ReadsARequestFedInPieces) {
  // The body is exactly the 11 bytes announced, and the next request follows with no gap. That one
  // ends its lines with a bare LF.
  const std::string wire =
      "POST /invoke?x=1 HTTP/1.1\r\nHost: 127.0.0.1:5\r\nContent-Type:  application/json \r\n"
      "Content-Length: 11\r\n\r\n{\"cmd\":\"a\"}GET / HTTP/1.0\nHost: x\n\n";
  for (std::size_t piece : {std::size_t(1), std::size_t(7), wire.size()}) {
    SCOPED_TRACE(piece);
    RequestReader reader;
    std::vector<Request> got;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      // With the whole text as one piece, this single feed completes both requests, so the loop
      // below takes until the state changes.
      reader.feed(std::string_view(wire).substr(at, piece));
      while (reader.state() == RequestReader::State::Complete) got.push_back(reader.take());
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/invoke?x=1");
    // Names match in any letter case, and the blanks around the value are gone.
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    EXPECT_EQ(got[0].header("HOST"), "127.0.0.1:5");
    EXPECT_EQ(got[0].body, "{\"cmd\":\"a\"}");
    EXPECT_EQ(got[1].version, "HTTP/1.0");
    EXPECT_EQ(got[1].body, "");
    EXPECT_EQ(reader.state(), RequestReader::State::NeedMore);
  }
}

TEST(RequestReader, Refusals) {
  struct Case {
    const char* name;
    std::string wire;
    int status;
  };
  // The endless head has no blank line, so it must be refused without waiting for one. 67108865 is
  // 64 * 1024 * 1024 + 1. The absurd length does not fit in 64 bits, yet counts as too large
  // (413), not as malformed (400). The NUL row passes its length, 26, because a string built from
  // the bare literal would stop at the NUL.
  const std::vector<Case> cases = {
      {"head past 64 KiB", "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n", 413},
      {"endless head", "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes + 10, 'a'), 413},
      {"body past 64 MiB", "POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n", 413},
      {"absurd length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
      {"signed length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
      {"no version", "GET /\r\n\r\n", 400},
      {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
      {"two blanks", "GET  / HTTP/1.1\r\n\r\n", 400},
      {"control in target", std::string("GET /\x01 HTTP/1.1\r\n\r\n"), 400},
      {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
      {"header without colon", "GET / HTTP/1.1\r\nAb\r\n\r\n", 400},
      {"space before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"NUL in value", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 26), 400},
      {"binary noise", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestReader reader;
    EXPECT_EQ(reader.feed(c.wire), RequestReader::State::Refused);
    EXPECT_EQ(reader.refusal().status, c.status) << reader.refusal().reason;
  }
  // A body exactly at the limit is still read.
  RequestReader reader;
  // 67108864 is 64 * 1024 * 1024. No body byte is sent, so the reader goes on waiting.
  EXPECT_EQ(reader.feed("POST / HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n"), RequestReader::State::NeedMore);
}

}  // namespace
}  // namespace velnomar::gui::http
