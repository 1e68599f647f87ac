#include "velnomar/audio_source/meter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <utility>

#include "common/fnv1a.h"
#include "dst/frame_coding.h"
#include "dst/parallel.h"
#include "sacd/audio/container/counting_reader.h"
#include "sacd/audio/container/read_reason.h"
#include "sacd/base/checked.h"

namespace velnomar::audio_source {

namespace au = sacd::audio;
using sacd::IoClass;

std::uint8_t measure_error_reason(const MeasureError& e) {
  return e.visit(common::overloaded{
      [](const measure_error::Dff& d) { return au::dff_error_reason(d.error); },
      [](const measure_error::Dsf& d) { return au::dsf_error_reason(d.error); },
      [](const measure_error::NotDsdAudio&) -> std::uint8_t { return 0; },
      [](const measure_error::NothingMeasured&) -> std::uint8_t { return 1; },
      [](const measure_error::Io&) -> std::uint8_t { return 16; },
      [](const measure_error::NoChannels&) -> std::uint8_t { return 1; },
  });
}

std::string_view measure_error_cause(messages::Lang lang, const MeasureError& e) {
  return messages::audio_read_text(lang, static_cast<messages::AudioReadText>(measure_error_reason(e)));
}

std::string MeasureError::text() const { return std::string(au::audio_read_reason_english(measure_error_reason(*this))); }

std::string MeasureError::debug() const {
  return visit(common::overloaded{
      [](const measure_error::Dff& d) { return "Dff(" + d.error.debug() + ")"; },
      [](const measure_error::Dsf& d) { return "Dsf(" + d.error.debug() + ")"; },
      [](const measure_error::NotDsdAudio&) { return std::string("NotDsdAudio"); },
      [](const measure_error::NothingMeasured&) { return std::string("NothingMeasured"); },
      [](const measure_error::Io& i) { return "Io(" + std::string(sacd::io_class_name(i.io_class)) + ")"; },
      [](const measure_error::NoChannels&) { return std::string("NoChannels"); },
  });
}

// ---- The meter -------------------------------------------------------------

namespace {

// Audio-cookbook biquads; `two_q` is 2Q, so alpha = sin w / two_q.
Biquad design_biquad(bool high_pass, double f, double fs, double two_q) {
  const double w = 2.0 * std::numbers::pi * f / fs;
  const double c = std::cos(w);
  const double alpha = std::sin(w) / two_q;
  const double a0 = 1.0 + alpha;
  Biquad q;
  if (high_pass) {
    q.b0 = (1.0 + c) / 2.0 / a0;
    q.b1 = -(1.0 + c) / a0;
  } else {
    q.b0 = (1.0 - c) / 2.0 / a0;
    q.b1 = (1.0 - c) / a0;
  }
  q.b2 = q.b0;
  q.a1 = -2.0 * c / a0;
  q.a2 = (1.0 - alpha) / a0;
  return q;
}

// 2Q of the two sections of a fourth-order Butterworth filter.
constexpr double kTwoQFirst = 2.613125929752753;
constexpr double kTwoQSecond = 1.082392200292394;
constexpr double kLowPassHz = 6000.0;
constexpr double kHighPassHz = 1000.0;

inline double run_biquad(Biquad& q, double u) {
  const double y = q.b0 * u + q.s1;
  q.s1 = q.s2 + q.b1 * u - q.a1 * y;
  q.s2 = q.b2 * u - q.a2 * y;
  return y;
}

// The comb stages at the end of a decimation period, then the filters.
inline void emit_sample(CicDecimator& d, BandFilter& f) {
  const std::uint64_t i3 = d.integrators[2];
  const std::uint64_t c1 = i3 - d.comb_delays[0];
  d.comb_delays[0] = i3;
  const std::uint64_t c2 = c1 - d.comb_delays[1];
  d.comb_delays[1] = c1;
  const std::uint64_t c3 = c2 - d.comb_delays[2];
  d.comb_delays[2] = c2;
  // The true comb output is at most R^3 in magnitude: the wrapped difference,
  // read as signed, is exact.
  const double v = static_cast<double>(static_cast<std::int64_t>(c3)) / d.gain;
  const double low = run_biquad(f.low_pass[1], run_biquad(f.low_pass[0], v));
  const double band = run_biquad(f.high_pass[1], run_biquad(f.high_pass[0], low));
  const double above_lfe = run_biquad(f.above_lfe_pass[1], run_biquad(f.above_lfe_pass[0], low));
  if (f.settle > 0) {
    --f.settle;
  } else {
    f.low_energy += low * low;
    f.band_energy += band * band;
    f.above_lfe_energy += above_lfe * above_lfe;
    ++f.samples;
  }
}

// The decimator's integrators over a block of whole bytes, in closed form.
// Starting from (i1, i2, i3), N input bits x_1..x_N leave
//   i1 + F1,  i2 + N i1 + F2,  i3 + N i2 + N(N+1)/2 i1 + F3   (modulo 2^64)
// where F1, F2 and F3 are what the bits alone add. A byte followed by n more
// bits of its block adds s1 to F1, t2 + n s1 to F2 and t3 + n t2 + n(n+1)/2 s1
// to F3, where s1 = sum x_m, t2 = sum (9 - m) x_m and t3 = sum (9-m)(10-m)/2 x_m
// over its eight bits (m = 1..8 in feeding order). Blocks hold at most 8 bytes,
// so the three contributions are small: each table entry packs them, biased
// to be non-negative, into one word, and a block's sum is one add per byte.
constexpr std::size_t kBlockBytes = 8;
constexpr unsigned kF2Shift = 16, kF3Shift = 36;
constexpr std::int64_t kBias1 = 8, kBias2 = 512, kBias3 = 16384;  // above the largest |F| of one byte

// [j][byte]: the byte followed by j more bytes of its block.
using BlockTable = std::array<std::array<std::uint64_t, 256>, kBlockBytes>;

constexpr BlockTable make_block_table(bool msb_first) {
  BlockTable table{};
  for (unsigned b = 0; b < 256; ++b) {
    std::int64_t s1 = 0, t2 = 0, t3 = 0;
    for (int m = 1; m <= 8; ++m) {
      const unsigned bit = msb_first ? (b >> (8 - m)) & 1u : (b >> (m - 1)) & 1u;
      const std::int64_t x = bit != 0 ? 1 : -1;
      s1 += x;
      t2 += (9 - m) * x;
      t3 += (9 - m) * (10 - m) / 2 * x;
    }
    for (std::size_t j = 0; j < kBlockBytes; ++j) {
      const auto n = static_cast<std::int64_t>(8 * j);
      const std::int64_t f1 = s1, f2 = t2 + n * s1, f3 = t3 + n * t2 + n * (n + 1) / 2 * s1;
      table[j][b] = static_cast<std::uint64_t>(f1 + kBias1) | static_cast<std::uint64_t>(f2 + kBias2) << kF2Shift |
                    static_cast<std::uint64_t>(f3 + kBias3) << kF3Shift;
    }
  }
  return table;
}

constexpr BlockTable kMsbFirstBlocks = make_block_table(true);
constexpr BlockTable kLsbFirstBlocks = make_block_table(false);

// Advances the integrators over m (1..8) bytes.
inline void integrate_block(std::uint64_t& i1, std::uint64_t& i2, std::uint64_t& i3, const BlockTable& t,
                            const std::uint8_t* p, std::size_t m) {
  std::uint64_t sum;
  if (m == kBlockBytes) {
    sum = (t[7][p[0]] + t[6][p[1]] + t[5][p[2]] + t[4][p[3]]) + (t[3][p[4]] + t[2][p[5]] + t[1][p[6]] + t[0][p[7]]);
  } else {
    sum = 0;
    for (std::size_t k = 0; k < m; ++k) sum += t[m - 1 - k][p[k]];
  }
  const auto bytes = static_cast<std::int64_t>(m);
  const auto f1 = static_cast<std::uint64_t>(static_cast<std::int64_t>(sum & 0xFFFF) - bytes * kBias1);
  const auto f2 = static_cast<std::uint64_t>(static_cast<std::int64_t>((sum >> kF2Shift) & 0xFFFFF) - bytes * kBias2);
  const auto f3 = static_cast<std::uint64_t>(static_cast<std::int64_t>(sum >> kF3Shift) - bytes * kBias3);
  const std::uint64_t n = 8 * m;
  i3 += n * i2 + n * (n + 1) / 2 * i1 + f3;
  i2 += n * i1 + f2;
  i1 += f1;
}

void feed_bytes_by_table(CicDecimator& d, BandFilter& f, std::span<const std::uint8_t> bytes, bool msb_first) {
  const BlockTable& table = msb_first ? kMsbFirstBlocks : kLsbFirstBlocks;
  std::uint64_t i1 = d.integrators[0], i2 = d.integrators[1], i3 = d.integrators[2];
  const std::uint64_t period = d.ratio / 8;  // bytes per output sample
  std::uint64_t phase = d.phase / 8;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::uint64_t until = std::min<std::uint64_t>(period - phase, kBlockBytes);
    const std::size_t m = until < left ? static_cast<std::size_t>(until) : left;
    integrate_block(i1, i2, i3, table, p, m);
    p += m;
    left -= m;
    phase += m;
    if (phase >= period) {
      phase = 0;
      d.integrators = {i1, i2, i3};
      emit_sample(d, f);
    }
  }
  d.integrators = {i1, i2, i3};
  d.phase = phase * 8;
}

}  // namespace

