// Test signals at 176.4 kHz, linearly interpolated to 2.8224 MHz and turned into
// one-bit DSD by a 5th-order sigma-delta modulator (integrator chain with two
// resonators, dithered quantizer). Everything is seeded and uses only +,-,* and
// table look-ups in the sample loops, so it is fast and bit-for-bit repeatable.
#include "velnomar/testkit/dsd_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

namespace velnomar::testkit {
namespace {

// Synthesises deterministic DSD fixtures and converts them between planar, framed and interleaved
// layouts. For a generated channel, SignalSource fills blocks of doubles at the low rate, and
// generate_channel interpolates between neighbouring values and passes the result to Modulator one
// bit at a time, packing the bits into a plane sized beforehand. Source and modulator keep
// oscillator, filter and random state between calls, so blocks have to be produced in order and
// the sequence of random draws is part of the output. random_dsd_seconds skips this path and
// writes raw random bits.
constexpr std::uint32_t kDecimation = 16;  // signal computed at 2822400 / 16 = 176400 Hz
constexpr double kSignalRate = static_cast<double>(kDsd64Rate) / kDecimation;
// A full block becomes 4096 * 16 bits = 8192 output bytes.
constexpr std::uint32_t kBlock = 4096;  // signal values per block

std::uint64_t splitmix64(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) {
    std::uint64_t t = seed;
    // The xorshift steps in next() map zero to zero for good, so the low bit is forced on to rule
    // out a zero state.
    s = splitmix64(t) | 1;
  }
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // The top 53 bits fill a double's mantissa exactly, so the largest result is 1 - 2^-53 and 1.0
  // cannot occur.
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
};

// Sine table over one cycle, read with a 32-bit phase and linear interpolation.
struct SineTable {
  static constexpr std::uint32_t kBits = 12;
  // One entry more than a cycle needs, so that at() can read v[i + 1] when i is 4095.
  std::array<double, (1u << kBits) + 1> v{};
  SineTable() {
    for (std::uint32_t i = 0; i <= (1u << kBits); ++i) v[i] = std::sin(6.283185307179586 * i / (1u << kBits));
  }
  double at(std::uint32_t phase) const {
    // The top 12 bits pick the entry and the low 20 bits give the fraction. Phase 0x40000000, a
    // quarter cycle, gives i = 1024 and frac = 0, the sine's peak.
    const std::uint32_t i = phase >> (32 - kBits);
    const double frac = static_cast<double>(phase & ((1u << (32 - kBits)) - 1)) * (1.0 / (1u << (32 - kBits)));
    return v[i] + (v[i + 1] - v[i]) * frac;
  }
};

const SineTable& sine_table() {
  // Initialisation of a local static is thread-safe, which matters because generate_dsd may reach
  // this first from several workers at once.
  static const SineTable t;
  return t;
}

// A full cycle is 2^32, so phase accumulators wrap by unsigned overflow with no explicit modulo.
// 1000 Hz gives a step of 24347887; one unit is about 0.00004 Hz.
std::uint32_t phase_step(double hz) { return static_cast<std::uint32_t>(std::llround(hz / kSignalRate * 4294967296.0)); }

// Produces the channel's signal at 176.4 kHz, one block at a time.
class SignalSource {
 public:
  SignalSource(const SignalOptions& o, std::uint32_t channel)
      : opt_(o), rng_(o.seed * 0x100000001B3ull + channel * 7919 + 17), hiss_rng_(o.seed ^ 0x5DEECE66Dull) {
    switch (o.kind) {
      case SignalKind::Sine:
        tone_count_ = 1;
        // Channels are spread in pitch to tell them apart: with 1000 Hz, channel 1 plays 1250 Hz
        // and channel 2 plays 1500 Hz.
        step_[0] = phase_step(o.frequency_hz * (1.0 + channel / 4.0));
        amp_[0] = o.amplitude;
        phase_[0] = static_cast<std::uint32_t>(rng_.next());
        break;
      case SignalKind::MultiTone: {
        static constexpr double kTones[4] = {220.0, 1000.0, 4000.0, 12000.0};
        tone_count_ = 4;
        for (int i = 0; i < 4; ++i) {
          step_[i] = phase_step(kTones[i] * (1.0 + channel * 0.1));
          // Four tones at 0.11 peak at no more than 0.44, inside the modulator's stable range.
          amp_[i] = 0.11;
          phase_[i] = static_cast<std::uint32_t>(rng_.next());
        }
        break;
      }
      case SignalKind::Music:
        for (auto& v : voice_) start_note(v);
        break;
      case SignalKind::LowPassNoise:
        start_low_pass_noise();
        break;
      case SignalKind::Falling:
        start_falling();
        break;
      case SignalKind::Bass:
        start_bass_note();
        break;
      case SignalKind::Noise:
      case SignalKind::Silence:
        break;
    }
  }

