// What a disc build tells its observer while it runs.
//
// The build calls the observer on its own (the calling) thread, between its
// steps and batches; the observer cannot fail and the build relies on nothing it
// does. The console prints a progress line from these events; the desktop
// passes an observer that does nothing and follows a shared record instead.
#pragma once

#include <cstdint>
#include <functional>
#include <variant>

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

}  // namespace progress

// One progress event; its kind is its index (0 preparing ... 3 self-check).
using BuildProgressEvent =
    std::variant<progress::Preparing, progress::Encoding, progress::Assembling, progress::SelfCheck>;

// Receives every progress event of one build.
using BuildObserver = std::function<void(const BuildProgressEvent&)>;

}  // namespace velnomar::build