ChannelMeters make_channel_meters(std::size_t channels, std::uint64_t ratio, std::uint32_t rate) {
  ChannelMeters m;
  m.decimators.resize(channels);
  m.filters.resize(channels);
  for (auto& d : m.decimators) d.ratio = ratio;
  for (auto& f : m.filters) f.rate = rate;
  init_channel_meters(m.decimators, m.filters, channels);
  return m;
}

std::uint64_t decimation_ratio(std::uint32_t rate) { return std::max<std::uint64_t>(1, rate / kAnalysisRate); }

void init_channel_meters(std::span<CicDecimator> decimators, std::span<BandFilter> filters, std::size_t channels) {
  const std::size_t n = std::min({channels, decimators.size(), filters.size()});
  for (std::size_t c = 0; c < n; ++c) {
    CicDecimator& d = decimators[c];
    d.integrators = {};
    d.comb_delays = {};
    d.phase = 0;
    if (d.ratio == 0) d.ratio = 1;
    const double r = static_cast<double>(d.ratio);
    d.gain = r * r * r;

    BandFilter& f = filters[c];
    const std::uint32_t fs = std::max<std::uint32_t>(f.rate, 1);
    const double fsd = static_cast<double>(fs);
    f.low_pass = {design_biquad(false, kLowPassHz, fsd, kTwoQFirst), design_biquad(false, kLowPassHz, fsd, kTwoQSecond)};
    f.high_pass = {design_biquad(true, kHighPassHz, fsd, kTwoQFirst), design_biquad(true, kHighPassHz, fsd, kTwoQSecond)};
    f.above_lfe_pass = {design_biquad(true, kAboveLfeHz, fsd, kTwoQFirst),
                        design_biquad(true, kAboveLfeHz, fsd, kTwoQSecond)};
    f.settle = fs / 20;
  }
}