  void fill(double* out, std::uint32_t n) {
    fill_signal(out, n);
    if (opt_.offset == 0.0 && opt_.hiss_rms == 0.0) return;
    // Uniform noise in [-1, 1) has an RMS of 1/sqrt(3).
    const double hiss = opt_.hiss_rms * 1.7320508075688772;
    for (std::uint32_t i = 0; i < n; ++i) {
      out[i] += opt_.offset;
      if (hiss != 0.0) out[i] += hiss * (hiss_rng_.uniform() * 2.0 - 1.0);
    }
  }

 private:
  void fill_signal(double* out, std::uint32_t n) {
    switch (opt_.kind) {
      case SignalKind::Sine:
      case SignalKind::MultiTone:
        for (std::uint32_t i = 0; i < n; ++i) {
          double s = 0;
          for (int t = 0; t < tone_count_; ++t) {
            s += amp_[t] * sine_table().at(phase_[t]);
            phase_[t] += step_[t];
          }
          out[i] = s;
        }
        break;
      case SignalKind::Noise:
        // The gain makes up for level lost in the two low-pass sections; the clamp keeps rare
        // peaks within the modulator's stable range.
        for (std::uint32_t i = 0; i < n; ++i) out[i] = std::clamp(noise() * 1.6, -0.5, 0.5);
        break;
      case SignalKind::Music:
        music(out, n);
        break;
      case SignalKind::LowPassNoise:
        for (std::uint32_t i = 0; i < n; ++i) {
          const double w = rng_.uniform() * 2.0 - 1.0;
          out[i] = lp_gain_ * lp_[1].run(lp_[0].run(w));
        }
        break;
      case SignalKind::Falling:
        falling(out, n);
        break;
      case SignalKind::Bass:
        bass(out, n);
        break;
      case SignalKind::Silence:
        std::fill(out, out + n, 0.0);
        break;
    }
  }

  // State of one Music voice: three harmonics under a shared envelope that climbs linearly for
  // attack_left samples and then decays by a constant factor per sample. When samples_left reaches
  // zero, music() calls start_note to reuse the voice.
  struct Voice {
    std::uint32_t phase[3] = {};
    std::uint32_t step[3] = {};
    double env = 0;
    double decay = 0;
    std::uint32_t attack_left = 0;
    double attack_step = 0;
    std::uint32_t samples_left = 0;
  };

  // A biquad low-pass section (audio-cookbook design, transposed direct form II).
  struct LowPass {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    LowPass() = default;
    LowPass(double hz, double q) {
      const double w = 6.283185307179586 * hz / kSignalRate;
      const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
      b0 = b2 = (1.0 - c) / 2.0 / a0;
      b1 = (1.0 - c) / a0;
      a1 = -2.0 * c / a0;
      a2 = (1.0 - alpha) / a0;
    }
    double run(double u) {
      const double y = b0 * u + s1;
      // s1 has to be updated before s2, because it needs the value s2 held from the previous
      // sample.
      s1 = s2 + b1 * u - a1 * y;
      s2 = b2 * u - a2 * y;
      return y;
    }
  };

