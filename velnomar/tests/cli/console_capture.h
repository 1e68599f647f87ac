// Puts memory streams in place of standard output and standard error for the
// life of the object, so a test can read what the console printers wrote.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "velnomar/cli/console.h"

namespace velnomar::cli::testing {

class ConsoleCapture {
 public:
  ConsoleCapture() : saved_(console_streams()) {
    console_streams().out = open_memstream(&out_buf_, &out_len_);
    console_streams().err = open_memstream(&err_buf_, &err_len_);
    reset_console_output_failed();
  }
  ~ConsoleCapture() {
    std::fclose(console_streams().out);
    std::fclose(console_streams().err);
    std::free(out_buf_);
    std::free(err_buf_);
    console_streams() = saved_;
    reset_console_output_failed();
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::string out() {
    std::fflush(console_streams().out);
    return std::string(out_buf_, out_len_);
  }
  std::string err() {
    std::fflush(console_streams().err);
    return std::string(err_buf_, err_len_);
  }

 private:
  ConsoleStreams saved_;
  char* out_buf_ = nullptr;
  std::size_t out_len_ = 0;
  char* err_buf_ = nullptr;
  std::size_t err_len_ = 0;
};

}  // namespace velnomar::cli::testing