void feed_channel_meter_per_bit(CicDecimator& d, BandFilter& f, std::span<const std::uint8_t> bytes, bool msb_first) {
  const std::uint64_t ratio = std::max<std::uint64_t>(d.ratio, 1);
  for (const std::uint8_t b : bytes) {
    for (int k = 0; k < 8; ++k) {
      const int bit = msb_first ? (b >> (7 - k)) & 1 : (b >> k) & 1;
      // +1 or -1 modulo 2^64.
      const std::uint64_t x = bit ? 1 : std::numeric_limits<std::uint64_t>::max();
      d.integrators[0] += x;
      d.integrators[1] += d.integrators[0];
      d.integrators[2] += d.integrators[1];
      if (++d.phase >= ratio) {
        d.phase = 0;
        emit_sample(d, f);
      }
    }
  }
}

void feed_channel_meter(CicDecimator& d, BandFilter& f, std::span<const std::uint8_t> bytes, bool msb_first) {
  // Whole bytes keep the phase on a byte boundary when R is a multiple of 8, so
  // every output falls at the end of a byte.
  if (d.ratio >= 8 && d.ratio % 8 == 0 && d.phase % 8 == 0) {
    feed_bytes_by_table(d, f, bytes, msb_first);
  } else {
    feed_channel_meter_per_bit(d, f, bytes, msb_first);
  }
}