  void start_low_pass_noise() {
    const double fc = std::clamp(opt_.frequency_hz, 1.0, kSignalRate / 4);
    // These two Q values make the cascade a fourth-order Butterworth, which the noise bandwidth
    // used for the gain below relies on.
    lp_[0] = LowPass(fc, 0.541196100146197);
    lp_[1] = LowPass(fc, 1.306562964876377);
    // Uniform white noise has variance 1/3; a fourth-order Butterworth low-pass
    // passes the share 2 fc B / fs of it, B = (pi/8) / sin(pi/8) its
    // noise bandwidth over fc.
    const double passed = 2.0 * fc * 1.0262375 / kSignalRate / 3.0;
    // For fc = 1000 Hz, passed is about 0.00388, so the gain is about 16 times the requested RMS.
    lp_gain_ = opt_.rms / std::sqrt(passed);
  }

  // Builds a steady spectrum with one partial at a random place in each semitone from 30 Hz up. It
  // is flat to the corner frequency and falls by slope_db_per_octave above it, then gets scaled to
  // the requested RMS.
  void start_falling() {
    const double corner = std::max(opt_.frequency_hz, 1.0);
    double power = 0;
    partial_count_ = 0;
    // 16 kHz lies about 108.7 semitones above 30 Hz, so the loop ends by the frequency test with
    // 108 or 109 partials, below the table limit.
    for (std::uint32_t k = 0; partial_count_ < kMaxPartials; ++k) {
      const double f = 30.0 * std::exp2((k + rng_.uniform()) / 12.0);
      if (f > 16000.0) break;
      const double octaves_above = f > corner ? std::log2(f / corner) : 0.0;
      // With a slope of 6 dB, a partial two octaves above the corner gets 10^(-12/20), about 0.25.
      const double a = std::pow(10.0, -opt_.slope_db_per_octave * octaves_above / 20.0);
      partial_step_[partial_count_] = phase_step(f);
      partial_phase_[partial_count_] = static_cast<std::uint32_t>(rng_.next());
      partial_amp_[partial_count_] = a;
      // A sine of amplitude a has power a * a / 2, and powers of partials at different frequencies
      // add up.
      power += a * a / 2.0;
      ++partial_count_;
    }
    const double scale = power > 0 ? opt_.rms / std::sqrt(power) : 0.0;
    for (std::uint32_t p = 0; p < partial_count_; ++p) partial_amp_[p] *= scale;
  }

  void falling(double* out, std::uint32_t n) {
    const SineTable& st = sine_table();
    for (std::uint32_t i = 0; i < n; ++i) {
      double s = 0;
      for (std::uint32_t p = 0; p < partial_count_; ++p) {
        s += partial_amp_[p] * st.at(partial_phase_[p]);
        partial_phase_[p] += partial_step_[p];
      }
      out[i] = s;
    }
  }

  // A new note of the bass line: its harmonics start at 1/n and each dies
  // away the sooner the higher it is.
  void start_bass_note() {
    static constexpr double kNotes[8] = {41.2, 46.25, 55.0, 61.74, 73.42, 82.41, 98.0, 110.0};
    const double f0 = kNotes[rng_.next() % 8];
    // Raising the limit to at least f0 guarantees the fundamental is included, so power is above
    // zero when the scale is computed.
    const double top = std::max(opt_.top_hz, f0);
    double power = 0;
    partial_count_ = 0;
    for (std::uint32_t h = 1; partial_count_ < kMaxPartials && f0 * h <= top; ++h) {
      partial_step_[partial_count_] = phase_step(f0 * h);
      partial_phase_[partial_count_] = static_cast<std::uint32_t>(rng_.next());
      partial_amp_[partial_count_] = 1.0 / h;
      // A time constant of 0.8 s for the fundamental, shorter for each harmonic.
      partial_decay_[partial_count_] = std::exp(-(1.0 + h / 12.0) / (0.8 * kSignalRate));
      power += 1.0 / (2.0 * h * h);
      ++partial_count_;
    }
    const double scale = opt_.rms / std::sqrt(power);
    for (std::uint32_t p = 0; p < partial_count_; ++p) partial_amp_[p] *= scale;
    // The length is 0.25 to 0.6 s, at least about 44100 samples, so the decrement in bass() cannot
    // wrap below zero.
    note_left_ = static_cast<std::uint32_t>((0.25 + 0.35 * rng_.uniform()) * kSignalRate);
  }

