// The English word form that goes with a count in the messages of this library.
#pragma once

namespace sacd::audio {

// `one` for a count of 1, `many` for any other count ("1 frame", "2 frames").
template <typename T>
const char* plural(T n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

}  // namespace sacd::audio