std::vector<ChannelLevel> channel_levels(std::span<const BandFilter> filters) {
  std::vector<ChannelLevel> out;
  out.reserve(filters.size());
  for (const BandFilter& f : filters) {
    ChannelLevel l;
    if (f.samples != 0) {
      const double n = static_cast<double>(f.samples);
      const double m = f.low_energy / n;
      l.rms = std::sqrt(m);
      if (m > 0) {
        l.band_share = std::clamp(std::sqrt(f.band_energy / n) / l.rms, 0.0, 1.0);
        l.above_lfe_share = std::clamp(std::sqrt(f.above_lfe_energy / n) / l.rms, 0.0, 1.0);
      }
    }
    out.push_back(l);
  }
  return out;
}

std::vector<std::uint64_t> window_starts(std::uint64_t total, std::uint64_t window, std::uint64_t align) {
  std::vector<std::uint64_t> starts;
  if (total == 0 || window == 0 || align == 0 || total < window) return starts;
  std::uint64_t margin = static_cast<std::uint64_t>(std::floor(static_cast<double>(total) * 0.1));
  std::uint64_t usable = 0;
  if (std::uint64_t twice; !__builtin_mul_overflow(margin, 2, &twice) && twice < total) usable = total - twice;
  if (usable < window) {
    margin = 0;
    usable = total;
  }
  const std::uint64_t n = std::max<std::uint64_t>(1, usable / window);
  const std::uint64_t count = std::min<std::uint64_t>(n, kMaxWindows);
  const std::uint64_t span = usable - window;
  for (std::uint64_t k = 0; k < count; ++k) {
    std::uint64_t offset;
    if (n == 1) {
      offset = span / 2;
    } else {
      std::uint64_t product;
      if (__builtin_mul_overflow(span, k, &product)) product = std::numeric_limits<std::uint64_t>::max();
      offset = product / (count - 1);
    }
    const std::uint64_t at = margin + offset;  // at most total - window
    const std::uint64_t start = at - at % align;
    if (starts.empty() || starts.back() != start) starts.push_back(start);
  }
  return starts;
}

// ---- Evidence ------------------------------------------------------------

std::vector<std::size_t> silent_channel_indexes(std::span<const ChannelLevel> levels) {
  std::vector<std::size_t> silent;
  double loudest = 0.0;
  bool any = false;
  for (const ChannelLevel& l : levels) {
    if (std::isnan(l.rms)) continue;
    if (!any || l.rms > loudest) loudest = l.rms;
    any = true;
  }
  if (!any || !(loudest > 0.0)) return silent;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double rms = levels[i].rms;
    if (!(rms > 0.0) || 20.0 * std::log10(rms / loudest) < -50.0) silent.push_back(i);
  }
  return silent;
}

std::vector<ChannelEvidence> classify_channel_evidence(std::span<const ChannelLevel> levels) {
  const std::vector<std::size_t> silent = silent_channel_indexes(levels);
  std::vector<ChannelEvidence> out;
  out.reserve(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (std::binary_search(silent.begin(), silent.end(), i)) {
      out.push_back(ChannelEvidence::Silent);
    } else if (levels[i].rms > 0.0 && levels[i].band_share < 0.15 && levels[i].above_lfe_share < kLowAboveLfeShare) {
      out.push_back(ChannelEvidence::Low);
    } else {
      out.push_back(ChannelEvidence::Full);
    }
  }
  return out;
}

// ---- Headers -------------------------------------------------------------

au::DsfResult<DsfAnyRateHeader> read_dsf_header_any_rate(const std::string& path) {
  auto reader = au::CountingReader::open(path);
  if (!reader) return std::unexpected(au::dsf_error::Io{reader.error().io_class()});
  VN_TRY_ASSIGN(const au::DsfInfo info, au::parse_dsf_header(std::move(*reader), true));
  return DsfAnyRateHeader{info.reader.position(), info.blocks_per_channel, au::kDsfBlockBytes,
                          info.sampling_frequency, info.channel_num,     info.channel_type};
}

au::DffResult<DffAnyRateHeader> read_dff_header_any_rate(const std::string& path) {
  auto reader = au::CountingReader::open(path);
  if (!reader) return std::unexpected(au::dff_error::Io{reader.error().io_class()});
  VN_TRY_ASSIGN(au::DffInfo info, au::parse_dff_header(std::move(*reader), true));
  return DffAnyRateHeader{std::move(info.channels), info.reader.position(), info.sound_bytes, info.sample_rate,
                          info.is_dst};
}

