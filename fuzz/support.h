// Shared by fuzz targets: the invariant check, a scratch file for readers
// that take a path (created once per process with the extension the reader
// looks at, rewritten per input), and one processor for the DST decoder.
#pragma once

#include <dirent.h>
#include <sched.h>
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

// Keeps the process on the processor it runs on now, so that the DST decoder
// (whose batches take a worker for each processor the process may use)
// decodes on one thread. libFuzzer's comparison hooks write to tables every
// thread shares, so decoding threads slow each other down many times over;
// one worker runs the same code. Call it from LLVMFuzzerInitialize.
inline void decode_on_one_processor() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  static_cast<void>(sched_setaffinity(0, sizeof set, &set));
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
