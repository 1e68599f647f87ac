// Listening to every frame of a DSD file: the level and band of each channel
// over the whole track, and whether a channel holds one constant byte with four
// bits set (the Silence Pattern, such as 0x69) from its first byte to its last.
//
// The walk reads the sound in pieces and never holds more than one piece:
//   - DSF: as many whole block groups (one 4096-byte block per channel) as fit
//     in 1 MiB; of every block only the bytes within the channel's sample count
//     are used (the fill after the last sample never reaches the meter), least
//     significant bit first;
//   - plain DSDIFF: as many whole sample groups (one byte per channel) as fit in
//     1 MiB, split by channel, most significant bit first;
//   - DSDIFF with DST: the frames the file declares, in batches of at most 256
//     decoded on as many workers as the machine offers, most significant bit
//     first.
// After each piece the caller's progress callback is told how far the walk is
// and its cancel flag is polled. The console's channels command and the desktop's
// whole-file channel measurement run this one walk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velnomar/audio_source/meter.h"

namespace velnomar::audio_source {

// Largest piece of sound data read at once, and most DST frames decoded at once.
inline constexpr std::uint64_t kWholeTrackPieceBytes = 1'048'576;
inline constexpr std::size_t kWholeTrackDstBatch = 256;

// Whether one channel's bytes were all the same byte. Fed every byte of the
// channel in order.
struct ConstantByteTracker {
  bool constant = true;
  bool seen = false;
  std::uint8_t value = 0;

  void feed(std::span<const std::uint8_t> bytes);
  // Seen, constant, and the byte has exactly four bits set (0x69 among them).
  bool holds_silence_pattern() const;
  bool operator==(const ConstantByteTracker&) const = default;
};

struct WholeTrackCheck {
  std::vector<ChannelLevel> levels;        // per channel, over every sample
  std::vector<ChannelEvidence> evidence;   // classify_channel_evidence of the levels
  std::vector<bool> silence_pattern;       // per channel
  std::uint64_t frames = 0;                // DST frames decoded, or bytes per channel / 4704
  bool operator==(const WholeTrackCheck&) const = default;
};

// How far a walk is: `done` of `total` 1/75-second frames. `total` is what the
// header declares; `done` reaches it when the walk ends whole.
using WholeTrackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct WholeTrackControl {
  WholeTrackProgress progress;                  // called after each piece, when set
  const std::atomic<bool>* cancel = nullptr;    // polled after each piece, when set
  // Measure a sound shorter than one frame (a DST file declaring no frame
  // included) and answer 0 frames, instead of failing as NothingMeasured.
  bool measure_short_sound = false;
};

// The whole-track check of a .dsf or .dff file (the extension decides, any
// letter case; another extension fails as NotDsdAudio). The header is read with
// any DSD rate; a header that gives no channel fails as NoChannels, one that
// gives no rate, or sound too short for one frame (unless measure_short_sound),
// as NothingMeasured; a read or decode failure on the way fails with the
// reader's error. None when the cancel flag was seen set after a piece, or when
// a failure comes while it is set.
MeasureResult<std::optional<WholeTrackCheck>> full_track_check(const std::string& path,
                                                               const WholeTrackControl& control = {});

}  // namespace velnomar::audio_source
