// Shared by fuzz targets: the invariant check, and a scratch file for readers
// that take a path (created once per process with the extension the reader
// looks at, rewritten per input).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace fuzz_support {

// Stops the run (a finding) when an invariant does not hold.
inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Whether `path` names a folder with nothing in it: the corpus folder a target
// may fill with its seeds.
inline bool directory_is_empty(const char* path) {
  DIR* d = opendir(path);
  if (!d) return false;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(d);
  return empty;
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
