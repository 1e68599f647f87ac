// The channel level meter: which channels of a DSD file carry sound, which hold
// only low frequencies (an LFE feed) and which are silent.
//
// Each channel's one-bit stream goes through a three-stage CIC decimator down to
// about 44.1 kHz, then a 6 kHz fourth-order Butterworth low-pass and, behind it,
// two fourth-order Butterworth high-passes: one at 1 kHz and one at 500 Hz, above
// what an LFE feed holds. The level is the RMS after the low-pass (a full-scale
// DSD square wave is 1.0); each share is the RMS after its high-pass divided by
// that level.
//
// A channel is "low frequencies only" (LFE-like) only when next to nothing of it
// lies above the LFE's band. Music's spectrum falls with frequency, so music can
// hold little above 1 kHz and still be full band: a channel low-passed at 200 Hz
// keeps about 0.03 of its RMS above 500 Hz, a bass-heavy orchestral mix whose
// octaves fall 12 dB each above 200 Hz about 0.07, a bass line about 0.18.
//
// A file measurement reads at most 24 windows of about a quarter second spread
// over the middle of the file; energies add up over all windows while the filter
// states and the 50 ms settling start again in each. Callers that listen to a
// whole file drive the meter themselves: make the meters, init_channel_meters,
// feed_channel_meter per channel, channel_levels.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/roles.h"
#include "sacd/base/posix_file.h"
#include "velnomar/messages/messages.h"