  void bass(double* out, std::uint32_t n) {
    const SineTable& st = sine_table();
    for (std::uint32_t i = 0; i < n; ++i) {
      if (note_left_ == 0) start_bass_note();
      --note_left_;
      double s = 0;
      for (std::uint32_t p = 0; p < partial_count_; ++p) {
        s += partial_amp_[p] * st.at(partial_phase_[p]);
        partial_phase_[p] += partial_step_[p];
        // The RMS set in start_bass_note therefore holds at the note's onset, and the level sinks
        // from there until the next note.
        partial_amp_[p] *= partial_decay_[p];
      }
      out[i] = s;
    }
  }

  // Band-limited noise: white noise through two one-pole low-pass sections.
  double noise() {
    const double w = rng_.uniform() * 2.0 - 1.0;
    lp1_ += 0.3 * (w - lp1_);
    lp2_ += 0.3 * (lp1_ - lp2_);
    return lp2_;
  }

  void start_note(Voice& v) {
    // A minor pentatonic over three octaves from 110 Hz.
    static constexpr double kScale[5] = {1.0, 1.189207, 1.334840, 1.498307, 1.781797};
    const std::uint64_t r = rng_.next();
    // Different bits of r choose the scale step and the octave. The highest fundamental is 110 *
    // 1.781797 * 4, about 784 Hz.
    const double f = 110.0 * kScale[r % 5] * static_cast<double>(1u << ((r >> 8) % 3));
    for (int h = 0; h < 3; ++h) {
      v.step[h] = phase_step(f * (h + 1));
      v.phase[h] = static_cast<std::uint32_t>(rng_.next());
    }
    v.samples_left = static_cast<std::uint32_t>((0.12 + 0.48 * rng_.uniform()) * kSignalRate);
    v.attack_left = static_cast<std::uint32_t>(0.005 * kSignalRate);
    // The ramp starts from the envelope's present level, not from zero, so a reused voice has no
    // jump in its envelope. It lasts 882 samples, far less than the shortest note of 0.12 s, so it
    // reaches 1 before decay takes over.
    v.attack_step = (1.0 - v.env) / v.attack_left;
    v.decay = std::exp(-1.0 / ((0.05 + 0.3 * rng_.uniform()) * kSignalRate));
  }

  void music(double* out, std::uint32_t n) {
    const SineTable& st = sine_table();
    for (std::uint32_t i = 0; i < n; ++i) {
      double s = 0;
      for (auto& v : voice_) {
        if (v.samples_left == 0) start_note(v);
        --v.samples_left;
        if (v.attack_left > 0) {
          --v.attack_left;
          v.env += v.attack_step;
        } else {
          v.env *= v.decay;
        }
        const double tone = st.at(v.phase[0]) + 0.5 * st.at(v.phase[1]) + 0.25 * st.at(v.phase[2]);
        for (int h = 0; h < 3; ++h) v.phase[h] += v.step[h];
        // The harmonics sum to at most 1.75, so a voice stays within about 0.12. Three voices plus
        // the noise come to about 0.42 at most, which the modulator can take.
        s += 0.12 / 1.75 * v.env * tone;
      }
      out[i] = s + 0.06 * noise();
    }
  }