// ---- File measurements ---------------------------------------------------

namespace {

MeasureError io_error(const sacd::IoError& e) { return measure_error::Io{e.io_class()}; }

// The file a measurement reads its windows from, with its size: a window the
// file cannot hold fails as reading it would, before a buffer of the size the
// header claims is made.
struct WindowFile {
  sacd::File file;
  std::uint64_t size = 0;

  static sacd::IoResult<WindowFile> open(const std::string& path) {
    VN_TRY_ASSIGN(sacd::File f, sacd::File::open_regular(path));
    VN_TRY_ASSIGN(const std::uint64_t n, f.size());
    return WindowFile{std::move(f), n};
  }

  // Exactly `length` bytes at `offset` of the data that starts at `base`.
  sacd::IoResult<void> read(std::uint64_t base, std::uint64_t offset, std::uint64_t length,
                            std::vector<std::uint8_t>& out) const {
    const auto at = sacd::checked_add(base, offset, "window offset");
    const auto end = at ? sacd::checked_add(*at, length, "window end") : at;
    if (!end || *end > size) return std::unexpected(sacd::IoError{0, true, sacd::IoOp::Read, file.path()});
    out.resize(static_cast<std::size_t>(length));
    return file.pread_exact(out, *at);
  }
};

// The frame range [s, e) of F frames under an optional window.
std::pair<std::uint64_t, std::uint64_t> frame_range(std::uint64_t frames, std::optional<FrameWindow> w) {
  if (!w) return {0, frames};
  std::uint64_t end;
  if (__builtin_add_overflow(w->start, w->count, &end)) end = std::numeric_limits<std::uint64_t>::max();
  return {std::min(w->start, frames), std::min(end, frames)};
}

// Adds one window of sound read to a measurement's fingerprint: where it lies
// in the measured stretch (bytes, or frames for DST), its length, its bytes.
void fingerprint_window(common::Fnv1a& print, std::uint64_t at, std::span<const std::uint8_t> bytes) {
  print.add_u64(at);
  print.add_u64(bytes.size());
  print.add(bytes);
}

MeasureResult<ChannelMeasurement> measure_dsf(const std::string& path) {
  auto header = read_dsf_header_any_rate(path);
  if (!header) return std::unexpected(measure_error::Dsf{std::move(header).error()});
  const DsfAnyRateHeader& h = *header;
  if (h.blocks_per_channel == 0 || h.sampling_frequency == 0 || h.channel_count == 0) {
    return std::unexpected(measure_error::NothingMeasured{});
  }
  const std::size_t channels = h.channel_count;
  const std::uint64_t block = h.block_size;
  const std::uint64_t group = block * channels;
  const std::uint64_t window = std::max<std::uint64_t>(1, (h.sampling_frequency / 32) / block) * group;
  // The reader bounds blocks per channel below 2^49: the product fits.
  const std::uint64_t total = h.blocks_per_channel * group;
  const std::vector<std::uint64_t> starts = window_starts(total, window, group);
  if (starts.empty()) return std::unexpected(measure_error::NothingMeasured{});

  auto file = WindowFile::open(path);
  if (!file) return std::unexpected(io_error(file.error()));
  ChannelMeters m = make_channel_meters(channels, decimation_ratio(h.sampling_frequency), kAnalysisRate);
  std::vector<std::uint8_t> buffer;
  std::uint64_t counted = 0;
  common::Fnv1a print;
  for (const std::uint64_t start : starts) {
    init_channel_meters(m.decimators, m.filters, channels);
    const std::uint64_t length = std::min(total - start, window) / group * group;
    if (length == 0) continue;
    if (auto ok = file->read(h.data_offset, start, length, buffer); !ok) {
      if (counted == 0) return std::unexpected(io_error(ok.error()));
      break;
    }
    fingerprint_window(print, start, buffer);
    for (std::size_t g = 0; g < buffer.size(); g += group) {
      for (std::size_t c = 0; c < channels; ++c) {
        const std::span<const std::uint8_t> blk(buffer.data() + g + c * block, block);
        feed_channel_meter(m.decimators[c], m.filters[c], blk, false);
      }
    }
    ++counted;
  }
  if (counted == 0) return std::unexpected(measure_error::NothingMeasured{});
  return ChannelMeasurement{channel_levels(m.filters), {}, counted, kAnalysisRate, true, h.channel_type, print.value()};
}

// The measurement of each window of a plain DSDIFF file, reading each of its
// sample windows straight from the file, which is opened once.
std::vector<MeasureResult<ChannelMeasurement>> measure_dff_plain(const std::string& path, const DffAnyRateHeader& h,
                                                                 std::span<const std::optional<FrameWindow>> windows) {
  const std::size_t channels = h.channel_ids.size();
  const std::uint64_t frame = channels * au::kDstFrameBytesPerChannel;
  std::optional<sacd::IoResult<WindowFile>> file;
  std::vector<std::uint8_t> buffer;
  std::vector<std::vector<std::uint8_t>> planes(channels);
  auto measure = [&](std::optional<FrameWindow> frames) -> MeasureResult<ChannelMeasurement> {
    const auto [s, e] = frame_range(h.sound_bytes / frame, frames);
    std::vector<std::uint64_t> starts = window_starts(e - s, kDffWindowFrames, 1);
    if (starts.empty()) return std::unexpected(measure_error::NothingMeasured{});
    // Frames below 2^64 / frame: the byte offsets fit.
    for (std::uint64_t& start : starts) start = (start + s) * frame;
    const std::uint64_t window = kDffWindowFrames * frame;

    if (!file) file = WindowFile::open(path);
    if (!*file) return std::unexpected(io_error(file->error()));
    ChannelMeters m = make_channel_meters(channels, decimation_ratio(h.sample_rate), kAnalysisRate);
    std::uint64_t counted = 0;
    common::Fnv1a print;
    for (const std::uint64_t start : starts) {
      init_channel_meters(m.decimators, m.filters, channels);
      const std::uint64_t length = std::min(h.sound_bytes - start, window) / channels * channels;
      if (length == 0) continue;
      if (auto ok = (*file)->read(h.data_offset, start, length, buffer); !ok) {
        if (counted == 0) return std::unexpected(io_error(ok.error()));
        break;
      }
      // Where the window lies in the frame range measured, so that a frame
      // window of a file and a file of those frames read alike.
      fingerprint_window(print, start - s * frame, buffer);
      // Byte k belongs to channel k mod channels; each channel's bytes go through
      // its meter in order, so splitting first changes nothing.
      const std::size_t per_channel = buffer.size() / channels;
      for (std::size_t c = 0; c < channels; ++c) {
        planes[c].resize(per_channel);
        for (std::size_t j = 0; j < per_channel; ++j) planes[c][j] = buffer[j * channels + c];
        feed_channel_meter(m.decimators[c], m.filters[c], planes[c], true);
      }
      ++counted;
    }
    if (counted == 0) return std::unexpected(measure_error::NothingMeasured{});
    return ChannelMeasurement{channel_levels(m.filters), h.channel_ids, counted, kAnalysisRate, false, 0, print.value()};
  };
  std::vector<MeasureResult<ChannelMeasurement>> out;
  out.reserve(windows.size());
  for (const std::optional<FrameWindow>& w : windows) out.push_back(measure(w));
  return out;
}

// One window of a DST file, measured while the walk goes by: the frames of its
// sample windows come to it in order, each sample window starting its meters
// afresh. A failure before any frame was fed is the window's error; after that
// the window ends with what it has.
struct DstWindow {
  std::uint64_t first = 0;  // the window's first frame: fingerprints place frames from it
  ChannelMeters meters;
  common::Fnv1a print;
  std::uint64_t frames_left = 0;  // frames still to come
  std::uint64_t counted = 0;      // sample windows fed at least one frame
  static constexpr std::size_t kNoSample = std::numeric_limits<std::size_t>::max();
  std::size_t sample = kNoSample;  // the sample window being fed
  bool sample_fed = false;
  bool fed_any = false;
  bool done = false;
  std::optional<MeasureError> error;

