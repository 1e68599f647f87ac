// Shared by the container reader tests: kit files parsed from memory or from a
// temporary file.
#pragma once

#include <string>

#include "sacd/audio/container/counting_reader.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"

namespace container_test {

inline sacd::audio::CountingReader reader_over(const velnomar::testkit::Bytes& bytes) {
  return sacd::audio::CountingReader::over_bytes(sacd::ByteView(bytes));
}

inline velnomar::testkit::DsdAudio kit_audio(std::uint32_t channels, std::uint64_t bytes_per_channel) {
  velnomar::testkit::SignalOptions o;
  o.seed = 7;
  return velnomar::testkit::generate_dsd(channels, bytes_per_channel, o);
}

}  // namespace container_test
