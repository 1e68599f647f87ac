/*
 * Builds a token for temporary files from the process id, a counter and the clock; the counter
 * keeps tokens distinct within a process even when two calls read the same time.
 */
#include "velnomar/audio_source/temp_file.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

namespace velnomar::audio_source {

std::string temp_file_token() {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return fmt::format("{}-{}-{}", static_cast<long long>(getpid()), n, ns < 0 ? 0 : ns);
}

}  // namespace velnomar::audio_source