  void close_sample() {
    if (sample_fed) ++counted;
    sample_fed = false;
  }
  void end(std::optional<MeasureError> failure) {
    if (done) return;
    close_sample();
    if (!fed_any && failure) error = std::move(failure);
    done = true;
  }
  MeasureResult<ChannelMeasurement> result(const DffAnyRateHeader& h) && {
    if (error) return std::unexpected(std::move(*error));
    if (counted == 0) return std::unexpected(measure_error::NothingMeasured{});
    return ChannelMeasurement{channel_levels(meters.filters), h.channel_ids, counted, kAnalysisRate, false, 0,
                              print.value()};
  }
};

// A frame one window reads: which window, and in which of its sample windows.
struct DstRead {
  std::uint64_t frame = 0;
  std::size_t window = 0;
  std::size_t sample = 0;
};

// The measurement of each window of a DST file in one walk over its frames
// from the front: every frame some window reads is read and decoded once and
// fed to each window that reads it, in frame order; the frames between are
// passed over by their headers alone, one 12-byte read each. Each window gets
// what measuring it alone gives: the same sample windows, bytes and failures.
// The frames read are decoded `batch` at a time, as many workers as the
// machine offers sharing a batch.
std::vector<MeasureResult<ChannelMeasurement>> measure_dff_dst(const std::string& path, const DffAnyRateHeader& h,
                                                               std::span<const std::optional<FrameWindow>> windows,
                                                               std::size_t batch) {
  using Results = std::vector<MeasureResult<ChannelMeasurement>>;
  auto all = [&](const MeasureError& e) { return Results(windows.size(), std::unexpected(e)); };
  // The reader's buffer holds one frame header; a body goes straight from the file.
  auto file = sacd::File::open_regular(path);
  if (!file) return all(measure_error::Dff{au::dff_error::Io{file.error().io_class()}});
  auto opened = au::dff_dst_reader_from(au::CountingReader(std::move(*file), 12));
  if (!opened) return all(measure_error::Dff{std::move(opened).error()});
  au::DstFrameReader& walk = *opened;
  const std::size_t channels = walk.channels.size();
  if (walk.frame_count == 0 || channels == 0 || walk.sample_rate == 0) return all(measure_error::NothingMeasured{});

  // Every frame each window reads, in frame order. A window's sample windows
  // lie at least their length apart, so its own reads ascend.
  std::vector<DstWindow> meters(windows.size());
  std::vector<DstRead> reads;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const auto [s, e] = frame_range(walk.frame_count, windows[k]);
    const std::vector<std::uint64_t> starts = window_starts(e - s, kDffWindowFrames, 1);
    DstWindow& w = meters[k];
    w.first = s;
    w.frames_left = starts.size() * kDffWindowFrames;
    if (starts.empty()) {
      w.done = true;
      continue;
    }
    w.meters = make_channel_meters(channels, decimation_ratio(walk.sample_rate), kAnalysisRate);
    for (std::size_t j = 0; j < starts.size(); ++j) {
      for (std::uint64_t f = 0; f < kDffWindowFrames; ++f) reads.push_back({s + starts[j] + f, k, j});
    }
  }
  std::stable_sort(reads.begin(), reads.end(), [](const DstRead& a, const DstRead& b) { return a.frame < b.frame; });

