// Kit audio with one signal per channel, for the meter's tests: a sine of the
// given frequency, or 0x69 silence for 0.
#pragma once

#include <vector>

#include "velnomar/testkit/dsd_signal.h"

namespace meter_test {

inline velnomar::testkit::DsdAudio tones(const std::vector<double>& freqs, std::uint64_t bytes_per_channel) {
  namespace kit = velnomar::testkit;
  std::vector<kit::SignalOptions> channels;
  for (std::size_t c = 0; c < freqs.size(); ++c) {
    kit::SignalOptions o;
    o.kind = freqs[c] > 0 ? kit::SignalKind::Sine : kit::SignalKind::Silence;
    o.frequency_hz = freqs[c];
    o.seed = 40 + c;
    channels.push_back(o);
  }
  return kit::generate_dsd_per_channel(channels, bytes_per_channel);
}

}  // namespace meter_test