  SignalOptions opt_;
  Rng rng_;
  Rng hiss_rng_;
  int tone_count_ = 0;
  std::uint32_t phase_[4] = {};
  std::uint32_t step_[4] = {};
  double amp_[4] = {};
  double lp1_ = 0;
  double lp2_ = 0;
  Voice voice_[3];
  LowPass lp_[2];
  double lp_gain_ = 0;
  // The partial tables serve both Falling and Bass. For Bass this also caps the harmonics: a 41.2
  // Hz note stops at 128 * 41.2 = 5273.6 Hz even if top_hz is higher.
  static constexpr std::uint32_t kMaxPartials = 128;
  std::uint32_t partial_count_ = 0;
  std::uint32_t partial_step_[kMaxPartials] = {};
  std::uint32_t partial_phase_[kMaxPartials] = {};
  double partial_amp_[kMaxPartials] = {};
  double partial_decay_[kMaxPartials] = {};
  std::uint32_t note_left_ = 0;
};

// 5th-order one-bit modulator: integrators with feedback from the output bit and
// two resonators that place noise zeros in the audio band. Stable for inputs up
// to about 0.55; a state that runs away anyway is reset.
class Modulator {
 public:
  explicit Modulator(std::uint64_t seed) : rng_(seed ^ 0xD1B54A32D192ED03ull) {}

  // Turns one input value into one bit. The first integrator sums the difference between input and
  // output, so the average of the +-1 output follows u: a steady 0.5 gives about 75% ones.
  std::uint32_t bit(double u) {
    const double y = x_[4] + u;
    // Dither spans -0.0005 to 0.0005 and affects the decision alone; it is not added to the
    // integrators directly.
    const double dither = (static_cast<double>(rng_.next() >> 40) * (1.0 / 16777216.0) - 0.5) * 1e-3;
    const bool one = y + dither >= 0;
    const double v = one ? 1.0 : -1.0;
    const double x0 = x_[0], x1 = x_[1], x2 = x_[2], x3 = x_[3], x4 = x_[4];
    x_[0] = x0 + kA[0] * (u - v);
    x_[1] = x1 + x0 - kG[0] * x2 - kA[1] * v;
    // This uses the x_[1] just updated, while x_[1] was computed from the old x2. That mix of new
    // and old values forms the resonator, as with x_[3] and x_[4] below, so swapping lines or
    // using the saved copies changes the loop's behaviour.
    x_[2] = x2 + x_[1] - kA[2] * v;
    x_[3] = x3 + x2 - kG[1] * x4 - kA[3] * v;
    x_[4] = x4 + x_[3] - kA[4] * v;
    // Written as a negated comparison so that a NaN also triggers the reset.
    if (!(std::fabs(x_[4]) < 8.0)) std::memset(x_, 0, sizeof x_);
    return one ? 1u : 0u;
  }

 private:
  static constexpr double kA[5] = {0.0007, 0.0084, 0.0550, 0.2443, 0.5579};
  static constexpr double kG[2] = {0.0028, 0.0079};
  double x_[5] = {};
  Rng rng_;
};

// Fills the plane to the size it already has. Output is made strictly forward, so a shorter plane
// holds the same bytes as the start of a longer one with equal options and channel.
void generate_channel(const SignalOptions& o, std::uint32_t channel, std::vector<std::uint8_t>& plane) {
  // Silence returns before a source exists, so offset and hiss do not apply to it.
  if (o.kind == SignalKind::Silence) {
    std::fill(plane.begin(), plane.end(), kSilenceByte);
    return;
  }
  SignalSource source(o, channel);
  Modulator mod(o.seed * 0x2545F4914F6CDD1Dull + channel);
  // Each signal value spans 16 samples = 2 output bytes; one spare value at the
  // end of a block gives the interpolation its right end.
  std::vector<double> sig(kBlock + 1);
  source.fill(sig.data(), kBlock + 1);
  const std::uint64_t total = plane.size();
  std::uint64_t byte = 0;
  while (byte < total) {
    for (std::uint32_t k = 0; k < kBlock && byte < total; ++k) {
      double u = sig[k];
      const double du = (sig[k + 1] - sig[k]) * (1.0 / kDecimation);
      for (std::uint32_t half = 0; half < 2 && byte < total; ++half, ++byte) {
        std::uint32_t b = 0;
        for (int j = 0; j < 8; ++j) {
          // The earliest bit ends up in the top position of the byte.
          b = (b << 1) | mod.bit(u);
          u += du;
        }
        plane[byte] = static_cast<std::uint8_t>(b);
      }
    }
    // The spare value becomes the first of the next block, keeping the interpolation continuous.
    // It must be copied before the refill, which overwrites sig[kBlock].
    sig[0] = sig[kBlock];
    source.fill(sig.data() + 1, kBlock);
  }
}

}  // namespace