  const std::uint32_t workers = dst::available_processors();
  std::vector<std::vector<std::uint8_t>> bodies;
  std::vector<std::size_t> first_read;  // per body: its first entry in `reads`
  std::size_t batch_end = 0;            // the entry after the last one of the batch
  auto feed_batch = [&] {
    const std::vector<dst::DecodeResult> decoded =
        dst::decode_frames_parallel(bodies, static_cast<std::uint8_t>(channels), workers, nullptr);
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      const std::size_t until = b + 1 < bodies.size() ? first_read[b + 1] : batch_end;
      for (std::size_t r = first_read[b]; r < until; ++r) {
        DstWindow& w = meters[reads[r].window];
        if (w.done) continue;
        if (reads[r].sample != w.sample) {
          w.close_sample();
          w.sample = reads[r].sample;
          init_channel_meters(w.meters.decimators, w.meters.filters, channels);
        }
        fingerprint_window(w.print, reads[r].frame - w.first, bodies[b]);
        if (!decoded[b]) {
          w.end(measure_error::Dff{au::dff_error::DstDecode{decoded[b].error()}});
          continue;
        }
        for (std::size_t c = 0; c < channels; ++c) {
          feed_channel_meter(w.meters.decimators[c], w.meters.filters[c], decoded[b]->planes[c], true);
        }
        w.sample_fed = w.fed_any = true;
        if (--w.frames_left == 0) w.end(std::nullopt);
      }
    }
    bodies.clear();
    first_read.clear();
  };
  // The walk ends at `failure` (none: the file's frames ended): the frames
  // read so far are fed, and every window still reading ends there.
  auto end_walk = [&](std::optional<MeasureError> failure) {
    if (!bodies.empty()) feed_batch();
    for (DstWindow& w : meters) w.end(failure);
  };
  // The next frame of the walk: none when the walk ended.
  auto step = [&](bool want_body) -> std::optional<au::DstStep> {
    auto next = au::next_counted_dst_frame(walk, want_body);
    if (!next) {
      end_walk(measure_error::Dff{std::move(next).error()});
      return std::nullopt;
    }
    if (next->kind == au::DstStep::Kind::End) {
      end_walk(std::nullopt);
      return std::nullopt;
    }
    return std::move(*next);
  };

  bool walking = true;
  for (std::size_t r = 0; walking && r < reads.size();) {
    const std::uint64_t frame = reads[r].frame;
    while (walking && walk.frames_read < frame) walking = step(false).has_value();
    if (!walking) break;
    auto got = step(true);
    walking = got.has_value();
    if (!walking) break;
    first_read.push_back(r);
    bodies.push_back(std::move(got->body));
    while (r < reads.size() && reads[r].frame == frame) ++r;
    batch_end = r;
    if (bodies.size() == batch) feed_batch();
  }
  if (walking) end_walk(std::nullopt);

  Results out;
  out.reserve(meters.size());
  for (DstWindow& w : meters) out.push_back(std::move(w).result(h));
  return out;
}

