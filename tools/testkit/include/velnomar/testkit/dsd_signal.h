// Deterministic DSD64 test material: a seeded 5th-order sigma-delta modulator fed
// with sines, multi-tones, band-limited noise, a music-like mix, an LFE-like
// low-passed noise, music whose spectrum falls with frequency, a bass line, and
// digital silence. The same options always give the same bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velnomar::testkit {

inline constexpr std::uint32_t kDsd64Rate = 2822400;
inline constexpr std::uint32_t kFrameBytes = 4704;  // one 1/75 s frame of one channel
inline constexpr std::uint8_t kSilenceByte = 0x69;

// LowPassNoise, Falling and Bass are the material of the "is this an LFE?"
// question: what an LFE feed holds against music whose treble is weak but there.
//   LowPassNoise  white noise through a fourth-order Butterworth low-pass at
//                 frequency_hz, as a mixing desk's LFE send makes it.
//   Falling       music-like: about 110 partials spread over 30 Hz .. 16 kHz at
//                 seeded frequencies (twelve an octave) and phases; the level of
//                 each octave is flat up to frequency_hz and falls
//                 slope_db_per_octave above it.
//   Bass          a bass line: plucked notes between 41 and 110 Hz whose
//                 harmonics (amplitude 1/n, the higher ones dying sooner) reach
//                 up to top_hz.
enum class SignalKind { Sine, MultiTone, Noise, Music, Silence, LowPassNoise, Falling, Bass };

// "sine", "multitone", "noise", "music", "silence", "lowpass", "falling", "bass"
std::optional<SignalKind> parse_signal_kind(std::string_view name);

struct SignalOptions {
  SignalKind kind = SignalKind::Music;
  std::uint64_t seed = 1;
  double frequency_hz = 1000.0;  // Sine: channel c plays frequency * (1 + c / 4); the corner of LowPassNoise and Falling
  double amplitude = 0.5;        // Sine peak (the modulator is stable up to about 0.55)
  double rms = 0.1;              // RMS of LowPassNoise and Falling; of Bass at the start of a note (keep it below 0.12)
  double slope_db_per_octave = 12.0;  // Falling
  double top_hz = 2500.0;             // Bass: its highest harmonic
  // Added to any signal but Silence: a DC offset, and white noise of this RMS
  // (a faint noise floor over the whole band).
  double offset = 0.0;
  double hiss_rms = 0.0;
};

// DSD in planar form: one plane per channel; sample n of a plane is bit
// 7 - (n mod 8) of byte n / 8 (most significant bit first).
struct DsdAudio {
  std::uint32_t channels = 0;
  std::vector<std::vector<std::uint8_t>> planes;

  std::uint64_t bytes_per_channel() const { return planes.empty() ? 0 : planes[0].size(); }
  std::uint32_t frames() const { return static_cast<std::uint32_t>(bytes_per_channel() / kFrameBytes); }
  // Frame `index` channel-major (channel c at bytes c*4704..): the DST encoder's input.
  std::vector<std::uint8_t> frame_planar(std::uint32_t index) const;
  // Frame `index` as `channels` planes of 4704 bytes.
  std::vector<std::vector<std::uint8_t>> frame_planes(std::uint32_t index) const;
  // All samples byte-interleaved (byte j of channel c at j*channels + c), as DSDIFF stores them.
  std::vector<std::uint8_t> interleaved() const;
};

// Generates `bytes_per_channel` bytes of every channel (channels 1..8). Channels
// differ (each has its own seed, phase and tones); channels are generated in
// parallel when the job is large.
DsdAudio generate_dsd(std::uint32_t channels, std::uint64_t bytes_per_channel, const SignalOptions& options);
DsdAudio generate_dsd_frames(std::uint32_t channels, std::uint32_t frames, const SignalOptions& options);
DsdAudio generate_dsd_seconds(std::uint32_t channels, double seconds, const SignalOptions& options);
// One signal per channel: channel c plays channels[c] as a one-channel file
// would (a sine at exactly its frequency_hz), seeded by channels[c].seed. For
// files that mix, say, music, a 50 Hz feed and 0x69 silence.
DsdAudio generate_dsd_per_channel(std::span<const SignalOptions> channels, std::uint64_t bytes_per_channel);

// generate_dsd_per_channel with one letter a channel: 'm' music, 'l' a sine at
// `low_hz` (a low-frequency feed), 's' 0x69 silence; channel c seeded 7 + c.
DsdAudio generate_dsd_by_letters(std::string_view letters, std::uint64_t bytes_per_channel, double low_hz);

// Whole frames of uniformly random bytes (not a modulated signal): fast to make,
// for benchmarks where only the amount of audio matters.
DsdAudio random_dsd_seconds(std::uint32_t channels, double seconds, std::uint64_t seed = 42);

// Planar audio from byte-interleaved samples (the inverse of DsdAudio::interleaved).
DsdAudio deinterleave(std::uint32_t channels, const std::vector<std::uint8_t>& interleaved);

}  // namespace velnomar::testkit
