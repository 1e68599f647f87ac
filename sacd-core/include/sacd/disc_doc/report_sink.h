// Where the disc-doc report goes. The report writer writes it piece by piece
// through `write` and calls `flush` once at the end; it ignores the result of
// every single write (a report never stops half-way for a failed write), so
// `flush` answers for the whole report: it returns the first write that failed
// before it, or its own failure. A report with a hole is never a success.
//
// Three forms: the --out file (an 8 KiB buffered writer), a sink that keeps
// nothing (--json alone: the report is made for its totals and dropped), and
// the console's standard output (made by the console program).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The --out file: appends to an 8 KiB buffer that is written out whenever it
// fills and at every flush. After the first failed write nothing more is
// written; the failure is kept for the flush.
class FileReportSink final : public ReportSink {
 public:
  static constexpr std::size_t kBufferCapacity = 8192;
  // Creates the file for writing, or empties the one there, as a shell's ">"
  // does (a link is followed).
  static IoResult<FileReportSink> create(const std::string& path);

  FileReportSink(FileReportSink&& o) noexcept
      : file_(std::move(o.file_)), buffer_(std::exchange(o.buffer_, {})), failure_(std::move(o.failure_)) {}
  FileReportSink& operator=(FileReportSink&&) = delete;
  // Writes out what is still buffered (a report cut short by a failure keeps
  // what it had written).
  ~FileReportSink() override { (void)hand_on(); }

  std::optional<IoError> write(std::string_view text) override;
  std::optional<IoError> flush() override;

 private:
  explicit FileReportSink(File file) : file_(std::move(file)) {}
  std::optional<IoError> hand_on();
  File file_;
  std::string buffer_;
  std::optional<IoError> failure_;
};

}  // namespace sacd::disc_doc
