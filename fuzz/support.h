// Shared by fuzz targets: the invariant check, and a scratch file for readers
// that take a path (created once per process with the extension the reader
// looks at, rewritten per input).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz_support {

// Stops the run (a finding) when an invariant does not hold.
inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

inline std::string scratch_file(const char* ext) {
  char name[] = "/tmp/fuzz_scratch_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  const std::string path = std::string(name) + ext;
  std::rename(name, path.c_str());
  return path;
}

inline bool write_scratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz_support
