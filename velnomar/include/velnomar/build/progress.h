// What a disc build tells its observer while it runs.
//
// The build calls the observer on its own (the calling) thread, between its
// steps and batches; the observer cannot fail and the build relies on nothing it
// does. The console prints a progress line from these events; the desktop
// passes an observer that does nothing and follows a shared record instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <variant>

#include "velnomar/build/stranded.h"

namespace velnomar::build {

namespace progress {

// Kind 0. Never sent by the build itself; an observer ignores it.
struct Preparing {
  bool operator==(const Preparing&) const = default;
};

// Kind 1: one area's audio is being encoded.
struct Encoding {
  std::uint64_t track = 0;  // the track being encoded, counted from 0
  std::uint64_t total_tracks = 0;  // the tracks of the area being encoded
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
  bool operator==(const Encoding&) const = default;
};

// Kind 2: the image is being put together.
struct Assembling {
  bool operator==(const Assembling&) const = default;
};

// Kind 3: the written image is being read back and checked.
struct SelfCheck {
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
  bool operator==(const SelfCheck&) const = default;
};

// Kind 4: the image is in place; the last event of a build that succeeded.
// `left_behind` lists the build's temporaries whose removal failed (named in
// their folder, as the temporaries of killed builds are); usually none.
struct Finished {
  StrandedTemporaries left_behind;
  bool operator==(const Finished&) const = default;
};

}  // namespace progress

// One progress event; its kind is its index (0 preparing ... 3 self-check, 4 finished).
using BuildProgressEvent =
    std::variant<progress::Preparing, progress::Encoding, progress::Assembling, progress::SelfCheck, progress::Finished>;

// Receives every progress event of one build.
using BuildObserver = std::function<void(const BuildProgressEvent&)>;

// The record the desktop program reads every 100 ms from another thread while
// the build writes it. Each cell is written and read on its own, without
// ordering between cells.
struct BuildProgressShared {
  std::atomic<std::uint64_t> track{0};
  std::atomic<std::uint64_t> total_tracks{0};
  std::atomic<std::uint64_t> frames_done{0};
  std::atomic<std::uint64_t> frames_total{0};
  std::atomic<std::uint8_t> state{0};  // 0 preparing, 1 encoding, 2 assembling, 3 self-check, 4 finished
};

}  // namespace velnomar::build
