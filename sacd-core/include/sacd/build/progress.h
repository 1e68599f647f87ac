// How a build tells the front ends how far it has come: an observer called with
// progress events on the build's thread, and a record of atomic cells that the
// desktop program reads every 100 ms from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <variant>

namespace sacd::build {

namespace progress_event {
struct Preparing {
  bool operator==(const Preparing&) const = default;
};
struct Encoding {
  std::uint64_t track = 0;  // 0-based track of the frame being worked on
  std::uint64_t total_tracks = 0;
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
  bool operator==(const Encoding&) const = default;
};
struct Assembling {
  bool operator==(const Assembling&) const = default;
};
struct SelfCheck {
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
  bool operator==(const SelfCheck&) const = default;
};
}  // namespace progress_event

using BuildProgressEvent = std::variant<progress_event::Preparing, progress_event::Encoding,
                                        progress_event::Assembling, progress_event::SelfCheck>;

// Called between steps; it cannot fail.
using BuildObserver = std::function<void(const BuildProgressEvent&)>;

// Each cell is written and read on its own, without ordering between cells.
struct BuildProgressShared {
  std::atomic<std::uint64_t> track{0};
  std::atomic<std::uint64_t> total_tracks{0};
  std::atomic<std::uint64_t> frames_done{0};
  std::atomic<std::uint64_t> frames_total{0};
  std::atomic<std::uint8_t> state{0};  // 0 preparing, 1 encoding, 2 assembling, 3 self-check, 4 finished
};

}  // namespace sacd::build