// Matching is exact and case-sensitive; an unknown or empty name gives nullopt.
std::optional<SignalKind> parse_signal_kind(std::string_view name) {
  if (name == "sine") return SignalKind::Sine;
  if (name == "multitone") return SignalKind::MultiTone;
  if (name == "noise") return SignalKind::Noise;
  if (name == "music") return SignalKind::Music;
  if (name == "silence") return SignalKind::Silence;
  if (name == "lowpass") return SignalKind::LowPassNoise;
  if (name == "falling") return SignalKind::Falling;
  if (name == "bass") return SignalKind::Bass;
  return std::nullopt;
}

// Returns one frame with the channels one after another, channel 0 first. The index must name a
// whole frame present in the planes.
std::vector<std::uint8_t> DsdAudio::frame_planar(std::uint32_t index) const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(channels) * kFrameBytes);
  const std::size_t at = static_cast<std::size_t>(index) * kFrameBytes;
  for (std::uint32_t c = 0; c < channels; ++c) {
    std::memcpy(out.data() + c * kFrameBytes, planes[c].data() + at, kFrameBytes);
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> DsdAudio::frame_planes(std::uint32_t index) const {
  std::vector<std::vector<std::uint8_t>> out(channels);
  const auto at = static_cast<std::ptrdiff_t>(index) * static_cast<std::ptrdiff_t>(kFrameBytes);
  const auto length = static_cast<std::ptrdiff_t>(kFrameBytes);
  for (std::uint32_t c = 0; c < channels; ++c) out[c].assign(planes[c].begin() + at, planes[c].begin() + at + length);
  return out;
}

std::vector<std::uint8_t> DsdAudio::interleaved() const {
  const std::size_t n = bytes_per_channel();
  std::vector<std::uint8_t> out(n * channels);
  for (std::uint32_t c = 0; c < channels; ++c) {
    const std::uint8_t* src = planes[c].data();
    // With two channels, byte 3 of channel 1 lands at 3 * 2 + 1 = 7.
    for (std::size_t j = 0; j < n; ++j) out[j * channels + c] = src[j];
  }
  return out;
}

DsdAudio deinterleave(std::uint32_t channels, const std::vector<std::uint8_t>& interleaved) {
  DsdAudio a;
  a.channels = channels;
  if (channels == 0) return a;
  // An incomplete last group is dropped: 7 bytes for 2 channels give 3 bytes per plane.
  const std::size_t n = interleaved.size() / channels;
  a.planes.assign(channels, std::vector<std::uint8_t>(n));
  for (std::uint32_t c = 0; c < channels; ++c) {
    for (std::size_t j = 0; j < n; ++j) a.planes[c][j] = interleaved[j * channels + c];
  }
  return a;
}

DsdAudio generate_dsd(std::uint32_t channels, std::uint64_t bytes_per_channel, const SignalOptions& options) {
  if (channels < 1 || channels > 8) throw std::invalid_argument("generate_dsd: channels must be 1..8");
  DsdAudio a;
  a.channels = channels;
  a.planes.assign(channels, std::vector<std::uint8_t>(bytes_per_channel));
  // Channels are independent, so generating them on separate threads gives the
  // same bits as generating them one after another.
  if (channels > 1 && bytes_per_channel >= 64 * kFrameBytes) {
    std::vector<std::jthread> workers;
    for (std::uint32_t c = 0; c < channels; ++c) {
      // Planes are sized before the threads start and each worker writes its own one, so no
      // locking is needed. The jthreads join when workers leaves this scope, before a is returned;
      // c is captured by value because the loop goes on changing it.
      workers.emplace_back([&, c] { generate_channel(options, c, a.planes[c]); });
    }
  } else {
    for (std::uint32_t c = 0; c < channels; ++c) generate_channel(options, c, a.planes[c]);
  }
  return a;
}

DsdAudio generate_dsd_per_channel(std::span<const SignalOptions> channels, std::uint64_t bytes_per_channel) {
  if (channels.empty() || channels.size() > 8) throw std::invalid_argument("generate_dsd_per_channel: 1..8 channels");
  DsdAudio a;
  a.channels = static_cast<std::uint32_t>(channels.size());
  a.planes.assign(channels.size(), std::vector<std::uint8_t>(bytes_per_channel));
  // Passing channel 0 throughout makes a plane depend on its own options and not on its position,
  // so equal options give equal planes.
  for (std::size_t c = 0; c < channels.size(); ++c) generate_channel(channels[c], 0, a.planes[c]);
  return a;
}

DsdAudio generate_dsd_by_letters(std::string_view letters, std::uint64_t bytes_per_channel, double low_hz) {
  std::vector<SignalOptions> channels;
  for (std::size_t c = 0; c < letters.size(); ++c) {
    SignalOptions o;
    o.seed = 7 + c;
    // "lsx" gives a sine at low_hz, silence and music; letters other than l and s mean music. The
    // seed varies by position so that music channels differ. An empty string or more than 8
    // letters makes the call below throw.
    o.kind = letters[c] == 'l' ? SignalKind::Sine : letters[c] == 's' ? SignalKind::Silence : SignalKind::Music;
    o.frequency_hz = low_hz;
    channels.push_back(o);
  }
  return generate_dsd_per_channel(channels, bytes_per_channel);
}

DsdAudio generate_dsd_frames(std::uint32_t channels, std::uint32_t frames, const SignalOptions& options) {
  // Widened first so that the product is not computed in 32 bits.
  return generate_dsd(channels, static_cast<std::uint64_t>(frames) * kFrameBytes, options);
}

DsdAudio generate_dsd_seconds(std::uint32_t channels, double seconds, const SignalOptions& options) {
  // Rounds to the nearest byte, not to whole frames: 0.01 s gives 3528 bytes.
  const auto bytes = static_cast<std::uint64_t>(std::llround(seconds * kDsd64Rate / 8.0));
  return generate_dsd(channels, bytes, options);
}

DsdAudio random_dsd_seconds(std::uint32_t channels, double seconds, std::uint64_t seed) {
  DsdAudio a;
  a.channels = channels;
  std::mt19937_64 rng(seed);
  // Cuts down to whole 1/75 s units of 4704 bytes: 0.5 s gives 37 units, or 174048 bytes.
  const auto bytes = static_cast<std::size_t>(seconds * 75) * 4704;
  for (std::uint32_t c = 0; c < channels; ++c) {
    std::vector<std::uint8_t> p(bytes);
    for (std::size_t i = 0; i < bytes; i += 8) {
      const std::uint64_t v = rng();
      // Shifting the bytes out, low byte first, keeps the result independent of the host's byte
      // order. One generator runs through the channels in turn, so adding channels leaves the
      // earlier planes unchanged.
      for (std::size_t k = 0; k < 8 && i + k < bytes; ++k) p[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    a.planes.push_back(std::move(p));
  }
  return a;
}

}  // namespace velnomar::testkit