namespace velnomar::audio_source {

// The decimated rate of every file measurement.
inline constexpr std::uint32_t kAnalysisRate = 44100;
// Window lengths: DSDIFF windows in 4704-byte frames; most windows per file.
inline constexpr std::uint64_t kDffWindowFrames = 19;
inline constexpr std::size_t kMaxWindows = 24;
// The corner of the high-pass above the LFE's band, and the largest share of a
// channel's RMS above it that a channel holding only low frequencies has (at
// 0.045 a 200 Hz low-passed feed reads about 0.031, music falling 12 dB an
// octave above 200 Hz about 0.068: the threshold lies midway between them on a
// log scale; a test modulator's own noise adds about 0.005 to a feed at an RMS
// of 0.001).
inline constexpr double kAboveLfeHz = 500.0;
inline constexpr double kLowAboveLfeShare = 0.045;

struct ChannelLevel {
  double rms = 0.0;         // after the 6 kHz low-pass
  double band_share = 0.0;  // RMS after the 1 kHz high-pass / rms, 0..1; 0 when rms is 0
  double above_lfe_share = 0.0;  // RMS after the 500 Hz high-pass / rms, 0..1; 0 when rms is 0
  bool operator==(const ChannelLevel&) const = default;
};

enum class ChannelEvidence : std::uint8_t { Full = 0, Low = 1, Silent = 2 };  // "full", "low", "silent"

struct ChannelMeasurement {
  std::vector<ChannelLevel> levels;                 // one per file channel, in file order
  std::vector<sacd::audio::DffChannelId> channel_ids;  // a DSDIFF file's CHNL ids; empty for DSF
  std::uint64_t windows = 0;                        // windows measured
  std::uint32_t analysis_rate = kAnalysisRate;
  bool is_dsf = false;
  std::uint8_t dsf_channel_type = 0;  // meaningful when is_dsf
  // 64-bit FNV-1a of the sound bytes the measurement read, window by window
  // (each window's place in the measured stretch and its length first; a DST
  // frame's coded body as stored, with its length), and of nothing else: a
  // file whose windows hold the same bytes gives the same value whatever its
  // times, mode, names or header, and one whose windows changed anywhere
  // (two channels traded, say, which the levels cannot tell) gives another.
  std::uint64_t fingerprint = 0;
  bool operator==(const ChannelMeasurement&) const = default;
};

namespace measure_error {
struct Dff { sacd::audio::DffReadError error; bool operator==(const Dff&) const = default; };
struct Dsf { sacd::audio::DsfReadError error; bool operator==(const Dsf&) const = default; };
struct NotDsdAudio { bool operator==(const NotDsdAudio&) const = default; };
struct NothingMeasured { bool operator==(const NothingMeasured&) const = default; };
// The header declares no channel at all.
struct NoChannels { bool operator==(const NoChannels&) const = default; };
struct Io { sacd::IoClass io_class; bool operator==(const Io&) const = default; };
}  // namespace measure_error

class MeasureError : public common::VariantError<measure_error::Dff, measure_error::Dsf, measure_error::NotDsdAudio,
                                                 measure_error::NothingMeasured, measure_error::Io,
                                                 measure_error::NoChannels> {
 public:
  using VariantError::VariantError;
  // The English reason text of the audio-read catalogue (the code of measure_error_reason).
  std::string text() const;
  // `Dff(<reader debug>)`, `Dsf(<reader debug>)`, `NotDsdAudio`, `NothingMeasured`, `Io(NotFound)`,
  // `NoChannels`.
  std::string debug() const;
};

// The audio-read reason code of a measurement failure: a reader's own code, 0 for
// a file that is neither .dsf nor .dff, 1 when nothing could be measured (no
// channel among it), 16 for I/O.
std::uint8_t measure_error_reason(const MeasureError& e);
// The cause a message names for a measurement failure: that code's
// AUDIO_READ_TEXTS entry in the language.
std::string_view measure_error_cause(messages::Lang lang, const MeasureError& e);

template <typename T>
using MeasureResult = std::expected<T, MeasureError>;

// Three-stage cascaded integrator-comb decimator of one channel. The integrators
// wrap around modulo 2^64 and the comb output is read back as signed: the comb's
// true output never exceeds R^3 in magnitude, so it comes out exact however long
// the meter is fed.
struct CicDecimator {
  std::array<std::uint64_t, 3> integrators{};
  std::array<std::uint64_t, 3> comb_delays{};
  std::uint64_t phase = 0;  // input bits since the last output
  std::uint64_t ratio = 1;  // R, at least 1
  double gain = 1.0;        // R^3
  bool operator==(const CicDecimator&) const = default;
};

// Transposed direct form II; coefficients already divided by a0.
struct Biquad {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double s1 = 0, s2 = 0;
  bool operator==(const Biquad&) const = default;
};

struct BandFilter {
  std::array<Biquad, 2> low_pass{};   // 6 kHz
  std::array<Biquad, 2> high_pass{};  // 1 kHz, fed from the low-pass output
  std::array<Biquad, 2> above_lfe_pass{};  // 500 Hz high-pass, fed from the low-pass output
  double low_energy = 0;
  double band_energy = 0;
  double above_lfe_energy = 0;
  std::uint64_t samples = 0;
  std::uint32_t rate = kAnalysisRate;  // the decimated rate fs
  std::uint32_t settle = 0;            // output samples still to skip
  bool operator==(const BandFilter&) const = default;
};

// Meters for `channels` channels at decimation ratio R and decimated rate fs,
// reset and ready to feed.
struct ChannelMeters {
  std::vector<CicDecimator> decimators;
  std::vector<BandFilter> filters;
};
ChannelMeters make_channel_meters(std::size_t channels, std::uint64_t ratio, std::uint32_t rate);
// The decimation ratio of a DSD sampling rate: rate / 44100, at least 1.
std::uint64_t decimation_ratio(std::uint32_t rate);

// Resets the first `channels` meters for a new stretch of audio: decimator state
// and phase to 0 (a ratio of 0 becomes 1, gain R^3), the six biquads designed
// for max(rate, 1) with their states cleared, settle = fs / 20. Energies and
// sample counts are kept.
void init_channel_meters(std::span<CicDecimator> decimators, std::span<BandFilter> filters, std::size_t channels);

// Runs one channel's DSD bytes through its meter; msb_first reads each byte from
// bit 7 to bit 0 (DSDIFF order), else from bit 0 to bit 7 (DSF order). When R is
// a multiple of 8 whole bytes go through tables of the integrator increments;
// the result is bit-identical to feed_channel_meter_per_bit.
void feed_channel_meter(CicDecimator& decimator, BandFilter& filter, std::span<const std::uint8_t> bytes,
                        bool msb_first);
// The same one bit at a time, for any R.
void feed_channel_meter_per_bit(CicDecimator& decimator, BandFilter& filter, std::span<const std::uint8_t> bytes,
                                bool msb_first);

std::vector<ChannelLevel> channel_levels(std::span<const BandFilter> filters);

// Window start offsets: at most 24, spread over the middle 80 % of `total` when it
// is long enough, each rounded down to a multiple of `align`, ascending, no repeats.
std::vector<std::uint64_t> window_starts(std::uint64_t total, std::uint64_t window, std::uint64_t align);

// A DSF header read leniently (any non-zero rate), the file closed again.
struct DsfAnyRateHeader {
  std::uint64_t data_offset = 0;
  std::uint64_t blocks_per_channel = 0;
  std::uint32_t block_size = sacd::audio::kDsfBlockBytes;
  std::uint32_t sampling_frequency = 0;
  std::uint8_t channel_count = 0;
  std::uint8_t channel_type = 0;
  bool operator==(const DsfAnyRateHeader&) const = default;
};
sacd::audio::DsfResult<DsfAnyRateHeader> read_dsf_header_any_rate(const std::string& path);

// A DSDIFF header read leniently (any rate, DST allowed), the file closed again.
struct DffAnyRateHeader {
  std::vector<sacd::audio::DffChannelId> channel_ids;
  std::uint64_t data_offset = 0;  // the sound chunk's first data byte
  std::uint64_t sound_bytes = 0;
  std::uint32_t sample_rate = 0;
  bool is_dst = false;
  bool operator==(const DffAnyRateHeader&) const = default;
};
sacd::audio::DffResult<DffAnyRateHeader> read_dff_header_any_rate(const std::string& path);

// A stretch of a DSDIFF file in 1/75-second frames.
struct FrameWindow {
  std::uint64_t start = 0;
  std::uint64_t count = 0;
};

// What a path's extension says the file is: "dsf" or "dff" in any letter case;
// none for any other extension.
enum class DsdFileKind : std::uint8_t { Dsf, Dff };
std::optional<DsdFileKind> dsd_file_kind(const std::string& path);

// Measures a .dsf or .dff file (the extension decides, any letter case).
MeasureResult<ChannelMeasurement> measure_channels_file(const std::string& path);

// The channel ids a measured file records as its channels' roles: a DSDIFF
// file's CHNL ids, or the ids a DSF file's channelType names
// (`dsf_channel_type_ids`; none for a type that names no set).
std::vector<sacd::audio::DffChannelId> recorded_channel_ids(const ChannelMeasurement& measured);
// Measures a DSDIFF file, plain or DST-coded, over the whole file or a frame window.
MeasureResult<ChannelMeasurement> measure_channels_dff(const std::string& path,
                                                       std::optional<FrameWindow> frames = std::nullopt);
// Measures each of several frame windows of one DSDIFF file (the tracks of an
// Edited Master), one result per window in the order given, each what
// measure_channels_dff gives that window alone. The file is read in one pass
// however many windows there are and wherever they lie: a plain file's
// sample windows directly; a DST file's frames in one walk from the front,
// each frame that some window reads decoded once (on the machine's
// processors) and fed to every window that reads it. Where two windows fail,
// the cause they fail with is the same, though the field it names may differ
// from a lone measurement's.
//
// `decode_batch` is how many of the frames read are decoded at once (0 reads
// as 1); the results never depend on it. Only tests choose another than the
// default, to put a batch's edges among the frames of a small file.
inline constexpr std::size_t kDstMeasureBatch = 256;
std::vector<MeasureResult<ChannelMeasurement>> measure_channels_dff_windows(const std::string& path,
                                                                            std::span<const FrameWindow> windows,
                                                                            std::size_t decode_batch = kDstMeasureBatch);

// One evidence per channel: silent (see silent_channel_indexes), else low when
// rms > 0, band_share < 0.15 and above_lfe_share < kLowAboveLfeShare (the
// channel holds what an LFE holds), else full.
std::vector<ChannelEvidence> classify_channel_evidence(std::span<const ChannelLevel> levels);
// Channels more than 50 dB below the loudest (or at 0), ascending; empty when no
// channel is above 0.
std::vector<std::size_t> silent_channel_indexes(std::span<const ChannelLevel> levels);

}  // namespace velnomar::audio_source
