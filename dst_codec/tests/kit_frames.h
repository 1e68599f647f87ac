// Frames for the encoder tests, made at test time from the DSD test kit.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "dst/frame_coding.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"

namespace enc_test {

// The samples (bits) of one channel of a frame.
inline constexpr int kChannelSamples = 37632;

// One channel of a frame with strong correlation: a random walk with the given
// pole, thresholded into bits.
inline std::vector<std::uint8_t> correlated_frame(std::uint32_t seed, double pole = 0.9) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> f(4704, 0);
  double v = 0;
  for (int n = 0; n < kChannelSamples; ++n) {
    v = pole * v + std::normal_distribution<double>(0, 1)(rng);
    if (v > 0) f[static_cast<std::size_t>(n / 8)] |= static_cast<std::uint8_t>(0x80 >> (n % 8));
  }
  return f;
}

// `frames` frames of generated material.
inline velnomar::testkit::DsdAudio kit_audio(std::uint32_t channels, std::uint32_t frames,
                                             velnomar::testkit::SignalKind kind = velnomar::testkit::SignalKind::Music,
                                             std::uint64_t seed = 1) {
  velnomar::testkit::SignalOptions o;
  o.kind = kind;
  o.seed = seed;
  return velnomar::testkit::generate_dsd_frames(channels, frames, o);
}

// Fixed filters of `order` designed on the first frame of `audio`, with the table options given.
inline velnomar::testkit::FixedFilters kit_fixed_filters(const velnomar::testkit::DsdAudio& audio,
                                                         std::uint8_t filter_map, std::int32_t order,
                                                         std::uint8_t code_tables, std::uint8_t trim_tables) {
  velnomar::testkit::FixedFilters f = velnomar::testkit::design_fixed_filters(audio, filter_map, order);
  f.code_tables = code_tables;
  f.trim_tables = trim_tables;
  return f;
}

// Channel-major encoder input of frame `index` of generated material.
inline std::vector<std::uint8_t> kit_input(std::uint32_t channels, std::uint32_t index,
                                           velnomar::testkit::SignalKind kind = velnomar::testkit::SignalKind::Music,
                                           std::uint64_t seed = 1) {
  return kit_audio(channels, index + 1, kind, seed).frame_planar(index);
}

inline dst::ChannelPlanes planes_of(const std::vector<std::uint8_t>& input, std::uint32_t channels) {
  dst::ChannelPlanes p;
  p.channels = static_cast<std::uint8_t>(channels);
  for (std::uint32_t c = 0; c < channels; ++c) {
    p.planes.emplace_back(input.begin() + c * 4704, input.begin() + (c + 1) * 4704);
  }
  return p;
}

inline std::vector<dst::ChannelPlanes> kit_frames(std::uint32_t channels, std::uint32_t count,
                                                  std::uint64_t seed = 1) {
  const auto audio = kit_audio(channels, count, velnomar::testkit::SignalKind::Music, seed);
  std::vector<dst::ChannelPlanes> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(planes_of(audio.frame_planar(i), channels));
  return out;
}

inline std::vector<std::uint8_t> filled_input(std::uint32_t channels, std::uint8_t byte) {
  return std::vector<std::uint8_t>(channels * 4704, byte);
}

inline std::vector<std::uint8_t> noise_input(std::uint32_t channels, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(channels * 4704);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

}  // namespace enc_test
