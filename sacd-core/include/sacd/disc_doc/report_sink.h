// Where the disc-doc report goes. The report writer writes it piece by piece
// through `write` and calls `flush` once at the end. A write that fails ends
// the report at the next block (the rest would be written for nobody: a full
// disk, a reader that has gone, a stopped run), and `flush` answers for the
// whole report: it returns the first write that failed before it, or its own
// failure. A report with a hole is never a success.
//
// Three forms: a file (an 8 KiB buffered writer), a sink that keeps nothing
// (--json alone: the report is made for its totals and dropped), and the
// console's standard output (made by the console program).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sacd/base/posix_file.h"

namespace sacd::disc_doc {

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Appends one piece of the report; the bytes are taken as they are.
  virtual std::optional<IoError> write(std::string_view text) = 0;
  // Hands on what is buffered; returns the first failure of any write or of
  // the flush itself.
  virtual std::optional<IoError> flush() = 0;
};

// Writes `text` and one line feed.
std::optional<IoError> write_line(ReportSink& sink, std::string_view text);

// Keeps nothing; never fails.
class DiscardingSink final : public ReportSink {
 public:
  std::optional<IoError> write(std::string_view) override { return std::nullopt; }
  std::optional<IoError> flush() override { return std::nullopt; }
};

// A report file: appends to an 8 KiB buffer that is written out at the file's
// own position whenever it fills and at every flush. After the first failed
// write nothing more is written; the failure is kept for the flush. The file
// is the caller's (the console's --out writes into a temporary that it puts in
// place only once the whole report is in it).
class FileReportSink final : public ReportSink {
 public:
  static constexpr std::size_t kBufferCapacity = 8192;
  explicit FileReportSink(File& file) : file_(file) {}
  FileReportSink(const FileReportSink&) = delete;
  FileReportSink& operator=(const FileReportSink&) = delete;
  ~FileReportSink() override = default;

  std::optional<IoError> write(std::string_view text) override;
  std::optional<IoError> flush() override;

 private:
  std::optional<IoError> hand_on();
  File& file_;
  std::string buffer_;
  std::optional<IoError> failure_;
};

}  // namespace sacd::disc_doc
