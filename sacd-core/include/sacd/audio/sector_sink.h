// Where finished audio sectors go: an area's temporary file, or memory in tests.
#pragma once

#include <cstdint>

#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"

namespace sacd::audio {

class SectorSink {
 public:
  virtual ~SectorSink() = default;
  // Takes one or more whole 2048-byte sectors.
  virtual IoResult<void> write_sectors(ByteView sectors) = 0;
};

// Appends sectors to a file through a buffered writer; the caller flushes it.
class FileSectorSink final : public SectorSink {
 public:
  explicit FileSectorSink(File& file, std::uint64_t start = 0, std::size_t buffer_bytes = 1 << 20)
      : writer_(file, start, buffer_bytes) {}
  IoResult<void> write_sectors(ByteView sectors) override { return writer_.write(sectors); }
  IoResult<void> flush() { return writer_.flush(); }
  std::uint64_t position() const { return writer_.position(); }

 private:
  FileWriter writer_;
};

class MemorySectorSink final : public SectorSink {
 public:
  IoResult<void> write_sectors(ByteView sectors) override {
    ByteBuilder b(std::move(bytes));
    b.append(sectors);
    bytes = b.take();
    return {};
  }
  Bytes bytes;
};

}  // namespace sacd::audio