// Each window of a DSDIFF file, plain or DST-coded, the whole file where none.
std::vector<MeasureResult<ChannelMeasurement>> measure_dff_windows(const std::string& path,
                                                                   std::span<const std::optional<FrameWindow>> windows,
                                                                   std::size_t decode_batch) {
  using Results = std::vector<MeasureResult<ChannelMeasurement>>;
  auto header = read_dff_header_any_rate(path);
  if (!header) return Results(windows.size(), std::unexpected(measure_error::Dff{std::move(header).error()}));
  if (header->is_dst) return measure_dff_dst(path, *header, windows, std::max<std::size_t>(decode_batch, 1));
  if (header->channel_ids.empty() || header->sample_rate == 0) {
    return Results(windows.size(), std::unexpected(measure_error::NothingMeasured{}));
  }
  return measure_dff_plain(path, *header, windows);
}

}  // namespace

MeasureResult<ChannelMeasurement> measure_channels_dff(const std::string& path, std::optional<FrameWindow> frames) {
  return std::move(measure_dff_windows(path, std::span(&frames, 1), kDstMeasureBatch).front());
}

std::vector<MeasureResult<ChannelMeasurement>> measure_channels_dff_windows(const std::string& path,
                                                                            std::span<const FrameWindow> windows,
                                                                            std::size_t decode_batch) {
  const std::vector<std::optional<FrameWindow>> each(windows.begin(), windows.end());
  return measure_dff_windows(path, each, decode_batch);
}

std::optional<DsdFileKind> dsd_file_kind(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  if (ext.size() != 4 || ext[0] != '.') return std::nullopt;
  std::string lower = ext.substr(1);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "dsf") return DsdFileKind::Dsf;
  if (lower == "dff") return DsdFileKind::Dff;
  return std::nullopt;
}

MeasureResult<ChannelMeasurement> measure_channels_file(const std::string& path) {
  const std::optional<DsdFileKind> kind = dsd_file_kind(path);
  if (!kind) return std::unexpected(measure_error::NotDsdAudio{});
  if (*kind == DsdFileKind::Dsf) return measure_dsf(path);
  return measure_channels_dff(path, std::nullopt);
}

std::vector<sacd::audio::DffChannelId> recorded_channel_ids(const ChannelMeasurement& measured) {
  if (!measured.is_dsf) return measured.channel_ids;
  return sacd::audio::dsf_channel_type_ids(measured.dsf_channel_type).value_or(std::vector<sacd::audio::DffChannelId>{});
}

}  // namespace velnomar::audio_source
