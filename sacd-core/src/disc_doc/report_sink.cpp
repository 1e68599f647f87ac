/*
 * Collects report text in memory, passes it to a file in large pieces and keeps the first failure.
 * write() fills the buffer and hands it on when the next text would not fit; after a failure it
 * drops new text and returns the same error. flush() must come last, to hand on the remainder.
 */
#include "sacd/disc_doc/report_sink.h"

namespace sacd::disc_doc {

std::optional<IoError> write_line(ReportSink& sink, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  return sink.write(line);
}

std::optional<IoError> FileReportSink::hand_on() {
  if (failure_) {
    buffer_.clear();
    return failure_;
  }
  if (buffer_.empty()) return std::nullopt;
  const auto data = std::span(reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size());
  if (auto r = file_.write_all(data); !r) failure_ = r.error();
  buffer_.clear();
  return failure_;
}

std::optional<IoError> FileReportSink::write(std::string_view text) {
  if (failure_) return failure_;
  if (buffer_.size() + text.size() > kBufferCapacity) {
    if (auto e = hand_on()) return e;
    // Text as large as the whole buffer goes straight out, after the older text, so the order is
    // kept.
    if (text.size() >= kBufferCapacity) {
      buffer_.assign(text);
      return hand_on();
    }
  }
  buffer_ += text;
  return std::nullopt;
}

std::optional<IoError> FileReportSink::flush() { return hand_on(); }

}  // namespace sacd::disc_doc
